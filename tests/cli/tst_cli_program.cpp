// The batch tool run as a program of its own, for what only main() and the
// system do: streams, terminals, signals, limits, names as bytes.

#include "cli/clirun.h"
#include "clitest.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>

using namespace clitest;
using namespace testsupport;

namespace {

// XA_CLI_PATH has to expand to a plain string literal, because QStringLiteral builds the string at
// compile time. Every test below starts the binary at this one path.
const QString kProgram = QStringLiteral(XA_CLI_PATH);

// What the program writes to standard error, a text stream: on Windows the
// C runtime ends each line with CR LF there.
QByteArray onStderr(QByteArray message)
{
#ifdef Q_OS_WIN
    // Expects bare LF in the message: "a\n" becomes "a\r\n", while a text that already had CR LF
    // would end in CR CR LF.
    message.replace("\n", "\r\n");
#endif
    return message;
}

#ifdef Q_OS_UNIX
// Runs the real program with these argument bytes; QProcess would pass them
// through its own conversion of names.
Outcome runProgramWithBytes(const QList<QByteArray> &args)
{
    // Both streams go into files and not pipes, so the child can write as much as it likes while
    // this function sits in waitpid(); with pipes nobody would be reading and both could wait
    // forever.
    QTemporaryDir streams;
    const QByteArray outPath = QFile::encodeName(streams.filePath(QStringLiteral("out")));
    const QByteArray errPath = QFile::encodeName(streams.filePath(QStringLiteral("err")));
    const QByteArray program = QFile::encodeName(kProgram);
    // The vector borrows the bytes of program and args, both of which outlive the spawn.
    // posix_spawn() takes pointers to non-const char but does not write through them, hence the
    // casts. The first entry is the program's own name, by convention.
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &arg : args)
        argv.push_back(const_cast<char *>(arg.constData()));
    // The array must end with a null pointer; it is how the new program finds the end of its
    // arguments.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the files before the program starts, so they sit on its descriptors 1 and 2
    // from its first instruction. The folder is new and empty, so nothing has to be truncated.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    // Stands for "no exit code to be had" and is kept apart from real wait statuses in the return
    // below.
    int status = -1;
    // posix_spawn() returns an error number and not -1, so 0 is the one good result. The || keeps
    // waitpid() from running without a child, which leaves no zombie behind after a start that
    // worked.
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) != 0
        || waitpid(pid, &status, 0) != pid)
        status = -1;
    posix_spawn_file_actions_destroy(&actions);
    // A program that died from a signal, or never started, yields -1, which no real exit code can
    // equal; an exit with 1 yields 1. Both files are read while the return value is built, before
    // the temporary folder is deleted.
    return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, readNamedFile(outPath),
            readNamedFile(errPath)};
}
#endif

// Waits until program writes into a new file beside target, such as the
// temporary file of its save; false when the program ended first.
bool waitUntilWriting(QProcess &program, const QString &target)
{
    // The target has to exist already: canonicalPath() is empty for a missing file, and the Linux
    // branch below needs the target's inode.
    const QFileInfo targetInfo(target);
    // Resolved of symbolic links, because the links under /proc name the real path; an unresolved
    // folder would never match their beginning.
    const QString folder = targetInfo.canonicalPath();
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // The wait of 1 ms is also the pause between two looks and lets QProcess notice the end of
        // the child. It returns false for a process that is already gone, too, so the state is
        // asked as well.
        if (program.waitForFinished(1) || program.state() == QProcess::NotRunning)
            return false;
        // Listed anew in each round, so that sizes are current. Hidden is needed for names that
        // begin with a dot.
        QFileInfoList visible = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        // The target holds its earlier content and would otherwise count as a file being written.
        visible.removeIf([&targetInfo](const QFileInfo &file) { return file.fileName() == targetInfo.fileName(); });
#ifdef Q_OS_WIN
        // The folder may show the size of a file only once it is closed.
        if (!visible.isEmpty())
            return true;
#else
        // A size above 0 shows that the listing is under way; a file just created and still empty
        // does not count.
        if (std::any_of(visible.cbegin(), visible.cend(), [](const QFileInfo &file) { return file.size() > 0; }))
            return true;
#endif
#ifdef Q_OS_LINUX
        // A file without a name shows only among the program's open files,
        // beside the target, which it opens, too.
        struct stat earlier = {};
        // Only the inode number is wanted, to tell the target from a nameless file among the open
        // descriptors.
        if (::stat(QFile::encodeName(target).constData(), &earlier) != 0)
            return false;
        const QByteArray fds = "/proc/" + QByteArray::number(program.processId()) + "/fd/";
        for (const QByteArray &fd : namesIn(fds)) {
            char link[4096];
            // readlink() adds no terminating zero, so the text is the first n bytes of the buffer
            // and nothing beyond them.
            const ssize_t n = ::readlink((fds + fd).constData(), link, sizeof link);
            struct stat info = {};
            // The slash after the folder keeps "/tmp/ab/x" from matching "/tmp/a", and the prefix
            // sorts out pipes, devices and files elsewhere. stat() through the descriptor's entry
            // reaches the open file even when it has no name, so its size can be read. A
            // descriptor closed in between makes one of the calls fail and is passed over.
            if (n > 0 && QByteArray(link, n).startsWith(QFile::encodeName(folder) + '/')
                && ::stat((fds + fd).constData(), &info) == 0 && info.st_size > 0 && info.st_ino != earlier.st_ino)
                return true;
        }
#endif
    }
    // Reaching the deadline gives the same false as an early end, so callers can't tell the two
    // apart.
    return false;
}

} // namespace

// Each test starts the program as a child and judges it by its exit code, its streams and the
// files it leaves. Limits, signal settings and changes of user are made in the child, between fork
// and exec, so that the test process is spared them. Qt Test finds the rows of a test by its name
// with _data added, so the order of the declarations below does not tie a pair together.
class TestCliProgram : public QObject
{
    Q_OBJECT

private slots:
    void programWritesTheSameBytesToStdoutAndFile();
    void programReportsLoadErrorOnStderr();
    void programReportsFullStdout();
    void programShowsProgressLiveOnTerminal();

    void programTakesNamesThatAreNotUtf8();
    void programSurvivesRunningOutOfMemory_data();
    void programSurvivesRunningOutOfMemory();
    void programWhoseParseThreadCannotStart();

    void programWritesIntoAFifo();
    void programWritesThroughTheShellsDescriptors_data();
    void programGivesTheSystemsReasonInGerman_data();
    void programGivesTheSystemsReasonInGerman();
    void programWritesThroughTheShellsDescriptors();
    void interruptedRunLeavesNoTemporaryFile_data();
    void interruptedRunLeavesNoTemporaryFile();
    void temporaryFolderThatCannotHoldTheListing_data();
    void temporaryFolderThatCannotHoldTheListing();

private:
    // An event file of 40 MiB, made once; its listing is about as large.
    QString largeEventFile();

    // Lives as long as the test object, so the tests that need the large file share one copy;
    // folder and file go with the object.
    QTemporaryDir m_large;
};

void TestCliProgram::programWritesTheSameBytesToStdoutAndFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString event = fixture(QStringLiteral("klein.xml"));
    const QString target = dir.filePath(QStringLiteral("liste.txt"));

    const ProcessOutcome toStdout = runProcess(kProgram, {QStringLiteral("-k"), event});
    QVERIFY2(toStdout.finished, qPrintable(toStdout.errorString));
    QCOMPARE(toStdout.exitStatus, QProcess::NormalExit);
    QCOMPARE(toStdout.exitCode, 0);
    // A pipe is no terminal: no progress bar, although this file makes one.
    QCOMPARE(toStdout.err, QByteArray());
    const QByteArray stdoutBytes = toStdout.out;

    // The same run as before but for -o, so any difference in the bytes comes from the way out and
    // not from the conversion.
    const ProcessOutcome toFile = runProcess(kProgram, {QStringLiteral("-k"), QStringLiteral("-o"), target, event});
    QVERIFY2(toFile.finished, qPrintable(toFile.errorString));
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.err, QByteArray());
    QCOMPARE(toFile.out, QByteArray());

    // The pipe is held against the fixed listing first and the file against the pipe after it, so
    // a wrong listing and a difference between the two ways fail on different lines.
    QCOMPARE(stdoutBytes, kListingWithBraces);
    QCOMPARE(readFile(target), stdoutBytes);
}

void TestCliProgram::programReportsLoadErrorOnStderr()
{
    const ProcessOutcome program = runProcess(kProgram, {fixture(QStringLiteral("kaputt.xml"))});
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    QCOMPARE(program.exitCode, 1);
    // Standard output stays empty on a failed load, so a reader further down a pipe gets no
    // partial listing.
    QCOMPARE(program.out, QByteArray());
    QCOMPARE(program.err, onStderr(kMalformedMessage));
}

void TestCliProgram::programReportsFullStdout()
{
    // Every write to this device fails with "no space left", which stands in for a full disk
    // without filling one.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    ProcessOptions options;
    // The output goes straight to the device and never reaches the test, so only the exit code and
    // standard error are left to check.
    options.prepare = [](QProcess &program) { program.setStandardOutputFile(QStringLiteral("/dev/full")); };
    const ProcessOutcome program = runProcess(kProgram, {fixture(QStringLiteral("klein.xml"))}, options);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    QCOMPARE(program.exitCode, 1);
    QCOMPARE(program.err, onStderr("Stream-Schreibfehler\n"));
}

void TestCliProgram::programShowsProgressLiveOnTerminal()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a pseudo terminal");
#else
    // An event file whose listing is far larger than a pipe holds.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EventFileBuilder file("Gross");
    file.openGroup("G");
    for (int i = 0; i < 5000; ++i) {
        file.event({.name = "E" + QByteArray::number(i),
                    .trigger = "T",
                    .triggerProperty = {{"nr", QByteArray::number(i)}},
                    .action = "A",
                    .actionProperty = {{"x", "y"}}});
    }
    const QString event = dir.filePath(QStringLiteral("gross.xml"));
    QVERIFY(writeFile(event, file.finish()));
    // Run inside the test, this gives the bytes expected from the child later.
    const Outcome inProcess = runCli({event});
    QCOMPARE(inProcess.status, 0);
    // A pipe holds 64 KiB by default on Linux, an eighth of this bound. The program therefore
    // blocks in a write long before its end, and a bar seen then was shown during the run and not
    // flushed at exit.
    QVERIFY(inProcess.out.size() > 512 * 1024);

    // stderr is a terminal; stdout a pipe that is not read until the bar has
    // shown, so the program stays blocked on its output meanwhile.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    auto closeMaster = qScopeGuard([master] { ::close(master); });
    // Both calls have to come before the slave side is opened; until unlockpt() the open fails.
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    // O_NOCTTY keeps the pseudo terminal from becoming the test's controlling terminal. O_CLOEXEC
    // closes this descriptor in the started program; the copy that dup2() makes below does not
    // carry the flag and stays open.
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(slave >= 0);
    auto closeSlave = qScopeGuard([slave] { ::close(slave); });
    // Without blocking, a read from an idle terminal ends with EAGAIN. The loop and the last
    // emptying after it rely on that.
    QVERIFY(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0);

    const QByteArray fifoPath = QFile::encodeName(dir.filePath(QStringLiteral("ausgabe")));
    QVERIFY(mkfifo(fifoPath.constData(), 0600) == 0);
    // Opened for reading before the program starts: opening a FIFO for writing waits for a reader,
    // while O_NONBLOCK lets this side open with no writer yet.
    const int fifo = ::open(fifoPath.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(fifo >= 0);
    auto closeFifo = qScopeGuard([fifo] { ::close(fifo); });

    QProcess program;
    // Forwarding keeps QProcess from making a pipe for standard error. The modifier below runs in
    // the child after QProcess has set up the streams and puts the terminal in their place.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QFile::decodeName(fifoPath));
    program.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    program.start(kProgram, {event});
    QVERIFY(program.waitForStarted());
    // The test's own copy of the slave has to go, or the terminal would still have a writer after
    // the program's end. The guard is dismissed first, as a second close could hit a number that
    // has been given out again.
    closeSlave.dismiss();
    ::close(slave);

    // The deadline only bounds a failure; a sound program passes at once.
    const QDeadlineTimer deadline(60000);
    QByteArray terminal;
    QByteArray listing;
    bool terminalOpen = true;
    bool outputOpen = true;
    char buffer[65536];
    // The loop ends with the end of standard output and not with that of the terminal, since the
    // listing is what the program is blocked on.
    while (outputOpen && !deadline.hasExpired()) {
        // Searched in all that has arrived so far, so a bar whose bytes come in two reads is still
        // found.
        const bool barShown = terminal.contains("\rEinlesen  [");
        pollfd fds[2] = {{master, POLLIN, 0}, {fifo, POLLIN, 0}};
        // Until the bar has shown, only the terminal is read.
        const nfds_t count = barShown ? 2 : 1;
        // poll() skips an entry with a negative descriptor. A terminal that has hung up would
        // otherwise report at once in every round and turn the wait into a busy loop.
        if (!terminalOpen)
            fds[0].fd = -1;
        // The 100 ms bring the loop back to its deadline even when nothing arrives. After an
        // interruption by a signal both revents are still 0, so nothing is read in that round.
        if (poll(fds, count, 100) < 0 && errno != EINTR)
            QFAIL("poll failed");
        // Any event counts, not just POLLIN: a hang-up comes as POLLHUP, and only the read tells
        // that the writers are gone. Linux reports that as an error other than EAGAIN.
        if (terminalOpen && fds[0].revents) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                terminal.append(buffer, n);
            else if (n == 0 || errno != EAGAIN)
                terminalOpen = false; // every writer has gone
        }
        // With a count of 1, poll() has not looked at the second entry, so it must not be taken
        // for an answer.
        if (count == 2 && fds[1].revents) {
            // A result of 0 means that the last writer has closed the FIFO; -1 leaves it open for
            // another round.
            const ssize_t n = ::read(fifo, buffer, sizeof buffer);
            if (n > 0)
                listing.append(buffer, n);
            else if (n == 0)
                outputOpen = false;
        }
    }
    QVERIFY2(terminal.contains("\rEinlesen  ["), "no progress bar reached the terminal while the program ran");
    QVERIFY2(!outputOpen, "the program did not finish its output");
    QVERIFY(program.waitForFinished());
    // The program can still write to the terminal after its last byte of listing, so what is left
    // is fetched once it has ended. The non-blocking read ends the loop with 0 or -1.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        terminal.append(buffer, n);

    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(listing, inProcess.out);
    // The last thing on the terminal takes the bar away: back to the first column, then clear to
    // the end of the line.
    QVERIFY(terminal.endsWith("\r\x1b[K"));
#endif
}

void TestCliProgram::programTakesNamesThatAreNotUtf8()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows names are UTF-16");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // The byte 0xfc followed by "d" is not valid UTF-8. The literal is in two pieces because a
    // hexadecimal escape takes every hex digit that follows: "\xfcd" would be read as one number.
    const QByteArray event = "S\xfc"
                             "d.xml";
    const QByteArray target = "ziel\xfc.txt";
    // Declared after dir and so destroyed before it, while the folder still exists.
    const auto cleanup = removeNamesIn(folder);
    QVERIFY(writeNamedFile(folder + '/' + event, readFile(fixture(QStringLiteral("klein.xml")))));

    const Outcome result = runProgramWithBytes({"-k", "-o", folder + '/' + target, folder + '/' + event});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readNamedFile(folder + '/' + target), kListingWithBraces);
    // Just these two names are there: the byte 0xfc went through unchanged, and no temporary file
    // stayed behind.
    QCOMPARE(namesIn(folder), (QList<QByteArray>{event, target}));
#endif
}

void TestCliProgram::programSurvivesRunningOutOfMemory_data()
{
    QTest::addColumn<bool>("intoFile");

    QTest::newRow("the listing meant for standard output") << false;
    // A linked file is written in place, so the listing is held until the
    // event file has loaded.
    QTest::newRow("the listing meant to be written over a linked file") << true;
}

void TestCliProgram::programSurvivesRunningOutOfMemory()
{
#if !defined(Q_OS_LINUX)
    QSKIP("needs a limit on the address space (RLIMIT_AS)");
#else
    QFETCH(bool, intoFile);

    // 200 nested groups indent each of the 600,000 converted lines by 400
    // blanks: 21 MB of tag lines become a listing of about 160 MB. A limit
    // of 150 MiB lets the program start and read the file, but not convert it.
    constexpr int kDepth = 200;
    // 157,286,400 bytes. As a constexpr it can be used in the child's lambda below without a
    // capture.
    constexpr rlim_t kLimit = 150 * 1024 * 1024;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    EventFileBuilder file("Tief");
    for (int i = 0; i < kDepth; ++i)
        file.openGroup("G" + QByteArray::number(i));
    for (int i = 0; i < 200000; ++i)
        file.event({.name = "E" + QByteArray::number(i), .trigger = "T", .action = "A"});
    const QString event = dir.filePath(QStringLiteral("tief.xml"));
    QVERIFY(writeFile(event, file.finish()));
    const auto limitMemory = [](QProcess &program) {
        // Runs in the child before exec, and the limit stays in force for the program; the test
        // itself, which holds the large texts, is not limited.
        program.setChildProcessModifier([] {
            const rlimit limit{kLimit, kLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    };
    ProcessOptions limited;
    limited.timeoutMs = 120000;

    // Under the same limit the tag lines alone go through, and so does the
    // listing streamed into a new file: what runs out is the listing held
    // whole in memory.
    const QString streamed = dir.filePath(QStringLiteral("gestreamt.txt"));
    for (const QStringList &args :
         {QStringList{QStringLiteral("-r"), event}, QStringList{QStringLiteral("-o"), streamed, event}}) {
        // Replaced in each round, with the null device for standard output so that the tag lines
        // don't pile up in the test.
        limited.prepare = [&limitMemory](QProcess &run) {
            limitMemory(run);
            run.setStandardOutputFile(QProcess::nullDevice());
        };
        const ProcessOutcome run = runProcess(kProgram, args, limited);
        QVERIFY2(run.finished, qPrintable(run.errorString));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
    }
    // The closing line shows that the listing was written to its end, beyond what the exit code
    // says.
    QVERIFY(readFile(streamed).endsWith(" \r\n*** Ende ***\r\n"));
    // Taken away so that the list of names at the end has only the files of the run under test.
    QVERIFY(QFile::remove(streamed));

    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    const QString link = dir.filePath(QStringLiteral("verweis.txt"));
    const QByteArray earlier = "die alte Liste\r\n";
    QStringList args{event};
    if (intoFile) {
        QVERIFY(writeFile(target, earlier));
        // With a second name on the same inode, a write in place would show under both names,
        // while replacing the file would part them. Both are read again below.
        XA_MAKE_LINK(LinkKind::Hard, target, link);
        args = QStringList{QStringLiteral("-o"), target, event};
    }
    // Without a temporary folder (a file stands in its place) the held
    // listing stays in memory.
    limited.prepare = limitMemory;
    limited.environment = QProcessEnvironment::systemEnvironment();
    // The event file is no folder, so no file can be created below it.
    limited.environment->insert(QStringLiteral("TMPDIR"), event);
    const ProcessOutcome program = runProcess(kProgram, args, limited);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    QCOMPARE(program.err, QStringLiteral(u"Nicht genügend Arbeitsspeicher!\n").toUtf8());
    QCOMPARE(program.exitCode, 1);
    QCOMPARE(program.out, QByteArray());

    // entryList() sorts by name, so the expected names have to be in that order here and in the
    // branch below.
    QStringList left{QStringLiteral("tief.xml")};
    if (intoFile) {
        // The listing ran out of memory before the old content was touched, under either name.
        QCOMPARE(readFile(target), earlier);
        QCOMPARE(readFile(link), earlier);
        left = QStringList{QStringLiteral("liste.txt"), QStringLiteral("tief.xml"), QStringLiteral("verweis.txt")};
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), left);
#endif
}

void TestCliProgram::programWhoseParseThreadCannotStart()
{
#if !defined(Q_OS_LINUX)
    QSKIP("needs limits on the stack and the address space");
#else
    if (QThread::idealThreadCount() < 2)
        QSKIP("the parse gets a thread of its own only with two cores");
    // A thread's stack is as large as the limit on the stack says: 4 GiB do
    // not fit into an address space of 2 GiB, which the program itself fits.
    ProcessOptions limited;
    limited.prepare = [](QProcess &program) {
        program.setChildProcessModifier([] {
            // The casts come before the shifts because 4 << 30 and 2 << 30 do not fit into an int
            // of 32 bits. Only the soft limit on the stack is finite; it is the one that sets the
            // size of a new thread's stack.
            const rlimit stack{rlim_t(4) << 30, RLIM_INFINITY};
            const rlimit space{rlim_t(2) << 30, rlim_t(2) << 30};
            ::setrlimit(RLIMIT_STACK, &stack);
            ::setrlimit(RLIMIT_AS, &space);
        });
    };
    const ProcessOutcome program = runProcess(kProgram, {fixture(QStringLiteral("klein.xml"))}, limited);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    // A thread that can't be started is reported like memory that runs out, with exit code 1 and
    // no crash.
    QCOMPARE(program.err, QStringLiteral(u"Nicht genügend Arbeitsspeicher!\n").toUtf8());
    QCOMPARE(program.exitCode, 1);
    QCOMPARE(program.out, QByteArray());
#endif
}

void TestCliProgram::programWritesIntoAFifo()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("rohr"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // A reader that is there before the program starts, so a program that
    // passes the FIFO by cannot leave the test hanging; the listing fits
    // into the FIFO's buffer.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });
    const ProcessOutcome program = runProcess(
        kProgram, {QStringLiteral("-k"), QStringLiteral("-o"), fifo, fixture(QStringLiteral("klein.xml"))});
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    QCOMPARE(program.err, QByteArray());
    QCOMPARE(program.exitCode, 0);
    // Read only after the program has ended, so all its bytes are waiting in the FIFO and one read
    // with room for 65,536 is enough.
    QByteArray received(65536, '\0');
    const ssize_t n = ::read(reader, received.data(), size_t(received.size()));
    // A failed or empty read leaves an empty array, which the comparison then reports.
    received.truncate(n > 0 ? n : 0);
    QCOMPARE(received, kListingWithBraces);
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &after) == 0);
    // A save that renames a finished file onto the target would have left a regular file here.
    QVERIFY(S_ISFIFO(after.st_mode));
#else
    QSKIP("FIFOs are POSIX");
#endif
}

void TestCliProgram::programWritesThroughTheShellsDescriptors_data()
{
    // Run by sh in a folder of its own, with $1 the program, $2 the event
    // file, $3 a large event file; in the expected bytes "\1" stands for the
    // listing, "\2" for the event file.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("checked"); // the file the script leaves
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on standard error; %1 the checked file's full path, %2 a reason
    // The log is opened for appending, so its first line survives only if the program neither
    // truncates /dev/stdout nor puts a new file in its place.
    QTest::newRow("/dev/stdout appends to a log") << QStringLiteral("echo LOG > f; \"$1\" -o /dev/stdout \"$2\" >> f")
                                                  << QStringLiteral("f") << QByteArray("LOG\n\1") << 0 << QString();
    QTest::newRow("/dev/stdout into a pipe") << QStringLiteral("\"$1\" -o /dev/stdout \"$2\" | cat > f")
                                             << QStringLiteral("f") << QByteArray("\1") << 0 << QString();
    // Shell and program share one open file and its position: the listing has to begin after
    // "Kopf" and leave the position at its end, or "Fuss" would land on top of it.
    QTest::newRow("/dev/stdout between two lines of the shell")
        << QStringLiteral("{ echo Kopf; \"$1\" -o /dev/stdout \"$2\"; echo Fuss; } > f") << QStringLiteral("f")
        << QByteArray("Kopf\n\1Fuss\n") << 0 << QString();
    // Once removed, the file can be reached through descriptor 3 alone. Opening /dev/fd/3 again
    // reads it from the start. The "f" that ls adds is the only name in the folder, so "weg" was
    // not made a second time.
    QTest::newRow("/dev/fd/3 on a file that lost its name")
        << QStringLiteral("exec 3> weg; rm weg; \"$1\" -o /dev/fd/3 \"$2\" && cat /dev/fd/3 > f && ls -A >> f")
        << QStringLiteral("f") << QByteArray("\1f\n") << 0 << QString();
    // Appending does not empty e.xml before the program reads it. The program has to refuse the
    // write, and the file must still equal the event file byte for byte.
    QTest::newRow("standard output on the event file itself")
        << QStringLiteral("cp \"$2\" e.xml; \"$1\" e.xml >> e.xml") << QStringLiteral("e.xml") << QByteArray("\2") << 1
        << QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Sie ist die eingelesene Ereignisdatei, die nicht "
                          "überschrieben wird.");
    // The limit is one block, far below the listing of the large file. Going past it raises
    // SIGXFSZ, which ends a process by default; the row expects a message and exit code 1, so the
    // program has to outlive the signal.
    QTest::newRow("a file size limit below the listing")
        << QStringLiteral("ulimit -f 1; \"$1\" -o f \"$3\"") << QStringLiteral("f") << QByteArray() << 1
        << QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2");
}

void TestCliProgram::programWritesThroughTheShellsDescriptors()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, script);
    QFETCH(QString, checked);
    QFETCH(QByteArray, expected);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString event = fixture(QStringLiteral("klein.xml"));
    // The 40 MiB are made only for a script that names $3; for the others the argument is empty.
    const QString large = script.contains(u"$3") ? largeEventFile() : QString();
    const ProcessOutcome plain = runProcess(kProgram, {event});
    QCOMPARE(plain.exitCode, 0);
    // The replacements run one after the other, so the listing put in first must not contain the
    // byte 2 itself.
    expected.replace('\1', plain.out).replace('\2', readFile(event));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ProcessOptions options;
    options.prepare = [&dir](QProcess &program) { program.setWorkingDirectory(dir.path()); };
    // After -c and the script, sh takes the next argument as $0. The extra "sh" fills that place
    // and makes the program $1.
    const ProcessOutcome shell
        = runProcess(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), script, QStringLiteral("sh"), kProgram, event, large}, options);
    QVERIFY2(shell.finished, qPrintable(shell.errorString));
    QCOMPARE(shell.exitStatus, QProcess::NormalExit);
    const QString path = dir.filePath(checked);
    if (message.isEmpty()) {
        QCOMPARE(shell.err, QByteArray());
    } else {
        // Rows without these marks pass through unchanged. EFBIG is the error of a write past the
        // file size limit.
        message.replace(QStringLiteral("%1"), path)
            .replace(QStringLiteral("%2"), QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(QString::fromUtf8(shell.err), message + u'\n');
    }
    // The checked file is compared after a success and when the event file was refused as a
    // target; after other failures it must not exist. The word in the message makes the choice, so
    // a new failing row whose file stays needs it.
    if (exitCode == 0 || message.contains(u"Ereignisdatei"))
        QCOMPARE(readFile(path), expected);
    else
        QVERIFY2(!QFileInfo::exists(path), "the failed run left the file");
    // The script ends with the program's status, or with a command that
    // runs only when the program succeeded.
    QCOMPARE(shell.exitCode, exitCode);
#else
    QSKIP("the shell's descriptors are tried on Linux");
#endif
}

void TestCliProgram::programGivesTheSystemsReasonInGerman_data()
{
    QTest::addColumn<bool>("save"); // else the load
    QTest::addColumn<QString>("message"); // %1 the folder
    QTest::newRow("an event file that may not be read")
        << false << QStringLiteral("Die Datei kann nicht geöffnet werden: Keine Berechtigung\nZeile: 0\n\n");
    QTest::newRow("a folder that takes no new file")
        << true << QStringLiteral("Datei \"%1/zu/liste.txt\" kann nicht erstellt werden. Keine Berechtigung\n");
}

void TestCliProgram::programGivesTheSystemsReasonInGerman()
{
#ifdef Q_OS_LINUX
    QFETCH(bool, save);
    QFETCH(QString, message);
    // Opened only to learn whether the locale is installed, and released at once; the program gets
    // it through its environment.
    if (locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(nullptr)))
        freelocale(german);
    else
        QSKIP("de_DE.UTF-8 is not generated here (werkzeuge/einrichten.sh makes it)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // QTemporaryDir gives its folder to the owner alone. Without this the other user could not
    // even enter it, and both rows would fail for the wrong reason.
    QVERIFY(chmod(folder.constData(), 0755) == 0);
    const QString event = dir.filePath(QStringLiteral("anlage.xml"));
    QVERIFY(writeFile(event, readFile(fixture(QStringLiteral("klein.xml")))));
    // Mode 0 makes the load fail; in the save row the event file has to be readable, so that the
    // run gets as far as the target.
    QVERIFY(chmod(QFile::encodeName(event).constData(), save ? 0644 : 0) == 0);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("zu")));
    // The folder can be entered and listed but takes no new entry.
    QVERIFY(chmod((folder + "/zu").constData(), 0555) == 0);
    QStringList args{event};
    if (save)
        args = QStringList{QStringLiteral("-o"), dir.filePath(QStringLiteral("zu/liste.txt")), event};

    // As nobody where the test runs as root, whom no mode stops; where the
    // build lies in root's home, nobody cannot start the program at all.
    const QByteArray programName = QFile::encodeName(kProgram);
    // Tried in a child, because giving up root can't be undone and the test needs its rights
    // afterwards.
    if (answerFromChild([&programName]() -> QByteArray {
            // Groups first, then the group, the user last: after setuid() the process has no right
            // left to change the other two.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                return "no";
            // access() goes by the real user, which setuid() has changed as well when called by
            // root.
            return ::access(programName.constData(), X_OK) == 0 ? "yes" : "no";
        })
        != "yes")
        QSKIP("nobody may not start the program from this build folder");
    ProcessOptions options;
    options.environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, whatever the test was started with.
    options.environment->insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    // LANGUAGE would outrank even LC_ALL in the choice of translated messages.
    options.environment->remove(QStringLiteral("LANGUAGE"));
    options.prepare = [](QProcess &program) {
        program.setChildProcessModifier([] {
            // If the rights can't be given up, the child ends with 99 before the program starts.
            // The check for exit code 1 then fails, and the program never runs as root.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(99);
        });
    };
    const ProcessOutcome program = runProcess(kProgram, args, options);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitCode, 1);
    QCOMPARE(QString::fromUtf8(program.err), message.arg(dir.path()));
#else
    QSKIP("the locale is set through the environment on Linux");
#endif
}

void TestCliProgram::interruptedRunLeavesNoTemporaryFile_data()
{
    QTest::addColumn<int>("ending"); // the signal; 0: QProcess::kill()
    QTest::addColumn<bool>("named"); // on a file system without nameless files
#ifdef Q_OS_LINUX
    const struct
    {
        int number;
        QString name;
    } endings[] = {{SIGINT, QStringLiteral("Ctrl+C (SIGINT)")},
                   {SIGTERM, QStringLiteral("SIGTERM")},
                   {SIGHUP, QStringLiteral("SIGHUP")},
                   {SIGQUIT, QStringLiteral("SIGQUIT")},
                   {SIGKILL, QStringLiteral("kill -9")}};
    // Five endings in two kinds of temporary file make ten rows.
    for (const bool named : {false, true}) {
        for (const auto &ending : endings) {
            QTest::newRow(qPrintable(
                ending.name
                + (named ? QStringLiteral(", named temporary file") : QStringLiteral(", nameless temporary file"))))
                << ending.number << named;
        }
    }
#else
    // What ends a program from outside on Windows.
    QTest::newRow("TerminateProcess") << 0 << false;
#endif
}

void TestCliProgram::interruptedRunLeavesNoTemporaryFile()
{
    QFETCH(int, ending);
    QFETCH(bool, named);
#ifdef Q_OS_UNIX
    // SIGQUIT would leave a core file, which is not what this looks for.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#endif
    const QString event = largeEventFile();
    QVERIFY(!event.isEmpty());
#ifdef Q_OS_LINUX
    // Tried in a child first, since a seccomp filter can't be taken off a process again. An empty
    // answer skips the row.
    if (named && answerFromChild([] { return withoutNamelessFiles() ? QByteArray("yes") : QByteArray(); }) != "yes")
        QSKIP("no seccomp filter here to hide nameless files");
#endif
    // Both runs see the same file system.
    const auto prepare = [named](QProcess &program) {
#ifdef Q_OS_LINUX
        if (named)
            program.setChildProcessModifier([] { (void)withoutNamelessFiles(); });
#else
        Q_UNUSED(program);
        Q_UNUSED(named);
#endif
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    const QByteArray earlier = "die alte Liste\r\n";
    // The old content is the measure of an interrupted save, and waitUntilWriting() needs an
    // existing target.
    QVERIFY(writeFile(target, earlier));

    // Started directly and not through runProcess(), because the test has to act while the program
    // is still running.
    QProcess program;
    prepare(program);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(kProgram, {QStringLiteral("-o"), target, event});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // The signal has to arrive while the listing is being written; any earlier there would be no
    // temporary file to leave behind.
    QVERIFY2(waitUntilWriting(program, target), "the run ended before it could be interrupted");
#ifdef Q_OS_UNIX
    QCOMPARE(::kill(pid_t(program.processId()), ending), 0);
#else
    Q_UNUSED(ending);
    program.kill();
#endif
    QVERIFY(program.waitForFinished(30000));
    // The program has to die from the signal. One that cleaned up in a handler and then left
    // through exit() would count as a normal end and fail here.
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
#ifdef Q_OS_UNIX
    // After a death by signal QProcess gives the signal's number as exit code, so SIGINT must show
    // as 2: the program ended by the very signal it was sent.
    QCOMPARE(program.exitCode(), ending);
#endif
    QCOMPARE(readFile(target), earlier);
    const QDir::Filters all = QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System;
    QStringList left = QDir(dir.path()).entryList(all);
    QStringList killedLeft;
#ifdef Q_OS_UNIX
    // Nothing can remove a named file at kill -9, as with any program.
    if (ending == SIGKILL && named) {
        QCOMPARE(left.size(), 2);
        // Names are sorted and a dot comes before letters, so the temporary file is the first of
        // the two.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\.xml-auswerter-[0-9a-z]+\\.tmp$")).match(left.first()).hasMatch(),
            qPrintable(left.first()));
        // Moved to a list of its own, so that the next check is the same for all rows, while the
        // name is kept for the last comparison.
        killedLeft << left.takeFirst();
    }
#endif
    QCOMPARE(left, QStringList{QStringLiteral("liste.txt")});

    // The next save into the folder leaves nothing of its own behind, and
    // no file it did not make is its to remove.
    ProcessOptions options;
    options.prepare = prepare;
    const ProcessOutcome next = runProcess(
        kProgram,
        {QStringLiteral("-o"), dir.filePath(QStringLiteral("andere.txt")), fixture(QStringLiteral("klein.xml"))},
        options);
    QVERIFY2(next.finished, qPrintable(next.errorString));
    QCOMPARE(next.exitCode, 0);
    // The file left by the killed run must still be there: the next run may not take it for its
    // own. The names are in sorted order, the one with the dot in front.
    const QStringList expected = killedLeft + QStringList{QStringLiteral("andere.txt"), QStringLiteral("liste.txt")};
    QCOMPARE(QDir(dir.path()).entryList(all), expected);
    QCOMPARE(readFile(target), earlier);
}

void TestCliProgram::temporaryFolderThatCannotHoldTheListing_data()
{
    QTest::addColumn<bool>("intoFile"); // else standard output
    QTest::addColumn<bool>("named"); // on a file system without nameless files
    // Two places for the listing and two kinds of temporary file make four rows.
    for (const bool named : {false, true}) {
        const char *file = named ? ", named temporary file" : ", nameless temporary file";
        QTest::newRow(qPrintable(QStringLiteral("standard output gets nothing") + QLatin1String(file)))
            << false << named;
        QTest::newRow(qPrintable(QStringLiteral("a file with a second link stays as it was") + QLatin1String(file)))
            << true << named;
    }
}

void TestCliProgram::temporaryFolderThatCannotHoldTheListing()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, intoFile);
    QFETCH(bool, named);
#ifdef Q_OS_LINUX
    if (named && answerFromChild([] { return withoutNamelessFiles() ? QByteArray("yes") : QByteArray(); }) != "yes")
        QSKIP("no seccomp filter here to hide nameless files");
#else
    if (named)
        QSKIP("only Linux hides nameless files here");
#endif
    const QString event = largeEventFile();
    QVERIFY(!event.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder used for nothing else, so that whatever is found in it at the end came from the
    // program.
    const QString holding = dir.filePath(QStringLiteral("zwischen"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("zwischen")));
    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    const QString link = dir.filePath(QStringLiteral("verweis.txt"));
    const QByteArray earlier = "die alte Liste\r\n";
    QStringList args{event};
    if (intoFile) {
        QVERIFY(writeFile(target, earlier));
        XA_MAKE_LINK(LinkKind::Hard, target, link);
        args = QStringList{QStringLiteral("-o"), target, event};
    }

    // Beyond the 8 MiB it holds in memory, the listing goes to the
    // temporary folder, where a limit of 1 MiB on every file stops it.
    ProcessOptions options;
    options.environment = QProcessEnvironment::systemEnvironment();
    options.environment->insert(QStringLiteral("TMPDIR"), holding);
    options.prepare = [named](QProcess &program) {
        // An ignored signal, a resource limit and a seccomp filter all stay in force across exec,
        // so what is set here holds for the program.
        program.setChildProcessModifier([named] {
            ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
            // 1 << 20 is 1,048,576 bytes, and the limit counts for each file the program writes,
            // the target included.
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
#ifdef Q_OS_LINUX
            if (named)
                (void)withoutNamelessFiles();
#endif
        });
    };
    const ProcessOutcome program = runProcess(kProgram, args, options);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    // Names only the number of bytes on failure, as the listing itself could be some 40 MiB.
    QVERIFY2(program.out.isEmpty(), qPrintable(QStringLiteral("%1 bytes on standard output").arg(program.out.size())));
    // Both marks are filled by one call of arg(), so a "%2" within the folder's path would not be
    // taken for the second mark.
    QCOMPARE(program.err,
             QStringLiteral(u"Im temporären Ordner „%1“ kann die Liste nicht zwischengespeichert "
                            u"werden. %2\n")
                 .arg(holding, QString::fromLocal8Bit(std::strerror(EFBIG)))
                 .toUtf8());
    QCOMPARE(program.exitCode, 1);
    // The part of the listing that was written before the limit has been removed again.
    QCOMPARE(QDir(holding).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    if (intoFile) {
        QCOMPARE(readFile(target), earlier);
        QCOMPARE(readFile(link), earlier);
    }
#else
    QSKIP("a full temporary folder is simulated with a file size limit, which POSIX systems have");
#endif
}

QString TestCliProgram::largeEventFile()
{
    const QString path = m_large.filePath(QStringLiteral("gross.xml"));
    // The existing file is the only sign that it was made already, so each test gets the same path
    // and only the first pays for it.
    if (QFileInfo::exists(path))
        return path;
    EventFileBuilder file("Gross");
    file.openGroup("Hof");
    // Checked before each event, so the text passes 41,943,040 bytes by at most one event and
    // whatever finish() adds.
    for (int i = 0; file.size() < 40 * 1024 * 1024; ++i) {
        file.event({.name = "Tor " + QByteArray::number(i),
                    .trigger = "Taste",
                    .triggerProperty = {{"nr", "3"}},
                    .action = "Schalten",
                    .actionProperty = {{"weiche", "links"}}});
    }
    // An empty string tells the caller that the file could not be written; no valid path is empty.
    return writeFile(path, file.finish()) ? path : QString();
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file after it is
// included because the class with Q_OBJECT stands in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCliProgram)
#include "tst_cli_program.moc"
