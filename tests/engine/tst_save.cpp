#include "errors.h"
#include "listingsave.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace xa;
using namespace testutil;

namespace {



// Lowers the largest file this process may write, as a full disk would stop
// it, and restores the limit when it goes out of scope.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

} // namespace

class TestSave : public QObject
{
    Q_OBJECT

private slots:
    void encodesTheListing_data();
    void encodesTheListing();
    void writesTheFile();
    void replacesAnExistingFile();
    void reportsAFileThatCannotBeCreated_data();
    void reportsAFileThatCannotBeCreated();
    void keepsTheEarlierFileWhenWritingFails();
};

void TestSave::encodesTheListing_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");

    const int cp1252 = int(AnsiCodePage::Windows1252);
    const int utf8 = int(AnsiCodePage::Utf8);
    QTest::newRow("one line") << QStringList({"abc"}) << cp1252 << QByteArray("abc\r\n");
    QTest::newRow("empty listing") << QStringList() << cp1252 << QByteArray();
    QTest::newRow("empty lines") << QStringList({"", ""}) << cp1252 << QByteArray("\r\n\r\n");
    QTest::newRow("German letters are single bytes")
        << QStringList({"Auslöser:  ", "  Sonst:   (Bedingung nicht erfüllt)", "ÄÖÜß"}) << cp1252
        << QByteArray("Ausl\xF6ser:  \r\n  Sonst:   (Bedingung nicht erf\xFCllt)\r\n\xC4\xD6\xDC\xDF\r\n");
    QTest::newRow("the code page's own characters beyond Latin-1")
        << QStringList({"€ „x“ – …"}) << cp1252 << QByteArray("\x80 \x84x\x93 \x96 \x85\r\n");
    QTest::newRow("letters with other diacritics become their base letter")
        << QStringList({"Čech Łodź ș ő"}) << cp1252 << QByteArray("Cech Lodz s o\r\n");
    QTest::newRow("one question mark per character it cannot hold")
        << QStringList({"Zug 🚂 中文 ✓"}) << cp1252 << QByteArray("Zug ? ?? ?\r\n");
    QTest::newRow("a lone surrogate") << QStringList({QString(QChar(0xD800)) + u'x'}) << cp1252
                                      << QByteArray("?x\r\n");
    QTest::newRow("line breaks inside a line stay as they are")
        << QStringList({"a\nb\rc"}) << cp1252 << QByteArray("a\nb\rc\r\n");
    QTest::newRow("UTF-8 code page writes the byte-order mark")
        << QStringList({"ö"}) << utf8 << QByteArray("\xEF\xBB\xBF\xC3\xB6\r\n");
    QTest::newRow("UTF-8 code page, empty listing") << QStringList() << utf8 << QByteArray("\xEF\xBB\xBF");
}

void TestSave::encodesTheListing()
{
    QFETCH(QStringList, lines);
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);

    Listing listing;
    for (const QString &line : lines)
        listing.append(line);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    SaveListing(path, listing, AnsiCodePage(codePage));
    QCOMPARE(readAll(path), bytes);
}

void TestSave::writesTheFile()
{
    // More than one piece of text, and the system's code page.
    Listing listing;
    QByteArray expected;
    for (int i = 0; i < 40000; ++i) {
        listing.append(QStringLiteral("Zeile %1 mit Umlaut ä").arg(i));
        expected += "Zeile " + QByteArray::number(i) + " mit Umlaut \xE4\r\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ohne-endung"));
    SaveListing(path, listing);
    QCOMPARE(readAll(path), expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"ohne-endung"}));
}

void TestSave::replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    writeFile(path, QByteArray(10000, 'x'));
    Listing listing;
    listing.append(u"neu");
    SaveListing(path, listing, AnsiCodePage::Windows1252);
    QCOMPARE(readAll(path), QByteArray("neu\r\n"));
}

void TestSave::reportsAFileThatCannotBeCreated_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder of that name") << QStringLiteral("ordner") << qt_error_string(EISDIR);
    QTest::newRow("a missing folder") << QStringLiteral("fehlt/liste.txt") << QString();
}

void TestSave::reportsAFileThatCannotBeCreated()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
    const QString path = dir.filePath(name);
    Listing listing;
    listing.append(u"x");
    try {
        SaveListing(path, listing, AnsiCodePage::Windows1252);
        QFAIL("no error");
    } catch (const SaveError &error) {
        const QString prefix = QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(path);
        QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
        const QString systemReason = error.message().mid(prefix.size());
        QVERIFY(!systemReason.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(systemReason, reason);
    }
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("ordner"))).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestSave::keepsTheEarlierFileWhenWritingFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    const QByteArray earlier("die Liste von gestern\r\n");
    writeFile(path, earlier);

    Listing listing;
    for (int i = 0; i < 10000; ++i)
        listing.append(QStringLiteral("eine Zeile, die den kleinen Speicherplatz sprengt %1").arg(i));
    {
        const FileSizeLimit fullDisk(4096);
        try {
            SaveListing(path, listing, AnsiCodePage::Windows1252);
            QFAIL("no error");
        } catch (const SaveError &error) {
            QCOMPARE(error.message(), QStringLiteral("Stream-Schreibfehler"));
        }
    }
    QCOMPARE(readAll(path), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"liste.txt"}));
}

QTEST_GUILESS_MAIN(TestSave)
#include "tst_save.moc"
