// The batch tool run inside the test process: options, outputs, faults and
// the names it reports.

#include "cli/clirun.h"
#include "clitest.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <new>
#include <stdexcept>

using namespace clitest;
using namespace testsupport;

namespace {

const QByteArray kDoctypeMessage = "Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt\n"
                                   "Zeile: 2\n"
                                   "<!DOCTYPE events [ <!ENTITY gruss \"Hallo\n";

// Kept without a closing LF because it is used in two ways: wrongUsage() compares it with a line
// already split at LF, while helpAndVersion() appends the LF itself.
const QByteArray kUsageLine = "Aufruf: xml-auswerter-cli [-k|--klammern] [-r|--roh] [-o|--ausgabe DATEI] EREIGNISDATEI";

// A device that throws as it is written to, as a device of a program that
// runs the batch tool may: "bad_alloc", "length_error", "runtime_error", or
// an int for anything that is no standard exception.
class ThrowingDevice : public QIODevice
{
public:
    // Opens itself, because QIODevice::write() on a closed device returns -1 without reaching
    // writeData(), and then nothing would be thrown.
    explicit ThrowingDevice(QString thrown) : m_thrown(std::move(thrown)) { open(QIODevice::WriteOnly); }

protected:
    // Needed only because readData() is pure virtual in QIODevice; the device is opened for
    // writing alone.
    qint64 readData(char *, qint64) override { return -1; }
    // Each path throws, so no return value is needed. A name that matches none of the three falls
    // through to the int, which is how the row "int" gets its exception.
    qint64 writeData(const char *, qint64) override
    {
        if (m_thrown == u"bad_alloc")
            throw std::bad_alloc();
        if (m_thrown == u"length_error")
            throw std::length_error("zu lang");
        if (m_thrown == u"runtime_error")
            throw std::runtime_error("kaputt");
        throw 42;
    }

private:
    QString m_thrown;
};

// True when no control character reaches the terminal: no C0 control but
// LF, no DEL, no C1 control in UTF-8.
bool isPrintable(const QByteArray &text)
{
    // Works on the UTF-8 bytes, not on decoded characters, so text that is not valid UTF-8 can be
    // checked as well.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text.at(i));
        // CR, tab and ESC count as unprintable here. Bytes from 0x80 up pass this test, so umlauts
        // in the German messages do not fail it.
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8. So C2 9B is refused, while C2 A0 (no-break
        // space) and C3 BC ("ü") pass. The size check keeps a C2 at the very end from reading past
        // the text.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text.at(i + 1)) < 0xA0)
            return false;
    }
    return true;
}

#ifdef Q_OS_UNIX
// A run of the batch tool with the command line as bytes, as the system gives it.
Outcome runCliBytes(QList<QByteArray> args)
{
    // Counterpart of runCli() for names that a QString might not carry unchanged: the bytes go
    // straight to the overload of run() that takes a QList<QByteArray>.
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    // The program name goes first, as in a real argv, so callers pass only what follows it. The
    // list was taken by value, so the caller's copy keeps its length.
    args.prepend("xml-auswerter-cli");
    // The run has to finish before the buffers are read, hence the status is stored first and the
    // Outcome built afterwards.
    const int status = xa::cli::run(args, out, err, false);
    return {status, out.data(), err.data()};
}
#endif

} // namespace

// Calls the batch tool as a function and checks three things: exit status, standard output and
// standard error. The status is 0 for success, 1 for a run that failed and 2 for wrong usage. Qt
// Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// initTestCase() comes before them and sets up the shared folder, cleanupTestCase() comes last.
// Tests that let the tool write successfully, or that put files of their own on disk, use a fresh
// QTemporaryDir.
class TestCliInProcess : public QObject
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

    void loadErrorShowsControlsAsEscapes_data();
    void loadErrorShowsControlsAsEscapes();
    void outputNameInMessageShowsControlsAsEscapes_data();
    void outputNameInMessageShowsControlsAsEscapes();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();

    void outputIntoADevice_data();
    void outputIntoADevice();
    void outputIsTheEventFile_data();
    void outputIsTheEventFile();

private:
    // Shared by the tests and to be left as initTestCase() built it: outputCannotBeCreated()
    // compares the folder's full list of names, so a stray file from another test would fail it.
    QTemporaryDir m_inputs; // event-file look-alikes, and the working folder
    // The working folder from before initTestCase(), put back by cleanupTestCase().
    QString m_oldCurrent;
};

// Builds the look-alikes so that each has just one thing wrong with it. A row that refuses one of
// them then shows which check refused it.
void TestCliInProcess::initTestCase()
{
    QVERIFY(m_inputs.isValid());
    const QByteArray event = readFile(fixture(QStringLiteral("klein.xml")));
    // Guards the copies below: with an empty or unreadable fixture, the look-alikes would no
    // longer be real event files under a wrong name.
    QVERIFY(event.startsWith("<?xml"));
    // The content is a genuine event file, so only the name can be the reason for refusing it.
    QVERIFY(writeFile(m_inputs.filePath(QStringLiteral("anlage.txt")), event));
    QVERIFY(writeFile(m_inputs.filePath(QStringLiteral("anlage.xml.bak")), event));
    // A folder whose name would do for an event file, so it can only be refused for being a
    // folder.
    QVERIFY(QDir(m_inputs.path()).mkdir(QStringLiteral("ordner.xml")));
    // A folder where an output file is wanted. The file put inside it shows later whether the
    // folder and its content survived.
    QVERIFY(QDir(m_inputs.path()).mkpath(QStringLiteral("ordner.txt")));
    QVERIFY(writeFile(m_inputs.filePath(QStringLiteral("ordner.txt/drin.txt")), "bleibt"));
    // Relative output paths are resolved against this folder.
    m_oldCurrent = QDir::currentPath();
    // The working folder belongs to the whole process, and the tool runs in this process, so the
    // change holds for the tool's relative paths too.
    QVERIFY(QDir::setCurrent(m_inputs.path()));
}

void TestCliInProcess::cleanupTestCase()
{
    // Leaves the temporary folder before the destructor of m_inputs removes it; Windows does not
    // delete a folder that is some process's working folder.
    QDir::setCurrent(m_oldCurrent);
}

// Each row gives the arguments after the program name and the first line expected on standard
// error.
void TestCliInProcess::wrongUsage_data()
{
    const QString event = fixture(QStringLiteral("klein.xml"));
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("an unknown short option is wrong usage")
        << QStringList{QStringLiteral("-x"), event} << QByteArray("Unbekannte Option: -x");
    QTest::newRow("an unknown long option is wrong usage")
        << QStringList{QStringLiteral("--laut"), event} << QByteArray("Unbekannte Option: --laut");
    QTest::newRow("-o at the end lacks its file name")
        << QStringList{event, QStringLiteral("-o")} << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    // The null QString stands for an empty argument, as a shell passes for "". It is present but
    // counts as no name, so the message is the same as for an option at the end.
    QTest::newRow("an empty output name is no file name") << QStringList{QStringLiteral("--ausgabe"), QString(), event}
                                                          << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    QTest::newRow("a switch given a value is wrong usage")
        << QStringList{QStringLiteral("--klammern=ja"), event} << QByteArray("Diese Option nimmt keinen Wert.");
    QTest::newRow("options without an event file are wrong usage")
        << QStringList{QStringLiteral("-k")} << QByteArray("Keine Ereignisdatei angegeben.");
    QTest::newRow("two event files are wrong usage")
        << QStringList{event, event} << QByteArray("Nur eine Ereignisdatei auf einmal.");
    // -ko is read as -k followed by -o. The -o is the last letter of the last argument, so nothing
    // is left to be its file name.
    QTest::newRow("-o at the end of compacted options lacks its file name")
        << QStringList{event, QStringLiteral("-ko")} << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    QTest::newRow("--ausgabe at the end lacks its file name")
        << QStringList{event, QStringLiteral("--ausgabe")} << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    // Two faults in one command line: the value given to --klammern comes first, yet the missing
    // name after -o is the one reported.
    QTest::newRow("a missing file name at the end wins over a switch given a value")
        << QStringList{QStringLiteral("--klammern=ja"), event, QStringLiteral("-o")}
        << QByteArray("Bei -o/--ausgabe fehlt der Dateiname.");
    QTest::newRow("a short switch given a value is wrong usage")
        << QStringList{QStringLiteral("-k=ja"), event} << QByteArray("Diese Option nimmt keinen Wert.");
    // The second -o is consumed as the output name, not read as an option. That leaves no event
    // file, which is why the message is not the one about a missing file name.
    QTest::newRow("-o takes an option after it as its file name")
        << QStringList{QStringLiteral("-o"), QStringLiteral("-o")} << QByteArray("Keine Ereignisdatei angegeben.");
}

// Compares only the first two lines of standard error, the message and the usage line; text after
// them may change without failing the test.
void TestCliInProcess::wrongUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);

    const Outcome result = runCli(args);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QByteArray());
    const QList<QByteArray> lines = result.err.split('\n');
    // Checked before at(1) is used, since QList::at() must not be given an index past the end. The
    // full error text is shown on failure.
    QVERIFY2(lines.size() >= 2, result.err.constData());
    QCOMPARE(lines.at(0), message);
    QCOMPARE(lines.at(1), kUsageLine);
}

void TestCliInProcess::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("version");

    QTest::newRow("-h shows the help") << QStringList{QStringLiteral("-h")} << false;
    QTest::newRow("--hilfe shows the help") << QStringList{QStringLiteral("--hilfe")} << false;
    QTest::newRow("--help shows the help") << QStringList{QStringLiteral("--help")} << false;
    // Status 0 and an empty standard error show that the missing file is not reported once help is
    // asked for.
    QTest::newRow("help wins over an event file that does not exist")
        << QStringList{QStringLiteral("-h"), QStringLiteral("fehlt.xml")} << false;
    QTest::newRow("--version shows the version") << QStringList{QStringLiteral("--version")} << true;
}

// Help and version are regular results: they go to standard output with status 0 and leave
// standard error empty.
void TestCliInProcess::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(bool, version);

    const Outcome result = runCli(args);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    if (version) {
        // Asks for at least two numbers joined by dots, so "1.2" or "1.10.3" fits and "1" does
        // not. The number itself is left open, so a new release does not break the test.
        QVERIFY2(QRegularExpression(QStringLiteral("^xml-auswerter-cli \\d+(\\.\\d+)+\n$"))
                     .match(QString::fromUtf8(result.out))
                     .hasMatch(),
                 result.out.constData());
        return;
    }
    QVERIFY2(result.out.startsWith(kUsageLine + '\n'), result.out.constData());
    // Only looks for the option names, so the wording and layout of the help may change freely.
    for (const char *option : {"-k, --klammern", "-r, --roh", "-o, --ausgabe DATEI", "--version"})
        QVERIFY2(result.out.contains(option), option);
}

// May use paths in m_inputs because Qt Test calls initTestCase() before any _data slot.
void TestCliInProcess::unusableEventFile_data()
{
    QTest::addColumn<QString>("eventFile");
    QTest::addColumn<QByteArray>("message");

    const QByteArray notFound = "Datei nicht gefunden!\n";
    // Made from a UTF-16 literal and then encoded, so the "ä" is UTF-8 whatever character set the
    // compiler uses for plain literals.
    const QByteArray noXml = QStringLiteral(u"Keine XML-Datei ausgewählt!\n").toUtf8();
    QTest::newRow("a missing file is not found") << m_inputs.filePath(QStringLiteral("fehlt.xml")) << notFound;
    QTest::newRow("a folder is not an event file") << m_inputs.filePath(QStringLiteral("ordner.xml")) << notFound;
    QTest::newRow("a .txt file is no XML file") << m_inputs.filePath(QStringLiteral("anlage.txt")) << noXml;
    // Only the last suffix counts: ".xml" further inside the name is not enough.
    QTest::newRow("a name ending in .xml.bak is no XML file")
        << m_inputs.filePath(QStringLiteral("anlage.xml.bak")) << noXml;
    QTest::newRow("a malformed file names the failing line")
        << fixture(QStringLiteral("kaputt.xml")) << kMalformedMessage;
    QTest::newRow("a document type declaration is refused")
        << fixture(QStringLiteral("doctype.xml")) << kDoctypeMessage;
}

// Standard error is compared as a whole, so an extra line, such as the usage text, would fail
// here. A bad file gives status 1, wrong usage 2.
void TestCliInProcess::unusableEventFile()
{
    QFETCH(QString, eventFile);
    QFETCH(QByteArray, message);

    const Outcome result = runCli({QStringLiteral("-k"), eventFile});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, message);
}

void TestCliInProcess::listingOnStandardOutput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("the listing has no braces by default") << QStringList{} << kListing;
    QTest::newRow("-k puts the group in braces") << QStringList{QStringLiteral("-k")} << kListingWithBraces;
    QTest::newRow("--klammern puts the group in braces")
        << QStringList{QStringLiteral("--klammern")} << kListingWithBraces;
    QTest::newRow("-r writes the tag lines unconverted") << QStringList{QStringLiteral("-r")} << kTagLines;
    // -r decides: the tag lines are not converted, so there is no group for -k to put in braces,
    // and the expected text equals that of -r alone.
    QTest::newRow("--roh with braces still writes the tag lines")
        << QStringList{QStringLiteral("--roh"), QStringLiteral("-k")} << kTagLines;
    // If "-" were taken for a file name, the listing would end up in a file called "-" and
    // standard output would be empty.
    QTest::newRow("-o - means standard output") << QStringList{QStringLiteral("-o"), QStringLiteral("-")} << kListing;
}

void TestCliInProcess::listingOnStandardOutput()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);

    // QFETCH made options a local copy, so appending the event file here does not touch the row's
    // data.
    const Outcome result = runCli(options << fixture(QStringLiteral("klein.xml")));
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, expected);
}

void TestCliInProcess::listingIntoFile_data()
{
    QTest::addColumn<QStringList>("options"); // "ZIEL" stands for the output path
    // Null and empty differ here: listingIntoFile() asks isNull(), so QByteArray() means that no
    // file is created beforehand, while an empty but non-null value would create an empty one.
    QTest::addColumn<QByteArray>("oldContent"); // null: no earlier file
    QTest::addColumn<QByteArray>("expected");

    const QString target = QStringLiteral("ZIEL");
    QTest::newRow("-o writes a new file") << QStringList{QStringLiteral("-o"), target} << QByteArray() << kListing;
    QTest::newRow("--ausgabe= writes the braced listing")
        << QStringList{QStringLiteral("-k"), QStringLiteral("--ausgabe=") + target} << QByteArray()
        << kListingWithBraces;
    // The old file is the longer one on purpose: were it overwritten without being cut or
    // replaced, a tail of "a" would remain after the listing.
    QTest::newRow("-o replaces a longer earlier file without asking")
        << QStringList{QStringLiteral("-o"), target} << QByteArray(4000, 'a') << kListing;
    QTest::newRow("-o replaces an earlier file with the tag lines")
        << QStringList{QStringLiteral("-r"), QStringLiteral("-o"), target} << QByteArray("alt\r\n") << kTagLines;
}

void TestCliInProcess::listingIntoFile()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, oldContent);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    if (!oldContent.isNull())
        QVERIFY(writeFile(target, oldContent));
    // Replaces inside the strings too, so "--ausgabe=ZIEL" becomes "--ausgabe=" and the path. Done
    // before the event file is appended, so that path is never searched for the placeholder.
    options.replaceInStrings(QStringLiteral("ZIEL"), target);

    const Outcome result = runCli(options << fixture(QStringLiteral("klein.xml")));
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readFile(target), expected);
    // Hidden entries are listed as well, so a temporary file left behind by the writing would show
    // up beside liste.txt.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("liste.txt")});
}

void TestCliInProcess::outputCannotBeCreated_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shownPath");

    const QString missing = m_inputs.filePath(QStringLiteral("fehlt/liste.txt"));
    const QString folder = m_inputs.filePath(QStringLiteral("ordner.txt"));
    // Messages name paths in the system's notation, with backslashes on Windows, so the expected
    // path is converted as well.
    QTest::newRow("a file in a missing folder cannot be created") << missing << QDir::toNativeSeparators(missing);
    QTest::newRow("a folder cannot be replaced by the listing") << folder << QDir::toNativeSeparators(folder);
    QTest::newRow("a relative output path is named in full")
        << QStringLiteral("fehlt/liste.txt") << QDir::toNativeSeparators(missing);
}

// Tries targets that cannot be written and checks both the message and that the shared folder is
// unchanged afterwards.
void TestCliInProcess::outputCannotBeCreated()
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
    // at least one character before the LF, and no second LF.
    QVERIFY2(reason.size() > 1 && reason.endsWith('\n') && reason.count('\n') == 1, result.err.constData());

    // The tool must not create a missing parent folder on the way to the target.
    QVERIFY(!QFileInfo::exists(m_inputs.filePath(QStringLiteral("fehlt"))));
    QVERIFY(QFileInfo(m_inputs.filePath(QStringLiteral("ordner.txt"))).isDir());
    // The folder still being there is not enough; its content must be untouched as well.
    QCOMPARE(readFile(m_inputs.filePath(QStringLiteral("ordner.txt/drin.txt"))), QByteArray("bleibt"));
    // No half-written file is left beside the target.
    QCOMPARE(QDir(m_inputs.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             (QStringList{QStringLiteral("anlage.txt"), QStringLiteral("anlage.xml.bak"), QStringLiteral("ordner.txt"),
                          QStringLiteral("ordner.xml")}));
}

void TestCliInProcess::failedRunLeavesOutputAlone_data()
{
    QTest::addColumn<QStringList>("args"); // "ZIEL" stands for the output path
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<int>("status");

    const QString target = QStringLiteral("ZIEL");
    QTest::newRow("a malformed event file leaves the earlier output as it was")
        << QStringList{QStringLiteral("-o"), target, fixture(QStringLiteral("kaputt.xml"))} << true << 1;
    QTest::newRow("a refused event file creates no output")
        << QStringList{QStringLiteral("-o"), target, fixture(QStringLiteral("doctype.xml"))} << false << 1;
    // A good target and a missing source: the old list must not be emptied before the event file
    // is known to be usable.
    QTest::newRow("a missing event file leaves the earlier output as it was")
        << QStringList{QStringLiteral("-o"), target, m_inputs.filePath(QStringLiteral("fehlt.xml"))} << true << 1;
    // The -o part is complete and valid; the second event file is what makes this wrong usage,
    // hence status 2 instead of 1.
    QTest::newRow("wrong usage leaves the earlier output as it was")
        << QStringList{QStringLiteral("-o"), target, fixture(QStringLiteral("klein.xml")),
                       fixture(QStringLiteral("klein.xml"))}
        << true << 2;
}

// Whatever stops the run, the target is either the earlier file byte for byte or, where there was
// none, still absent.
void TestCliInProcess::failedRunLeavesOutputAlone()
{
    QFETCH(QStringList, args);
    QFETCH(bool, earlierFile);
    QFETCH(int, status);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("liste.txt"));
    // The CRLF makes a change of line ends visible, not only a loss of text.
    const QByteArray earlier = "die alte Liste\r\n";
    if (earlierFile)
        QVERIFY(writeFile(target, earlier));
    args.replaceInStrings(QStringLiteral("ZIEL"), target);

    const Outcome result = runCli(args);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!result.err.isEmpty());
    // Lists the folder rather than just asking for the target, so leftovers under other names are
    // found too.
    const QStringList left = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    if (earlierFile) {
        QCOMPARE(left, QStringList{QStringLiteral("liste.txt")});
        QCOMPARE(readFile(target), earlier);
    } else {
        QCOMPARE(left, QStringList());
    }
}

// Three outputs that would each be a special case or a fault of their own, combined with an event
// file that does not load.
void TestCliInProcess::loadErrorGoesBeforeOutputFault_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder as output") << QStringLiteral("folder");
    QTest::newRow("the event file as its own output") << QStringLiteral("event file");
#ifndef Q_OS_WIN
    // Written in place, it is touched only once the event file has loaded.
    QTest::newRow("an output file with a second link") << QStringLiteral("linked");
#endif
}

void TestCliInProcess::loadErrorGoesBeforeOutputFault()
{
    QFETCH(QString, kind);

    // The output is written while the event file is read, yet the event
    // file's fault is the one reported, as when it was read first.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString event = dir.filePath(QStringLiteral("kaputt.xml"));
    // Works on a copy, because in one row the event file is also the output; if the run wrote to
    // it, the shared fixture would stay intact.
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
        // The second name gives the file a link count of two. Replacing it by a new file would cut
        // it off from zweiter.txt, which is why such a target is written in place.
        XA_MAKE_LINK(LinkKind::Hard, target, dir.filePath(QStringLiteral("zweiter.txt")));
    }

    const Outcome result = runCli({QStringLiteral("-o"), target, event});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    // The full text is compared, so a message about the output, whether instead of this one or
    // after it, fails the test.
    QCOMPARE(result.err, kMalformedMessage);
    QCOMPARE(readFile(event), eventBytes);
    if (kind == u"linked")
        QCOMPARE(readFile(target), earlier);
}

void TestCliInProcess::standardOutputTakesNothing()
{
    FailingDevice out; // takes nothing, like a full disk
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    // Calls run() directly, since the test has to supply the output device itself.
    const int status
        = xa::cli::run({QStringLiteral("xml-auswerter-cli"), fixture(QStringLiteral("klein.xml"))}, out, err, false);
    QCOMPARE(status, 1);
    // The output is no file here, so the message names no path.
    QCOMPARE(err.data(), QByteArray("Stream-Schreibfehler\n"));
}

void TestCliInProcess::runEndsWhateverIsThrownInside_data()
{
    QTest::addColumn<QString>("thrown"); // by the device the listing goes to
    QTest::addColumn<bool>("asBytes"); // the command line as the system's bytes
    QTest::addColumn<QByteArray>("message"); // null: err throws, too

    // bad_alloc and length_error share this message: a length no container can hold is reported
    // like a lack of memory.
    const QByteArray outOfMemory = QStringLiteral(u"Nicht genügend Arbeitsspeicher!\n").toUtf8();
    const QByteArray internal = "Interner Fehler, die Verarbeitung wurde abgebrochen!\n";
    QTest::newRow("no memory") << "bad_alloc" << false << outOfMemory;
    QTest::newRow("a length beyond what memory holds") << "length_error" << false << outOfMemory;
    QTest::newRow("another standard exception") << "runtime_error" << false << internal;
    QTest::newRow("no standard exception at all") << "int" << false << internal;
    // Goes through the other overload of run(), which has to hold back exceptions as well.
    QTest::newRow("the byte command line, too") << "runtime_error" << true << internal;
    // The null QByteArray makes the test pass a throwing device as standard error, so even the
    // attempt to report the fault fails.
    QTest::newRow("an error output that throws, too") << "runtime_error" << false << QByteArray();
}

// No exception may leave run(), whatever its type and even if reporting it throws again; the
// caller gets status 1 instead.
void TestCliInProcess::runEndsWhateverIsThrownInside()
{
    QFETCH(QString, thrown);
    QFETCH(bool, asBytes);
    QFETCH(QByteArray, message);

    ThrowingDevice out(thrown);
    ThrowingDevice throwingErr(thrown);
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    // The cast gives both branches a common type. ThrowingDevice and QBuffer are unrelated
    // siblings, and the conditional operator does not look for their shared base by itself.
    QIODevice &errDevice = message.isNull() ? static_cast<QIODevice &>(throwingErr) : err;
    const QString event = fixture(QStringLiteral("klein.xml"));
    // A value the test does not expect, so a status that was never assigned cannot pass for a
    // result.
    int status = -1;
    try {
        status = asBytes
            ? xa::cli::run(QList<QByteArray>{"xml-auswerter-cli", QFile::encodeName(event)}, out, errDevice, false)
            : xa::cli::run(QStringList{QStringLiteral("xml-auswerter-cli"), event}, out, errDevice, false);
    } catch (...) {
        QFAIL("an exception left the run");
    }
    QCOMPARE(status, 1);
    // In the row with a throwing standard error the buffer was never handed to run(), so it has to
    // be empty; otherwise it holds exactly the message.
    QCOMPARE(err.data(), message.isNull() ? QByteArray() : message);
}

void TestCliInProcess::progressBarOnlyOnRequest()
{
    // The bar goes to err, never into the listing, and is wiped at the end.
    const Outcome result = runCli({QStringLiteral("-k"), fixture(QStringLiteral("klein.xml"))}, true);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, kListingWithBraces);
    // One pass reads, converts and writes: the bar shows the share read.
    QVERIFY2(result.err.contains("\rEinlesen  [##############################] 100 %"), result.err.constData());
    // CR moves to the start of the line and ESC [ K erases from there to its end, so a following
    // shell prompt starts on an empty line.
    QVERIFY2(result.err.endsWith("\r\x1b[K"), result.err.constData());

    // The same run unasked leaves err empty.
    const Outcome quiet = runCli({QStringLiteral("-k"), fixture(QStringLiteral("klein.xml"))}, false);
    QCOMPARE(quiet.status, 0);
    QCOMPARE(quiet.out, kListingWithBraces);
    QCOMPARE(quiet.err, QByteArray());
}

// Each row is a line that keeps the file from loading, so that it is quoted in the error message.
void TestCliInProcess::loadErrorShowsControlsAsEscapes_data()
{
    QTest::addColumn<QByteArray>("line"); // line 3 of an event file, which fails to load
    QTest::addColumn<QByteArray>("excerpt"); // as standard error shows it

    // ESC ] 0 ; ... BEL would set the terminal's title.
    QTest::newRow("an escape sequence is shown, not sent")
        << QByteArray("<a>\x1b]0;Titel\x07</a>") << QByteArray("<a>\\x1b]0;Titel\\x07</a>");
    QTest::newRow("tab, DEL and a C1 control are shown as escapes") << QByteArray("<a>\t\x7f\xc2\x9b"
                                                                                  "31m</b>")
                                                                    << QByteArray("<a>\\x09\\x7f\\u009b31m</b>");
    // Three backslashes, two outcomes. Those in C:\Pfad and in the typed text \x1b stand before
    // ordinary characters and stay single. The last one stands before a real ESC, which becomes
    // \x1b, so it is doubled and the result is \\\x1b.
    QTest::newRow("a backslash is doubled only right before an escape")
        << QByteArray("<a>C:\\Pfad \\x1b \\\x1b</b>") << QByteArray("<a>C:\\Pfad \\x1b \\\\\\x1b</b>");
}

void TestCliInProcess::loadErrorShowsControlsAsEscapes()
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
    // Three LFs split the text into four parts, the last of them empty.
    QCOMPARE(lines.size(), 4); // reason, line number, excerpt, each ended by LF
    QCOMPARE(lines.at(1), QByteArray("Zeile: 3"));
    QCOMPARE(lines.at(2), excerpt);
    // Shown in hex on failure, so that the test's own report does not send the control characters
    // to the terminal.
    QVERIFY2(isPrintable(result.err), result.err.toHex(' ').constData());
}

void TestCliInProcess::outputNameInMessageShowsControlsAsEscapes_data()
{
    QTest::addColumn<QByteArray>("name"); // of the output file, in a folder that is missing
    QTest::addColumn<QByteArray>("shown"); // in the message

    QTest::newRow("an escape sequence in a file name is shown, not sent")
        << QByteArray("fehlt/\x1b[31mrot\x1b[0m.txt") << QByteArray("fehlt/\\x1b[31mrot\\x1b[0m.txt");
    // As a file name, C2 9B is valid UTF-8 for one C1 character, so it is shown by its code point.
    // The literal is split to keep "31" out of the hex escape.
    QTest::newRow("a C1 control in a file name is shown") << QByteArray("fehlt/\xc2\x9b"
                                                                        "31m.txt")
                                                          << QByteArray("fehlt/\\u009b31m.txt");
    QTest::newRow("a byte that is not UTF-8 is shown by its value")
        << QByteArray("fehlt\xfc/liste.txt") << QByteArray("fehlt\\xfc/liste.txt");
    // This name contains the typed characters \xfc, not the byte FC. None of its backslashes
    // stands before something that has to be escaped, so the message shows it unchanged.
    QTest::newRow("backslashes in a name stay as they are")
        << QByteArray("fehlt/a\\b\\xfc.txt") << QByteArray("fehlt/a\\b\\xfc.txt");
}

void TestCliInProcess::outputNameInMessageShowsControlsAsEscapes()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows keeps control characters out of file names");
#else
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // The folder "fehlt" is missing in each row, so creating the output fails and the name gets
    // into the message.
    const Outcome result
        = runCliBytes({"-o", folder + '/' + name, QFile::encodeName(fixture(QStringLiteral("klein.xml")))});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    const QByteArray prefix = "Datei \"" + folder + '/' + shown + "\" kann nicht erstellt werden. ";
    QVERIFY2(result.err.startsWith(prefix), result.err.constData());
    QVERIFY2(isPrintable(result.err), result.err.toHex(' ').constData());
    // Still empty: neither the missing folder nor a temporary file was created.
    QCOMPARE(namesIn(folder), QList<QByteArray>());
#endif
}

void TestCliInProcess::namesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("eventName");
    QTest::addColumn<QByteArray>("targetName");
    QTest::addColumn<bool>("earlierTarget");

    // 0xFC is "ü" in Latin-1 and no UTF-8.
    QTest::newRow("an event file with a Latin-1 name is read") << QByteArray("S\xfc"
                                                                             "d.xml")
                                                               << QByteArray("liste.txt") << false;
    // Here only the output name is not UTF-8; the event file has a plain name, so reading and
    // writing are tested apart.
    QTest::newRow("-o creates exactly the Latin-1 name")
        << QByteArray("klein.xml") << QByteArray("ziel\xfc.txt") << false;
    QTest::newRow("-o replaces the file of exactly that name") << QByteArray("S\xfc"
                                                                             "d.xml")
                                                               << QByteArray("ziel\xfc.txt") << true;
}

// Names have to reach the file system byte for byte. Decoding them to text and back could lose the
// byte FC, and the tool would then miss the file or write to another one.
void TestCliInProcess::namesThatAreNotUtf8()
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
    // Has to be kept in a variable, as it does its work when it is destroyed. Declared after dir,
    // it goes first, while the folder still exists.
    const auto cleanup = removeNamesIn(folder);
    QVERIFY(writeNamedFile(folder + '/' + eventName, readFile(fixture(QStringLiteral("klein.xml")))));
    // Differs from the target only in a byte that is not UTF-8.
    QVERIFY(writeNamedFile(folder + "/ziel\xfd.txt", "bleibt"));
    if (earlierTarget)
        QVERIFY(writeNamedFile(folder + '/' + targetName, "alt"));

    // Both paths are passed as bytes, because a QString command line might not bring FC through
    // unchanged.
    const Outcome result = runCliBytes({"-o", folder + '/' + targetName, folder + '/' + eventName});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readNamedFile(folder + '/' + targetName), kListing);
    // If names were matched after replacing bad bytes by a common substitute, ziel\xfc.txt and
    // ziel\xfd.txt would look the same and this file could be overwritten.
    QCOMPARE(readNamedFile(folder + "/ziel\xfd.txt"), QByteArray("bleibt"));
    // Sorted because the lists are compared position by position. The neighbour file is always
    // part of it, and nothing else may be in the folder.
    QList<QByteArray> expected{eventName, targetName, "ziel\xfd.txt"};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(namesIn(folder), expected);
#endif
}

void TestCliInProcess::outputIntoADevice_data()
{
    QTest::addColumn<QString>("copyOf");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::newRow("a device that takes the listing stays a device") << QStringLiteral("/dev/null") << 0 << 0;
    // Writing to /dev/full fails with ENOSPC, which stands in for a disk without space.
    QTest::newRow("a full device is reported with the system's reason") << QStringLiteral("/dev/full") << 1 << ENOSPC;
}

// A device has to be written to as it is. Replacing it by a new file, as may be done with a
// regular one, would turn the device node into an ordinary file.
void TestCliInProcess::outputIntoADevice()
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
    // Only st_rdev is needed from this: it says which device a node stands for, so a second node
    // with the same number behaves the same.
    QVERIFY(::stat(QFile::encodeName(copyOf).constData(), &device) == 0);
    QString target = dir.filePath(QStringLiteral("geraet"));
    if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, device.st_rdev) != 0) {
        // Root could replace the real /dev/null if the run went wrong, so the test is skipped for
        // root when no node of its own can be made. A normal user lacks the rights for that and
        // goes on with the real device.
        if (::geteuid() == 0)
            QSKIP("cannot make a device node here");
        target = copyOf;
    }

    const Outcome result = runCli({QStringLiteral("-o"), target, fixture(QStringLiteral("klein.xml"))});
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, QByteArray());
    // Error 0 marks the row that succeeds and expects no message. Otherwise the system's own text
    // for the error number is put in, so the expectation follows the locale.
    const QByteArray message = error ? QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2\n")
                                           .arg(target, QString::fromLocal8Bit(std::strerror(error)))
                                           .toUtf8()
                                     : QByteArray();
    QCOMPARE(result.err, message);
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &after) == 0);
    // Still a character device with the same number: the node was written through, not replaced.
    QVERIFY(S_ISCHR(after.st_mode));
    QCOMPARE(after.st_rdev, device.st_rdev);
#else
    QSKIP("device nodes are POSIX");
#endif
}

// Four ways to name one and the same file. Comparing the two arguments as text would only find the
// first.
void TestCliInProcess::outputIsTheEventFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("its own name") << QStringLiteral("same");
    QTest::newRow("a relative name") << QStringLiteral("relative");
    QTest::newRow("a hard link") << QStringLiteral("hard link");
    QTest::newRow("a symbolic link") << QStringLiteral("symlink");
}

// Output onto the event file is refused with status 1, however the target is spelled, and the
// event file keeps its bytes.
void TestCliInProcess::outputIsTheEventFile()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString eventFile = dir.filePath(QStringLiteral("anlage.xml"));
    const QByteArray event = readFile(fixture(QStringLiteral("klein.xml")));
    QVERIFY(writeFile(eventFile, event));
    QString target = eventFile;
    if (how == u"relative") {
        // Relative to m_inputs because initTestCase() made that the working folder, against which
        // the tool resolves it.
        target = QDir(m_inputs.path()).relativeFilePath(eventFile);
    } else if (how == u"hard link") {
        target = dir.filePath(QStringLiteral("liste.txt"));
        // A hard link has a path of its own and is no less the file than the first name, so
        // resolving paths does not reveal it; the identity of the file has to be compared.
        XA_MAKE_LINK(LinkKind::Hard, eventFile, target);
    } else if (how == u"symlink") {
        target = dir.filePath(QStringLiteral("liste.txt"));
        // Here the target is a separate entry that leads to the event file when it is opened.
        XA_MAKE_LINK(LinkKind::ToFile, eventFile, target);
    }

    const Outcome result = runCli({QStringLiteral("-o"), target, eventFile});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    // The message names the target as the user gave it, made absolute. absoluteFilePath() does not
    // follow links, so for both kinds of link it ends in liste.txt, not in anlage.xml.
    QCOMPARE(result.err,
             QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Sie ist die eingelesene "
                            "Ereignisdatei, die nicht überschrieben wird.\n")
                 .arg(QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()))
                 .toUtf8());
    QCOMPARE(readFile(eventFile), event);
    // The link must still be there and no other file beside it. QDir::System makes the list
    // include a symbolic link even if its target were gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
             how == u"hard link" || how == u"symlink"
                 ? QStringList({QStringLiteral("anlage.xml"), QStringLiteral("liste.txt")})
                 : QStringList({QStringLiteral("anlage.xml")}));
}

QTEST_GUILESS_MAIN(TestCliInProcess)
#include "tst_cli_inprocess.moc"
