// Tests of the Listing and of building its lines from each kind of text.

#include "engine/listing.h"
#include "listinglines.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <type_traits>

using xa::Listing;
using namespace testsupport;

namespace {

// Records what a view would be told.
class RecordingObserver : public xa::ListingObserver
{
public:
    // One entry per callback, in call order, so a single comparison checks which calls came, with
    // which index, and that no extra ones did.
    QStringList events;
    void lineAppended(qsizetype i) override { events << QStringLiteral("append %1").arg(i); }
    void lineReplaced(qsizetype i) override { events << QStringLiteral("replace %1").arg(i); }
    void lineRemoved(qsizetype i) override { events << QStringLiteral("remove %1").arg(i); }
    void cleared() override { events << QStringLiteral("clear"); }
};

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared. A
// slot named like a test with _data added only fills the table of rows, and its test then runs
// once for each row.
class TestListing : public QObject
{
    Q_OBJECT

private slots:
    void keepsEveryKindOfText_data();
    void keepsEveryKindOfText();
    void findsALetterBeyondAsciiAnywhere();
    void keepsAByteOrderMarkInBytesThatAreNotUtf8();
    void takesBytesOnlyAsSaid();
    void countsUtf8InUtf16Units_data();
    void countsUtf8InUtf16Units();
    void storesLinesInDonatedMemory();
    void removeMovesLaterLinesUp();
    void matchesAPlainListUnderMixedEdits();
    void removedLinesMakeRoomForLongerOnes();
    void clearReleasesEverything();
    void tellsTheObserver();
};

void TestListing::keepsEveryKindOfText_data()
{
    QTest::addColumn<QString>("text");
    // A null QString compares equal to an empty one, so this row passes whichever of the two the
    // listing gives back.
    QTest::newRow("empty line") << QString();
    QTest::newRow("ASCII") << QStringLiteral("<event name=\"Einfahrt\"/>");
    QTest::newRow("German letters fit one byte each") << QStringLiteral("Auslöser:  Bahnübergang ß");
    QTest::newRow("beyond Latin-1") << QStringLiteral("Łódź € — ✓");
    QTest::newRow("surrogate pair") << QStringLiteral("Zug 🚂 fährt");
    // The single euro sign at the end lies outside Latin-1, so 600000 plain letters have to be
    // kept together with one character that does not fit in a byte.
    QTest::newRow("a line larger than a storage block") << QString(600000, u'x') + u'€';
    // This row and the next sit on either side of a length limit, 65535 being the largest 16-bit
    // value. Doubling the text further down takes this row across the limit as well, from 65534 to
    // 131068 characters.
    QTest::newRow("the longest line with its length in its slot") << QString(65534, u'y');
    QTest::newRow("the shortest line with its length in front") << QString(65535, u'y');
}

void TestListing::keepsEveryKindOfText()
{
    QFETCH(QString, text);
    Listing listing;
    // The lines before and after the tested one are compared again at the end, so a replacement
    // that spills into a neighbour or shifts it is noticed.
    listing.append(u"davor");
    listing.append(text);
    listing.append(u"danach");
    QCOMPARE(listing.count(), 3);
    QCOMPARE(listing.at(1), text);
    QCOMPARE(listing.at(1).size(), text.size());

    // Replacing with a shorter and with a longer text, in both storage widths.
    listing.replace(1, u"kurz");
    QCOMPARE(listing.at(1), QStringLiteral("kurz"));
    // For the empty row the doubled text is still empty, so there this step replaces "kurz" with
    // nothing instead of with something longer.
    listing.replace(1, text + text);
    QCOMPARE(listing.at(1), text + text);
    QCOMPARE(contents(listing).first(), QStringLiteral("davor"));
    QCOMPARE(contents(listing).last(), QStringLiteral("danach"));
}

void TestListing::countsUtf8InUtf16Units_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QStringLiteral("<event name=\"Einfahrt\"/>");
    QTest::newRow("two-byte letters") << QStringLiteral("Bahnübergang ß");
    QTest::newRow("three-byte signs") << QStringLiteral("Łódź € — ✓");
    QTest::newRow("four bytes for a surrogate pair") << QStringLiteral("Zug 🚂 fährt 🚃");
}

void TestListing::countsUtf8InUtf16Units()
{
    QFETCH(QString, text);
    const QByteArray utf8 = text.toUtf8();
    qsizetype units = 0;
    // Each byte is counted by itself, and only the sum has to be right: the two bytes of ß and the
    // three of € must each add up to 1, the four of a locomotive sign to 2. The last row thus
    // turns 20 bytes into 15 units. The cast keeps bytes from 0x80 up from becoming negative where
    // char is signed.
    for (const char byte : utf8)
        units += xa::utf16UnitsOf(static_cast<unsigned char>(byte));
    QCOMPARE(units, text.size());
    Listing listing;
    // The return value is the length in UTF-16 units, not the number of bytes passed in.
    QCOMPARE(listing.appendUtf8(utf8.constData(), utf8.size()), text.size());
    QCOMPARE(listing.at(0), text);
}

void TestListing::findsALetterBeyondAsciiAnywhere()
{
    // A line is looked at in words of eight and four bytes; short lines are
    // the ones whose words overlap.
    for (int length = 1; length <= 20; ++length) {
        // The ü takes each position in each length, 210 lines in all. It needs two bytes in UTF-8,
        // so the byte lengths run from 2 to 21.
        for (int at = 0; at < length; ++at) {
            const QString text = QString(at, u'a') + u'\u00FC' + QString(length - at - 1, u'a');
            const QByteArray utf8 = text.toUtf8();
            Listing listing;
            listing.appendUtf8(utf8.constData(), utf8.size());
            QCOMPARE(listing.at(0), text);
        }
    }
}

void TestListing::keepsAByteOrderMarkInBytesThatAreNotUtf8()
{
    // As valid UTF-8 keeps it; the rest decodes as Qt decodes.
    Listing listing;
    // The 13 bytes are three for the mark, six up to the opening quote, the lone 0xFF and three to
    // close. 0xFF never occurs in UTF-8, so it becomes U+FFFD while the mark in front must
    // survive.
    listing.appendUtf8("\xEF\xBB\xBF<x a=\"\xFF\"/>", 13);
    listing.appendUtf8("\xEF\xBB\xBF<x/>", 7);
    QCOMPARE(contents(listing), QStringList({QStringLiteral("\uFEFF<x a=\"\uFFFD\"/>"), QStringLiteral("\uFEFF<x/>")}));
}

void TestListing::takesBytesOnlyAsSaid()
{
    // Bytes never pass for a line unnamed: as UTF-8 they would read wrong.
    static_assert(!std::is_convertible_v<std::string_view, xa::LineView>);
    Listing listing;
    // The literal is split because c is a hex digit: unsplit, the escape would run on into the
    // letters that follow. The UTF-8 literal below is split for the same reason.
    listing.append(xa::LineView::fromLatin1("Br\xFC"
                                            "cke"));
    listing.appendUtf8("Br\xC3\xBC"
                       "cke",
                       7);
    QCOMPARE(contents(listing), QStringList({"Brücke", "Brücke"}));
}

void TestListing::storesLinesInDonatedMemory()
{
    // An import hands over the blocks of markup it has cut into lines.
    Listing listing;
    listing.reserve(1000);
    constexpr std::size_t kDonated = std::size_t(1) << 16;
    listing.donateStorage(std::make_unique_for_overwrite<char[]>(kDonated), kDonated);
    // Measured after reserving and donating, so both are already in the figure and any further
    // allocation by the appends would show. The 1000 lines hold 32890 characters, which fit into
    // the 65536 donated bytes at one byte each but would not at two.
    const qsizetype before = listing.memoryUsed();
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("<property name=\"nr\" value=\"%1\"/>").arg(i);
    for (const QString &line : std::as_const(lines))
        listing.append(line);
    QCOMPARE(listing.memoryUsed(), before);
    QCOMPARE(contents(listing), lines);
}

void TestListing::removeMovesLaterLinesUp()
{
    Listing listing;
    for (const char *line : {"a", "b", "c", "d", "e"})
        listing.append(QString::fromLatin1(line));
    // Removing index 1 twice takes out b and then c, since c has moved up into the place of b.
    listing.remove(1);
    listing.remove(1);
    QCOMPARE(contents(listing), QStringList({"a", "d", "e"}));
    listing.remove(0); // before the gap
    listing.append(u"f");
    listing.remove(2); // after the gap
    QCOMPARE(contents(listing), QStringList({"d", "e"}));
    listing.remove(1);
    listing.remove(0);
    // Emptying the listing line by line, without clear(), must leave it fit for another append.
    QVERIFY(listing.isEmpty());
    listing.append(u"g");
    QCOMPARE(contents(listing), QStringList({"g"}));
}

void TestListing::matchesAPlainListUnderMixedEdits()
{
    // The conversion's pattern (edits at a forward-moving index) mixed with
    // appends and jumps backwards, against a plain list as the reference.
    QRandomGenerator random(20261216);
    Listing listing;
    QStringList reference;
    qsizetype cursor = 0;
    for (int step = 0; step < 20000; ++step) {
        const int choice = random.bounded(100);
        // Lengths vary, so that replacements grow into the space of removed lines.
        const QString text = QStringLiteral("Zeile %1 %2").arg(step).arg(choice % 7 == 0 ? u'€' : u'ä')
            + QString(random.bounded(60), u'-');
        if (reference.isEmpty() || choice < 30) {
            listing.append(text);
            reference.append(text);
        } else {
            // Only 96 to 99 jump, and these values always go on to a replacement, never to a
            // removal.
            if (choice > 95)
                cursor = random.bounded(reference.size());
            // Removing or replacing the last line leaves the cursor one past the end. With five
            // lines and the cursor at 4, a removal leaves four, and the cursor is pulled back to
            // 3. The list is not empty in this branch, so the result is never negative.
            cursor = qMin(cursor, reference.size() - 1);
            if (choice < 60) {
                // The cursor stays put, because the next line has moved up to it; after a
                // replacement it has to advance.
                listing.remove(cursor);
                reference.removeAt(cursor);
            } else {
                listing.replace(cursor, text);
                reference[cursor] = text;
                ++cursor;
            }
        }
        QCOMPARE(listing.count(), reference.size());
    }
    QCOMPARE(contents(listing), reference);
}

void TestListing::removedLinesMakeRoomForLongerOnes()
{
    // The conversion's pattern: an opening tag line and its properties go,
    // the closing tag line becomes one long line.
    Listing listing;
    for (int event = 0; event < 2000; ++event) {
        listing.append(QStringLiteral("<action name=\"Weiche %1\">").arg(event));
        listing.append(u"<property name=\"Stellung\" value=\"links\"/>");
        listing.append(u"</action>");
    }
    const qsizetype before = listing.memoryUsed();
    // The count must be read anew on each pass: it falls by two while i rises by one, from 6000
    // lines until both meet at 2000.
    for (qsizetype i = 0; i < listing.count();) {
        // The new line has 73 characters. The three it stands for have at least 74 together (24,
        // 41 and 9 for event 0), so the room they leave is just enough, and the memory figure can
        // be expected not to change.
        const QString line
            = QStringLiteral("Aktion:    Weiche %1").arg(i).leftJustified(55) + QStringLiteral("Stellung='links'  ");
        listing.remove(i);
        listing.remove(i);
        // After the two removals index i holds the closing tag. The text was built before i is
        // incremented, so it carries the number of its own line.
        listing.replace(i++, line);
    }
    QCOMPARE(listing.count(), 2000);
    QCOMPARE(listing.at(1999),
             QStringLiteral("Aktion:    Weiche 1999").leftJustified(55) + QStringLiteral("Stellung='links'  "));
    QCOMPARE(listing.at(0),
             QStringLiteral("Aktion:    Weiche 0").leftJustified(55) + QStringLiteral("Stellung='links'  "));
    QCOMPARE(listing.memoryUsed(), before);
}

void TestListing::clearReleasesEverything()
{
    Listing listing;
    for (int i = 0; i < 100000; ++i)
        listing.append(QStringLiteral("<property name=\"nr\" value=\"%1\"/>").arg(i));
    // The lines come to 3488890 characters, so the bound holds even at one byte each.
    QVERIFY(listing.memoryUsed() > 3000000);
    listing.clear();
    QCOMPARE(listing.count(), 0);
    QCOMPARE(listing.memoryUsed(), 0);
    listing.append(u"neu");
    QCOMPARE(contents(listing), QStringList({"neu"}));
}

void TestListing::tellsTheObserver()
{
    Listing listing;
    RecordingObserver observer;
    listing.setObserver(&observer);
    listing.append(u"a");
    listing.append(u"b");
    listing.replace(1, u"c");
    listing.remove(0);
    listing.clear();
    // Indexes are those at the time of the edit. Clearing is reported once as a whole, although a
    // line is still left then, and not as a removal.
    QCOMPARE(observer.events, QStringList({"append 0", "append 1", "replace 1", "remove 0", "clear"}));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestListing)
#include "tst_listing.moc"
