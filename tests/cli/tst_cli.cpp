/*
 * Checks the batch tool from its command line down to the bytes it writes, on two levels. Many
 * tests call xa::cli::run inside the test process, with buffers or faulty devices as its streams;
 * where pipes, terminals, signals or system limits matter, the built program is started instead.
 * Results are compared as status (0 done, 1 failed, 2 wrong usage), output bytes and error bytes,
 * and often as the names left in the output folder. Before the tests, a shared folder of inputs is
 * filled and made the working folder, on which relative paths and an exact folder listing depend.
 * One large event file is built on first need and reused.
 */
#include "cli/clirun.h"
#include "tests/support/testsupport.h"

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

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <new>
#include <stdexcept>

using namespace testsupport;

namespace {

// The build hands the path in as a string literal, which QStringLiteral needs. Tests that want a
// real process start this program; the others call xa::cli::run.
const QString kProgram = QStringLiteral(XA_CLI_PATH);

// klein.xml's listings and tag lines as the batch tool writes them, in
// Windows-1252: "ö" F6, "ü" FC, "Ö" D6.
const QByteArray kListing = textFile(kleinListing(Braces::Without));
const QByteArray kListingWithBraces = textFile(kleinListing(Braces::With));
// Expected for -r, with or without -k: braces have no effect on unconverted tag lines.
const QByteArray kTagLines = textFile(kleinTagLines());

// The load error of kaputt.xml: the end tag in line 4 does not match; the
// line is cut to its first 40 characters (not bytes: "Ü", "ä", "ß").
const QByteArray kMalformedMessage
    = QStringLiteral(u"Das Endtag „Überlänge_der_Straßenbahngruppe_und_mehr“ passt nicht zum "
                     u"Starttag „event_group“\n"
                     u"Zeile: 4\n"
                     u"    </Überlänge_der_Straßenbahngruppe_un\n")
          .toUtf8();

// The excerpt is cut like the one above: from "<" to the "o" of "Hallo" are exactly 40 characters.
// It is pure ASCII, so a plain literal will do.
const QByteArray kDoctypeMessage = "Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt\n"
                                   "Zeile: 2\n"
                                   "<!DOCTYPE events [ <!ENTITY gruss \"Hallo\n";

// The second line on standard error after wrong usage, and the first line of the help on standard
// output.
const QByteArray kUsageLine = "Aufruf: xml-auswerter-cli [-k|--klammern] [-r|--roh] [-o|--ausgabe DATEI] EREIGNISDATEI";

// What the program writes to standard error, a text stream: on Windows the
// C runtime ends each line with CR LF there.
QByteArray onStderr(QByteArray message)
{
#ifdef Q_OS_WIN
    // Needed only where the message comes from the real program. A run inside the test process
    // writes into a QBuffer, where LF stays LF on Windows, too.
    message.replace("\n", "\r\n");
#endif
    return message;
}

struct Outcome
{
    // What run() returned, or the exit code of the real program; runProgramWithBytes puts -1 here
    // when the program did not start or did not end by itself.
    int status;
    QByteArray out;
    QByteArray err;
};

// Runs the tool inside the test process and collects both streams in memory. Callers give only the
// arguments; the program name is put in front here, because run() takes the command line with it,
// as argv has it.
Outcome runCli(QStringList args, bool showProgress = false)
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    args.prepend(QStringLiteral("xml-auswerter-cli"));
    const int status = xa::cli::run(args, out, err, showProgress);
    return {status, out.data(), err.data()};
}

// A device that throws as it is written to, as a device of a program that
// runs the batch tool may: "bad_alloc", "length_error", "runtime_error", or
// an int for anything that is no standard exception.
class ThrowingDevice : public QIODevice
{
public:
    // Opened at once, because QIODevice::write() on a closed device returns -1 without calling
    // writeData(), and then nothing would be thrown.
    explicit ThrowingDevice(QString thrown) : m_thrown(std::move(thrown)) { open(QIODevice::WriteOnly); }

protected:
    // Pure virtual in QIODevice, so it must exist; the device is open for writing only.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override
    {
        if (m_thrown == u"bad_alloc")
            throw std::bad_alloc();
        if (m_thrown == u"length_error")
            throw std::length_error("zu lang");
        if (m_thrown == u"runtime_error")
            throw std::runtime_error("kaputt");
        // An int is not derived from std::exception, so only a catch (...) in the run can stop it.
        throw 42;
    }

private:
    QString m_thrown;
};

// True when no control character reaches the terminal: no C0 control but
// LF, no DEL, no C1 control in UTF-8.
bool isPrintable(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // char may be signed; without the cast, the bytes from 0x80 on would be negative, count as
        // less than 0x20 and make every umlaut fail.
        const auto c = static_cast<unsigned char>(text.at(i));
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8. So C2 9B is refused, while C2 A0 and "ü"
        // (C3 BC) pass.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text.at(i + 1)) < 0xA0)
            return false;
    }
    return true;
}

#ifdef Q_OS_UNIX
// A run of the batch tool with the command line as bytes, as the system gives it.
Outcome runCliBytes(QList<QByteArray> args)
{
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    args.prepend("xml-auswerter-cli");
    // The list of QByteArray picks the overload of run() that takes the system's bytes. Through
    // runCli the names would have to become QStrings first, and a byte that is not UTF-8 would be
    // lost before the run began.
    const int status = xa::cli::run(args, out, err, false);
    return {status, out.data(), err.data()};
}

// Files named by bytes that need not be UTF-8, made and read past Qt's
// conversion of names.
bool writeNamedFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A write that takes only part of the bytes counts as a failure; the test files written this
    // way are small enough for one call.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close() stands on the left so that the descriptor is released even when the write failed,
    // and an error that shows only on closing is noticed.
    return ::close(fd) == 0 && written;
}

// A file that cannot be opened gives a null array, which compares equal to an empty one. Where an
// empty result is expected, this alone does not prove that the file exists.
QByteArray readNamedFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once open() has succeeded and closes it
    // on destruction. When open() fails it does not, so the descriptor is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return file.readAll();
}

// The names in a folder as the system keeps them, sorted.
QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            // Copied at once, since the next readdir() may overwrite the entry.
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    // readdir() promises no order. The sort is by bytes, so an expected list has to be in byte
    // order, too.
    std::sort(names.begin(), names.end());
    return names;
}

// QTemporaryDir removes files by Qt's names, which miss these.
auto removeNamesIn(const QByteArray &folder)
{
    // Gives back a guard that empties the folder when it goes out of scope. The caller must keep
    // it in a variable declared after its QTemporaryDir, so that it runs before that one removes
    // the folder. The path is captured by value and does not depend on the caller's string.
    return qScopeGuard([folder] {
        // namesIn has read the whole folder before the first unlink(), so nothing is removed from
        // under a running readdir(). Subfolders would stay, as unlink() does not remove them.
        for (const QByteArray &name : namesIn(folder))
            ::unlink((folder + '/' + name).constData());
    });
}

// Runs the real program with these argument bytes; QProcess would pass them
// through its own conversion of names.
Outcome runProgramWithBytes(const QList<QByteArray> &args)
{
    // The streams go into files rather than pipes, so the program cannot block on a full pipe
    // while the test does nothing but wait for it.
    QTemporaryDir streams;
    const QByteArray outPath = QFile::encodeName(streams.filePath(QStringLiteral("out")));
    const QByteArray errPath = QFile::encodeName(streams.filePath(QStringLiteral("err")));
    const QByteArray program = QFile::encodeName(kProgram);
    // posix_spawn wants char pointers but does not change the strings. The vector holds bare
    // pointers, so program and args must stay alive until the program has been started.
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &arg : args)
        argv.push_back(const_cast<char *>(arg.constData()));
    // The argument vector must end with a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these files itself as its descriptors 1 and 2; the test process keeps its
    // own streams. O_TRUNC is not needed, since the folder is new.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    int status = -1;
    // posix_spawn returns an error number instead of setting errno, hence the comparison with 0.
    // Unless the wait hands back this very child, status goes back to -1 as the mark of a failed
    // run.
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) != 0
        || waitpid(pid, &status, 0) != pid)
        status = -1;
    posix_spawn_file_actions_destroy(&actions);
    // status has to be compared with -1 before the macros look at it. A program ended by a signal
    // gives -1, too, which is no possible exit code and so cannot be mistaken for one. The files
    // are read only now, after the program has ended.
    return {status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, readNamedFile(outPath),
            readNamedFile(errPath)};
}
#endif

// Waits until program writes into a new file beside target, such as the
// temporary file of its save; false when the program ended first.
bool waitUntilWriting(QProcess &program, const QString &target)
{
    // The target must exist before the call: canonicalPath() is empty for a missing file, and the
    // Linux branch gives up when it cannot stat the target.
    const QFileInfo targetInfo(target);
    // Symbolic links in the path are resolved, because the links in /proc that are compared with
    // it below name the real folder.
    const QString folder = targetInfo.canonicalPath();
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Waiting one millisecond for the end also serves as the pause between two looks.
        // waitForFinished() gives false for a process that is no longer running as well, so the
        // state is asked, too.
        if (program.waitForFinished(1) || program.state() == QProcess::NotRunning)
            return false;
        // Hidden files are included because the named temporary file begins with a dot.
        QFileInfoList visible = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        // The target holds its earlier content from the start; left in the list, it would look
        // like a file being written.
        visible.removeIf([&targetInfo](const QFileInfo &file) { return file.fileName() == targetInfo.fileName(); });
#ifdef Q_OS_WIN
        // The folder may show the size of a file only once it is closed.
        if (!visible.isEmpty())
            return true;
#else
        // A file that has been created but is still empty does not count: the caller wants to
        // interrupt a run that has already put bytes on the disk.
        if (std::any_of(visible.cbegin(), visible.cend(), [](const QFileInfo &file) { return file.size() > 0; }))
            return true;
#endif
#ifdef Q_OS_LINUX
        // A file without a name shows only among the program's open files,
        // beside the target, which it opens, too.
        struct stat earlier = {};
        // Taken for its inode number, which tells the target apart from the temporary file among
        // the open files.
        if (::stat(QFile::encodeName(target).constData(), &earlier) != 0)
            return false;
        const QByteArray fds = "/proc/" + QByteArray::number(program.processId()) + "/fd/";
        // Each entry is the number of an open descriptor, and also a link to the open file.
        for (const QByteArray &fd : namesIn(fds)) {
            char link[4096];
            // readlink() writes no terminating NUL, so the text is built from the length it
            // returns.
            const ssize_t n = ::readlink((fds + fd).constData(), link, sizeof link);
            struct stat info = {};
            // Four things must hold: the link could be read, the file lies in the target's folder,
            // it holds bytes, and it is not the target. stat() follows the entry to the open file
            // itself, which works even when no name leads to that file any more.
            if (n > 0 && QByteArray(link, n).startsWith(QFile::encodeName(folder) + '/')
                && ::stat((fds + fd).constData(), &info) == 0 && info.st_size > 0 && info.st_ino != earlier.st_ino)
                return true;
        }
#endif
    }
    // Also reached when 30 seconds pass without a write, so a false result does not prove that the
    // program has ended.
    return false;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the test of the same name, which then runs once for each row and picks up its
// columns with QFETCH by name and type.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void wrongUsage_data();
    void wrongUsage();
    void helpAndVersion_data();
    void helpAndVersion();
    void unusableEventFile_data();
    void unusableEventFile();
    void listingOnStandardOutput_data();
    void listingOnStandardOutput();
    void listingIntoFile_data();
    void listingIntoFile();
    void outputCannotBeCreated_data();
    void outputCannotBeCreated();
    void failedRunLeavesOutputAlone_data();
    void failedRunLeavesOutputAlone();
    void loadErrorGoesBeforeOutputFault_data();
    void loadErrorGoesBeforeOutputFault();
    void standardOutputTakesNothing();
    void runEndsWhateverIsThrownInside_data();
    void runEndsWhateverIsThrownInside();
    void progressBarOnlyOnRequest();

    void programWritesTheSameBytesToStdoutAndFile();
    void programReportsLoadErrorOnStderr();
    void programReportsFullStdout();
    void programShowsProgressLiveOnTerminal();

    void loadErrorShowsControlsAsEscapes_data();
    void loadErrorShowsControlsAsEscapes();
    void outputNameInMessageShowsControlsAsEscapes_data();
    void outputNameInMessageShowsControlsAsEscapes();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void programTakesNamesThatAreNotUtf8();
    void programSurvivesRunningOutOfMemory_data();
    void programSurvivesRunningOutOfMemory();

    void outputIntoADevice_data();
    void outputIntoADevice();
    void programWritesIntoAFifo();
    void outputIsTheEventFile_data();
    void outputIsTheEventFile();
    void interruptedRunLeavesNoTemporaryFile_data();
    void interruptedRunLeavesNoTemporaryFile();
    void temporaryFolderThatCannotHoldTheListing_data();
    void temporaryFolderThatCannotHoldTheListing();

private:
    // An event file of 40 MiB, made once; its listing is about as large.
    QString largeEventFile();

    QTemporaryDir m_inputs; // event-file look-alikes, and the working folder
    // Restored at the end, so that the process no longer stands in m_inputs when that folder is
    // removed.
    QString m_oldCurrent;
    // Holds the large event file for the tests that share it. It is kept apart from m_inputs
    // because outputCannotBeCreated compares the whole content of that folder.
    QTemporaryDir m_large;
};

void TestCli::initTestCase()
{
    QVERIFY(m_inputs.isValid());
    const QByteArray event = readFile(fixture(QStringLiteral("klein.xml")));
    // Guards against a fixture that could not be read: the copies below must hold real XML, so
    // that their names are the only ground for refusing them.
    QVERIFY(event.startsWith("<?xml"));
    QVERIFY(writeFile(m_inputs.filePath(QStringLiteral("anlage.txt")), event));
    QVERIFY(writeFile(m_inputs.filePath(QStringLiteral("anlage.xml.bak")), event));
    // A folder whose name would pass as an event file, so it can only be refused for being a
    // folder.
    QVERIFY(QDir(m_inputs.path()).mkdir(QStringLiteral("ordner.xml")));
    // A folder standing where an output file is wanted. The file inside shows later that nobody
    // emptied or replaced it.
    QVERIFY(QDir(m_inputs.path()).mkpath(QStringLiteral("ordner.txt")));
    QVERIFY(writeFile(m_inputs.filePath(QStringLiteral("ordner.txt/drin.txt")), "bleibt"));
    // Relative output paths are resolved against this folder.
    m_oldCurrent = QDir::currentPath();
    // The working folder belongs to the whole process. The relative paths in outputCannotBeCreated
    // and outputIsTheEventFile count on it, so a test that changes it must set it back.
    QVERIFY(QDir::setCurrent(m_inputs.path()));
}

void TestCli::cleanupTestCase()
{
    QDir::setCurrent(m_oldCurrent);
}

void TestCli::wrongUsage_data()
{
    // An event file that exists and loads, so that the rows fail because of their arguments and
    // not because of the file.
    const QString event = fixture(QStringLiteral("klein.xml"));
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("an unknown short option is wrong usage")
        << QStringList{QStringLiteral("-x"), event} << QByteArray("Unbekannte Option: -x");
    QTest::newRow("an unknown long option is wrong usage")
        << QStringList{QStringLiteral("--laut"), event} << QByteArray("Unbekannte Option: --laut");
    QTest::newRow("-o at the end lacks its file name")
        << QStringList{event, QStringLiteral("-o")} << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    // The name is there as an argument but empty, and gets the same message as a missing one.
    QTest::newRow("an empty output name is no file name") << QStringList{QStringLiteral("--ausgabe"), QString(), event}
                                                          << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    QTest::newRow("a switch given a value is wrong usage")
        << QStringList{QStringLiteral("--klammern=ja"), event} << QByteArray("Diese Option nimmt keinen Wert.");
    QTest::newRow("options without an event file are wrong usage")
        << QStringList{QStringLiteral("-k")} << QByteArray("Keine Ereignisdatei angegeben.");
    QTest::newRow("two event files are wrong usage")
        << QStringList{event, event} << QByteArray("Nur eine Ereignisdatei auf einmal.");
    // "-ko" stands for "-k -o": the o comes last and finds no argument after it.
    QTest::newRow("-o at the end of compacted options lacks its file name")
        << QStringList{event, QStringLiteral("-ko")} << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    QTest::newRow("--ausgabe at the end lacks its file name")
        << QStringList{event, QStringLiteral("--ausgabe")} << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    // Two faults at once: the switch with a value comes first on the command line, yet the missing
    // name at its end is the one reported.
    QTest::newRow("a missing file name at the end wins over a switch given a value")
        << QStringList{QStringLiteral("--klammern=ja"), event, QStringLiteral("-o")}
        << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    QTest::newRow("a short switch given a value is wrong usage")
        << QStringList{QStringLiteral("-k=ja"), event} << QByteArray("Diese Option nimmt keinen Wert.");
    // The second "-o" is taken as the output name, not as an option. No argument is then left over
    // for the event file, which is what the message says.
    QTest::newRow("-o takes an option after it as its file name")
        << QStringList{QStringLiteral("-o"), QStringLiteral("-o")} << QByteArray("Keine Ereignisdatei angegeben.");
}

void TestCli::wrongUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);

    const Outcome result = runCli(args);
    // Status 2 is kept for wrong usage; a run that fails on its files ends with 1.
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QByteArray());
    const QList<QByteArray> lines = result.err.split('\n');
    // Ensures that at(1) exists before it is read. Lines after the usage line may follow and are
    // not compared.
    QVERIFY2(lines.size() >= 2, result.err.constData());
    QCOMPARE(lines.at(0), message);
    QCOMPARE(lines.at(1), kUsageLine);
}

void TestCli::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("version");

    QTest::newRow("-h shows the help") << QStringList{QStringLiteral("-h")} << false;
    QTest::newRow("--hilfe shows the help") << QStringList{QStringLiteral("--hilfe")} << false;
    QTest::newRow("--help shows the help") << QStringList{QStringLiteral("--help")} << false;
    // The file does not exist, so a run that looked for it would end with status 1 instead of 0.
    QTest::newRow("help wins over an event file that does not exist")
        << QStringList{QStringLiteral("-h"), QStringLiteral("fehlt.xml")} << false;
    QTest::newRow("--version shows the version") << QStringList{QStringLiteral("--version")} << true;
}

void TestCli::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(bool, version);

    const Outcome result = runCli(args);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    if (version) {
        // Fixes the form but not the number, so a new version needs no change here. At least two
        // parts are wanted: "1.0" matches, "1" does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^xml-auswerter-cli \\d+(\\.\\d+)+\n$"))
                     .match(QString::fromUtf8(result.out))
                     .hasMatch(),
                 result.out.constData());
        // The rest is about the help text, which the version rows do not print.
        return;
    }
    QVERIFY2(result.out.startsWith(kUsageLine + '\n'), result.out.constData());
    // Looks for the options anywhere in the help, so its wording and layout can change freely.
    for (const char *option : {"-k, --klammern", "-r, --roh", "-o, --ausgabe DATEI", "--version"})
        QVERIFY2(result.out.contains(option), option);
}

void TestCli::unusableEventFile_data()
{
    QTest::addColumn<QString>("eventFile");
    QTest::addColumn<QByteArray>("message");

    // A missing file and a folder share this message: both mean that there is no file of that name
    // to read.
    const QByteArray notFound = "Datei nicht gefunden!\n";
    const QByteArray noXml = QStringLiteral(u"Keine XML-Datei ausgewählt!\n").toUtf8();
    QTest::newRow("a missing file is not found") << m_inputs.filePath(QStringLiteral("fehlt.xml")) << notFound;
    QTest::newRow("a folder is not an event file") << m_inputs.filePath(QStringLiteral("ordner.xml")) << notFound;
    QTest::newRow("a .txt file is no XML file") << m_inputs.filePath(QStringLiteral("anlage.txt")) << noXml;
    // The ending of the whole name counts, not ".xml" somewhere within it. The content is that of
    // klein.xml, so only the name can be the reason.
    QTest::newRow("a name ending in .xml.bak is no XML file")
        << m_inputs.filePath(QStringLiteral("anlage.xml.bak")) << noXml;
    QTest::newRow("a malformed file names the failing line")
        << fixture(QStringLiteral("kaputt.xml")) << kMalformedMessage;
    QTest::newRow("a document type declaration is refused")
        << fixture(QStringLiteral("doctype.xml")) << kDoctypeMessage;
}

void TestCli::unusableEventFile()
{
    QFETCH(QString, eventFile);
    QFETCH(QByteArray, message);

    const Outcome result = runCli({QStringLiteral("-k"), eventFile});
    // Status 1 and an empty standard output: nothing of a listing may have gone out before the
    // fault was found.
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, message);
}

void TestCli::listingOnStandardOutput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("the listing has no braces by default") << QStringList{} << kListing;
    QTest::newRow("-k puts the group in braces") << QStringList{QStringLiteral("-k")} << kListingWithBraces;
    QTest::newRow("--klammern puts the group in braces")
        << QStringList{QStringLiteral("--klammern")} << kListingWithBraces;
    QTest::newRow("-r writes the tag lines unconverted") << QStringList{QStringLiteral("-r")} << kTagLines;
    // Both options are accepted together, and -r wins.
    QTest::newRow("--roh with braces still writes the tag lines")
        << QStringList{QStringLiteral("--roh"), QStringLiteral("-k")} << kTagLines;
    // "-" after -o is no file name here; the listing has to arrive on the output device.
    QTest::newRow("-o - means standard output") << QStringList{QStringLiteral("-o"), QStringLiteral("-")} << kListing;
}

void TestCli::listingOnStandardOutput()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);

    // The event file is appended last, after the options of the row.
    const Outcome result = runCli(options << fixture(QStringLiteral("klein.xml")));
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, expected);
}

void TestCli::listingIntoFile_data()
{
    QTest::addColumn<QStringList>("options"); // "ZIEL" stands for the output path
    QTest::addColumn<QByteArray>("oldContent"); // null: no earlier file
    QTest::addColumn<QByteArray>("expected");

    const QString target = QStringLiteral("ZIEL");
    QTest::newRow("-o writes a new file") << QStringList{QStringLiteral("-o"), target} << QByteArray() << kListing;
    QTest::newRow("--ausgabe= writes the braced listing")
        << QStringList{QStringLiteral("-k"), QStringLiteral("--ausgabe=") + target} << QByteArray()
        << kListingWithBraces;
    // If the listing were merely written over the start of the old file, the bytes past its end
    // would stay and the comparison would fail.
    QTest::newRow("-o replaces a longer earlier file without asking")
        << QStringList{QStringLiteral("-o"), target} << QByteArray(4000, 'a') << kListing;
    QTest::newRow("-o replaces an earlier file with the tag lines")
        << QStringList{QStringLiteral("-r"), QStringLiteral("-o"), target} << QByteArray("alt\r\n") << kTagLines;
}

void TestCli::listingIntoFile()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, oldContent);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    // Null and empty differ here: a null value means that no earlier file is made, while an empty
    // one would make an empty file.
    if (!oldContent.isNull())
        QVERIFY(writeFile(target, oldContent));
    // Replaces inside the strings, so "--ausgabe=ZIEL" is filled in as well as a "ZIEL" that
    // stands alone.
    options.replaceInStrings(QStringLiteral("ZIEL"), target);

    const Outcome result = runCli(options << fixture(QStringLiteral("klein.xml")));
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readFile(target), expected);
    // Hidden names are listed, too, so a temporary file left behind would show up next to the
    // listing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("liste.txt")});
}

void TestCli::outputCannotBeCreated_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shownPath");

    const QString missing = m_inputs.filePath(QStringLiteral("fehlt/liste.txt"));
    const QString folder = m_inputs.filePath(QStringLiteral("ordner.txt"));
    QTest::newRow("a file in a missing folder cannot be created") << missing << QDir::toNativeSeparators(missing);
    QTest::newRow("a folder cannot be replaced by the listing") << folder << QDir::toNativeSeparators(folder);
    // "fehlt/liste.txt" is resolved against m_inputs, the working folder, and therefore appears
    // under the same full path as in the first row.
    QTest::newRow("a relative output path is named in full")
        << QStringLiteral("fehlt/liste.txt") << QDir::toNativeSeparators(missing);
}

void TestCli::outputCannotBeCreated()
{
    QFETCH(QString, target);
    QFETCH(QString, shownPath);

    const Outcome result = runCli({QStringLiteral("-o"), target, fixture(QStringLiteral("klein.xml"))});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    const QByteArray prefix = QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(shownPath).toUtf8();
    QVERIFY2(result.err.startsWith(prefix), result.err.constData());
    // After the prefix: the system's reason, on the same line.
    const QByteArray reason = result.err.mid(prefix.size());
    // The reason comes from the system and differs between platforms, so only its form is checked:
    // at least one character and then the single LF, at the very end.
    QVERIFY2(reason.size() > 1 && reason.endsWith('\n') && reason.count('\n') == 1, result.err.constData());

    // The run must not make the missing folder on its own.
    QVERIFY(!QFileInfo::exists(m_inputs.filePath(QStringLiteral("fehlt"))));
    QVERIFY(QFileInfo(m_inputs.filePath(QStringLiteral("ordner.txt"))).isDir());
    QCOMPARE(readFile(m_inputs.filePath(QStringLiteral("ordner.txt/drin.txt"))), QByteArray("bleibt"));
    // No half-written file is left beside the target.
    QCOMPARE(QDir(m_inputs.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             (QStringList{QStringLiteral("anlage.txt"), QStringLiteral("anlage.xml.bak"), QStringLiteral("ordner.txt"),
                          QStringLiteral("ordner.xml")}));
}

void TestCli::failedRunLeavesOutputAlone_data()
{
    QTest::addColumn<QStringList>("args"); // "ZIEL" stands for the output path
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<int>("status");

    const QString target = QStringLiteral("ZIEL");
    QTest::newRow("a malformed event file leaves the earlier output as it was")
        << QStringList{QStringLiteral("-o"), target, fixture(QStringLiteral("kaputt.xml"))} << true << 1;
    QTest::newRow("a refused event file creates no output")
        << QStringList{QStringLiteral("-o"), target, fixture(QStringLiteral("doctype.xml"))} << false << 1;
    QTest::newRow("a missing event file leaves the earlier output as it was")
        << QStringList{QStringLiteral("-o"), target, m_inputs.filePath(QStringLiteral("fehlt.xml"))} << true << 1;
    // Two event files make the usage wrong even though -o and its target are in order; hence
    // status 2 instead of 1.
    QTest::newRow("wrong usage leaves the earlier output as it was")
        << QStringList{QStringLiteral("-o"), target, fixture(QStringLiteral("klein.xml")),
                       fixture(QStringLiteral("klein.xml"))}
        << true << 2;
}

void TestCli::failedRunLeavesOutputAlone()
{
    QFETCH(QStringList, args);
    QFETCH(bool, earlierFile);
    QFETCH(int, status);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    const QByteArray earlier = "die alte Liste\r\n";
    if (earlierFile)
        QVERIFY(writeFile(target, earlier));
    // The rows are built before the temporary folder exists, so the real path can be filled in
    // only here.
    args.replaceInStrings(QStringLiteral("ZIEL"), target);

    const Outcome result = runCli(args);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!result.err.isEmpty());
    // Lists hidden files as well. Without an earlier file the folder must stay empty, so neither
    // the target nor a temporary file may be left.
    const QStringList left = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    if (earlierFile) {
        QCOMPARE(left, QStringList{QStringLiteral("liste.txt")});
        QCOMPARE(readFile(target), earlier);
    } else {
        QCOMPARE(left, QStringList());
    }
}

void TestCli::loadErrorGoesBeforeOutputFault_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder as output") << QStringLiteral("folder");
    QTest::newRow("the event file as its own output") << QStringLiteral("event file");
#ifndef Q_OS_WIN
    // Written in place, it is touched only once the event file has loaded.
    QTest::newRow("an output file with a second link") << QStringLiteral("linked");
#endif
}

void TestCli::loadErrorGoesBeforeOutputFault()
{
    QFETCH(QString, kind);

    // The output is written while the event file is read, yet the event
    // file's fault is the one reported, as when it was read first.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString event = dir.filePath(QStringLiteral("kaputt.xml"));
    // Copied, because in one row the event file is also the output: a faulty run would then damage
    // the copy and not the fixture.
    QVERIFY(QFile::copy(fixture(QStringLiteral("kaputt.xml")), event));
    const QByteArray eventBytes = readFile(event);
    QString target = dir.filePath(QStringLiteral("liste.txt"));
    const QByteArray earlier = "die alte Liste\r\n";
    if (kind == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("liste.txt")));
    } else if (kind == u"event file") {
        target = event;
    } else {
        QVERIFY(writeFile(target, earlier));
        // A file with two names is written in place, because replacing it by a new file would
        // break the tie between them. That is why this row also checks that the old content has
        // survived.
        XA_MAKE_LINK(LinkKind::Hard, target, dir.filePath(QStringLiteral("zweiter.txt")));
    }

    const Outcome result = runCli({QStringLiteral("-o"), target, event});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    // The same message in each row: neither the folder nor the file that would overwrite its own
    // input is mentioned.
    QCOMPARE(result.err, kMalformedMessage);
    QCOMPARE(readFile(event), eventBytes);
    if (kind == u"linked")
        QCOMPARE(readFile(target), earlier);
}

void TestCli::standardOutputTakesNothing()
{
    FailingDevice out; // takes nothing, like a full disk
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    // Called directly, as runCli offers only buffers that take everything.
    const int status
        = xa::cli::run({QStringLiteral("xml-auswerter-cli"), fixture(QStringLiteral("klein.xml"))}, out, err, false);
    QCOMPARE(status, 1);
    QCOMPARE(err.data(), QByteArray("Stream-Schreibfehler\n"));
}

void TestCli::runEndsWhateverIsThrownInside_data()
{
    QTest::addColumn<QString>("thrown"); // by the device the listing goes to
    QTest::addColumn<bool>("asBytes"); // the command line as the system's bytes
    QTest::addColumn<QByteArray>("message"); // null: err throws, too

    const QByteArray outOfMemory = QStringLiteral(u"Nicht genügend Arbeitsspeicher!\n").toUtf8();
    const QByteArray internal = "Interner Fehler, die Verarbeitung wurde abgebrochen!\n";
    // Qt Test turns a plain literal into a QString here, which matches the column's type.
    QTest::newRow("no memory") << "bad_alloc" << false << outOfMemory;
    // std::length_error is thrown for a size no container can have, so it is reported as lack of
    // memory and not as an internal fault.
    QTest::newRow("a length beyond what memory holds") << "length_error" << false << outOfMemory;
    QTest::newRow("another standard exception") << "runtime_error" << false << internal;
    QTest::newRow("no standard exception at all") << "int" << false << internal;
    QTest::newRow("the byte command line, too") << "runtime_error" << true << internal;
    // The null message selects the error device that throws. The run then cannot report anything,
    // but must still end with status 1.
    QTest::newRow("an error output that throws, too") << "runtime_error" << false << QByteArray();
}

void TestCli::runEndsWhateverIsThrownInside()
{
    QFETCH(QString, thrown);
    QFETCH(bool, asBytes);
    QFETCH(QByteArray, message);

    ThrowingDevice out(thrown);
    ThrowingDevice throwingErr(thrown);
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    // ThrowingDevice and QBuffer are different types, so the conditional needs one side cast to
    // their common base.
    QIODevice &errDevice = message.isNull() ? static_cast<QIODevice &>(throwingErr) : err;
    const QString event = fixture(QStringLiteral("klein.xml"));
    // A value the run is not expected to return, so that the 1 checked below must really come from
    // it.
    int status = -1;
    try {
        status = asBytes
            ? xa::cli::run(QList<QByteArray>{"xml-auswerter-cli", QFile::encodeName(event)}, out, errDevice, false)
            : xa::cli::run(QStringList{QStringLiteral("xml-auswerter-cli"), event}, out, errDevice, false);
    } catch (...) {
        // Catches anything at all, including the int. Without this the exception would leave the
        // test slot.
        QFAIL("an exception left the run");
    }
    QCOMPARE(status, 1);
    // In the row with the null message the buffer was never handed to the run, so it has to be
    // empty.
    QCOMPARE(err.data(), message.isNull() ? QByteArray() : message);
}

void TestCli::progressBarOnlyOnRequest()
{
    // The bar goes to err, never into the listing, and is wiped at the end.
    const Outcome result = runCli({QStringLiteral("-k"), fixture(QStringLiteral("klein.xml"))}, true);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, kListingWithBraces);
    // One pass reads, converts and writes: the bar shows the share read.
    QVERIFY2(result.err.contains("\rEinlesen  [##############################] 100 %"), result.err.constData());
    // CR moves to the start of the line and ESC [ K erases from there to its end, so no trace of
    // the bar stays on the terminal.
    QVERIFY2(result.err.endsWith("\r\x1b[K"), result.err.constData());

    // The same run unasked leaves err empty.
    const Outcome quiet = runCli({QStringLiteral("-k"), fixture(QStringLiteral("klein.xml"))}, false);
    // Comparing this with the run above shows that asking for the bar changes neither the status
    // nor the listing.
    QCOMPARE(quiet.status, 0);
    QCOMPARE(quiet.out, kListingWithBraces);
    QCOMPARE(quiet.err, QByteArray());
}

void TestCli::programWritesTheSameBytesToStdoutAndFile()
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

    const ProcessOutcome toFile = runProcess(kProgram, {QStringLiteral("-k"), QStringLiteral("-o"), target, event});
    QVERIFY2(toFile.finished, qPrintable(toFile.errorString));
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(toFile.err, QByteArray());
    QCOMPARE(toFile.out, QByteArray());

    QCOMPARE(stdoutBytes, kListingWithBraces);
    // The file is compared with the bytes from the pipe, after those were checked against the
    // expected listing. A translation of line ends on standard output alone would show here or one
    // line above.
    QCOMPARE(readFile(target), stdoutBytes);
}

void TestCli::programReportsLoadErrorOnStderr()
{
    const ProcessOutcome program = runProcess(kProgram, {fixture(QStringLiteral("kaputt.xml"))});
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    QCOMPARE(program.exitCode, 1);
    QCOMPARE(program.out, QByteArray());
    // Compared by way of onStderr, since a real process writes its messages through the text
    // stream of the platform.
    QCOMPARE(program.err, onStderr(kMalformedMessage));
}

void TestCli::programReportsFullStdout()
{
    // A Linux device on which every write fails with "no space left".
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    ProcessOptions options;
    // The output file has to be set before the program is started, hence the hook instead of a
    // change afterwards.
    options.prepare = [](QProcess &program) { program.setStandardOutputFile(QStringLiteral("/dev/full")); };
    const ProcessOutcome program = runProcess(kProgram, {fixture(QStringLiteral("klein.xml"))}, options);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    QCOMPARE(program.exitCode, 1);
    QCOMPARE(program.err, onStderr("Stream-Schreibfehler\n"));
}

void TestCli::programShowsProgressLiveOnTerminal()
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
    // The same event file run inside the test process gives the listing that the real program's
    // output is compared with at the end.
    const Outcome inProcess = runCli({event});
    QCOMPARE(inProcess.status, 0);
    // A pipe holds 64 KiB by default on Linux. More than 512 KiB cannot fit, so the program must
    // block until the test reads.
    QVERIFY(inProcess.out.size() > 512 * 1024);

    // stderr is a terminal; stdout a pipe that is not read until the bar has
    // shown, so the program stays blocked on its output meanwhile.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    auto closeMaster = qScopeGuard([master] { ::close(master); });
    // Both steps have to come before the slave side may be opened.
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. With O_CLOEXEC this
    // descriptor closes in the started program, which keeps only the copy made for its standard
    // error.
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(slave >= 0);
    auto closeSlave = qScopeGuard([slave] { ::close(slave); });
    // Non-blocking, so that the loop after the program's end stops when nothing is left instead of
    // waiting for more.
    QVERIFY(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0);

    const QByteArray fifoPath = QFile::encodeName(dir.filePath(QStringLiteral("ausgabe")));
    QVERIFY(mkfifo(fifoPath.constData(), 0600) == 0);
    // The reading end is opened first and without blocking. Opening a FIFO for writing waits for a
    // reader, and this way one is already there.
    const int fifo = ::open(fifoPath.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(fifo >= 0);
    auto closeFifo = qScopeGuard([fifo] { ::close(fifo); });

    QProcess program;
    // QProcess then sets up no pipe of its own for standard error, and the modifier can put the
    // terminal there.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QFile::decodeName(fifoPath));
    // Runs in the child before the program is loaded. The copy made by dup2() does not inherit
    // O_CLOEXEC and so stays open.
    program.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    program.start(kProgram, {event});
    QVERIFY(program.waitForStarted());
    // The test must give up its own slave side, or the terminal would still have a writer after
    // the program's end and never report that it is closed. Dismissing the guard prevents a second
    // close.
    closeSlave.dismiss();
    ::close(slave);

    // The deadline only bounds a failure; a sound program passes at once.
    const QDeadlineTimer deadline(60000);
    QByteArray terminal;
    QByteArray listing;
    bool terminalOpen = true;
    bool outputOpen = true;
    char buffer[65536];
    while (outputOpen && !deadline.hasExpired()) {
        // Searched in everything received so far, so a bar split over two reads is found as well.
        const bool barShown = terminal.contains("\rEinlesen  [");
        pollfd fds[2] = {{master, POLLIN, 0}, {fifo, POLLIN, 0}};
        // Until the bar has shown, only the terminal is read.
        const nfds_t count = barShown ? 2 : 1;
        // poll() skips a negative descriptor. Left in, the closed terminal would make poll()
        // return at once each time, and the loop would spin.
        if (!terminalOpen)
            fds[0].fd = -1;
        // After 100 ms without news the loop looks at its deadline again. An interrupted call is
        // simply repeated: revents started as 0, so nothing is read in that round.
        if (poll(fds, count, 100) < 0 && errno != EINTR)
            QFAIL("poll failed");
        // Tests for any event, not just POLLIN, because the end of the last writer may be reported
        // as a hang-up alone.
        if (terminalOpen && fds[0].revents) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                terminal.append(buffer, n);
            else if (n == 0 || errno != EAGAIN)
                terminalOpen = false; // every writer has gone
        }
        // Zero bytes mean that the last writer has closed the FIFO. Before the program opened it a
        // read would give zero, too, but this branch needs the bar to have shown, and by then the
        // FIFO is the program's standard output.
        if (count == 2 && fds[1].revents) {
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
    // Fetches what arrived after the last round, above all the sequence that wipes the bar.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        terminal.append(buffer, n);

    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(listing, inProcess.out);
    QVERIFY(terminal.endsWith("\r\x1b[K"));
#endif
}

void TestCli::loadErrorShowsControlsAsEscapes_data()
{
    QTest::addColumn<QByteArray>("line"); // line 3 of an event file, which fails to load
    QTest::addColumn<QByteArray>("excerpt"); // as standard error shows it

    // ESC ] 0 ; ... BEL would set the terminal's title.
    QTest::newRow("an escape sequence is shown, not sent")
        << QByteArray("<a>\x1b]0;Titel\x07</a>") << QByteArray("<a>\\x1b]0;Titel\\x07</a>");
    // Tab, DEL and U+009B are allowed in XML 1.0, so it is the wrong end tag that makes the line
    // fail. The literal is split because "\x9b31" would be read as one long hexadecimal escape.
    QTest::newRow("tab, DEL and a C1 control are shown as escapes") << QByteArray("<a>\t\x7f\xc2\x9b"
                                                                                  "31m</b>")
                                                                    << QByteArray("<a>\\x09\\x7f\\u009b31m</b>");
    // Traced through: the backslash before "Pfad" and the typed text "\x1b" stay as they are. The
    // last backslash stands before a real ESC, so it becomes two, followed by the escape: three
    // backslashes and "x1b".
    QTest::newRow("a backslash is doubled only right before an escape")
        << QByteArray("<a>C:\\Pfad \\x1b \\\x1b</b>") << QByteArray("<a>C:\\Pfad \\x1b \\\\\\x1b</b>");
}

void TestCli::loadErrorShowsControlsAsEscapes()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, excerpt);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString event = dir.filePath(QStringLiteral("steuer.xml"));
    QVERIFY(writeFile(event, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<events>\n" + line + "\n</events>\n"));

    const Outcome result = runCli({event});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    const QList<QByteArray> lines = result.err.split('\n');
    QCOMPARE(lines.size(), 4); // reason, line number, excerpt, each ended by LF
    QCOMPARE(lines.at(1), QByteArray("Zeile: 3"));
    QCOMPARE(lines.at(2), excerpt);
    // Checks the whole message, so a control character outside the excerpt would be caught, too. A
    // failure prints hexadecimal, to keep the bytes from the terminal of whoever runs the test.
    QVERIFY2(isPrintable(result.err), result.err.toHex(' ').constData());
}

void TestCli::outputNameInMessageShowsControlsAsEscapes_data()
{
    QTest::addColumn<QByteArray>("name"); // of the output file, in a folder that is missing
    QTest::addColumn<QByteArray>("shown"); // in the message

    QTest::newRow("an escape sequence in a file name is shown, not sent")
        << QByteArray("fehlt/\x1b[31mrot\x1b[0m.txt") << QByteArray("fehlt/\\x1b[31mrot\\x1b[0m.txt");
    QTest::newRow("a C1 control in a file name is shown") << QByteArray("fehlt/\xc2\x9b"
                                                                        "31m.txt")
                                                          << QByteArray("fehlt/\\u009b31m.txt");
    QTest::newRow("a byte that is not UTF-8 is shown by its value")
        << QByteArray("fehlt\xfc/liste.txt") << QByteArray("fehlt\\xfc/liste.txt");
    // The name holds the typed characters "\xfc", not the byte. Nothing in it needs an escape, so
    // no backslash is doubled.
    QTest::newRow("backslashes in a name stay as they are")
        << QByteArray("fehlt/a\\b\\xfc.txt") << QByteArray("fehlt/a\\b\\xfc.txt");
}

void TestCli::outputNameInMessageShowsControlsAsEscapes()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows keeps control characters out of file names");
#else
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const Outcome result
        = runCliBytes({"-o", folder + '/' + name, QFile::encodeName(fixture(QStringLiteral("klein.xml")))});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    // Only the part after the temporary folder's path is expected to change between name and
    // message.
    const QByteArray prefix = "Datei \"" + folder + '/' + shown + "\" kann nicht erstellt werden. ";
    QVERIFY2(result.err.startsWith(prefix), result.err.constData());
    QVERIFY2(isPrintable(result.err), result.err.toHex(' ').constData());
    // The folder is still empty: the missing "fehlt" was not created under its real name or under
    // the escaped one.
    QCOMPARE(namesIn(folder), QList<QByteArray>());
#endif
}

void TestCli::namesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("eventName");
    QTest::addColumn<QByteArray>("targetName");
    QTest::addColumn<bool>("earlierTarget");

    // 0xFC is "ü" in Latin-1 and no UTF-8.
    QTest::newRow("an event file with a Latin-1 name is read") << QByteArray("S\xfc"
                                                                             "d.xml")
                                                               << QByteArray("liste.txt") << false;
    QTest::newRow("-o creates exactly the Latin-1 name")
        << QByteArray("klein.xml") << QByteArray("ziel\xfc.txt") << false;
    QTest::newRow("-o replaces the file of exactly that name") << QByteArray("S\xfc"
                                                                             "d.xml")
                                                               << QByteArray("ziel\xfc.txt") << true;
}

void TestCli::namesThatAreNotUtf8()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows names are UTF-16");
#else
    QFETCH(QByteArray, eventName);
    QFETCH(QByteArray, targetName);
    QFETCH(bool, earlierTarget);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // Declared after dir and therefore destroyed before it, while the folder still exists.
    const auto cleanup = removeNamesIn(folder);
    QVERIFY(writeNamedFile(folder + '/' + eventName, readFile(fixture(QStringLiteral("klein.xml")))));
    // Differs from the target only in a byte that is not UTF-8.
    QVERIFY(writeNamedFile(folder + "/ziel\xfd.txt", "bleibt"));
    if (earlierTarget)
        QVERIFY(writeNamedFile(folder + '/' + targetName, "alt"));

    const Outcome result = runCliBytes({"-o", folder + '/' + targetName, folder + '/' + eventName});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readNamedFile(folder + '/' + targetName), kListing);
    // A conversion to Unicode would turn both FC and FD into the same replacement character. The
    // untouched neighbour shows that the run kept the two names apart.
    QCOMPARE(readNamedFile(folder + "/ziel\xfd.txt"), QByteArray("bleibt"));
    // The target is expected in any case, whether it was created or replaced. Sorting puts the
    // names into the byte order that namesIn uses.
    QList<QByteArray> expected{eventName, targetName, "ziel\xfd.txt"};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(namesIn(folder), expected);
#endif
}

void TestCli::programTakesNamesThatAreNotUtf8()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows names are UTF-16");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // Split, because the "d" is a hexadecimal digit and "\xfcd" would be read as a single escape.
    const QByteArray event = "S\xfc"
                             "d.xml";
    const QByteArray target = "ziel\xfc.txt";
    const auto cleanup = removeNamesIn(folder);
    QVERIFY(writeNamedFile(folder + '/' + event, readFile(fixture(QStringLiteral("klein.xml")))));

    const Outcome result = runProgramWithBytes({"-k", "-o", folder + '/' + target, folder + '/' + event});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readNamedFile(folder + '/' + target), kListingWithBraces);
    // "S" (53) comes before "z" (7A), which is the order namesIn gives.
    QCOMPARE(namesIn(folder), (QList<QByteArray>{event, target}));
#endif
}

void TestCli::programSurvivesRunningOutOfMemory_data()
{
    QTest::addColumn<bool>("intoFile");

    QTest::newRow("the listing meant for standard output") << false;
    // A linked file is written in place, so the listing is held until the
    // event file has loaded.
    QTest::newRow("the listing meant to be written over a linked file") << true;
}

void TestCli::programSurvivesRunningOutOfMemory()
{
#if !defined(Q_OS_LINUX)
    QSKIP("needs a limit on the address space (RLIMIT_AS)");
#else
    QFETCH(bool, intoFile);

    // 200 nested groups indent each of the 600,000 converted lines by 400
    // blanks: 21 MB of tag lines become a listing of about 160 MB. A limit
    // of 150 MiB lets the program start and read the file, but not convert it.
    constexpr int kDepth = 200;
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
        program.setChildProcessModifier([] {
            // Set in the child, so the limit binds the program and leaves the test process alone.
            // The hard limit equals the soft one, so the program cannot raise it again without
            // privileges.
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
    // These two runs are the control: they show that the limit leaves room to start, read and
    // convert, so the failure further down can be put down to holding the listing.
    for (const QStringList &args :
         {QStringList{QStringLiteral("-r"), event}, QStringList{QStringLiteral("-o"), streamed, event}}) {
        limited.prepare = [&limitMemory](QProcess &run) {
            limitMemory(run);
            run.setStandardOutputFile(QProcess::nullDevice());
        };
        const ProcessOutcome run = runProcess(kProgram, args, limited);
        QVERIFY2(run.finished, qPrintable(run.errorString));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
    }
    // The closing line proves that the streamed listing was written to its end, not just that the
    // exit code was 0.
    QVERIFY(readFile(streamed).endsWith(" \r\n*** Ende ***\r\n"));
    // Removed so that the folder holds only the expected names when it is compared at the end.
    QVERIFY(QFile::remove(streamed));

    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    const QString link = dir.filePath(QStringLiteral("verweis.txt"));
    const QByteArray earlier = "die alte Liste\r\n";
    QStringList args{event};
    if (intoFile) {
        QVERIFY(writeFile(target, earlier));
        // The second name makes the run write the target in place, and so hold the listing back
        // until the event file has loaded.
        XA_MAKE_LINK(LinkKind::Hard, target, link);
        args = QStringList{QStringLiteral("-o"), target, event};
    }
    // Without a temporary folder (a file stands in its place) the held
    // listing stays in memory.
    limited.prepare = limitMemory;
    // Starts from the real environment, so that the program loses none of the variables it may
    // need; only TMPDIR is changed.
    limited.environment = QProcessEnvironment::systemEnvironment();
    limited.environment->insert(QStringLiteral("TMPDIR"), event);
    const ProcessOutcome program = runProcess(kProgram, args, limited);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    QCOMPARE(program.err, QStringLiteral(u"Nicht genügend Arbeitsspeicher!\n").toUtf8());
    QCOMPARE(program.exitCode, 1);
    // Not one byte may go out before the failure, so that nobody takes part of a listing for the
    // whole.
    QCOMPARE(program.out, QByteArray());

    QStringList left{QStringLiteral("tief.xml")};
    if (intoFile) {
        QCOMPARE(readFile(target), earlier);
        // Both names are read, which also covers a target that was replaced or a link that was cut
        // off from it.
        QCOMPARE(readFile(link), earlier);
        left = QStringList{QStringLiteral("liste.txt"), QStringLiteral("tief.xml"), QStringLiteral("verweis.txt")};
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), left);
#endif
}

void TestCli::outputIntoADevice_data()
{
    QTest::addColumn<QString>("copyOf");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    // An error of 0 stands for success: no message is expected then.
    QTest::newRow("a device that takes the listing stays a device") << QStringLiteral("/dev/null") << 0 << 0;
    QTest::newRow("a full device is reported with the system's reason") << QStringLiteral("/dev/full") << 1 << ENOSPC;
}

void TestCli::outputIntoADevice()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, copyOf);
    QFETCH(int, status);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A node of the same device, for only this test to write to; a normal
    // user, who cannot make one, writes to the device itself.
    struct stat device;
    // Read for its device number, from which the copy is made and with which the target is
    // compared after the run.
    QVERIFY(::stat(QFile::encodeName(copyOf).constData(), &device) == 0);
    QString target = dir.filePath(QStringLiteral("geraet"));
    if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, device.st_rdev) != 0) {
        // Root could really replace or remove the system's own device if the run went wrong, so
        // the test is skipped rather than pointed at it.
        if (::geteuid() == 0)
            QSKIP("cannot make a device node here");
        target = copyOf;
    }

    const Outcome result = runCli({QStringLiteral("-o"), target, fixture(QStringLiteral("klein.xml"))});
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, QByteArray());
    // strerror() answers in the encoding of the locale, while the message is UTF-8; hence the way
    // through QString.
    const QByteArray message = error ? QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2\n")
                                           .arg(target, QString::fromLocal8Bit(std::strerror(error)))
                                           .toUtf8()
                                     : QByteArray();
    QCOMPARE(result.err, message);
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &after) == 0);
    QVERIFY(S_ISCHR(after.st_mode));
    // The type and the number together show that the device was written to and not replaced by a
    // regular file or by another device.
    QCOMPARE(after.st_rdev, device.st_rdev);
#else
    QSKIP("device nodes are POSIX");
#endif
}

void TestCli::programWritesIntoAFifo()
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
    QByteArray received(65536, '\0');
    // One read is enough: the program has ended and the whole listing waits in the FIFO, which
    // keeps its content as long as the reader is open.
    const ssize_t n = ::read(reader, received.data(), size_t(received.size()));
    received.truncate(n > 0 ? n : 0);
    QCOMPARE(received, kListingWithBraces);
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(fifo).constData(), &after) == 0);
    // A save by way of a temporary file and a rename would have put a regular file in the FIFO's
    // place.
    QVERIFY(S_ISFIFO(after.st_mode));
#else
    QSKIP("FIFOs are POSIX");
#endif
}

void TestCli::outputIsTheEventFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("its own name") << QStringLiteral("same");
    QTest::newRow("a relative name") << QStringLiteral("relative");
    QTest::newRow("a hard link") << QStringLiteral("hard link");
    QTest::newRow("a symbolic link") << QStringLiteral("symlink");
}

void TestCli::outputIsTheEventFile()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString eventFile = dir.filePath(QStringLiteral("anlage.xml"));
    const QByteArray event = readFile(fixture(QStringLiteral("klein.xml")));
    QVERIFY(writeFile(eventFile, event));
    QString target = eventFile;
    if (how == u"relative") {
        // Relative to m_inputs, because that is the working folder of the run.
        target = QDir(m_inputs.path()).relativeFilePath(eventFile);
    } else if (how == u"hard link") {
        target = dir.filePath(QStringLiteral("liste.txt"));
        XA_MAKE_LINK(LinkKind::Hard, eventFile, target);
    } else if (how == u"symlink") {
        target = dir.filePath(QStringLiteral("liste.txt"));
        // The output has a name of its own here and in the row before, so comparing paths as text
        // would not notice that it leads to the event file.
        XA_MAKE_LINK(LinkKind::ToFile, eventFile, target);
    }

    const Outcome result = runCli({QStringLiteral("-o"), target, eventFile});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    // The message names the output as it was given, made absolute: for a link that is the link's
    // own name, not the file behind it.
    QCOMPARE(result.err,
             QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Sie ist die eingelesene "
                            "Ereignisdatei, die nicht überschrieben wird.\n")
                 .arg(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()))
                 .toUtf8());
    QCOMPARE(readFile(eventFile), event);
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
             how == u"hard link" || how == u"symlink"
                 ? QStringList({QStringLiteral("anlage.xml"), QStringLiteral("liste.txt")})
                 : QStringList({QStringLiteral("anlage.xml")}));
}

// Gives the path of the event file, or an empty string when it could not be written, which callers
// must check before they use it.
QString TestCli::largeEventFile()
{
    const QString path = m_large.filePath(QStringLiteral("gross.xml"));
    // Written by the first caller and reused by the later ones, so no test may change it.
    if (QFileInfo::exists(path))
        return path;
    EventFileBuilder file("Gross");
    file.openGroup("Hof");
    // The size decides when to stop; the counter only gives each event a different name.
    for (int i = 0; file.size() < 40 * 1024 * 1024; ++i) {
        file.event({.name = "Tor " + QByteArray::number(i),
                    .trigger = "Taste",
                    .triggerProperty = {{"nr", "3"}},
                    .action = "Schalten",
                    .actionProperty = {{"weiche", "links"}}});
    }
    return writeFile(path, file.finish()) ? path : QString();
}

void TestCli::interruptedRunLeavesNoTemporaryFile_data()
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
                   {SIGKILL, QStringLiteral("kill -9")}};
    // Four signals in two kinds of file system make eight rows.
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

void TestCli::interruptedRunLeavesNoTemporaryFile()
{
    QFETCH(int, ending);
    QFETCH(bool, named);
    const QString event = largeEventFile();
    QVERIFY(!event.isEmpty());
#ifdef Q_OS_LINUX
    // A seccomp filter cannot be taken off a process again, so whether it works is asked of a
    // child instead of being tried here.
    if (named && answerFromChild([] { return withoutNamelessFiles() ? QByteArray("yes") : QByteArray(); }) != "yes")
        QSKIP("no seccomp filter here to hide nameless files");
#endif
    // Both runs see the same file system.
    const auto prepare = [named](QProcess &program) {
#ifdef Q_OS_LINUX
        // The result can be ignored, since the check above has already skipped the test where the
        // filter does not work.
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
    // Needed for two reasons: waitUntilWriting wants an existing target, and the old content shows
    // afterwards whether the interrupted run touched it.
    QVERIFY(writeFile(target, earlier));

    // Driven by hand rather than with runProcess, because the program has to be stopped in the
    // middle of its work.
    QProcess program;
    prepare(program);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(kProgram, {QStringLiteral("-o"), target, event});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // Without this wait the signal could arrive before there is a temporary file, and the test
    // would pass without having checked anything.
    QVERIFY2(waitUntilWriting(program, target), "the run ended before it could be interrupted");
#ifdef Q_OS_UNIX
    QCOMPARE(::kill(pid_t(program.processId()), ending), 0);
#else
    Q_UNUSED(ending);
    program.kill();
#endif
    QVERIFY(program.waitForFinished(30000));
    // The program must still die of the signal after tidying up, not turn it into an ordinary
    // exit, so that its caller can see the interruption.
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
#ifdef Q_OS_UNIX
    // For a process ended by a signal, QProcess gives the signal's number as exit code.
    QCOMPARE(program.exitCode(), ending);
#endif
    QCOMPARE(readFile(target), earlier);
    const QDir::Filters all = QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System;
    QStringList left = QDir(dir.path()).entryList(all);
#ifdef Q_OS_UNIX
    // Nothing can remove a named file at kill -9, but its lock is gone.
    if (ending == SIGKILL && named) {
        // The leftover begins with a dot and sorts before "liste.txt", so it is the first of the
        // two. Once it is taken out, the comparison below holds for this case as well.
        QCOMPARE(left.size(), 2);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\.xml-auswerter-[0-9a-z]+\\.tmp$")).match(left.first()).hasMatch(),
            qPrintable(left.first()));
        left.removeFirst();
    }
#endif
    QCOMPARE(left, QStringList{QStringLiteral("liste.txt")});

    // The next save into the folder leaves nothing behind either.
    ProcessOptions options;
    options.prepare = prepare;
    const ProcessOutcome next = runProcess(
        kProgram,
        {QStringLiteral("-o"), dir.filePath(QStringLiteral("andere.txt")), fixture(QStringLiteral("klein.xml"))},
        options);
    QVERIFY2(next.finished, qPrintable(next.errorString));
    QCOMPARE(next.exitCode, 0);
    // After kill -9 the named leftover was still there. It is missing from this list, so the next
    // save cleared it away, although that save had a different target.
    QCOMPARE(QDir(dir.path()).entryList(all), (QStringList{QStringLiteral("andere.txt"), QStringLiteral("liste.txt")}));
    QCOMPARE(readFile(target), earlier);
}

void TestCli::temporaryFolderThatCannotHoldTheListing_data()
{
    QTest::addColumn<bool>("intoFile"); // else standard output
    QTest::newRow("standard output gets nothing") << false;
    QTest::newRow("a file with a second link stays as it was") << true;
}

void TestCli::temporaryFolderThatCannotHoldTheListing()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, intoFile);
    const QString event = largeEventFile();
    QVERIFY(!event.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty folder of its own for the temporary files, so that anything left in it can be
    // noticed.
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
    options.prepare = [](QProcess &program) {
        program.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
            // 1 << 20 is 1048576 bytes, or 1 MiB. The listing is about 40 MiB, so it outgrows the
            // memory share first and then hits this limit in the temporary folder.
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    };
    const ProcessOutcome program = runProcess(kProgram, args, options);
    QVERIFY2(program.finished, qPrintable(program.errorString));
    QCOMPARE(program.exitStatus, QProcess::NormalExit);
    // Reports the size alone, since a failure could otherwise put megabytes of listing into the
    // test log.
    QVERIFY2(program.out.isEmpty(), qPrintable(QStringLiteral("%1 bytes on standard output").arg(program.out.size())));
    // The message names the temporary folder and the system's reason, not the output file, because
    // that is where the space is lacking.
    QCOMPARE(program.err,
             QStringLiteral(u"Im temporären Ordner „%1“ kann die Liste nicht zwischengespeichert "
                            u"werden. %2\n")
                 .arg(holding, QString::fromLocal8Bit(std::strerror(EFBIG)))
                 .toUtf8());
    QCOMPARE(program.exitCode, 1);
    // The part that was already stored must be gone after the failure, too.
    QCOMPARE(QDir(holding).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    if (intoFile) {
        QCOMPARE(readFile(target), earlier);
        QCOMPARE(readFile(link), earlier);
    }
#else
    QSKIP("a full temporary folder is simulated with a file size limit, which POSIX systems have");
#endif
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
