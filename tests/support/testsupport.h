#pragma once

// Helpers every test suite uses: the shared fixture files, whole-file reads
// and writes, the listing text file, synthetic event files, links, a device
// whose writes fail, and runs of a program as a child.

#include <QByteArray>
#include <QIODevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace testsupport {

// The path of a file in tests/fixtures.
QString fixture(const QString &name);

// The whole file; "<unreadable>" when it cannot be read, so that a missing
// file never compares equal to an expected empty one.
QByteArray readFile(const QString &path);

// Replaces the file with bytes; false when that failed.
[[nodiscard]] bool writeFile(const QString &path, const QByteArray &bytes);

// The listing text file: every line followed by CR LF. The lines hold only
// letters that Windows-1252 stores as their Latin-1 byte, so Latin-1 gives
// the bytes the program writes.
QByteArray textFile(const QStringList &lines);

// klein.xml as the program reads it: its tag lines, and its listing worked
// out by hand (the name columns are 55 characters wide).
enum class Braces { Without, With };
QStringList kleinTagLines();
QStringList kleinListing(Braces braces);

// A synthetic event file, written as the layout's program writes one: the
// XML declaration, the root with the project's name, groups (nested if
// opened inside each other) and events, one to a line. Names and values go
// in as they are: they must need no escaping.
class EventFileBuilder
{
public:
    struct Property
    {
        QByteArray name;
        QByteArray value;
    };
    struct Event
    {
        QByteArray name;
        QByteArray trigger = {}; // empty: the event tag closes itself
        std::optional<Property> triggerProperty = {}; // else the trigger tag closes itself
        QByteArray action = {};
        std::optional<Property> actionProperty = {}; // else the action tag closes itself
    };

    explicit EventFileBuilder(const QByteArray &project,
                              const QByteArray &declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EventFileBuilder &openGroup(const QByteArray &name);
    EventFileBuilder &closeGroup();
    EventFileBuilder &event(const Event &event);
    qsizetype size() const { return m_xml.size(); }
    // The file: the open groups and the root closed.
    QByteArray finish();

private:
    QByteArray m_xml;
    int m_openGroups = 0;
};

enum class LinkKind {
    ToFile, // a symbolic link to a file (which need not exist)
    ToFolder, // a symbolic link to a folder
    Hard, // a second name of the same file
};

struct LinkOutcome
{
    bool made = false;
    bool unsupported = false; // the platform makes no such link: skip, do not fail
    QString problem;
};

// Makes name a link of kind to target. Windows makes symbolic links only in
// developer mode or with the privilege (and not at all under Wine), so there
// a symbolic link may come back unsupported.
LinkOutcome makeLink(LinkKind kind, const QString &target, const QString &name);

// In a test function: makes the link, skipping the test where the platform
// makes none of the kind and failing it where making it failed.
#define XA_MAKE_LINK(kind, target, name)                                                  \
    do {                                                                                  \
        const testsupport::LinkOutcome made_ = testsupport::makeLink(kind, target, name); \
        if (made_.unsupported)                                                            \
            QSKIP(qPrintable(made_.problem));                                             \
        QVERIFY2(made_.made, qPrintable(made_.problem));                                  \
    } while (false)

// A write-only device that takes limit bytes and fails every write after
// them, as a full disk does; a write that crosses the limit is cut short.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 limit = 0);
    // What it took before it failed.
    const QByteArray &written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    qint64 m_limit;
    QByteArray m_written;
};

// How a program run as a child went.
struct ProcessOutcome
{
    bool started = false;
    bool finished = false; // within the time given; else it was killed
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err; // what it said before it ended or was killed
    QString errorString;
};

struct ProcessOptions
{
    std::optional<QProcessEnvironment> environment; // else the test's own
    std::optional<QByteArray> input; // written to stdin, which is then closed
    int timeoutMs = 30000;
    // Redirections, a child process modifier and the like, before the start.
    std::function<void(QProcess &)> prepare;
};

// Starts program with args and waits for its end, at most options.timeoutMs;
// a program still running then is killed.
ProcessOutcome runProcess(const QString &program, const QStringList &args, const ProcessOptions &options = {});

#ifdef Q_OS_LINUX
// Makes this process, and every program it starts, see file systems without
// nameless files: open() with O_TMPFILE fails with EOPNOTSUPP, as on a file
// system that lacks them. It cannot be undone, so it is for a forked child
// or a child process modifier; false where the system refuses the filter.
bool withoutNamelessFiles();
#endif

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

} // namespace testsupport
