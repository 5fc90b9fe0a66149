#include "errors.h"
#include "listingsave.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace xa;
using namespace testutil;

namespace {

#ifdef Q_OS_WIN
// What Windows itself writes for text in code page 1252, best fit on.
QByteArray windowsWrites(QStringView text)
{
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    const int size = WideCharToMultiByte(1252, 0, units, int(text.size()), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(1252, 0, units, int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}
#endif

#ifdef Q_OS_UNIX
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
#endif

} // namespace

class TestSave : public QObject
{
    Q_OBJECT

private slots:
    void encodesTheListing_data();
    void encodesTheListing();
    void writesWhatWindowsWritesForCodePage1252_data();
    void writesWhatWindowsWritesForCodePage1252();
    void matchesWindowsForEveryCodeUnit();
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
    // Windows' best fit has no letter for ș (S with comma below).
    QTest::newRow("letters with other diacritics become their base letter")
        << QStringList({"Čech Łodź ș ő"}) << cp1252 << QByteArray("Cech Lodz ? o\r\n");
    QTest::newRow("one question mark per UTF-16 code unit it cannot hold")
        << QStringList({"Zug 🚂 中文 ✓"}) << cp1252 << QByteArray("Zug ?? ?? ?\r\n");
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

void TestSave::writesWhatWindowsWritesForCodePage1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    const auto unit = [](char16_t c) { return QString(QChar(c)); };
    QTest::newRow("ö") << unit(u'ö') << QByteArray("\xF6");
    QTest::newRow("€") << unit(u'€') << QByteArray("\x80");
    QTest::newRow("C1 control the code page keeps") << unit(0x008D) << QByteArray("\x8D");
    QTest::newRow("C1 control it lacks") << unit(0x0080) << QByteArray("?");
    QTest::newRow("U+01C3 alveolar click") << unit(0x01C3) << QByteArray("!");
    QTest::newRow("U+019F O with middle tilde") << unit(0x019F) << QByteArray("O");
    QTest::newRow("U+0110 D with stroke is Eth") << unit(0x0110) << QByteArray("\xD0");
    QTest::newRow("U+01E0 A with dot and macron") << unit(0x01E0) << QByteArray("?");
    QTest::newRow("U+01FA A with ring and acute") << unit(0x01FA) << QByteArray("?");
    QTest::newRow("fullwidth letters") << QStringLiteral("ＡＺａｚ") << QByteArray("AZaz");
    QTest::newRow("not a character") << unit(0xFFFF) << QByteArray("?");
    QTest::newRow("beyond U+FFFF, one per code unit") << QStringLiteral("a𝐀b") << QByteArray("a??b");
    QTest::newRow("lone low surrogate") << unit(0xDC00) + u'x' << QByteArray("?x");
    QTest::newRow("high surrogate at the end") << u'x' + unit(0xDBFF) << QByteArray("x?");
}

// Rows taken from Windows' own conversion, so they hold on every system.
void TestSave::writesWhatWindowsWritesForCodePage1252()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeText(text, AnsiCodePage::Windows1252), bytes);
}

void TestSave::matchesWindowsForEveryCodeUnit()
{
#ifdef Q_OS_WIN
    QString all;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const QChar unit{char16_t(c)};
        const QByteArray ours = EncodeText(QStringView(&unit, 1), AnsiCodePage::Windows1252);
        const QByteArray windows = windowsWrites(QStringView(&unit, 1));
        QVERIFY2(ours == windows, qPrintable(QStringLiteral("U+%1: %2 instead of Windows' %3")
                                                 .arg(unsigned(c), 4, 16, QChar(u'0'))
                                                 .arg(QString::fromLatin1(ours.toHex()), QString::fromLatin1(windows.toHex()))));
        all += unit;
    }
    // In one piece, with the code units around it: U+DBFF U+DC00 is a pair.
    QCOMPARE(EncodeText(all, AnsiCodePage::Windows1252), windowsWrites(all));
    for (const char32_t c : {0x10000u, 0x1D400u, 0x1F682u, 0x10FFFFu}) {
        const QString pair = QString::fromUcs4(&c, 1);
        QCOMPARE(EncodeText(pair, AnsiCodePage::Windows1252), windowsWrites(pair));
    }
#else
    QSKIP("Windows' own conversion is there to compare with only on Windows");
#endif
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
        const QString prefix = QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ")
                                   .arg(QDir::toNativeSeparators(path));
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
#ifdef Q_OS_UNIX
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
#else
    QSKIP("a full disk is simulated with a file size limit, which only POSIX systems have");
#endif
}

QTEST_GUILESS_MAIN(TestSave)
#include "tst_save.moc"
