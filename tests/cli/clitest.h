#pragma once

// What the two suites of the batch tool share: klein.xml's outputs, the load
// error of kaputt.xml, a run inside the test process, and files named by
// bytes that need not be UTF-8.

#include "cli/clirun.h"
#include "testsupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace clitest {

using namespace testsupport;

// klein.xml's listings and tag lines as the batch tool writes them, in
// Windows-1252: "ö" F6, "ü" FC, "Ö" D6.
inline const QByteArray kListing = textFile(kleinListing(Braces::Without));
inline const QByteArray kListingWithBraces = textFile(kleinListing(Braces::With));
inline const QByteArray kTagLines = textFile(kleinTagLines());

// The load error of kaputt.xml: the end tag in line 4 does not match; the
// line is cut to its first 40 characters (not bytes: "Ü", "ä", "ß").
inline const QByteArray kMalformedMessage
    = QStringLiteral(u"Das Endtag „Überlänge_der_Straßenbahngruppe_und_mehr“ passt nicht zum "
                     u"Starttag „event_group“\n"
                     u"Zeile: 4\n"
                     u"    </Überlänge_der_Straßenbahngruppe_un\n")
          .toUtf8();

struct Outcome
{
    int status;
    QByteArray out;
    QByteArray err;
};

inline Outcome runCli(QStringList args, bool showProgress = false)
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    args.prepend(QStringLiteral("xml-auswerter-cli"));
    const int status = xa::cli::run(args, out, err, showProgress);
    return {status, out.data(), err.data()};
}

#ifdef Q_OS_UNIX
// Files named by bytes that need not be UTF-8, made and read past Qt's
// conversion of names.
inline bool writeNamedFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

inline QByteArray readNamedFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return file.readAll();
}

// The names in a folder as the system keeps them, sorted.
inline QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// QTemporaryDir removes files by Qt's names, which miss these.
inline auto removeNamesIn(const QByteArray &folder)
{
    return qScopeGuard([folder] {
        for (const QByteArray &name : namesIn(folder))
            ::unlink((folder + '/' + name).constData());
    });
}
#endif

} // namespace clitest
