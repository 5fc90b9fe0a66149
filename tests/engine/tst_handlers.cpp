// Tests of the click handlers with fake dialogs, boxes and progress.

#include "engine/clickhandlers.h"
#include "engine/errors.h"
#include "fakeprogress.h"
#include "listinglines.h"
#include "loadreasonprinting.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

using namespace xa;
using namespace testsupport;

namespace {

// A file dialog that answers from a queue: a path, or an empty string for Cancel.
class FakeDialog : public FileDialog
{
public:
    // The base class gets the filter in lower case here; an import sets it to "*.TXT", so a test
    // can tell whether the save dialog was touched.
    FakeDialog(Journal &journal, QString name)
            : FileDialog(QStringLiteral("Textdatei (*.txt)|*.txt")), m_journal(journal), m_name(std::move(name))
    {}
    QStringList answers;

    // Writes its name first, so even a cancelled dialog shows in the journal. With the queue run
    // dry it adds "UNEXPECTED DIALOG" and cancels, which fails the exact journal comparison. An
    // empty answer returns false before SetFileName(), so the former name stays.
    bool Execute() override
    {
        m_journal.entries << m_name;
        if (answers.isEmpty()) {
            m_journal.entries << QStringLiteral("UNEXPECTED DIALOG");
            return false;
        }
        const QString answer = answers.takeFirst();
        if (answer.isEmpty())
            return false;
        SetFileName(answer);
        return true;
    }

private:
    Journal &m_journal;
    QString m_name;
};

class FakeBoxes : public MessageBoxes
{
public:
    explicit FakeBoxes(Journal &journal) : m_journal(journal) {}
    QList<bool> answers;

    void warning(const QString &message) override { m_journal.entries << QStringLiteral("Warnung: ") + message; }
    // Without a prepared answer it says No, so that an unplanned question overwrites nothing, and
    // the extra entry fails the journal comparison.
    bool confirm(const QString &message) override
    {
        m_journal.entries << QStringLiteral("Bestätigen: ") + message;
        if (answers.isEmpty()) {
            m_journal.entries << QStringLiteral("UNEXPECTED QUESTION");
            return false;
        }
        return answers.takeFirst();
    }

private:
    Journal &m_journal;
};

// A window made of fakes.
struct FakeWindow
{
    // Must stay ahead of the fakes: members are initialised in the order of declaration, and the
    // fakes below take a reference to it.
    Journal journal;
    Listing listing;
    FakeDialog dLad{journal, QStringLiteral("dLad")};
    FakeDialog dSav{journal, QStringLiteral("dSav")};
    FakeBoxes boxes{journal};
    FakeDisplay progress{journal};
    bool bracesDown = false;
    // Tied to this very object, since the lambda keeps this: a copied window would still ask the
    // original's toggle. The lambda reads bracesDown when it is called, so a test may set it after
    // construction.
    HandlerContext context{
        .listing = listing, .dLad = dLad, .dSav = dSav, .boxes = boxes, .progress = progress, .braces = [this] {
            return bracesDown;
        }};
};

// Enough tag lines that the import reports several rising percentages.
QByteArray eventFile(int events)
{
    EventFileBuilder file("Anlage");
    for (int i = 0; i < events; ++i)
        file.event({.name = "E" + QByteArray::number(i)});
    return file.finish();
}

} // namespace

class TestHandlers : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so Anlage.xml with its three events is fresh even
    // if an earlier test changed it.
    void init();

    void importCancelledChangesNothing();
    void importWarnsAboutTheChosenFile_data();
    void importWarnsAboutTheChosenFile();
    void importFillsTheListing();
    void loadErrorLeavesTheHandler();
    void failureAfterTheLoadWarns();
    void conversionReadsTheToggle();
    void saveAsksBeforeOverwriting_data();
    void saveAsksBeforeOverwriting();
    void saveErrorLeavesTheHandler();
    void saveRefusesTheEventFile_data();
    void saveRefusesTheEventFile();

private:
    // Lives as long as the test object and is shared by all its tests. What else a test puts there
    // can stay behind, so tests rewrite or remove the files they rely on.
    QTemporaryDir m_dir;
    QString m_eventFile;
};

void TestHandlers::init()
{
    m_eventFile = m_dir.filePath(QStringLiteral("Anlage.xml"));
    QVERIFY(writeFile(m_eventFile, eventFile(3)));
}

void TestHandlers::importCancelledChangesNothing()
{
    FakeWindow window;
    window.listing.append(u"alt");
    window.dLad.answers = {QString()};
    bLadClick(window.context);
    QCOMPARE(window.journal.entries, QStringList({"dLad"}));
    QCOMPARE(contents(window.listing), QStringList({"alt"}));
    QCOMPARE(window.dSav.Filter(), QStringLiteral("Textdatei (*.txt)|*.txt"));
}

void TestHandlers::importWarnsAboutTheChosenFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");
    QTest::newRow("a missing file") << QStringLiteral("fehlt.xml") << QStringLiteral("Datei nicht gefunden!");
    QTest::newRow("a folder") << QStringLiteral("ordner.xml") << QStringLiteral("Datei nicht gefunden!");
    QTest::newRow("another extension") << QStringLiteral("Anlage.txt") << QStringLiteral("Keine XML-Datei ausgewählt!");
}

void TestHandlers::importWarnsAboutTheChosenFile()
{
    QFETCH(QString, name);
    QFETCH(QString, warning);
    // mkpath() also succeeds when the folder is already there, which it is from the second row on.
    QDir(m_dir.path()).mkpath(QStringLiteral("ordner.xml"));
    // The content is that of an event file, so the extension is what must cause the warning.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("Anlage.txt")), eventFile(1)));

    FakeWindow window;
    window.listing.append(u"alt");
    window.dLad.answers = {m_dir.filePath(name)};
    bLadClick(window.context);
    // The progress display ends after the box is closed.
    QCOMPARE(window.journal.entries, QStringList({"dLad", "reset", "Warnung: " + warning, "Fertig"}));
    QCOMPARE(contents(window.listing), QStringList({"alt"}));
    // A refused file leaves the save dialog without a proposal, so the name is still empty.
    QCOMPARE(window.dSav.FileName(), QString());
}

void TestHandlers::importFillsTheListing()
{
    FakeWindow window;
    window.listing.append(u"alt");
    window.dLad.answers = {m_eventFile};
    bLadClick(window.context);
    // The old line is gone, and each event that closes itself is followed by a line for the end
    // tag that its own tag stands in for.
    QCOMPARE(contents(window.listing),
             QStringList({"<events project_name=\"Anlage\">", "<event name=\"E0\" enabled=\"1\"/>", "</event> added",
                          "<event name=\"E1\" enabled=\"1\"/>", "</event> added", "<event name=\"E2\" enabled=\"1\"/>",
                          "</event> added", "</events>"}));
    // 129 characters of markup with tag lines opening at 1, 31, 61 and 91;
    // the first report, 0 %, is no rise.
    QCOMPARE(window.journal.entries, QStringList({"dLad", "reset", "24 %", "47 %", "70 %", "Fertig"}));
    QCOMPARE(window.dSav.InitialDir(), m_dir.path() + u'/');
    QCOMPARE(window.dSav.FileName(), QStringLiteral("Anlage.txt"));
    QCOMPARE(window.dSav.Filter(), QStringLiteral("Textdatei (*.txt)|*.TXT"));
}

void TestHandlers::loadErrorLeavesTheHandler()
{
    const QString broken = m_dir.filePath(QStringLiteral("Kaputt.XML"));
    QVERIFY(writeFile(broken, "<events>\n<a></b>\n</events>"));
    FakeWindow window;
    window.listing.append(u"alt");
    window.dLad.answers = {broken};
    try {
        bLadClick(window.context);
        QFAIL("the load error did not leave the handler");
    } catch (const LoadError &error) {
        QCOMPARE(error.reason(), LoadReason(LoadFault::EndTagMismatch, QStringLiteral("a"), QStringLiteral("b")));
        QCOMPARE(error.line(), 2);
        QCOMPARE(error.excerpt(), QStringLiteral("<a></b>"));
    }
    // No "Fertig": the bar and label stay as they were before the click.
    QCOMPARE(window.journal.entries, QStringList({"dLad", "reset"}));
    // The old line was removed although the load failed, and the "<events>" that came before the
    // error leaves no line either.
    QCOMPARE(window.listing.count(), 0);
    QCOMPARE(window.dSav.FileName(), QStringLiteral("Kaputt.txt"));
}

void TestHandlers::failureAfterTheLoadWarns()
{
    FakeWindow window;
    window.progress.failOnShow = true;
    window.dLad.answers = {m_eventFile};
    bLadClick(window.context);
    // Unlike a load error, this failure does not leave the handler: it becomes a warning box, and
    // "Fertig" still follows.
    QCOMPARE(window.journal.entries,
             QStringList({"dLad", "reset", "Warnung: Beim Einlesen ist ein Fehler aufgetreten!", "Fertig"}));
}

void TestHandlers::conversionReadsTheToggle()
{
    FakeWindow window;
    window.bracesDown = true;
    for (const char *line : {"<event_group name=\"g\" enabled=\"1\">", "</event_group>"})
        window.listing.append(QString::fromLatin1(line));
    bCnvClick(window.context);
    // With braces on, the group's line ends in " {" and its end tag turns into "}". A line with a
    // single blank and the end mark close the text.
    QCOMPARE(contents(window.listing), QStringList({"Gruppe:    g {", "}", " ", "*** Ende ***"}));
    QCOMPARE(window.journal.entries, QStringList({"reset", "Fertig"}));
}

void TestHandlers::saveAsksBeforeOverwriting_data()
{
    QTest::addColumn<QString>("existing"); // what stands at the name: "", "file" or "device"
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QByteArray>("content");
    // No answers are prepared, so a question would show up as "UNEXPECTED QUESTION". The listing's
    // line "neu" is written with CR LF.
    QTest::newRow("a new file is written without a question") << QString() << QList<bool>() << QByteArray("neu\r\n");
    QTest::newRow("Yes overwrites") << QStringLiteral("file") << QList<bool>({true}) << QByteArray("neu\r\n");
    QTest::newRow("No keeps the file") << QStringLiteral("file") << QList<bool>({false}) << QByteArray("alt");
    // Reading the device yields nothing, so the expected content is empty; the question in the
    // journal is what proves the case.
    QTest::newRow("a device is asked about too") << QStringLiteral("device") << QList<bool>({false}) << QByteArray();
}

void TestHandlers::saveAsksBeforeOverwriting()
{
    QFETCH(QString, existing);
    QFETCH(QList<bool>, answers);
    QFETCH(QByteArray, content);
    const QString target = m_dir.filePath(QStringLiteral("liste.txt"));
    // Rows share the folder, and a file left here would turn the row for a new file into one with
    // a question.
    QFile::remove(target);
    if (existing == u"file")
        QVERIFY(writeFile(target, "alt"));
    if (existing == u"device") {
#ifdef Q_OS_UNIX
        // A copy of /dev/null, which would take the listing and show nothing.
        if (mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("only root makes a device here");
#else
        QSKIP("devices in a folder are POSIX's");
#endif
    }
    // Runs on early exits from a failed comparison too, so the file or device does not outlive its
    // row.
    const auto removeIt = qScopeGuard([&] { QFile::remove(target); });

    FakeWindow window;
    window.listing.append(u"neu");
    window.dSav.answers = {target};
    window.boxes.answers = answers;
    bSavClick(window.context);
    QStringList expected({"dSav"});
    if (!existing.isEmpty())
        expected << QStringLiteral("Bestätigen: ") + target + QStringLiteral("\r\nexisitiert bereits. Überschreiben?");
    QCOMPARE(window.journal.entries, expected);
    QCOMPARE(readFile(target), content);

    // A second click with Cancel: the dialog is logged once more, and the target keeps what the
    // first click left there.
    window.dSav.answers = {QString()};
    bSavClick(window.context);
    QCOMPARE(window.journal.entries, expected << QStringLiteral("dSav"));
    QCOMPARE(readFile(target), content);
}

void TestHandlers::saveErrorLeavesTheHandler()
{
    // A folder fails the existence test, so nothing is asked before the error.
    FakeWindow window;
    window.dSav.answers = {m_dir.path()};
    // The error passes through the handler to the caller; no box reports it.
    QVERIFY_THROWS_EXCEPTION(SaveError, bSavClick(window.context));
    QCOMPARE(window.journal.entries, QStringList({"dSav"}));
}

void TestHandlers::saveRefusesTheEventFile_data()
{
    QTest::addColumn<QString>("imported"); // the file chosen for "XML einlesen"
    QTest::addColumn<QString>("target"); // the file chosen for "Liste abspeichern"
    QTest::addColumn<bool>("refused");
    QTest::newRow("the imported file") << QStringLiteral("Anlage.xml") << QStringLiteral("Anlage.xml") << true;
    // The same file under another name, so comparing the two paths would not catch it.
    QTest::newRow("a hard link to the imported file")
        << QStringLiteral("Anlage.xml") << QStringLiteral("Verweis.xml") << true;
    // This file is turned down for its extension, so the import does not take it as the event
    // file, and saving over it needs just the usual question.
    QTest::newRow("a file that failed the import's checks is no event file")
        << QStringLiteral("Anlage.txt") << QStringLiteral("Anlage.txt") << false;
    // Protection starts once the checks are passed, not once the load has succeeded: "Kaputt.xml"
    // exists and has the right extension.
    QTest::newRow("an event file whose load failed stays protected")
        << QStringLiteral("Kaputt.xml") << QStringLiteral("Kaputt.xml") << true;
}

void TestHandlers::saveRefusesTheEventFile()
{
    QFETCH(QString, imported);
    QFETCH(QString, target);
    QFETCH(bool, refused);
    const QString chosen = m_dir.filePath(imported);
    const QString targetPath = m_dir.filePath(target);
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("Kaputt.xml")), "<events>\n<a></b>\n</events>"));
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("Anlage.txt")), "kein XML"));
    QFile::remove(m_dir.filePath(QStringLiteral("Verweis.xml")));
    if (target == u"Verweis.xml")
        XA_MAKE_LINK(LinkKind::Hard, m_eventFile, targetPath);
    const QByteArray before = readFile(targetPath);

    FakeWindow window;
    window.dLad.answers = {chosen};
    try {
        // The rows with the broken file throw here. The error is swallowed because what matters
        // for the save is which file was chosen, not whether it loaded.
        bLadClick(window.context);
    } catch (const LoadError &) {}
    // Drops the entries of the import, so that the comparisons below see the save alone.
    window.journal.entries.clear();
    window.listing.clear();
    window.listing.append(u"neu");
    window.dSav.answers = {targetPath};
    // With Yes waiting, a handler that merely asked would overwrite the file, and the journal and
    // the content would both show it.
    window.boxes.answers = {true};
    if (refused) {
        try {
            bSavClick(window.context);
            QFAIL("the event file was not refused");
        } catch (const SaveError &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Sie ist die "
                                    "eingelesene Ereignisdatei, die nicht überschrieben wird.")
                         .arg(QDir::toNativeSeparators(targetPath)));
        }
        // Refused before the question whether to overwrite it.
        QCOMPARE(window.journal.entries, QStringList({"dSav"}));
        QCOMPARE(readFile(targetPath), before);
    } else {
        bSavClick(window.context);
        QCOMPARE(window.journal.entries,
                 QStringList({"dSav",
                              QStringLiteral("Bestätigen: ") + targetPath
                                  + QStringLiteral("\r\nexisitiert bereits. Überschreiben?")}));
        QCOMPARE(readFile(targetPath), QByteArray("neu\r\n"));
    }
}

QTEST_GUILESS_MAIN(TestHandlers)
#include "tst_handlers.moc"
