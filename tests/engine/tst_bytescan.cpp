// Checks the word-at-a-time byte scan against a plain loop over the bytes,
// for every length up to four words and every place of the byte sought.

#include "engine/bytescan.h"
#include "import/copybytes.h"

#include <QTest>

#include <string>
#include <string_view>
#include <vector>

using namespace xa;
using bytescan::Word;

namespace {

// One kind of search: the marks the scan takes, what the plain loop takes
// instead, bytes it must find, and bytes it must pass over, chosen one bit or
// one step away from the ones it finds, where a bit trick goes wrong.
struct Search
{
    Word (*marks)(Word);
    bool (*isMarked)(unsigned char);
    std::string hits;
    std::string misses;
};

const std::vector<Search> &searches()
{
    using namespace bytescan;
    static const std::vector<Search> all = {
        {highBytes, [](unsigned char c) { return c >= 0x80; }, "\x80\xFF\xC3",
         std::string("\x00\x7F\x01"
                     "a",
                     4)},
        {[](Word w) { return bytesEqual(w, '<'); }, [](unsigned char c) { return c == '<'; }, "<",
         std::string("=;\xBC>\x00", 5)},
        {[](Word w) { return bytesAmong(w, '<', '&'); }, [](unsigned char c) { return c == '<' || c == '&'; }, "<&",
         std::string(">'\xA6\xBC\x00%", 6)},
        {zeroBytes, [](unsigned char c) { return c == 0; }, std::string(1, '\0'), "\x01\x80\xFF\x7F"},
        {hasZeroByte, [](unsigned char c) { return c == 0; }, std::string(1, '\0'), "\x01\x80\xFF\x7F"},
        {[](Word w) { return unmarked(bytesAmong(w, ' ', '\n', '\t', '\r')); },
         [](unsigned char c) { return c != ' ' && c != '\n' && c != '\t' && c != '\r'; },
         std::string("a\x00\xA0!\x0B\x8A\x0C", 7), " \n\t\r"},
        // Not a search: allBytes(text, ' '), whose answer is that nothing else is found.
        {nullptr, [](unsigned char c) { return c != ' '; }, std::string("!\xA0\x00\n\x1F", 5), " "},
    };
    return all;
}

} // namespace

class TestByteScan : public QObject
{
    Q_OBJECT

private slots:
    void findsWhatAPlainLoopFinds_data();
    void findsWhatAPlainLoopFinds();
    void copiesEveryLengthExactly();
};

void TestByteScan::findsWhatAPlainLoopFinds_data()
{
    QTest::addColumn<int>("search");
    const char *names[] = {
        "a byte with the high bit",
        "one byte",
        "one of two bytes",
        "a zero byte, every one marked",
        "a zero byte, the first one marked",
        "a byte other than blanks, every one marked",
        "all bytes one byte",
    };
    for (int k = 0; k < int(searches().size()); ++k)
        QTest::newRow(names[k]) << k;
}

// For each length 0 to 33 and each start in a word, the byte sought at each
// place, a second one a little after it, or none; the bytes around the text
// are ones the search finds, so that a byte read outside the text is seen.
void TestByteScan::findsWhatAPlainLoopFinds()
{
    QFETCH(int, search);
    const Search &s = searches()[std::size_t(search)];
    for (std::size_t length = 0; length <= 33; ++length) {
        for (std::size_t start = 0; start < 8; ++start) {
            for (const char hit : s.hits) {
                for (std::ptrdiff_t place = -1; place < std::ptrdiff_t(length); ++place) {
                    std::string buffer(start + length + 16, hit);
                    char *text = buffer.data() + start + 8;
                    for (std::size_t i = 0; i < length; ++i)
                        text[i] = s.misses[(i + length) % s.misses.size()];
                    if (place >= 0) {
                        text[place] = hit;
                        const std::size_t later = std::size_t(place) + 1 + length % 5;
                        if (later < length)
                            text[later] = s.hits[length % s.hits.size()];
                    }
                    const std::string_view view(text, length);
                    std::size_t expected = 0;
                    while (expected < length && !s.isMarked(static_cast<unsigned char>(view[expected])))
                        ++expected;

                    const QByteArray where = QStringLiteral("length %1, start %2, byte 0x%3 at %4")
                                                 .arg(length)
                                                 .arg(start)
                                                 .arg(static_cast<unsigned char>(hit), 2, 16, QLatin1Char('0'))
                                                 .arg(place)
                                                 .toUtf8();
                    if (!s.marks) {
                        QVERIFY2(bytescan::allBytes(view, s.misses[0]) == (expected == length), where.constData());
                        continue;
                    }
                    QVERIFY2(bytescan::find(view, s.marks) == expected, where.constData());
                    QVERIFY2(bytescan::any(view, s.marks) == (expected < length), where.constData());
                }
            }
        }
    }
}

// Every length up to and beyond the 16 bytes copied as words, not a byte
// more or less written.
void TestByteScan::copiesEveryLengthExactly()
{
    std::string from(40, '\0');
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = char('A' + i);
    for (std::size_t length = 0; length <= 33; ++length) {
        std::string to(length + 16, '#');
        copyBytes(to.data() + 8, from.data(), length);
        const std::string expected = std::string(8, '#') + from.substr(0, length) + std::string(8, '#');
        QVERIFY2(to == expected, QByteArray::number(qulonglong(length)).constData());
    }
}

QTEST_GUILESS_MAIN(TestByteScan)
#include "tst_bytescan.moc"
