// The checks of a chosen file: its extension, whether it exists (also where
// no search right on its folder leaves the folder's listing to decide), and
// what the save dialog proposes for it.

#include "engine/filechecks.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

using namespace xa;
using namespace testsupport;

namespace {

#ifdef Q_OS_UNIX
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The answer of fileExists(path) as a user without special rights: as root
// in a child process that has become nobody (root searches any folder), else
// right here. Empty when the child could not be set up, with why in skipped.
QString existsAsPlainUser(const QString &path, QString &skipped)
{
    // File access goes by the effective user id, so that is the id to ask for. For an ordinary
    // user the direct call already gives the answer, and skipped stays as it was.
    if (geteuid() != 0)
        return fileExists(path) ? QStringLiteral("ja") : QStringLiteral("nein");
    // The switch happens in a child because setuid() called by root gives up root for good, while
    // the test process still has to restore modes and delete its temporary folder.
    const QByteArray answer = testsupport::answerFromChild([&path]() -> QByteArray {
        // The user id goes last: once it is given up, the process may no longer change its groups.
        // The || chain stops at the first call that fails, so errno belongs to that call.
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)
            return "SKIP:cannot become nobody: " + QByteArray(std::strerror(errno));
        return fileExists(path) ? "ja" : "nein";
    });
    if (answer.startsWith("SKIP:")) {
        skipped = QString::fromUtf8(answer.mid(5));
        return {};
    }
    // Passed on unchanged, so an answer other than "ja" or "nein" makes the caller's comparison
    // fail instead of counting as a missing file.
    return QString::fromUtf8(answer);
}

// chmod() sets the given bits as they are, without the umask that trims the mode of newly made
// files. The result lets callers stop with QVERIFY before testing under wrong rights.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
#endif

} // namespace

// QTest runs a slot once per row of the slot named like it with _data appended. The tests that
// touch the disk build their own QTemporaryDir each time, so no row sees what another one left.
class TestFileChecks : public QObject
{
    Q_OBJECT

private slots:
    void extensionTest_data();
    void extensionTest();
    void existenceTest();
    void proposesTheSaveDialog_data();
    void proposesTheSaveDialog();

    void eventFileChecksRunInOrder_data();
    void eventFileChecksRunInOrder();
    void unreadableAttributesLeaveItToTheListing_data();
    void unreadableAttributesLeaveItToTheListing();
};

// ---------------------------------------------------------------------------
// Extension, existence and the save dialog's proposal

void TestFileChecks::extensionTest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("passes");
    QTest::newRow("lower case") << QStringLiteral("/a/b.xml") << true;
    QTest::newRow("upper case") << QStringLiteral("/Daten/B.XML") << true;
    QTest::newRow("mixed case") << QStringLiteral("b.XmL") << true;
    // The part after the last dot counts, here "bak", so an earlier ".xml" does not help.
    QTest::newRow("another extension follows") << QStringLiteral("b.xml.bak") << false;
    QTest::newRow("no dot") << QStringLiteral("/a/xml") << false;
    // The last dot of the whole path stands before the last slash. The file name is just "datei"
    // and has no extension; a search for a dot that ignored separators would find "xml/datei".
    QTest::newRow("only dot in a folder name") << QStringLiteral("/a.xml/datei") << false;
#ifdef Q_OS_WIN
    QTest::newRow("only dot in a Windows folder name") << QStringLiteral("C:\\a.xml\\datei") << false;
#else
    // Off Windows the slash alone separates folders, so the file name is "b\c.xml" as a whole and
    // its extension is still "xml".
    QTest::newRow("a backslash is part of a POSIX name") << QStringLiteral("/a/b\\c.xml") << true;
#endif
    // Fullwidth letters: a Unicode-aware comparison (compatibility folding, a
    // collator) takes them for "xml", and so does one that keeps only the low
    // byte of each UTF-16 unit (U+FF58 to 'X').
    QTest::newRow("fullwidth letters are not ASCII") << QStringLiteral("b.ｘｍｌ") << false;
    QTest::newRow("only the extension") << QStringLiteral(".xml") << true;
}

void TestFileChecks::extensionTest()
{
    QFETCH(QString, path);
    QFETCH(bool, passes);
    QCOMPARE(hasXmlExtension(path), passes);
}

void TestFileChecks::existenceTest()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("datei.xml"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(fileExists(file));
    // The path is there but is a folder, so a plain test whether the path exists would be too
    // generous.
    QVERIFY(!fileExists(dir.path()));
    QVERIFY(!fileExists(dir.filePath(QStringLiteral("fehlt.xml"))));
    QVERIFY(!fileExists(QString()));

    // For a link the target decides: a link to a file counts, one to a folder does not, and
    // neither does one whose target is missing.
    XA_MAKE_LINK(LinkKind::ToFile, file, dir.filePath(QStringLiteral("zur-datei.xml")));
    QVERIFY(fileExists(dir.filePath(QStringLiteral("zur-datei.xml"))));
    XA_MAKE_LINK(LinkKind::ToFolder, dir.path(), dir.filePath(QStringLiteral("zum-ordner.xml")));
    QVERIFY(!fileExists(dir.filePath(QStringLiteral("zum-ordner.xml"))));
    XA_MAKE_LINK(LinkKind::ToFile, dir.filePath(QStringLiteral("fehlt.xml")),
                 dir.filePath(QStringLiteral("ins-leere.xml")));
    QVERIFY(!fileExists(dir.filePath(QStringLiteral("ins-leere.xml"))));
}

void TestFileChecks::proposesTheSaveDialog_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    // The folder keeps its closing separator, and the extension is replaced whatever its case:
    // "Anlage.XML" becomes "Anlage.txt".
    QTest::newRow("POSIX path") << QStringLiteral("/home/anna/Anlage.XML") << QStringLiteral("/home/anna/")
                                << QStringLiteral("Anlage.txt");
    // Only the last extension gives way: "Süd.Bahn.xml" keeps "Süd.Bahn" and gets ".txt".
    QTest::newRow("dots in the name") << QStringLiteral("/daten/Süd.Bahn.xml") << QStringLiteral("/daten/")
                                      << QStringLiteral("Süd.Bahn.txt");
#ifdef Q_OS_WIN
    QTest::newRow("Windows path") << QStringLiteral("C:\\Daten\\Süd.xml") << QStringLiteral("C:\\Daten\\")
                                  << QStringLiteral("Süd.txt");
    QTest::newRow("drive only") << QStringLiteral("C:b.xml") << QStringLiteral("C:") << QStringLiteral("b.txt");
#else
    QTest::newRow("colon and backslash belong to the name")
        << QStringLiteral("/home/u/anlage:v2\\x.xml") << QStringLiteral("/home/u/")
        << QStringLiteral("anlage:v2\\x.txt");
#endif
    QTest::newRow("no folder") << QStringLiteral("b.xml") << QString() << QStringLiteral("b.txt");
}

void TestFileChecks::proposesTheSaveDialog()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const SaveDialogProposal proposal = proposeSaveDialog(path);
    QCOMPARE(proposal.initialDir, folder);
    QCOMPARE(proposal.fileName, name);
    // The filter does not depend on the path, so it has no column in the table.
    QCOMPARE(proposal.filter, QStringLiteral("Textdatei (*.txt)|*.TXT"));
}

// ---------------------------------------------------------------------------
// The existence test where a path's attributes cannot be read

void TestFileChecks::eventFileChecksRunInOrder_data()
{
    // Names in a folder that holds the files "da.xml", "DA2.XML", "da.txt"
    // and the folder "ordner.xml".
    QTest::addColumn<QString>("name");
    QTest::addColumn<EventFileCheck>("check");
    QTest::addColumn<QString>("warning");

    const QString notFound = QStringLiteral("Datei nicht gefunden!");
    const QString noXml = QStringLiteral("Keine XML-Datei ausgewählt!");
    QTest::newRow("an XML file passes") << QStringLiteral("da.xml") << EventFileCheck::Passed << QString();
    QTest::newRow("an XML file in capitals passes") << QStringLiteral("DA2.XML") << EventFileCheck::Passed << QString();
    QTest::newRow("a missing file is not found") << QStringLiteral("fehlt.xml") << EventFileCheck::NotFound << notFound;
    QTest::newRow("a folder is not found") << QStringLiteral("ordner.xml") << EventFileCheck::NotFound << notFound;
    // This row fixes the order: "fehlt.txt" would fail both checks, and asking for the extension
    // first would yield NotXml.
    QTest::newRow("a missing file of another extension is not found first")
        << QStringLiteral("fehlt.txt") << EventFileCheck::NotFound << notFound;
    QTest::newRow("a file of another extension is no XML file")
        << QStringLiteral("da.txt") << EventFileCheck::NotXml << noXml;
}

void TestFileChecks::eventFileChecksRunInOrder()
{
    QFETCH(QString, name);
    QFETCH(EventFileCheck, check);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : {QStringLiteral("da.xml"), QStringLiteral("DA2.XML"), QStringLiteral("da.txt")})
        QVERIFY(testsupport::writeFile(dir.filePath(file), "<events/>"));
    // A folder with the right extension, so that only the existence check can turn it down.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner.xml")));

    QCOMPARE(checkEventFile(dir.filePath(name)), check);
    QCOMPARE(eventFileWarning(check).toString(), warning);
}

void TestFileChecks::unreadableAttributesLeaveItToTheListing_data()
{
    QTest::addColumn<QString>("folder"); // "listed": readable, not searchable; "closed": neither
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");

    QTest::newRow("a file the listing shows counts") << QStringLiteral("listed") << QStringLiteral("datei.xml") << true;
    QTest::newRow("a file with a blank and an umlaut in its name counts")
        << QStringLiteral("listed") << QStringLiteral("Ünter uns.xml") << true;
    // "ordner" is in the listing, so finding the name is not enough; the entry must also be told
    // apart from a file.
    QTest::newRow("a folder the listing shows does not count")
        << QStringLiteral("listed") << QStringLiteral("ordner") << false;
    QTest::newRow("a name the listing does not hold does not count")
        << QStringLiteral("listed") << QStringLiteral("fehlt.xml") << false;
    // The file is really there, but with neither attributes nor names to go by, the answer must be
    // no.
    QTest::newRow("a file in a folder whose listing cannot be read does not count")
        << QStringLiteral("closed") << QStringLiteral("datei.xml") << false;
}

void TestFileChecks::unreadableAttributesLeaveItToTheListing()
{
#ifndef Q_OS_UNIX
    QSKIP("search rights on folders are a POSIX matter");
#else
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The temporary folder itself must be open to the plain user.
    QVERIFY(setMode(dir.path(), 0755));
    const QString locked = dir.filePath(folder);
    // One call makes the folder under test and the "ordner" inside it. All contents must be in
    // place before the rights are taken away, since an ordinary user can create nothing in a
    // folder without search right.
    QVERIFY(QDir().mkpath(locked + QStringLiteral("/ordner")));
    for (const QString &file : {QStringLiteral("datei.xml"), QStringLiteral("Ünter uns.xml")}) {
        QFile f(locked + u'/' + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Listed: names can be read, attributes cannot. Closed: not even the names.
    QVERIFY(setMode(locked, folder == QLatin1String("listed") ? 0444 : 0000));
    const QString path = locked + u'/' + name;

    QString skipped;
    // Nothing between taking the rights and giving them back may return early. That is why the
    // answer is stored first, and QSKIP and QCOMPARE, which can both leave the function, come
    // after the mode is restored.
    const QString answer = existsAsPlainUser(path, skipped);
    setMode(locked, 0755); // so that the temporary folder can go
    if (!skipped.isEmpty())
        QSKIP(qPrintable(skipped));
    QCOMPARE(answer, exists ? QStringLiteral("ja") : QStringLiteral("nein"));
#endif
}

QTEST_GUILESS_MAIN(TestFileChecks)
#include "tst_filechecks.moc"
