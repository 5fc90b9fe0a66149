// Tests of the save: the bytes of the text file, and what becomes of the target
// and its rights on every path and failure.

#include "engine/errors.h"
#include "engine/listingsave.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <clocale>
#include <csignal>
#include <cstring>
#include <optional>

#ifdef Q_OS_LINUX
#include <acl/libacl.h>
#include <sys/xattr.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace xa;
using namespace testsupport;

namespace {

#ifdef Q_OS_WIN
// What Windows itself writes for text in code page 1252, best fit on.
QByteArray windowsWrites(QStringView text)
{
    // wchar_t has 16 bits on Windows, so the UTF-16 units can be handed over as they lie in
    // memory. A view need not end in a zero, which is why both calls pass the length.
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    // The first call has no buffer and just returns the number of bytes needed; the second fills
    // exactly that many. With an explicit length no closing zero is counted, and flags of 0 leave
    // the best fit on.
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
    // Lowers the soft limit alone. The hard limit stays in the copy, since a process without
    // root's rights may raise its soft limit again no further than the hard one, and the
    // destructor has to do just that.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ would end the whole test program at the first write past
        // the limit.
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};
#endif

// The engine's wording, compared letter by letter in refusesTheEventFile(); a change of the text
// there has to be made here too.
const QString kEventFileReason = QStringLiteral("Sie ist die eingelesene Ereignisdatei, die nicht überschrieben wird.");

// Builds the full message expected for a target and a reason. The path is made absolute but links
// are not resolved, so the message names a link and not the file behind it. Both texts go into a
// single arg() call, so a percent sign in the path is not taken for the place of the reason.
QString createError(const QString &path, const QString &reason)
{
    return QStringLiteral("Datei \"%1\" kann nicht erstellt werden. %2")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), reason);
}

// The message of the SaveError, or empty when the save succeeded.
QString trySave(const QString &path, const Listing &listing, const QString &eventFile = {})
{
    try {
        // The code page is fixed, so the bytes expected by the callers do not depend on the
        // system's setting. An exception of another type is not caught here and fails the test.
        SaveListing(path, listing, eventFile, AnsiCodePage::Windows1252);
    } catch (const SaveError &error) {
        return error.message();
    }
    return {};
}

// The listing every save here writes: "neu" CR LF.
const Listing &oneLine()
{
    // Filled on the first call and shared afterwards. The count check keeps later calls from
    // appending a second line, which would break each comparison with the five bytes of "neu" CR
    // LF.
    static Listing listing;
    if (listing.count() == 0)
        listing.append(u"neu");
    return listing;
}

#ifdef Q_OS_UNIX
// The system's own words for an error number, as the user reads them.
QString systemReason(int error)
{
    // strerror() answers in the language and encoding of the current locale, which initTestCase()
    // sets, so the bytes are read in the local encoding and not as UTF-8.
    return QString::fromLocal8Bit(std::strerror(error));
}

// The usual numbers of nobody and its group. The ACL rows further down spell the same 65534 in
// their text.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Looks at the name itself with lstat(), so a symbolic link is reported as a link and not as its
// target. When the name does not exist the result has mode 0, for which S_ISREG, S_ISCHR, S_ISFIFO
// and S_ISLNK are all false.
struct stat statOf(const QString &path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// How the save turned out in a child process: "" for success, the SaveError's
// message, or "SKIP: why" when the child could not be set up.
struct ChildOutcome
{
    QString message;
    // When set, message holds the reason for skipping. A child that dies without an answer is not
    // skipped: its message is a text no caller expects, so the comparison fails.
    bool skipped = false;
};

// Saves in a child process that, as root, gives up its rights to become
// nobody, and, given readOnlyFolder, first sees that folder on a read-only
// bind mount of its own mount namespace. A child, because neither can be
// undone; as a normal user the child runs with the user's own rights.
ChildOutcome saveInChild(const QString &path, const Listing &listing, bool asNobody, const QString &readOnlyFolder = {})
{
    // The answer comes back as bytes whose prefix tells the cases apart. A successful save has an
    // empty message, so "MSG:" alone means success, while a child that died gives no prefix at
    // all.
    const QByteArray answer = testsupport::answerFromChild([&]() -> QByteArray {
        if (!readOnlyFolder.isEmpty()) {
            const QByteArray folder = QFile::encodeName(readOnlyFolder);
            // The order matters. The new namespace comes first, then private propagation, so that
            // later mounts do not spread to the parent's namespace. The folder is bound onto
            // itself before the remount, because a first bind mount does not take the read-only
            // flag. The chain stops at the first failure, so errno belongs to that step. All of it
            // needs root and therefore precedes the change of user.
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0
                || mount("none", folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return "SKIP:no read-only bind mount in a mount namespace of its own (needs root): "
                    + QByteArray(std::strerror(errno));
        }
        // Groups are given up before the user: after setuid() the process would no longer have the
        // right to change them. A normal user skips the whole condition at geteuid().
        if (asNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0))
            return "SKIP:cannot become nobody: " + QByteArray(std::strerror(errno));
        return "MSG:" + trySave(path, listing).toUtf8();
    });
    if (answer.startsWith("SKIP:"))
        return {QString::fromUtf8(answer.mid(5)), true};
    // Reached when the child was killed or ended before it could answer, for example by a crash
    // inside the save.
    if (!answer.startsWith("MSG:"))
        return {QStringLiteral("the child ended without an answer"), false};
    return {QString::fromUtf8(answer.mid(4)), false};
}
#endif

} // namespace

// Saves into a fresh temporary folder per row in nearly all cases and compares three things: the
// message, the bytes, and what lies in the folder afterwards. A slot ending in _data fills the
// rows for the slot of the same name. Slots that need what a platform lacks still exist there and
// skip, so the list of slots is the same on each system.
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

    // QTest recognises this slot by its name and calls it once before the first test, wherever it
    // is declared.
    void initTestCase();
    void writesIntoADeviceInPlace_data();
    void writesIntoADeviceInPlace();
    void writesIntoAFifoForItsReader();
    void refusesTheEventFile_data();
    void refusesTheEventFile();
    void keepsWhatTheUserHad_data();
    void keepsWhatTheUserHad();
    void writesInPlaceWhereNoTemporaryFileFits();
    void reportsTheSystemsReason_data();
    void reportsTheSystemsReason();
    void reservesRoomBeforeWritingInPlace_data();
    void reservesRoomBeforeWritingInPlace();
    void leavesEveryFileItDidNotMake_data();
    void leavesEveryFileItDidNotMake();
    void keepsTheRightsOfAReplacedFile_data();
    void keepsTheRightsOfAReplacedFile();
    void leavesTheKernelsLinkProtectionsInForce_data();
    void leavesTheKernelsLinkProtectionsInForce();
    void waitsForAnotherSaveOfTheFile_data();
    void waitsForAnotherSaveOfTheFile();
    void givesUpOnAFifoWithoutReader();
    void writesThroughItsOwnDescriptor();
};

// Runs before the data slots as well, so the reasons that reportsAFileThatCannotBeCreated_data()
// stores are in the same language as those of the saves that follow.
void TestSave::initTestCase()
{
    // The system's reasons in the user's language, as main() sets it.
    std::setlocale(LC_ALL, "");
}

void TestSave::encodesTheListing_data()
{
    QTest::addColumn<QStringList>("lines");
    // The enumeration travels through the table as an int and is cast back in encodesTheListing().
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");

    const int cp1252 = int(AnsiCodePage::Windows1252);
    const int utf8 = int(AnsiCodePage::Utf8);
    QTest::newRow("one line") << QStringList({"abc"}) << cp1252 << QByteArray("abc\r\n");
    // No lines give no bytes, not an empty line; compare the UTF-8 row below, where the byte-order
    // mark is written even so.
    QTest::newRow("empty listing") << QStringList() << cp1252 << QByteArray();
    QTest::newRow("empty lines") << QStringList({"", ""}) << cp1252 << QByteArray("\r\n\r\n");
    // Spaces at a line's end are kept. In the expected bytes a hexadecimal escape runs on as long
    // as hexadecimal digits follow: "\xF6ser" works because s is none, but a letter from a to f
    // there would need the literal to be split.
    QTest::newRow("German letters are single bytes")
        << QStringList({"Auslöser:  ", "  Sonst:   (Bedingung nicht erfüllt)", "ÄÖÜß"}) << cp1252
        << QByteArray("Ausl\xF6ser:  \r\n  Sonst:   (Bedingung nicht erf\xFCllt)\r\n\xC4\xD6\xDC\xDF\r\n");
    QTest::newRow("the code page's own characters beyond Latin-1")
        << QStringList({"€ „x“ – …"}) << cp1252 << QByteArray("\x80 \x84x\x93 \x96 \x85\r\n");
    // The code page uses byte 80 for € and 9F for Ÿ, so the controls U+0080 and U+009F have no
    // byte and become question marks. Byte 8D has no character of its own, and U+008D passes
    // through as it is, like U+00A0 and U+00FF.
    QTest::newRow("C1 controls in a Latin-1 line go through the best fit")
        << QStringList({QStringLiteral("\u0080 ä \u008D \u009F \u00A0\u00FF")}) << cp1252
        << QByteArray("? \xE4 \x8D ? \xA0\xFF\r\n");
    // All characters here are below U+0100, yet they cannot simply be cut down to bytes. The
    // second line puts the control in ninth place, behind eight plain characters, so a check that
    // looks at several characters at once has to mind the remainder too.
    QTest::newRow("C1 controls behind Latin-1 letters, in a word and at the end")
        << QStringList(
               {QStringLiteral("Ereignis:  B\u00E4rental \u00FF\u00A0\u009F x"), QStringLiteral("12345678\u0080")})
        << cp1252 << QByteArray("Ereignis:  B\xE4rental \xFF\xA0? x\r\n12345678?\r\n");
    // Windows' best fit has no letter for ș (S with comma below).
    QTest::newRow("letters with other diacritics become their base letter")
        << QStringList({"Čech Łodź ș ő"}) << cp1252 << QByteArray("Cech Lodz ? o\r\n");
    // The locomotive is a surrogate pair and gives two marks, the two Chinese characters one each,
    // the tick one: five marks for four characters.
    QTest::newRow("one question mark per UTF-16 code unit it cannot hold")
        << QStringList({"Zug 🚂 中文 ✓"}) << cp1252 << QByteArray("Zug ?? ?? ?\r\n");
    QTest::newRow("a lone surrogate") << QStringList({QString(QChar(0xD800)) + u'x'}) << cp1252 << QByteArray("?x\r\n");
    // Only the line end added by the save is CR LF; a lone LF or CR within the text is not
    // completed to a pair.
    QTest::newRow("line breaks inside a line stay as they are")
        << QStringList({"a\nb\rc"}) << cp1252 << QByteArray("a\nb\rc\r\n");
    // EF BB BF is the mark, C3 B6 the letter, then the line end; the mark stands once before the
    // first line.
    QTest::newRow("UTF-8 code page writes the byte-order mark")
        << QStringList({"ö"}) << utf8 << QByteArray("\xEF\xBB\xBF\xC3\xB6\r\n");
    QTest::newRow("UTF-8 code page, empty listing") << QStringList() << utf8 << QByteArray("\xEF\xBB\xBF");

    // Longer than the encoder's pieces of 256 KiB, which such a line is written in.
    const qsizetype piece = 256 * 1024;
    // The line has 3 * 262144 + 5 = 786437 letters and one control, so it fills three pieces and
    // leaves six characters over. The control at the very end shows that the best fit reaches the
    // remainder, and the short neighbours show that the long line does not overtake them.
    QTest::newRow("a long line between short ones, in order")
        << QStringList({"vor", QString(3 * piece + 5, u'a') + QStringLiteral("\u0080"), "nach"}) << cp1252
        << QByteArray("vor\r\n") + QByteArray(3 * piece + 5, 'a') + QByteArray("?\r\nnach\r\n");
    // 262143 letters put the first half of the pair at unit 262144, the last of the first piece,
    // and the second half at the start of the next. A cut between them would leave two lone
    // surrogates instead of the four bytes F0 9F 9A 82.
    QTest::newRow("a long line keeps a surrogate pair across a piece's end")
        << QStringList({QString(piece - 1, u'ä') + QStringLiteral("🚂x")}) << utf8
        << QByteArray("\xEF\xBB\xBF") + QByteArray("\xC3\xA4").repeated(piece - 1)
            + QByteArray("\xF0\x9F\x9A\x82x\r\n");
}

// Goes through a real file, so the row checks the encoding and the writing of the bytes together.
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
    SaveListing(path, listing, {}, AnsiCodePage(codePage));
    QCOMPARE(readFile(path), bytes);
}

void TestSave::writesWhatWindowsWritesForCodePage1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Makes a string of one UTF-16 unit from its number, so that half a surrogate pair or a
    // non-character can be a row as well.
    const auto unit = [](char16_t c) { return QString(QChar(c)); };
    QTest::newRow("ö") << unit(u'ö') << QByteArray("\xF6");
    QTest::newRow("€") << unit(u'€') << QByteArray("\x80");
    QTest::newRow("C1 control the code page keeps") << unit(0x008D) << QByteArray("\x8D");
    // Together with the row above: 8D is free in the code page and is kept, 80 belongs to € and is
    // not available for the control.
    QTest::newRow("C1 control it lacks") << unit(0x0080) << QByteArray("?");
    QTest::newRow("U+01C3 alveolar click") << unit(0x01C3) << QByteArray("!");
    QTest::newRow("U+019F O with middle tilde") << unit(0x019F) << QByteArray("O");
    QTest::newRow("U+0110 D with stroke is Eth") << unit(0x0110) << QByteArray("\xD0");
    QTest::newRow("U+01E0 A with dot and macron") << unit(0x01E0) << QByteArray("?");
    QTest::newRow("U+01FA A with ring and acute") << unit(0x01FA) << QByteArray("?");
    QTest::newRow("fullwidth letters") << QStringLiteral("ＡＺａｚ") << QByteArray("AZaz");
    QTest::newRow("not a character") << unit(0xFFFF) << QByteArray("?");
    // U+1D400 takes two code units, so three visible characters become four bytes.
    QTest::newRow("beyond U+FFFF, one per code unit") << QStringLiteral("a𝐀b") << QByteArray("a??b");
    // The plus binds tighter than the stream operator: the string of two units is put together
    // first and then goes into the row as one value.
    QTest::newRow("lone low surrogate") << unit(0xDC00) + u'x' << QByteArray("?x");
    QTest::newRow("high surrogate at the end") << u'x' + unit(0xDBFF) << QByteArray("x?");
}

// Rows taken from Windows' own conversion, so they hold on every system.
void TestSave::writesWhatWindowsWritesForCodePage1252()
{
    // encodeText() is called directly, so the expected bytes contain no line end.
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encodeText(text, AnsiCodePage::Windows1252), bytes);
}

void TestSave::matchesWindowsForEveryCodeUnit()
{
#ifdef Q_OS_WIN
    QString all;
    // The counter is wider than a code unit on purpose: a char16_t would wrap from FFFF to 0 and
    // the loop would not end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const QChar unit{char16_t(c)};
        const QByteArray ours = encodeText(QStringView(&unit, 1), AnsiCodePage::Windows1252);
        const QByteArray windows = windowsWrites(QStringView(&unit, 1));
        QVERIFY2(ours == windows,
                 qPrintable(QStringLiteral("U+%1: %2 instead of Windows' %3")
                                .arg(unsigned(c), 4, 16, QChar(u'0'))
                                .arg(QString::fromLatin1(ours.toHex()), QString::fromLatin1(windows.toHex()))));
        // Collects the units in ascending order for the comparison in one piece after the loop.
        all += unit;
    }
    // In one piece, with the code units around it: U+DBFF U+DC00 is a pair.
    QCOMPARE(encodeText(all, AnsiCodePage::Windows1252), windowsWrites(all));
    // The string above contains a single pair, so these add others: U+10000 is the lowest
    // character that needs a pair, D800 DC00, and U+10FFFF the highest, DBFF DFFF.
    for (const char32_t c : {0x10000u, 0x1D400u, 0x1F682u, 0x10FFFFu}) {
        const QString pair = QString::fromUcs4(&c, 1);
        QCOMPARE(encodeText(pair, AnsiCodePage::Windows1252), windowsWrites(pair));
    }
#else
    QSKIP("Windows' own conversion is there to compare with only on Windows");
#endif
}

void TestSave::writesTheFile()
{
    // More than one piece of text, and the system's code page.
    Listing listing;
    // Each line has 21 bytes plus the digits of its number, which makes 1028890 bytes for the
    // 40000 lines, nearly four times 256 KiB. A piece lost, doubled or out of order would show in
    // the comparison.
    QByteArray expected;
    for (int i = 0; i < 40000; ++i) {
        listing.append(QStringLiteral("Zeile %1 mit Umlaut ä").arg(i));
        expected += "Zeile " + QByteArray::number(i) + " mit Umlaut \xE4\r\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ohne-endung"));
    // Event file and code page are left to their defaults. The single byte E4 expected for ä holds
    // where that default is code page 1252.
    SaveListing(path, listing);
    QCOMPARE(readFile(path), expected);
    // The name has no ending, and the save must not add one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"ohne-endung"}));
}

void TestSave::replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    // Much longer than the new content of five bytes, so a save that wrote over the start without
    // shortening the file would leave a tail of x.
    QVERIFY(writeFile(path, QByteArray(10000, 'x')));
    Listing listing;
    listing.append(u"neu");
    SaveListing(path, listing, {}, AnsiCodePage::Windows1252);
    QCOMPARE(readFile(path), QByteArray("neu\r\n"));
}

void TestSave::reportsAFileThatCannotBeCreated_data()
{
    QTest::addColumn<QString>("name");
    // Empty where the words of the reason are not compared; the test then asks just that there is
    // a reason.
    QTest::addColumn<QString>("reason");
#ifdef Q_OS_WIN
    // What Windows answers when a folder is opened to be written: ERROR_ACCESS_DENIED.
    QTest::newRow("a folder of that name") << QStringLiteral("ordner") << qt_error_string(5);
#else
    // Windows and POSIX systems give different reasons for the same mistake: here it is "is a
    // directory", there it is a denied access.
    QTest::newRow("a folder of that name") << QStringLiteral("ordner") << systemReason(EISDIR);
#endif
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
        SaveListing(path, listing, {}, AnsiCodePage::Windows1252);
        // Reached when the save wrongly succeeds; QFAIL leaves the test function at once, so the
        // checks below do not run.
        QFAIL("no error");
    } catch (const SaveError &error) {
        const QString prefix
            = QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(QDir::toNativeSeparators(path));
        QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
        // What follows the fixed part of the message. The name hides the function systemReason()
        // inside this block.
        const QString systemReason = error.message().mid(prefix.size());
        QVERIFY(!systemReason.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(systemReason, reason);
    }
    // The folder that stood in the way must still be a folder, and no file may have appeared
    // beside it.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("ordner"))).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestSave::keepsTheEarlierFileWhenWritingFails()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    // Written before the limit is set, and short enough to be told at a glance from any part of
    // the new listing.
    const QByteArray earlier("die Liste von gestern\r\n");
    QVERIFY(writeFile(path, earlier));

    Listing listing;
    for (int i = 0; i < 10000; ++i)
        listing.append(QStringLiteral("eine Zeile, die den kleinen Speicherplatz sprengt %1").arg(i));
    {
        // The listing has 10000 lines of at least 53 bytes, more than half a megabyte against a
        // limit of 4096 bytes, so it cannot fit. The block around the object lifts the limit
        // before the earlier file is read back.
        const FileSizeLimit fullDisk(4096);
        try {
            SaveListing(path, listing, {}, AnsiCodePage::Windows1252);
            QFAIL("no error");
        } catch (const SaveError &error) {
            // The limit is the whole reason, whenever it strikes.
            QCOMPARE(error.message(), createError(path, systemReason(EFBIG)));
        }
    }
    // The failed save must leave the old content whole under the old name.
    QCOMPARE(readFile(path), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"liste.txt"}));
#else
    QSKIP("a full disk is simulated with a file size limit, which only POSIX systems have");
#endif
}

void TestSave::writesIntoADeviceInPlace_data()
{
    QTest::addColumn<int>("minor"); // of the memory devices, major 1
    QTest::addColumn<int>("error");
    // An error of 0 stands for a save that succeeds with an empty message.
    QTest::newRow("a copy of /dev/null takes the listing") << 3 << 0;
    QTest::newRow("a copy of /dev/full reports the full disk") << 7 << ENOSPC;
}

void TestSave::writesIntoADeviceInPlace()
{
#ifdef Q_OS_UNIX
    QFETCH(int, minor);
    QFETCH(int, error);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("geraet"));
    // Only root makes device nodes; a normal user tries the real /dev/full,
    // which an unprivileged save could not replace anyway.
    if (mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, unsigned(minor))) != 0) {
        // The real /dev/full can stand in for just one row, the one with minor number 7. Root does
        // not go that way even then: its rights would allow it to replace the system's own device
        // node.
        if (minor != 7 || geteuid() == 0)
            QSKIP("cannot make a device node here");
        path = QStringLiteral("/dev/full");
    }
    // Taken before the save to compare with afterwards. A replacement by rename would change the
    // inode, and a regular file in its place would lose the device type and number.
    const struct stat before = statOf(path);
    const QString message = trySave(path, oneLine());
    QCOMPARE(message, error ? createError(path, systemReason(error)) : QString());
    const struct stat after = statOf(path);
    QVERIFY(S_ISCHR(after.st_mode));
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
    // The listing is checked when the node lies in the test's own folder, not for the real /dev.
    // QDir::System is needed, because Qt leaves device nodes and FIFOs out of a listing without
    // it.
    if (path.startsWith(dir.path()))
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"geraet"}));
#else
    QSKIP("device nodes are POSIX");
#endif
}

void TestSave::writesIntoAFifoForItsReader()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rohr"));
    QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    // A reader that is there before the save, without waiting for a writer,
    // so a save that passes the FIFO by cannot leave the test hanging.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    // The reader has to stay open until the bytes have been read: a FIFO without any open end
    // loses what it holds.
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });
    const QString message = trySave(path, oneLine());
    QByteArray received(64, '\0');
    // The save has returned by now; its five bytes waited in the pipe's buffer, which is far
    // larger, so writer and reader need no second thread. If nothing came, read() returns 0 or,
    // because of O_NONBLOCK, an error, and the result becomes empty instead of hanging.
    const ssize_t n = ::read(reader, received.data(), size_t(received.size()));
    received.truncate(n > 0 ? n : 0);
    QCOMPARE(message, QString());
    QCOMPARE(received, QByteArray("neu\r\n"));
    QVERIFY(S_ISFIFO(statOf(path).st_mode));
#else
    QSKIP("FIFOs are POSIX");
#endif
}

void TestSave::refusesTheEventFile_data()
{
    // How the target reaches the event file "Anlage.xml" in the folder "a".
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("refused");
    QTest::newRow("its own path") << QStringLiteral("same") << true;
    QTest::newRow("its path with a detour") << QStringLiteral("detour") << true;
    QTest::newRow("a symbolic link to it") << QStringLiteral("symlink") << true;
    QTest::newRow("a linked folder") << QStringLiteral("linked folder") << true;
    QTest::newRow("a hard link to it") << QStringLiteral("hard link") << true;
    // The copy has the same content but is another file. The refusal must therefore rest on which
    // file the target is, not on what it contains.
    QTest::newRow("a copy of it is saved over") << QStringLiteral("copy") << false;
}

void TestSave::refusesTheEventFile()
{
    QFETCH(QString, how);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("a"));
    const QString eventFile = dir.filePath(QStringLiteral("a/Anlage.xml"));
    const QByteArray event("<events/>\n");
    QVERIFY(writeFile(eventFile, event));

    // The links and the copy are made under this name; the three other ways replace it with a path
    // that goes through the folder "a" or "b".
    QString target = dir.filePath(QStringLiteral("ziel.xml"));
    if (how == u"same") {
        target = eventFile;
    } else if (how == u"detour") {
        target = dir.filePath(QStringLiteral("a/../a/./Anlage.xml"));
    } else if (how == u"symlink") {
        XA_MAKE_LINK(LinkKind::ToFile, eventFile, target);
    } else if (how == u"linked folder") {
        XA_MAKE_LINK(LinkKind::ToFolder, dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b")));
        target = dir.filePath(QStringLiteral("b/Anlage.xml"));
    } else if (how == u"hard link") {
        XA_MAKE_LINK(LinkKind::Hard, eventFile, target);
    } else {
        QVERIFY(QFile::copy(eventFile, target));
    }
    // Taken after the link or copy has been made, so that any difference later comes from the
    // save.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const QString message = trySave(target, oneLine(), eventFile);
    // The message names the target as chosen, for instance the link, and not the event file it
    // leads to.
    QCOMPARE(message, refused ? createError(target, kEventFileReason) : QString());
    QCOMPARE(readFile(eventFile), event);
    QCOMPARE(readFile(target), refused ? event : QByteArray("neu\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // A second listing for the inner folder, since for several rows the event file's own folder is
    // where a leftover would lie.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("a"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"Anlage.xml"}));
}

void TestSave::keepsWhatTheUserHad_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("the file's mode") << QStringLiteral("mode");
    QTest::newRow("a user's file saved over by root stays the user's") << QStringLiteral("owner");
    QTest::newRow("a symbolic link stays a link to the file") << QStringLiteral("symlink");
    QTest::newRow("hard links stay one file") << QStringLiteral("hard link");
    QTest::newRow("a new file gets the mode the umask leaves") << QStringLiteral("new");
}

void TestSave::keepsWhatTheUserHad()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    const QByteArray pathBytes = QFile::encodeName(path);
    const QString other = dir.filePath(QStringLiteral("andere.txt"));
    if (what != u"new")
        QVERIFY(writeFile(path, "alt"));
    QString target = path;
    // Stays 0 for the two link rows, which keep the mode the file was created with.
    mode_t mode = 0;
    if (what == u"mode") {
        // A mode that a freshly made file would not get by chance: under the mask 022 it would
        // have 0644.
        mode = 0754;
    } else if (what == u"owner") {
        if (geteuid() != 0)
            QSKIP("only root can give a file to another user");
        mode = 0640;
        // Changes the owner before the mode is set further down; the save then runs as root on a
        // file that is not root's.
        QVERIFY(chown(pathBytes.constData(), kNobody, kNogroup) == 0);
    } else if (what == u"symlink") {
        XA_MAKE_LINK(LinkKind::ToFile, path, other);
        target = other;
    } else if (what == u"hard link") {
        XA_MAKE_LINK(LinkKind::Hard, path, other);
    } else {
        // Works out to 0640: the mask 027 takes the write right from the group and all rights from
        // others.
        mode = 0666 & ~mode_t(027);
    }
    // The mask is set for the save to come, and the guard puts the old one back even when a check
    // below leaves the function early.
    const mode_t savedMask = umask(what == u"new" ? 027 : 022);
    const auto restoreMask = qScopeGuard([savedMask] { umask(savedMask); });
    if (mode && what != u"new")
        QVERIFY(chmod(pathBytes.constData(), mode) == 0);
    // Looks at the real file, also where the save goes through another name. In the row for a new
    // file nothing is there yet, so this holds zeros and is not used.
    const struct stat before = statOf(path);

    const QString message = trySave(target, oneLine());
    QCOMPARE(message, QString());
    QCOMPARE(readFile(target), QByteArray("neu\r\n"));
    const struct stat after = statOf(path);
    QVERIFY(S_ISREG(after.st_mode));
    if (what == u"new") {
        // 07777 cuts off the bits for the file type, so the permission bits alone are compared.
        QCOMPARE(after.st_mode & 07777, mode);
    } else {
        QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    }
    if (what == u"symlink")
        QVERIFY(S_ISLNK(statOf(other).st_mode));
    if (what == u"hard link") {
        // Two names for one inode. Had the save put a new file under one name, the count would be
        // 1 and the other name would still show "alt".
        QCOMPARE(after.st_nlink, nlink_t(2));
        QCOMPARE(readFile(other), QByteArray("neu\r\n"));
    }
    QStringList expected({"liste.txt"});
    // The listing is sorted by name, hence "andere.txt" goes to the front.
    if (what == u"symlink" || what == u"hard link")
        expected.prepend(QStringLiteral("andere.txt"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             expected);
#else
    QSKIP("modes, owners and links are POSIX here");
#endif
}

void TestSave::writesInPlaceWhereNoTemporaryFileFits()
{
#ifdef Q_OS_UNIX
    // The folder takes no new file, but the file itself may be written.
    QTemporaryDir dir;
    // As root the folder must pass to nobody, because that is who the child becomes. A normal user
    // cannot give files away, and the second half of the condition lets that failure pass: folder
    // and child already have the same owner.
    QVERIFY(chown(QFile::encodeName(dir.path()).constData(), kNobody, kNogroup) == 0 || geteuid() != 0);
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(path, "alt"));
    QVERIFY(chown(QFile::encodeName(path).constData(), kNobody, kNogroup) == 0 || geteuid() != 0);
    // Without the write right on the folder no file can be created or renamed in it, while the
    // file inside stays writable for its owner.
    QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    // Declared after the temporary folder and so run before its destructor, which could not remove
    // the content of a folder without the write right.
    const auto restore = qScopeGuard([&] { chmod(QFile::encodeName(dir.path()).constData(), 0755); });
    // Root's rights would override the folder's mode, so the save has to run as nobody.
    const ChildOutcome outcome = saveInChild(path, oneLine(), true);
    if (outcome.skipped)
        QSKIP(qPrintable(outcome.message));
    QCOMPARE(outcome.message, QString());
    QCOMPARE(readFile(path), QByteArray("neu\r\n"));
#else
    QSKIP("folder rights are POSIX here");
#endif
}

void TestSave::reportsTheSystemsReason_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("name"); // the target in the test's folder
    QTest::addColumn<int>("error");
    // 304 characters, more than the 255 bytes that Linux file systems usually allow for one name.
    const QString longName = QString(300, u'x') + QStringLiteral(".txt");
    QTest::newRow("a read-only file") << QStringLiteral("read-only file") << QStringLiteral("liste.txt") << EACCES;
    QTest::newRow("a folder without rights") << QStringLiteral("closed folder") << QStringLiteral("neu.txt") << EACCES;
    QTest::newRow("a read-only file system, new file")
        << QStringLiteral("read-only mount") << QStringLiteral("neu.txt") << EROFS;
    QTest::newRow("a read-only file system, existing file")
        << QStringLiteral("read-only mount") << QStringLiteral("liste.txt") << EROFS;
    // An empty situation means that nothing is prepared beyond the folder "ordner" and the file
    // "liste.txt", which each row has.
    QTest::newRow("a folder as target") << QString() << QStringLiteral("ordner") << EISDIR;
    QTest::newRow("a missing folder") << QString() << QStringLiteral("fehlt/liste.txt") << ENOENT;
    QTest::newRow("a name too long") << QString() << longName << ENAMETOOLONG;
    // "liste.txt" exists as a regular file, so a path that leads through it fails with ENOTDIR and
    // not with ENOENT.
    QTest::newRow("a file as folder") << QString() << QStringLiteral("liste.txt/neu.txt") << ENOTDIR;
}

void TestSave::reportsTheSystemsReason()
{
#ifdef Q_OS_UNIX
    QFETCH(QString, situation);
    QFETCH(QString, name);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
    const QString existing = dir.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(existing, "alt"));
    // The user the child runs as owns it all, so only the modes forbid.
    if (geteuid() == 0) {
        QVERIFY(chown(folder.constData(), kNobody, kNogroup) == 0);
        QVERIFY(chown(QFile::encodeName(existing).constData(), kNobody, kNogroup) == 0);
    }
    if (situation == u"read-only file")
        QVERIFY(chmod(QFile::encodeName(existing).constData(), 0444) == 0);
    if (situation == u"closed folder")
        QVERIFY(chmod(folder.constData(), 0555) == 0);
    const auto restore = qScopeGuard([&] { chmod(folder.constData(), 0755); });
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const QString path = dir.filePath(name);
    // Just the rows whose cause is a mode need a child without root's rights. A read-only mount
    // refuses root as well, and the other errors lie in the path itself.
    const bool rightsMatter = situation == u"read-only file" || situation == u"closed folder";
    const ChildOutcome outcome
        = saveInChild(path, oneLine(), rightsMatter, situation == u"read-only mount" ? dir.path() : QString());
    if (outcome.skipped)
        QSKIP(qPrintable(outcome.message));
    QCOMPARE(outcome.message, createError(path, systemReason(error)));
    // Checked for each row, also where the target is another name: no failure may touch the file
    // that was there.
    QCOMPARE(readFile(existing), QByteArray("alt"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
#else
    QSKIP("the reasons are checked against strerror on POSIX systems");
#endif
}

void TestSave::reservesRoomBeforeWritingInPlace_data()
{
    QTest::addColumn<QString>("way"); // why the file is written in place
    QTest::addColumn<QString>("disk"); // what stops the bytes
    // Two disks with three ways each give six rows. The texts are more than labels: the test picks
    // its setup by the words "tmpfs", "link", "folder" and "owner" in them, so a new wording has
    // to keep these.
    for (const QString &disk : {QStringLiteral("a file size limit"), QStringLiteral("a full 1 MiB tmpfs")}) {
        for (const QString &way :
             {QStringLiteral("a file with a second link"), QStringLiteral("a file in a folder that takes no new file"),
              QStringLiteral("a file whose owner a replacement could not keep")})
            QTest::newRow(qPrintable(way + QStringLiteral(", ") + disk)) << way << disk;
    }
}

void TestSave::reservesRoomBeforeWritingInPlace()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, way);
    QFETCH(QString, disk);
    const bool tmpfs = disk.contains(u"tmpfs");
    const bool linked = way.contains(u"link");
    const bool closedFolder = way.contains(u"folder");
    const bool foreignOwner = way.contains(u"owner");
    if (foreignOwner && geteuid() != 0)
        QSKIP("only root can set up another user's file in a folder the user may write");

    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // Only matters for the folder as the parent sees it. Without a tmpfs mount the child's chmod
    // acts on this very folder, and its removal needs the write right back.
    const auto restore = qScopeGuard([&] { chmod(folder.constData(), 0755); });
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    // 23 bytes 500 times are 11500 bytes: little enough to fit under both limits, enough to show a
    // part that was overwritten.
    const QByteArray earlier = QByteArray("die Liste von gestern\r\n").repeated(500);
    // About 2 MB, held in memory, more than either disk takes.
    Listing listing;
    for (int i = 0; i < 40000; ++i)
        listing.append(QStringLiteral("eine Zeile, die den kleinen Speicherplatz sprengt %1").arg(i));

    // In a child: the mount, the user and the limit stay there.
    const QByteArray answer = answerFromChild([&]() -> QByteArray {
        // The tmpfs covers the folder for the child alone. Whatever is to lie on it must be
        // created after this step, and it must be looked at before the child ends, because the
        // mount goes with its namespace.
        if (tmpfs
            && (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") != 0))
            return "SKIP:no tmpfs in a mount namespace of its own (needs root): " + QByteArray(std::strerror(errno));
        // Written after the mount, or the new file system would hide it. A "SETUP:" answer fails
        // the test further down, whereas "SKIP:" skips it.
        if (!writeFile(path, earlier))
            return "SETUP:cannot write the earlier file";
        if (linked && ::link(QFile::encodeName(path).constData(), (folder + "/zweiter.txt").constData()) != 0)
            return "SETUP:no second link";
        // The user the child becomes owns the folder; the file too, but for
        // the foreign owner, who lets anyone write it.
        if (geteuid() == 0
            && (chown(folder.constData(), kNobody, kNogroup) != 0
                || (!foreignOwner && chown(QFile::encodeName(path).constData(), kNobody, kNogroup) != 0)))
            return "SETUP:cannot hand the files to nobody";
        // 0555 closes the folder for the row that needs it. 0666 lets nobody write the file even
        // where root stays its owner.
        if (chmod(folder.constData(), closedFolder ? 0555 : 0755) != 0
            || chmod(QFile::encodeName(path).constData(), 0666) != 0)
            return "SETUP:cannot set the modes";
        // Comes after the mounts and the changes of owner, which need root, and before the save,
        // which must not have its rights.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0))
            return "SKIP:cannot become nobody: " + QByteArray(std::strerror(errno));
        // Optional, because on the tmpfs the size of the mount is the limit. It is set after the
        // earlier file has been written and ended by reset() as soon as the save returns. The
        // listing of over 2 MB is far beyond 65536 bytes.
        std::optional<FileSizeLimit> limit;
        if (!tmpfs)
            limit.emplace(64 * 1024);
        const QString message = trySave(path, listing);
        limit.reset();
        // Read inside the child, since the parent cannot see the tmpfs.
        const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return "MSG:" + message.toUtf8() + "\nWHOLE:" + (readFile(path) == earlier ? "yes" : "no")
            + "\nLEFT:" + left.join(u' ').toUtf8();
    });
    if (answer.startsWith("SKIP:"))
        QSKIP(answer.mid(5).constData());
    QVERIFY2(answer.startsWith("MSG:"), answer.constData());

    // The reservation fails before a byte of the file is touched.
    const QString reason = systemReason(tmpfs ? ENOSPC : EFBIG);
    const QStringList lines = QString::fromUtf8(answer).split(u'\n');
    // One line each for the message, the state of the file and the names left over. The message
    // must be free of line breaks for this split to work.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("MSG:") + createError(path, reason));
    QCOMPARE(lines[1], QStringLiteral("WHOLE:yes"));
    QCOMPARE(lines[2], linked ? QStringLiteral("LEFT:liste.txt zweiter.txt") : QStringLiteral("LEFT:liste.txt"));
#else
    QSKIP("a full disk is simulated with a file size limit and a tmpfs mount, which Linux has");
#endif
}

void TestSave::leavesEveryFileItDidNotMake_data()
{
    QTest::addColumn<bool>("named"); // the file system has no nameless files
    QTest::addColumn<QString>("target");
    QTest::newRow("nameless temporary file") << false << QStringLiteral("liste.txt");
    QTest::newRow("named temporary file") << true << QStringLiteral("liste.txt");
    // The target itself begins and ends like the temporary names below, so a clean-up going by
    // such names could hit the very file being saved.
    QTest::newRow("a target named like a temporary file") << true << QStringLiteral(".xml-auswerter-ziel.tmp");
}

void TestSave::leavesEveryFileItDidNotMake()
{
#ifdef Q_OS_LINUX
    QFETCH(bool, named);
    QFETCH(QString, target);
    QTemporaryDir dir;
    const QString path = dir.filePath(target);
    QVERIFY(writeFile(path, "alt"));
    // Files of the user's that look like what a save makes, one of them
    // locked, one a FIFO: none of them is the save's to remove or open.
    QStringList others({".xml-auswerter-abgebrochen.tmp", ".xml-auswerter-laeuft.tmp", ".xml-auswerter-notiz.txt"});
    for (const QString &name : others)
        QVERIFY(writeFile(dir.filePath(name), "bleibt"));
    const QString fifo = dir.filePath(QStringLiteral(".xml-auswerter-fifo.tmp"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    others << QStringLiteral(".xml-auswerter-fifo.tmp");
    // A lock on an open file of this process. A file opened anew in the child has a description of
    // its own and would meet the lock.
    const int lock = ::open(QFile::encodeName(dir.filePath(others[1])).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(lock >= 0);
    const auto unlock = qScopeGuard([lock] { ::close(lock); });
    QVERIFY(flock(lock, LOCK_EX) == 0);

    const QByteArray answer = answerFromChild([&]() -> QByteArray {
        // A seccomp filter cannot be taken off again, so it is put on in the child and ends with
        // it.
        if (named && !withoutNamelessFiles())
            return "SKIP:no seccomp filter here";
        return "MSG:" + trySave(path, oneLine()).toUtf8();
    });
    if (answer.startsWith("SKIP:"))
        QSKIP(answer.mid(5).constData());
    QCOMPARE(answer, QByteArray("MSG:"));
    QCOMPARE(readFile(path), QByteArray("neu\r\n"));
    QStringList expected = others + QStringList({target});
    // The FIFO was appended after the notes file, so the names have to be sorted to match the
    // order of the listing.
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             expected);
    // The first three are regular files. The FIFO is left out, because reading it would wait for a
    // writer.
    for (const QString &name : others.mid(0, 3))
        QCOMPARE(readFile(dir.filePath(name)), QByteArray("bleibt"));
#else
    QSKIP("Windows removes the temporary file of a killed program itself");
#endif
}

#ifdef Q_OS_LINUX
namespace {

// The file's ACL in the long text form, or empty where it has none to read.
QByteArray aclOf(const QString &path)
{
    const acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return {};
    // Numeric IDs keep the text independent of the names the system gives its users. Text and ACL
    // are separate allocations of the library, and the text is copied into the result before it is
    // released.
    char *text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    const QByteArray result(text);
    acl_free(text);
    acl_free(acl);
    return result;
}

// Returns the value of the one attribute the test sets, or an empty array when reading fails, be
// it that the attribute is missing or that its value exceeds the 64 bytes.
QByteArray userAttribute(const QString &path)
{
    char value[64] = {};
    const ssize_t n = getxattr(QFile::encodeName(path).constData(), "user.herkunft", value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, int(n));
}

} // namespace
#endif

void TestSave::keepsTheRightsOfAReplacedFile_data()
{
    QTest::addColumn<QByteArray>("acl"); // empty: none beyond the mode
    QTest::addColumn<bool>("attribute"); // a user's extended attribute
    // With an ACL the group bits of the mode show the mask, here rw, although the group's own
    // entry is r. A save that carried over the mode alone would give the group the right to write.
    QTest::newRow("a named user's entry and a mask wider than the group")
        << QByteArray("user::rw-,user:65534:rw-,group::r--,mask::rw-,other::---") << false;
    // The mode reads 0640 here because of the mask, yet the file's group has no rights. Copying
    // just the mode would let that group read the file.
    QTest::newRow("a mask that keeps the group out")
        << QByteArray("user::rw-,user:65534:r--,group::---,mask::r--,other::---") << false;
    QTest::newRow("a user's extended attribute") << QByteArray() << true;
}

void TestSave::keepsTheRightsOfAReplacedFile()
{
#ifdef Q_OS_LINUX
    QFETCH(QByteArray, acl);
    QFETCH(bool, attribute);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(path, "alt"));
    const QByteArray name = QFile::encodeName(path);
    if (!acl.isEmpty()) {
        const acl_t wanted = acl_from_text(acl.constData());
        QVERIFY(wanted);
        // The result is kept in a variable so that the ACL can be freed first; QSKIP leaves the
        // function at once.
        const int set = acl_set_file(name.constData(), ACL_TYPE_ACCESS, wanted);
        acl_free(wanted);
        if (set != 0)
            QSKIP("the file system here has no ACLs");
    }
    if (attribute && setxattr(name.constData(), "user.herkunft", "Anlage", 6, 0) != 0)
        QSKIP("the file system here has no user attributes");
    // Read back from the file instead of taken from the row, so both sides of the later comparison
    // come in the same form. Without an ACL in the row it holds the entries that follow from the
    // mode.
    const QByteArray aclBefore = aclOf(path);
    const ino_t inode = statOf(path).st_ino;

    QCOMPARE(trySave(path, oneLine()), QString());
    QCOMPARE(readFile(path), QByteArray("neu\r\n"));
    // A new file took the name: the rights went with it.
    QVERIFY(statOf(path).st_ino != inode);
    QCOMPARE(aclOf(path), aclBefore);
    if (attribute)
        QCOMPARE(userAttribute(path), QByteArray("Anlage"));
#else
    QSKIP("ACLs and extended attributes are checked on Linux");
#endif
}

void TestSave::leavesTheKernelsLinkProtectionsInForce_data()
{
    QTest::addColumn<QString>("planted"); // what another user left in a sticky folder
    QTest::addColumn<QString>("setting");
    // The kernel switch is part of the row, since each of the two cases depends on a different
    // one.
    QTest::newRow("another user's link to root's file")
        << QStringLiteral("link") << QStringLiteral("/proc/sys/fs/protected_symlinks");
    QTest::newRow("another user's file") << QStringLiteral("file") << QStringLiteral("/proc/sys/fs/protected_regular");
}

void TestSave::leavesTheKernelsLinkProtectionsInForce()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, planted);
    QFETCH(QString, setting);
    if (geteuid() != 0)
        QSKIP("only root can plant another user's file");
    // A value of 0 means the protection is off, and the save would then not be refused.
    if (readFile(setting).trimmed().toInt() < 1)
        QSKIP(qPrintable(setting + QStringLiteral(" is off on this system")));
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // Sticky and writable for everyone, like /tmp. The kernel applies both protections in such
    // folders, and they strike here because the planted entry belongs neither to the one who opens
    // it nor to the folder's owner.
    QVERIFY(chmod(folder.constData(), 01777) == 0);
    const QString victim = dir.filePath(QStringLiteral("opfer.txt"));
    QVERIFY(writeFile(victim, "wichtig"));
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    const QByteArray name = QFile::encodeName(path);
    // lchown() changes the owner of the link itself; chown() would follow it and give root's file
    // away.
    if (planted == u"link")
        QVERIFY(symlink("opfer.txt", name.constData()) == 0 && lchown(name.constData(), kNobody, kNogroup) == 0);
    else
        QVERIFY(writeFile(path, "fremd") && chown(name.constData(), kNobody, kNogroup) == 0);

    // Root would pass any check of the mode, so EACCES can come here from the protections. The
    // save has to report it and must not get its way by another route.
    QCOMPARE(trySave(path, oneLine()), createError(path, systemReason(EACCES)));
    QCOMPARE(readFile(victim), QByteArray("wichtig"));
    if (planted == u"file")
        QCOMPARE(readFile(path), QByteArray("fremd"));
#else
    QSKIP("the link protections are Linux's");
#endif
}

void TestSave::waitsForAnotherSaveOfTheFile_data()
{
    QTest::addColumn<int>("heldFor"); // milliseconds; -1: beyond the save's patience
    QTest::newRow("it finishes soon: the save waits") << 300;
    // The lock is then released after the save has returned, so the save has to give up by itself.
    QTest::newRow("it does not: the save gives up") << -1;
}

void TestSave::waitsForAnotherSaveOfTheFile()
{
#ifdef Q_OS_UNIX
    QFETCH(int, heldFor);
    // A second link makes the save write in place, where two saves could mix.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    QVERIFY(writeFile(path, "die Liste der anderen"));
    XA_MAKE_LINK(LinkKind::Hard, path, dir.filePath(QStringLiteral("zweiter.txt")));
    // flock() accepts a descriptor opened for reading even for an exclusive lock. The lock belongs
    // to this open file, so the save meets it although it runs in the same process.
    const int other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(other >= 0);
    QVERIFY(flock(other, LOCK_EX) == 0);
    std::thread release;
    if (heldFor >= 0) {
        // Closing the descriptor releases the lock, as it is the only one on that open file. The
        // save meanwhile waits in the main thread.
        release = std::thread([other, heldFor] {
            std::this_thread::sleep_for(std::chrono::milliseconds(heldFor));
            ::close(other);
        });
    }
    const QString message = trySave(path, oneLine());
    // The descriptor is closed exactly once, by the thread or here. The join comes before the
    // comparisons, because a failed one leaves the function, and destroying a thread that was not
    // joined ends the program.
    if (release.joinable())
        release.join();
    else
        ::close(other);
    if (heldFor >= 0) {
        QCOMPARE(message, QString());
        QCOMPARE(readFile(path), QByteArray("neu\r\n"));
    } else {
        QCOMPARE(message, createError(path, QStringLiteral("Ein anderer Speichervorgang schreibt gerade in sie.")));
        // Giving up must happen before the file is shortened or written.
        QCOMPARE(readFile(path), QByteArray("die Liste der anderen"));
    }
#else
    QSKIP("the lock is tried under POSIX here");
#endif
}

void TestSave::givesUpOnAFifoWithoutReader()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fifo"));
    // An ordinary open for writing blocks on such a FIFO until somebody opens it for reading,
    // which would hang the test here.
    QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    // No reader ever comes: the window's save must not wait for one.
    QCOMPARE(trySave(path, oneLine()), createError(path, QStringLiteral("Kein Programm liest aus ihr.")));
#else
    QSKIP("FIFOs are POSIX's");
#endif
}

void TestSave::writesThroughItsOwnDescriptor()
{
#ifdef Q_OS_LINUX
    // A descriptor on a file that no longer has a name: the listing goes
    // into that file, after what it holds, and no new file appears.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weg.txt"));
    // O_APPEND is a property of this open file. Opening the file anew through its name under /proc
    // would give a separate position at the start and no append mode, so the result below tells
    // the two ways apart.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    QVERIFY(::write(fd, "Kopf\n", 5) == 5);
    // From here on the descriptor is the way to the file. The link under /proc now reads as a path
    // with a note of the deletion, and a save that followed that text would end at a name that
    // does not exist.
    QVERIFY(::unlink(QFile::encodeName(path).constData()) == 0);
    // Both names lead to the same descriptor, and each save adds its five bytes: 5 + 5 + 5 make
    // the 15 bytes expected below.
    for (const QString &name : {QStringLiteral("/proc/self/fd/%1"), QStringLiteral("/dev/fd/%1")})
        QCOMPARE(trySave(name.arg(fd), oneLine()), QString());
    QByteArray bytes(64, '\0');
    // Reads from the start without moving the position of the descriptor.
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    QCOMPARE(bytes.left(int(n)), QByteArray("Kopf\nneu\r\nneu\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
#else
    QSKIP("the names of a process's own descriptors are Linux's");
#endif
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file has to be
// included after the class, because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSave)
#include "tst_save.moc"
