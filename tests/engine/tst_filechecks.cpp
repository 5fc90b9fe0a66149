// The existence test where a path's attributes cannot be read: no search
// right on its folder leaves the folder's listing to decide.

#include "engine/filechecks.h"
#include "tests/support/testsupport.h"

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

namespace {

#ifdef Q_OS_UNIX
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The answer of fileExists(path) as a user without special rights: as root
// in a child process that has become nobody (root searches any folder), else
// right here. Empty when the child could not be set up, with why in skipped.
QString existsAsPlainUser(const QString &path, QString &skipped)
{
    if (geteuid() != 0)
        return fileExists(path) ? QStringLiteral("ja") : QStringLiteral("nein");
    const QByteArray answer = testsupport::answerFromChild([&path]() -> QByteArray {
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)
            return "SKIP:cannot become nobody: " + QByteArray(std::strerror(errno));
        return fileExists(path) ? "ja" : "nein";
    });
    if (answer.startsWith("SKIP:")) {
        skipped = QString::fromUtf8(answer.mid(5));
        return {};
    }
    return QString::fromUtf8(answer);
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
#endif

} // namespace

class TestFileChecks : public QObject
{
    Q_OBJECT

private slots:
    void eventFileChecksRunInOrder_data();
    void eventFileChecksRunInOrder();
    void unreadableAttributesLeaveItToTheListing_data();
    void unreadableAttributesLeaveItToTheListing();
};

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
    QTest::newRow("a folder the listing shows does not count")
        << QStringLiteral("listed") << QStringLiteral("ordner") << false;
    QTest::newRow("a name the listing does not hold does not count")
        << QStringLiteral("listed") << QStringLiteral("fehlt.xml") << false;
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
    QVERIFY(QDir().mkpath(locked + QStringLiteral("/ordner")));
    for (const QString &file : {QStringLiteral("datei.xml"), QStringLiteral("Ünter uns.xml")}) {
        QFile f(locked + u'/' + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Listed: names can be read, attributes cannot. Closed: not even the names.
    QVERIFY(setMode(locked, folder == QLatin1String("listed") ? 0444 : 0000));
    const QString path = locked + u'/' + name;

    QString skipped;
    const QString answer = existsAsPlainUser(path, skipped);
    setMode(locked, 0755); // so that the temporary folder can go
    if (!skipped.isEmpty())
        QSKIP(qPrintable(skipped));
    QCOMPARE(answer, exists ? QStringLiteral("ja") : QStringLiteral("nein"));
#endif
}

QTEST_GUILESS_MAIN(TestFileChecks)
#include "tst_filechecks.moc"
