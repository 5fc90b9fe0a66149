#pragma once

// Small helpers shared by the engine tests.

#include "engine/listing.h"

#include <QFile>
#include <QStringList>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace testutil {

inline QStringList contents(const xa::Listing &listing)
{
    QStringList lines;
    for (qsizetype i = 0; i < listing.count(); ++i)
        lines << listing.at(i);
    return lines;
}

inline void fill(xa::Listing &listing, const QStringList &lines)
{
    for (const QString &line : lines)
        listing.append(line);
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

#ifdef Q_OS_UNIX
// Runs work in a forked child and returns the bytes it answered; for steps
// that cannot be undone in the test process, as giving up root's rights.
template<typename Work>
QByteArray answerFromChild(Work work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "SKIP:no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const QByteArray answer = work();
        (void)!write(fds[1], answer.constData(), size_t(answer.size()));
        _exit(0);
    }
    close(fds[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            answer.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}
#endif

} // namespace testutil
