// Tests of the import: tag lines of good files, every load fault of bad ones,
// the encodings and the guards.

#include "engine/errors.h"
#include "engine/filechecks.h"
#include "engine/tagimport.h"
#include "listinglines.h"
#include "loadreasonprinting.h"
#include "platformencodings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <libxml/xmlmemory.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

using namespace xa;
using namespace testsupport;

namespace {

// Turns the result of one import into a list that a single comparison can check: the listing's
// lines when it loads, two entries with the message on a LoadError, or one entry when the import
// returns false. A failing row then prints the parser's complaint in place of the lines. The
// progress percentages go to reports, which may be null.
QStringList importBytes(const QByteArray &bytes, QList<int> *reports = nullptr)
{
    Listing listing;
    bool complete = false;
    try {
        // The callback is passed in either case and tests the pointer itself, so a caller without
        // interest in progress still runs the import with a callback set.
        complete = importTagLinesFromBytes(bytes, listing, [reports](int percent) {
            if (reports)
                reports->append(percent);
        });
    } catch (const LoadError &error) {
        // The error's message is the second entry, so a row that unexpectedly fails to load shows
        // its reason, line and excerpt in the test log.
        return {QStringLiteral("<load error>"), error.message()};
    }
    // A false return without an exception gets an entry of its own, so that it cannot pass for an
    // empty listing.
    if (!complete)
        return {QStringLiteral("<no>")};
    return contents(listing);
}

// The load error for bytes, or none when they load.
std::optional<LoadError> loadErrorOf(const QByteArray &bytes)
{
    // The listing starts empty and lives only for this call, so a count other than zero in the
    // handler can come only from the import that has just failed.
    Listing listing;
    try {
        // The empty braces pass an empty progress function, which the import has to accept. The
        // returned bool is not looked at: whatever does not throw a LoadError counts as loaded
        // here.
        importTagLinesFromBytes(bytes, listing, {});
    } catch (const LoadError &error) {
        // A refused file must leave the listing as it was. If lines were appended, the error goes
        // back with the same reason but with line -1 and a telling excerpt, so the tests that
        // compare line and excerpt fail and print that text.
        if (listing.count() != 0)
            return LoadError(error.reason(), -1, QStringLiteral("lines were appended despite the load error"));
        return error;
    }
    return std::nullopt;
}

// The reason of the load error for bytes, or what tells that they loaded.
LoadReason reasonOf(const QByteArray &bytes)
{
    // When the bytes load there is no reason to return, so a NotWellFormed reason with a telling
    // name takes its place. A test that expects another fault then fails and shows that the file
    // loaded.
    const std::optional<LoadError> error = loadErrorOf(bytes);
    return error ? error->reason() : LoadReason(LoadFault::NotWellFormed, QStringLiteral("the file loaded"));
}

// text in UTF-16 of the byte order given, behind its byte-order mark unless
// mark is false.
QByteArray utf16(const QString &text, bool bigEndian, bool mark = true)
{
    // Writes the text by hand, unit by unit, so the bytes do not depend on the byte order of the
    // machine that runs the test.
    QByteArray bytes;
    if (mark)
        bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // The loop runs over UTF-16 units, not characters: a character beyond U+FFFF is already two
    // surrogates in the QString, and each one is written in the chosen byte order.
    for (const QChar c : text) {
        // For "€", U+20AC, high is 0x20 and low is 0xAC: big-endian gives 20 AC, little-endian
        // gives AC 20.
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// The result starts with the mark FF FE. Whoever joins two results has to drop the second one's
// first two bytes, or a mark lands in the middle of the text.
QByteArray utf16le(const QString &text)
{
    return utf16(text, false);
}

// Serves ebcdic() for the characters that do not lie in a run of letters or digits. A character
// without an entry ends the test program through qFatal, so a new row with an unlisted sign fails
// loudly and does not quietly test a wrong byte.
char ebcdicSign(char16_t c)
{
    switch (c) {
    case ' ':
        return char(0x40);
    case '<':
        return char(0x4C);
    case '>':
        return char(0x6E);
    case '?':
        return char(0x6F);
    case '=':
        return char(0x7E);
    case '"':
        return char(0x7F);
    case '.':
        return char(0x4B);
    case '/':
        return char(0x61);
    case '-':
        return char(0x60);
    case '\n':
        return char(0x25);
    case u'ä':
        return char(0x43);
    default:
        qFatal("no EBCDIC byte for U+%04X in this test", unsigned(c));
    }
}

// text in EBCDIC-US (IBM037); it may hold ASCII letters, digits, blanks,
// line feeds, the signs of markup and "ä".
QByteArray ebcdic(const QString &text)
{
    // EBCDIC does not keep the alphabet in one run: a to i start at 0x81, j to r at 0x91 and s to
    // z at 0xA2, with gaps between, and the capitals are split at the same letters. Hence a base
    // for each run: "k" is 0x91 + 1 = 0x92, while counting on from "a" would give 0x8B.
    QByteArray bytes;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= 'a' && c <= 'i')
            bytes += char(0x81 + (c - 'a'));
        else if (c >= 'j' && c <= 'r')
            bytes += char(0x91 + (c - 'j'));
        else if (c >= 's' && c <= 'z')
            bytes += char(0xA2 + (c - 's'));
        else if (c >= 'A' && c <= 'I')
            bytes += char(0xC1 + (c - 'A'));
        else if (c >= 'J' && c <= 'R')
            bytes += char(0xD1 + (c - 'J'));
        else if (c >= 'S' && c <= 'Z')
            bytes += char(0xE2 + (c - 'S'));
        else if (c >= '0' && c <= '9')
            bytes += char(0xF0 + (c - '0'));
        else
            bytes += ebcdicSign(c);
    }
    return bytes;
}

} // namespace

// Qt Test calls the private slots one by one and pairs a test with the slot of the same name plus
// "_data". The data slot declares typed columns and adds named rows; the test then runs once for
// each row and fetches the columns by name. Renaming a test or a column therefore means changing
// both halves.
class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void writesTheRootElementsMarkup_data();
    void writesTheRootElementsMarkup();
    void readsEveryEncoding_data();
    void readsEveryEncoding();
    void refusesBadInput_data();
    void refusesBadInput();
    void limitsTheAttributesOfOneTag_data();
    void limitsTheAttributesOfOneTag();
    void guardsReadTheDecodedText_data();
    void guardsReadTheDecodedText();
    void refusesEncodingsNotReadRightPieceByPiece_data();
    void refusesEncodingsNotReadRightPieceByPiece();
    void limitsNamespacesAndNames_data();
    void limitsNamespacesAndNames();
    // The slots from here on have no data slot and run once each. They build their input
    // themselves, since they depend on allocator hooks, files on disk, or a loop over one
    // document.
    void memoryRunningOutInTheParserIsNoFaultOfTheFile();
    void cutsLinesAcrossStorageBlocks();
    void everyCutIsRefused();
    void neverTouchesAnotherFile();
    void readsTheChosenFile();
    void reportsAFileThatCannotBeOpened();
    void reportsAFileThatCannotBeRead();
};

// ---------------------------------------------------------------------------
// Reading event files

void TestImport::writesTheRootElementsMarkup_data()
{
    // The column names and types must match the QFETCH lines of the test. The expected lines show
    // the cutting rule: a line starts at a "<" and runs up to the next one, so text behind a tag
    // stays on the tag's line.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("lines");

    // The XML declaration and the line breaks and blanks between the tags leave no trace; the
    // self-closing child is one line and the root's end tag is the last.
    QTest::newRow("declaration and root") << QByteArray(
        "<?xml version=\"1.0\"?>\n<events project_name=\"A\">\n  <event_group name=\"g\" enabled=\"1\"/>\n</events>\n")
                                          << QStringList({"<events project_name=\"A\">",
                                                          "<event_group name=\"g\" enabled=\"1\"/>", "</events>"});
    QTest::newRow("no declaration still yields the root")
        << QByteArray("<events project_name=\"A\"><x/></events>")
        << QStringList({"<events project_name=\"A\">", "<x/>", "</events>"});
    QTest::newRow("comments and instructions outside the root are not listed")
        << QByteArray("<?xml version=\"1.0\"?><!-- vorher --><?pi x?><r><a/></r><!-- danach -->")
        << QStringList({"<r>", "<a/>", "</r>"});
    // A start tag directly followed by its end tag is written as one self-closing tag. As the only
    // line it is also the last one, and so gets no marker line although it is an event.
    QTest::newRow("a root without children is one line")
        << QByteArray("<?xml version=\"1.0\"?><event name=\"x\"></event>") << QStringList({"<event name=\"x\"/>"});
    // The first event holds only a line break and blanks. Once these are dropped it is empty, so
    // it is written self-closing and followed by the marker line. The second one has a child and
    // keeps its real end tag without a marker.
    QTest::newRow("an empty event with an end tag becomes self-closing and marked")
        << QByteArray("<r><event name=\"e\" enabled=\"1\">\n  </event><event name=\"f\"><t/></event></r>")
        << QStringList({"<r>", "<event name=\"e\" enabled=\"1\"/>", "</event> added", "<event name=\"f\">", "<t/>",
                        "</event>", "</r>"});
    // Values are always written in double quotes and without blanks around the equals sign. A
    // double quote that could stand bare between single quotes in the file must therefore become
    // &quot;.
    QTest::newRow("attributes in file order with double quotes")
        << QByteArray("<r b = 'zwei' a=\"eins\" c='\"'/>") << QStringList({"<r b=\"zwei\" a=\"eins\" c=\"&quot;\"/>"});
    // References are resolved first and the characters escaped anew, so &#38; comes out as &amp;
    // and &apos; as a plain apostrophe. In text the double quotes stay as they are, since only a
    // value is enclosed in them.
    QTest::newRow("brackets, ampersands and quotes escaped")
        << QByteArray("<r n=\"a &lt; b &gt; c &amp; d &#38; &apos;\">x &lt;y&gt; &amp; \"z\"</r>")
        << QStringList({"<r n=\"a &lt; b &gt; c &amp; d &amp; '\">x &lt;y&gt; &amp; \"z\"", "</r>"});
    // The characters to escape stand behind more than eight plain ones, so a search that skips
    // plain text in larger steps has to stop at the right place and copy the run before it
    // unchanged.
    QTest::newRow("escapes behind long plain runs")
        << QByteArray("<r n='Weiche und Signal \"Nord\" &amp; mehr &lt;12345678&gt;'>Text ohne Zeichen, dann &lt; "
                      "und \"x\" &amp; ende</r>")
        << QStringList(
               {"<r n=\"Weiche und Signal &quot;Nord&quot; &amp; mehr &lt;12345678&gt;\">Text ohne Zeichen, dann "
                "&lt; und \"x\" &amp; ende",
                "</r>"});
    {
        // Values and texts are searched for these in words of eight bytes:
        // one at every place of every length up to two words.
        QByteArray xml = "<r>";
        // The expected lines grow together with the xml, so every element added below has to add
        // its own two lines in the same order.
        QStringList lines = {"<r>"};
        for (const char *escaped : {"&lt;", "&gt;", "&amp;", "&quot;"}) {
            // The escaped character counts as one of the length. Length 3 with at = 1 gives
            // "v&lt;v". Up to 17 the places add up to 153 for each character, so the four
            // characters make 612 elements and, with the root's two tags, 1226 lines.
            for (int length = 1; length <= 17; ++length) {
                for (int at = 0; at < length; ++at) {
                    const QByteArray value = QByteArray(at, 'v') + escaped + QByteArray(length - at - 1, 'v');
                    // The same string serves as value and as text, except for the quote: text is
                    // written with a bare quote, so the expected text must hold one too.
                    const QByteArray text = QByteArray(value).replace("&quot;", "\"");
                    xml += "<e v=\"" + value + "\">" + text + "</e>";
                    // The start tag and its text share a line and the end tag has the next. The
                    // element is no event and is not empty, so no marker line comes between.
                    lines << QString::fromLatin1("<e v=\"" + value + "\">" + text) << QStringLiteral("</e>");
                }
            }
        }
        QTest::newRow("a character to escape at every place of a short value and text")
            << xml + "</r>" << lines + QStringList({"</r>"});
    }
    // The raw "/>" in the value is written as "/&gt;", so whoever looks for the end of a
    // self-closing tag in the written line finds only the real one.
    QTest::newRow("a slash-greater-than inside a value stays escaped")
        << QByteArray("<r><event_group name=\"a/>b\" enabled=\"1\"></event_group></r>")
        << QStringList({"<r>", "<event_group name=\"a/&gt;b\" enabled=\"1\"/>", "</r>"});
    // Text is dropped only if it is nothing but whitespace. " x " keeps the blanks on both sides,
    // whereas the breaks and blanks around the element go.
    QTest::newRow("whitespace-only text is dropped, other text kept")
        << QByteArray("<r>\n\t <a> x </a>\n</r>") << QStringList({"<r>", "<a> x ", "</a>", "</r>"});
    // The bytes C2 A0 are U+00A0, a no-break space, which XML does not count as whitespace. So the
    // text in the second element is kept, with the eight blanks before and after it.
    QTest::newRow("long runs of blanks, dropped alone, kept before a character")
        << QByteArray("<r>\n\t\t        \n  <a>  \t\n        x</a><b>        \xC2\xA0        </b>\n        </r>")
        << QStringList({"<r>", "<a>  \t\n        x", "</a>", "<b>        \u00A0        ", "</b>", "</r>"});
    // The widths 0, 1, 3, 7, 8, 16 and 17 lie on both sides of whole words of eight bytes. Where
    // an "x" ends the run, the line feed and the full indentation before it belong to the text and
    // must come back uncut.
    QTest::newRow("indentation of every width dropped, a letter at its end kept")
        << "<r>\n<a/>\n <a/>\n   <a/>\n" + QByteArray(7, ' ') + "<a/>\n" + QByteArray(8, ' ') + "<a/>\n"
            + QByteArray(16, ' ') + "<a/>\n" + QByteArray(17, ' ') + "<a/>\r\n    <a/>\n    x<a/>\n"
            + QByteArray(8, ' ') + "\t<a/>\n" + QByteArray(15, ' ') + "x</r>"
        << QStringList({"<r>", "<a/>", "<a/>", "<a/>", "<a/>", "<a/>", "<a/>", "<a/>", "<a/>\n    x", "<a/>",
                        "<a/>\n" + QString(15, u' ') + "x", "</r>"});
    // Inside the root, comments, instructions and CDATA sections are listed. The cut looks only at
    // the "<" character, so "<!-- a<b -->" becomes the two lines "<!-- a" and "<b -->".
    QTest::newRow("comments, instructions and CDATA are cut at each less-than")
        << QByteArray("<r><!-- a<b --><?pi d?><![CDATA[x<y]]></r>")
        << QStringList({"<r>", "<!-- a", "<b -->", "<?pi d?>", "<![CDATA[x", "<y]]>", "</r>"});
    // The declarations stand between ordinary attributes here, so writing the declarations first
    // or last would change the order and fail.
    QTest::newRow("namespace declarations keep their place among the attributes")
        << QByteArray(
               "<events project_name=\"A\" xmlns:xsi=\"urn:x\" xmlns=\"urn:d\" xsi:n=\"1\"><xsi:a xsi:b='2'/></events>")
        << QStringList({"<events project_name=\"A\" xmlns:xsi=\"urn:x\" xmlns=\"urn:d\" xsi:n=\"1\">",
                        "<xsi:a xsi:b=\"2\"/>", "</events>"});
    // The namespace's name has to be escaped again like a value. If it were written as the parser
    // resolved it, "u&v" would stand in the line and the markup would no longer be well-formed.
    QTest::newRow("an ampersand in a namespace's name as in a value")
        << QByteArray("<r xmlns:p=\"u&amp;v\" a=\"&amp;\" p:b=\"x&#38;y\"/>")
        << QStringList({"<r xmlns:p=\"u&amp;v\" a=\"&amp;\" p:b=\"x&amp;y\"/>"});
    // XML has a parser hand on CR LF as a single line feed, so the listing holds "\n" whatever the
    // file used.
    QTest::newRow("line ends inside text are normalised")
        << QByteArray("<r>a\r\nb</r>") << QStringList({"<r>a\nb", "</r>"});
    // Cutting into tag lines
    QTest::newRow("a single tag is the remainder line") << QByteArray("<a/>") << QStringList({"<a/>"});
    // Only the empty event is followed by the marker line; the one with text has an end tag of its
    // own.
    QTest::newRow("a self-closing event gets the marker line")
        << QByteArray("<e><event name=\"x\" enabled=\"1\"/><event name=\"y\">t</event></e>")
        << QStringList({"<e>", "<event name=\"x\" enabled=\"1\"/>", "</event> added", "<event name=\"y\">t", "</event>",
                        "</e>"});
    // The "/>" is not at the end of this line, since text follows it. The marker comes all the
    // same, behind the whole line and not between tag and text.
    QTest::newRow("text after the slash-greater-than still gets the marker line")
        << QByteArray("<events><event name=\"x\"/>Text</events>")
        << QStringList({"<events>", "<event name=\"x\"/>Text", "</event> added", "</events>"});
    QTest::newRow("the remainder line is never tested for the marker")
        << QByteArray("<event name=\"x\"/>") << QStringList({"<event name=\"x\"/>"});
    // An event whose first attribute is not name, and an element whose name only begins with
    // "event", stay without a marker although both are self-closing.
    QTest::newRow("the marker needs the exact beginning")
        << QByteArray("<r><event id=\"1\" name=\"x\"/><event_group name=\"g\"/></r>")
        << QStringList({"<r>", "<event id=\"1\" name=\"x\"/>", "<event_group name=\"g\"/>", "</r>"});
    // The value resolves to "a<b/>". Escaped, it holds neither a "<" that would start a new line
    // nor a "/>" that would make the line look self-closing.
    QTest::newRow("escaped brackets neither cut nor mark")
        << QByteArray("<r><event name=\"a&lt;b/&gt;\" enabled=\"1\">x</event></r>")
        << QStringList({"<r>", "<event name=\"a&lt;b/&gt;\" enabled=\"1\">x", "</event>", "</r>"});
}

void TestImport::writesTheRootElementsMarkup()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, lines);
    // importBytes() turns a load error into lines as well, so a row that fails to load is reported
    // here as a difference in the list.
    QCOMPARE(importBytes(xml), lines);
}

void TestImport::readsEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("xml");
    // Every row carries this text in another encoding. "ü" and "€" are written differently in each
    // family: "€" takes three bytes in UTF-8, two in UTF-16 and the single byte 0x80 in
    // Windows-1252.
    const QString text = QStringLiteral("<r n=\"Bahnübergang €\"/>");
    QTest::newRow("UTF-8 without declaration") << text.toUtf8();
    QTest::newRow("UTF-8 with byte-order mark") << "\xEF\xBB\xBF" + text.toUtf8();
    QTest::newRow("UTF-16 with byte-order mark")
        << utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + text);
    // The literal is split behind \xFC because a hex escape takes in every hex digit that follows,
    // and the "be" of the next syllable would be read as part of it.
    QTest::newRow("Windows-1252 declared")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r n=\"Bahn\xFC"
                      "bergang \x80\"/>");
    QTest::newRow("UTF-16 big-endian with byte-order mark")
        << utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + text, true);
    // Without a mark the byte order has to come from the first characters: "<?" in little-endian
    // order is 3C 00 3F 00.
    QTest::newRow("UTF-16 without byte-order mark")
        << utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + text, false, false);
    // Names of UTF-16 without a byte order, or with the mark's, fit the mark.
    for (const char *name : {"UCS-2", "ISO-10646-UCS-2", "UTF16LE", "utf-16le"}) {
        // The file is marked little-endian. A declared name that leaves the order open, or names
        // the same one, in whatever case, must be accepted; refusesBadInput has the row where the
        // name says big-endian.
        QTest::addRow("UTF-16 marked and declared %s", name)
            << utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(QLatin1String(name)) + text);
    }
}

void TestImport::readsEveryEncoding()
{
    QFETCH(QByteArray, xml);
    QCOMPARE(importBytes(xml), QStringList({QStringLiteral("<r n=\"Bahnübergang €\"/>")}));
}

// Each row gives the bytes, the expected reason, its German text, the line and the excerpt. The
// excerpt is the start of that line, at most 40 characters, without a byte-order mark and with
// U+FFFD for bytes that cannot be decoded. The line counts from 1 and is the line as a user counts
// it, not always as the parser does.
void TestImport::refusesBadInput_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<LoadReason>("reason");
    QTest::addColumn<QString>("text"); // the reason as the user reads it
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("lineText");

    QTest::newRow("end tag does not match")
        << QByteArray("<?xml version=\"1.0\"?>\n<events>\n  <a></b>\n</events>")
        << LoadReason(LoadFault::EndTagMismatch, QStringLiteral("a"), QStringLiteral("b"))
        << QStringLiteral("Das Endtag „b“ passt nicht zum Starttag „a“") << 3 << QStringLiteral("  <a></b>");
    // The file stops inside an attribute value. This is CutOff, whereas a file that stops behind a
    // complete tag, as in the next row, is ElementNotClosed with the name of the open element.
    QTest::newRow("truncated file") << QByteArray("<events>\n  <event_group name=\"g\">\n    <event name=\"e")
                                    << LoadReason(LoadFault::CutOff)
                                    << QStringLiteral("Unerwartetes Dateiende oder unvollständiges Tag") << 3
                                    << QStringLiteral("    <event name=\"e");
    QTest::newRow("truncated after a tag")
        << QByteArray("<events>\n  <a>") << LoadReason(LoadFault::ElementNotClosed, QStringLiteral("a"))
        << QStringLiteral("Unerwartetes Dateiende: das Element „a“ ist nicht abgeschlossen") << 2
        << QStringLiteral("  <a>");
    // libxml2 up to 2.12 calls a byte that is not UTF-8 an invalid character;
    // 2.15 calls it a wrong encoding.
    QTest::newRow("invalid byte for UTF-8")
        << QByteArray("<r>\n<a>\xFF</a></r>")
        << (LIBXML_VERSION >= 21300 ? LoadReason(LoadFault::WrongEncoding) : LoadReason(LoadFault::InvalidCharacter))
        << (LIBXML_VERSION >= 21300
                ? QStringLiteral("Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben")
                : QStringLiteral("Ungültiges Zeichen im Dokument"))
        << 2 << QStringLiteral("<a>\uFFFD</a></r>");
    // The excerpt shows the control character itself; only undecodable bytes are replaced.
    QTest::newRow("control character") << QByteArray("<r>\x01</r>") << LoadReason(LoadFault::InvalidCharacter)
                                       << QStringLiteral("Ungültiges Zeichen im Dokument") << 1
                                       << QStringLiteral("<r>\x01</r>");
    QTest::newRow("a lone ampersand") << QByteArray("<r n=\"P & Q\"/>") << LoadReason(LoadFault::LoneAmpersand)
                                      << QStringLiteral("Ein einzelnes „&“ muss als „&amp;“ geschrieben werden") << 1
                                      << QStringLiteral("<r n=\"P & Q\"/>");
    QTest::newRow("a value without quotes")
        << QByteArray("<r n=1/>") << LoadReason(LoadFault::AttributeNotQuoted)
        << QStringLiteral("Ein Attributwert steht nicht in Anführungszeichen") << 1 << QStringLiteral("<r n=1/>");
    QTest::newRow("file ends inside a start tag")
        << QByteArray("<events project_name=\"P\"") << LoadReason(LoadFault::CutOff)
        << QStringLiteral("Unerwartetes Dateiende oder unvollständiges Tag") << 1
        << QStringLiteral("<events project_name=\"P\"");
    // The parser counts only LF; a lone CR ends a line all the same.
    QTest::newRow("CR line ends") << QByteArray("<r>\r<a>x</b>\r</r>")
                                  << LoadReason(LoadFault::EndTagMismatch, QStringLiteral("a"), QStringLiteral("b"))
                                  << QStringLiteral("Das Endtag „b“ passt nicht zum Starttag „a“") << 2
                                  << QStringLiteral("<a>x</b>");
    QTest::newRow("CR line ends, fault on the third line")
        << QByteArray("<r>\r<a>\r<b>x</c>\r</r>")
        << LoadReason(LoadFault::EndTagMismatch, QStringLiteral("b"), QStringLiteral("c"))
        << QStringLiteral("Das Endtag „c“ passt nicht zum Starttag „b“") << 3 << QStringLiteral("<b>x</c>");
    QTest::newRow("CR LF line ends") << QByteArray("<r>\r\n<a>\r\n<b>x</c>\r\n</r>")
                                     << LoadReason(LoadFault::EndTagMismatch, QStringLiteral("b"), QStringLiteral("c"))
                                     << QStringLiteral("Das Endtag „c“ passt nicht zum Starttag „b“") << 3
                                     << QStringLiteral("<b>x</c>");
    QTest::newRow("undefined entity") << QByteArray("<r>&nbsp;</r>")
                                      << LoadReason(LoadFault::UndeclaredEntity, QStringLiteral("nbsp"))
                                      << QStringLiteral("Die Entität „&nbsp;“ ist nicht definiert") << 1
                                      << QStringLiteral("<r>&nbsp;</r>");
    QTest::newRow("document type declaration")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r/>") << LoadReason(LoadFault::Doctype)
        << QStringLiteral("Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt") << 2
        << QStringLiteral("<!DOCTYPE r>");
    QTest::newRow("entity expansion bomb")
        << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                      "<r>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</r>")
        << LoadReason(LoadFault::Doctype) << QStringLiteral("Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt")
        << 1 << QStringLiteral("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!E");
    QTest::newRow("undeclared namespace prefix")
        << QByteArray("<r><p:a/></r>") << LoadReason(LoadFault::PrefixUndeclared)
        << QStringLiteral("Ein Namensraum-Präfix ist nicht deklariert") << 1 << QStringLiteral("<r><p:a/></r>");
    // The bytes EF BB BF say UTF-8 and the declaration says otherwise. Neither is preferred: the
    // file is refused, and the reason carries the declared name so that the message can quote it.
    QTest::newRow("declaration contradicts the UTF-8 mark")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r/>")
        << LoadReason(LoadFault::MarkContradicted, QStringLiteral("ISO-8859-1"))
        << QStringLiteral("Die Kodierungsangabe „ISO-8859-1“ widerspricht der Byte-Order-Markierung der Datei") << 1
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1");
    QTest::newRow("declaration contradicts the UTF-16 mark")
        << utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"))
        << LoadReason(LoadFault::MarkContradicted, QStringLiteral("UTF-8"))
        << QStringLiteral("Die Kodierungsangabe „UTF-8“ widerspricht der Byte-Order-Markierung der Datei") << 1
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r");
    QTest::newRow("empty file") << QByteArray() << LoadReason(LoadFault::NoDocument)
                                << QStringLiteral("Die Datei enthält kein XML-Dokument") << 1 << QString();
    QTest::newRow("second root element") << QByteArray("<a/>\n<b/>") << LoadReason(LoadFault::ContentAfterRoot)
                                         << QStringLiteral("Hinter dem Wurzelelement steht weiterer Inhalt") << 2
                                         << QStringLiteral("<b/>");
    // The length is passed because the literal holds NUL bytes, at which QByteArray would
    // otherwise stop. The garbage has to be named as no XML document, not by its NULs, and the
    // excerpt ends at the first line end.
    QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)
                                    << LoadReason(LoadFault::NoDocument)
                                    << QStringLiteral("Die Datei enthält kein XML-Dokument") << 1
                                    << QStringLiteral("\uFFFDPNG");
    QTest::newRow("end of a CDATA section in text")
        << QByteArray("<r>a]]>b</r>") << LoadReason(LoadFault::CdataEndInText)
        << QStringLiteral("Die Zeichenfolge „]]>“ ist im Text nicht erlaubt") << 1 << QStringLiteral("<r>a]]>b</r>");
    QTest::newRow("double hyphen in a comment")
        << QByteArray("<r>\n<!-- a -- b --></r>") << LoadReason(LoadFault::DoubleHyphenInComment)
        << QStringLiteral("Ein Kommentar enthält die Zeichenfolge „--“") << 2 << QStringLiteral("<!-- a -- b --></r>");
    QTest::newRow("XML version 2.0") << QByteArray("<?xml version=\"2.0\"?><r/>")
                                     << LoadReason(LoadFault::UnsupportedVersion, QStringLiteral("2.0"))
                                     << QStringLiteral("Die XML-Version „2.0“ wird nicht unterstützt") << 1
                                     << QStringLiteral("<?xml version=\"2.0\"?><r/>");
    // Namespaces in XML 1.0 let only the default namespace be emptied; a prefix must be bound to a
    // name that is not empty.
    QTest::newRow("empty namespace declaration")
        << QByteArray("<r xmlns:p=\"\"/>") << LoadReason(LoadFault::NamespaceDeclarationInvalid)
        << QStringLiteral("Eine Namensraum-Deklaration ist ungültig") << 1 << QStringLiteral("<r xmlns:p=\"\"/>");
    // The excerpt is cut at 40 characters here too: the four of "<r><" and 36 of the name.
    QTest::newRow("name longer than the parser allows")
        << QByteArray("<r><") + QByteArray(60000, 'n') + QByteArray("/></r>") << LoadReason(LoadFault::NameTooLong)
        << QStringLiteral("Ein Name in der Datei ist länger als erlaubt") << 1
        << QStringLiteral("<r><") + QString(36, u'n');
    // The parser takes a NUL for the end of its input; what follows must not be ignored.
    QTest::newRow("NUL after the root element")
        << QByteArray("<r/>\0<zweite/>", 14) << LoadReason(LoadFault::NulCharacter)
        << QStringLiteral("Die Datei enthält ein Nullzeichen (NUL)") << 1 << QStringLiteral("<r/>");
    QTest::newRow("NUL on a later line after the root element")
        << QByteArray("<r/>\n\n\0", 7) << LoadReason(LoadFault::NulCharacter)
        << QStringLiteral("Die Datei enthält ein Nullzeichen (NUL)") << 3 << QString();
    // The excerpt holds what stands before the NUL on its line and drops the "cd" behind it.
    QTest::newRow("NUL inside content") << QByteArray("<r>\nab\0cd</r>", 13) << LoadReason(LoadFault::NulCharacter)
                                        << QStringLiteral("Die Datei enthält ein Nullzeichen (NUL)") << 2
                                        << QStringLiteral("ab");
    // In UTF-16 a NUL is a unit of two zero bytes; a single zero byte is half of an ordinary
    // letter. sliced(2) removes the mark that the second utf16le() call puts in front.
    QTest::newRow("NUL in UTF-16") << utf16le(QStringLiteral("<r/>\n")) + QByteArray("\0\0", 2)
            + utf16le(QStringLiteral("<x/>")).sliced(2)
                                   << LoadReason(LoadFault::NulCharacter)
                                   << QStringLiteral("Die Datei enthält ein Nullzeichen (NUL)") << 2 << QString();
    // The mark FF FE 00 00 begins with the UTF-16 mark FF FE. The longer one has to be recognised
    // first, or the file would be taken for UTF-16 that starts with a NUL.
    QTest::newRow("UTF-32 with its byte-order mark")
        << QByteArray("\xFF\xFE\0\0<\0\0\0r\0\0\0/\0\0\0>\0\0\0", 20)
        << LoadReason(LoadFault::UnsupportedEncoding, QStringLiteral("UTF-32"))
        << QStringLiteral("Die Zeichenkodierung „UTF-32“ wird nicht unterstützt") << 1 << QString();
    // The encoding name stands 2000 blanks into the declaration and must still be found; a look at
    // only the first bytes would let the contradiction pass.
    QTest::newRow("declaration behind long padding contradicts the UTF-8 mark")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"") + QByteArray(2000, ' ')
            + QByteArray("encoding=\"ISO-8859-1\"?><r n=\"S\xC3\xBC"
                         "d\"/>")
        << LoadReason(LoadFault::MarkContradicted, QStringLiteral("ISO-8859-1"))
        << QStringLiteral("Die Kodierungsangabe „ISO-8859-1“ widerspricht der Byte-Order-Markierung der Datei") << 1
        << QStringLiteral("<?xml version=\"1.0\"") + QString(21, u' ');
    QTest::newRow("UTF-32 big-endian without byte-order mark")
        << QByteArray("\0\0\0<\0\0\0?\0\0\0x\0\0\0m\0\0\0l\0\0\0 ", 24)
        << LoadReason(LoadFault::UnsupportedEncoding, QStringLiteral("UTF-32"))
        << QStringLiteral("Die Zeichenkodierung „UTF-32“ wird nicht unterstützt") << 1 << QString();
    // The first two bytes are the same as in UTF-16 without a mark. Only the next two tell them
    // apart: 3C 00 00 00 is a "<" in UTF-32, 3C 00 3F 00 is "<?" in UTF-16.
    QTest::newRow("UTF-32 little-endian without byte-order mark")
        << QByteArray("<\0\0\0?\0\0\0x\0\0\0m\0\0\0l\0\0\0 \0\0\0", 24)
        << LoadReason(LoadFault::UnsupportedEncoding, QStringLiteral("UTF-32"))
        << QStringLiteral("Die Zeichenkodierung „UTF-32“ wird nicht unterstützt") << 1 << QString();
    // The declared name is a form of UTF-16, but with the other byte order than the mark FF FE
    // shows, and so counts as a contradiction.
    QTest::newRow("declaration contradicts the byte order of the UTF-16 mark")
        << utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><r/>"))
        << LoadReason(LoadFault::MarkContradicted, QStringLiteral("UTF-16BE"))
        << QStringLiteral("Die Kodierungsangabe „UTF-16BE“ widerspricht der Byte-Order-Markierung der Datei") << 1
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?");
    QTest::newRow("declaration of single bytes contradicts the UTF-16 mark")
        << utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>"))
        << LoadReason(LoadFault::MarkContradicted, QStringLiteral("ISO-8859-1"))
        << QStringLiteral("Die Kodierungsangabe „ISO-8859-1“ widerspricht der Byte-Order-Markierung der Datei") << 1
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1");
    // The declaration could be read only because it is in single bytes, so it cannot be true.
    // There is no mark, hence the fault is WrongEncoding and not MarkContradicted.
    QTest::newRow("UTF-16 declared in a file of single bytes")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>") << LoadReason(LoadFault::WrongEncoding)
        << QStringLiteral("Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben") << 1
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><");
    // The line reported is the one that holds the encoding's name, not the one on which the
    // declaration starts.
    QTest::newRow("unknown encoding named on the second line")
        << QByteArray("<?xml version=\"1.0\"\n encoding=\"x-unbekannt\"?>\n<r/>")
        << LoadReason(LoadFault::UnsupportedEncoding, QStringLiteral("x-unbekannt"))
        << QStringLiteral("Die Zeichenkodierung „x-unbekannt“ wird nicht unterstützt") << 2
        << QStringLiteral(" encoding=\"x-unbekannt\"?>");
    // Only the byte 0xE4 cannot be read as US-ASCII. The excerpt replaces it by one U+FFFD and
    // keeps the characters around it.
    QTest::newRow("byte invalid in the declared encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<r>\n<a>x\xE4y</a></r>")
        << LoadReason(LoadFault::WrongEncoding)
        << QStringLiteral("Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben") << 3
        << QStringLiteral("<a>x\uFFFDy</a></r>");
    // The added "\n" is a single byte, half a UTF-16 unit. It shows as U+FFFD at the end of the
    // last line and does not count as a line end.
    QTest::newRow("UTF-16 cut off inside a character")
        << utf16le(QStringLiteral("<r>\n<a/></r>")) + QByteArray("\n") << LoadReason(LoadFault::WrongEncoding)
        << QStringLiteral("Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben") << 2
        << QStringLiteral("<a/></r>\uFFFD");
    QTest::newRow("fault in UTF-16 names its line and text")
        << utf16le(QStringLiteral("<r>\r\n<a>\r<b>Süd</c>\n</r>"))
        << LoadReason(LoadFault::EndTagMismatch, QStringLiteral("b"), QStringLiteral("c"))
        << QStringLiteral("Das Endtag „c“ passt nicht zum Starttag „b“") << 3 << QStringLiteral("<b>Süd</c>");
    // Only the first mark is a mark. The second is a character before the root element, where none
    // is allowed; the excerpt shows neither of them.
    QTest::newRow("second byte-order mark")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF<r/>") << LoadReason(LoadFault::NoDocument)
        << QStringLiteral("Die Datei enthält kein XML-Dokument") << 1 << QStringLiteral("<r/>");
    // Read in a guessed encoding otherwise.
    QTest::newRow("declaration that does not end within 64 KiB")
        << QByteArray("<?xml version=\"1.0\"") + QByteArray(70000, ' ') + QByteArray("encoding=\"ISO-8859-1\"?><r/>")
        << LoadReason(LoadFault::DeclarationTooLong)
        << QStringLiteral("Die XML-Deklaration am Dateianfang endet nicht innerhalb der ersten 64 KiB") << 1
        << QStringLiteral("<?xml version=\"1.0\"") + QString(21, u' ');
    // Everything stands on one line, so the excerpt is thirteen "<a>" of three characters and one
    // more "<", 40 in all.
    QTest::newRow("nesting deeper than the parser allows")
        << QByteArray("<a>").repeated(5000) + QByteArray("</a>").repeated(5000) << LoadReason(LoadFault::TooDeep)
        << QStringLiteral("Die Elemente sind zu tief verschachtelt") << 1
        << QStringLiteral("<a>").repeated(13) + QStringLiteral("<");

    // The XML declaration
    QTest::newRow("a version without quotes")
        << QByteArray("<?xml version=1.0?>\n<r/>") << LoadReason(LoadFault::ValueNotQuoted)
        << QStringLiteral("Ein Wert steht nicht in Anführungszeichen") << 1 << QStringLiteral("<?xml version=1.0?>");
    // The value runs on past the end of the line in search of its quote, yet the fault is named
    // with the line on which the declaration stands.
    QTest::newRow("a version without its closing quote")
        << QByteArray("<?xml version=\"1.0?>\n<r/>") << LoadReason(LoadFault::ValueNotClosed)
        << QStringLiteral("Ein Wert in Anführungszeichen ist nicht abgeschlossen") << 1
        << QStringLiteral("<?xml version=\"1.0?>");
    QTest::newRow("a version without its equals sign")
        << QByteArray("<?xml version \"1.0\"?>\n<r/>") << LoadReason(LoadFault::EqualsMissing)
        << QStringLiteral("Einem Attributnamen fehlt das „=“") << 1 << QStringLiteral("<?xml version \"1.0\"?>");
    QTest::newRow("a declaration without version")
        << QByteArray("<?xml encoding=\"UTF-8\"?>\n<r/>") << LoadReason(LoadFault::VersionMissing)
        << QStringLiteral("Der XML-Deklaration fehlt die Versionsangabe") << 1
        << QStringLiteral("<?xml encoding=\"UTF-8\"?>");
    QTest::newRow("standalone neither yes nor no")
        << QByteArray("<?xml version=\"1.0\" standalone=\"vielleicht\"?>\n<r/>")
        << LoadReason(LoadFault::StandaloneInvalid)
        << QStringLiteral("Die Angabe „standalone“ der XML-Deklaration ist ungültig") << 1
        << QStringLiteral("<?xml version=\"1.0\" standalone=\"vielleic");
    QTest::newRow("an encoding name that starts with a hyphen")
        << QByteArray("<?xml version=\"1.0\" encoding=\"-x\"?>\n<r/>") << LoadReason(LoadFault::EncodingNameInvalid)
        << QStringLiteral("Der Name der Zeichenkodierung in der XML-Deklaration ist ungültig") << 1
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"-x\"?>");
    QTest::newRow("a declaration closed without its question mark")
        << QByteArray("<?xml version=\"1.0\" >\n<r/>") << LoadReason(LoadFault::DeclarationNotClosed)
        << QStringLiteral("Die XML-Deklaration am Dateianfang ist nicht abgeschlossen") << 1
        << QStringLiteral("<?xml version=\"1.0\" >");
    // The declaration is well formed in itself; only its place, behind the start of the root
    // element, makes it a fault.
    QTest::newRow("a declaration inside the root element")
        << QByteArray("<r>\n<?xml version=\"1.0\"?></r>") << LoadReason(LoadFault::DeclarationNotAtStart)
        << QStringLiteral("Eine XML-Deklaration steht nicht am Dateianfang") << 2
        << QStringLiteral("<?xml version=\"1.0\"?></r>");

    // Tags and attributes
    QTest::newRow("two attributes without a blank between them")
        << QByteArray("<r a='1'b='2'/>") << LoadReason(LoadFault::SpaceMissing)
        << QStringLiteral("Ein Tag ist nicht richtig aufgebaut: es fehlt ein Leerzeichen") << 1
        << QStringLiteral("<r a='1'b='2'/>");
    QTest::newRow("a tag name that starts with a digit")
        << QByteArray("<r>\n<1/></r>") << LoadReason(LoadFault::NameMissing)
        << QStringLiteral("Ein Tag- oder Attributname fehlt oder ist ungültig") << 2 << QStringLiteral("<1/></r>");
    QTest::newRow("an end tag with an attribute")
        << QByteArray("<r>\n<a></a x></r>") << LoadReason(LoadFault::TagNotClosed)
        << QStringLiteral("Ein Tag ist nicht mit „>“ abgeschlossen") << 2 << QStringLiteral("<a></a x></r>");
    QTest::newRow("an attribute without a value")
        << QByteArray("<r>\n<a b/></r>") << LoadReason(LoadFault::AttributeWithoutValue)
        << QStringLiteral("Einem Attribut fehlt der Wert") << 2 << QStringLiteral("<a b/></r>");
    QTest::newRow("a less-than in a value")
        << QByteArray("<r>\n<a b=\"x<y\"/></r>") << LoadReason(LoadFault::LessThanInAttribute)
        << QStringLiteral("Ein Attributwert enthält das Zeichen „<“") << 2 << QStringLiteral("<a b=\"x<y\"/></r>");
    QTest::newRow("an attribute twice in one tag")
        << QByteArray("<r>\n<a b='1' b='2'/></r>") << LoadReason(LoadFault::AttributeRepeated, QStringLiteral("b"))
        << QStringLiteral("Das Attribut „b“ steht mehrfach im selben Tag") << 2
        << QStringLiteral("<a b='1' b='2'/></r>");
    // The written names differ, but both prefixes stand for "urn:x", so both attributes are "b" of
    // the same namespace. The reason therefore names the attribute without a prefix.
    QTest::newRow("an attribute twice through two prefixes of one namespace")
        << QByteArray("<r xmlns:p='urn:x' xmlns:q='urn:x' p:b='1' q:b='2'/>")
        << LoadReason(LoadFault::AttributeRepeated, QStringLiteral("b"))
        << QStringLiteral("Das Attribut „b“ steht mehrfach im selben Tag") << 1
        << QStringLiteral("<r xmlns:p='urn:x' xmlns:q='urn:x' p:b='");
    QTest::newRow("a name with two colons") << QByteArray("<r>\n<a:b:c/></r>") << LoadReason(LoadFault::ColonMisplaced)
                                            << QStringLiteral("Ein Name enthält einen Doppelpunkt an falscher Stelle")
                                            << 2 << QStringLiteral("<a:b:c/></r>");
    // In a URI a "%" must be followed by two hex digits, and "zz" is none.
    QTest::newRow("a namespace name that is no URI")
        << QByteArray("<r xmlns:p=\"%zz\"/>") << LoadReason(LoadFault::InvalidUri)
        << QStringLiteral("Eine Adresse (URI) in der Datei ist ungültig") << 1
        << QStringLiteral("<r xmlns:p=\"%zz\"/>");
    QTest::newRow("a reference without its semicolon")
        << QByteArray("<r>\n&amp x</r>") << LoadReason(LoadFault::ReferenceUnterminated)
        << QStringLiteral("Einem Verweis mit „&“ fehlt das abschließende „;“") << 2 << QStringLiteral("&amp x</r>");

    // Instructions and CDATA sections: a control character ends them before their end.
    QTest::newRow("an instruction without a target")
        << QByteArray("<r>\n<? x?></r>") << LoadReason(LoadFault::InstructionFaulty)
        << QStringLiteral("Eine Verarbeitungsanweisung („<?“) ist fehlerhaft") << 2 << QStringLiteral("<? x?></r>");
    // The control character, not the end of the file, stops the instruction: the "?>" is there,
    // but it is never reached.
    QTest::newRow("a control character in an instruction")
        << QByteArray("<r>\n<?pi x\x01?></r>") << LoadReason(LoadFault::InstructionNotClosed)
        << QStringLiteral("Eine Verarbeitungsanweisung („<?“) ist nicht abgeschlossen oder zu lang") << 2
        << QStringLiteral("<?pi x\x01?></r>");
    QTest::newRow("a control character in a CDATA section")
        << QByteArray("<r>\n<![CDATA[x\x01]]></r>") << LoadReason(LoadFault::CdataNotClosed)
        << QStringLiteral("Ein CDATA-Abschnitt ist nicht abgeschlossen oder zu lang") << 2
        << QStringLiteral("<![CDATA[x\x01]]></r>");

    // The parts of a document type declaration before its internal subset
    // are read before the declaration is refused.
    QTest::newRow("a system literal without quotes")
        << QByteArray("<!DOCTYPE r SYSTEM x>\n<r/>") << LoadReason(LoadFault::ValueNotQuoted)
        << QStringLiteral("Ein Wert steht nicht in Anführungszeichen") << 1 << QStringLiteral("<!DOCTYPE r SYSTEM x>");
    // The declaration would be refused as a DOCTYPE, but the parser reads the literal before that,
    // so the fault inside it is the one reported.
    QTest::newRow("a control character in a system literal")
        << QByteArray("<!DOCTYPE r SYSTEM \"x\x01\">\n<r/>") << LoadReason(LoadFault::LiteralNotClosed)
        << QStringLiteral("Ein Wert in Anführungszeichen ist nicht abgeschlossen oder zu lang") << 1
        << QStringLiteral("<!DOCTYPE r SYSTEM \"x\x01\">");

    // The parser's size limits
    QTest::newRow("a tag longer than the parser allows")
        << "<r>\n<a" + QByteArray(12 * 1024 * 1024, ' ') + "/></r>" << LoadReason(LoadFault::SizeLimit)
        << QStringLiteral("Die Datei überschreitet eine Größengrenze des XML-Parsers") << 2
        << QStringLiteral("<a") + QString(38, u' ');
    // libxml2 2.9 finds the value too long; from 2.13 on its input reaches
    // the size limit first.
    QTest::newRow("a value longer than the parser allows")
        << "<r>\n<a b=\"" + QByteArray(12 * 1024 * 1024, 'x') + "\"/></r>"
        << (LIBXML_VERSION >= 21300 ? LoadReason(LoadFault::SizeLimit) : LoadReason(LoadFault::AttributeNotClosed))
        << (LIBXML_VERSION >= 21300 ? QStringLiteral("Die Datei überschreitet eine Größengrenze des XML-Parsers")
                                    : QStringLiteral("Ein Attributwert ist nicht abgeschlossen oder zu lang"))
        << 2 << QStringLiteral("<a b=\"") + QString(34, u'x');
    // 12 MiB are 12,582,912 bytes, beyond the 10,000,000 that libxml2 allows by default. The
    // comment is properly closed in the file; the parser gives up before it reaches the end.
    QTest::newRow("a comment longer than the parser allows")
        << "<r>\n<!--" + QByteArray(12 * 1024 * 1024, 'x') + "--></r>" << LoadReason(LoadFault::CommentNotClosed)
        << QStringLiteral("Ein Kommentar ist nicht abgeschlossen oder zu lang") << 2
        << QStringLiteral("<!--") + QString(36, u'x');
}

void TestImport::refusesBadInput()
{
    QFETCH(QByteArray, xml);
    QFETCH(LoadReason, reason);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, lineText);
    const std::optional<LoadError> error = loadErrorOf(xml);
    // Must stand before the comparisons, which dereference the optional. A row whose file loads
    // stops here.
    QVERIFY(error);
    QCOMPARE(error->reason(), reason);
    QCOMPARE(error->line(), line);
    QCOMPARE(error->excerpt(), lineText);
    // The message is the reason's text, the line and the excerpt, with CR LF between them. arg()
    // works on the middle part alone, so a "%" in the file's own text, as in the URI row, is never
    // taken for a place to fill in.
    QCOMPARE(error->message(), text + QStringLiteral("\r\nZeile: %1\r\n").arg(line) + lineText);
}

namespace {

// Makes attributes with distinct names, each behind a blank, so the result can follow a tag name
// directly: for count 2 it is ' a0="1" a1="1"'. Distinct names matter, as a repeated one would be
// refused for another reason than the count.
QByteArray attributes(int count, const QByteArray &prefix = "a")
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += ' ' + prefix + QByteArray::number(i) + "=\"1\"";
    return text;
}

} // namespace

void TestImport::limitsTheAttributesOfOneTag_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("refused");

    // Twice as many equals signs as a tag may have attributes. A guard that counted them in the
    // wrong place would refuse the rows that are expected to load.
    const QByteArray many = QByteArray("=").repeated(20000);
    QTest::newRow("10,000 attributes load") << "<r" + attributes(10000) + "/>" << false;
    // A namespace declaration counts like any attribute: one and 9,999 make exactly the 10,000
    // still allowed.
    QTest::newRow("10,000 counting a namespace declaration load")
        << "<r xmlns:p=\"urn:p\"" + attributes(9999) + "/>" << false;
    QTest::newRow("10,001 attributes are refused") << "<r" + attributes(10001) + "/>" << true;
    QTest::newRow("10,001 on a child are refused") << "<r>\n\n<k" + attributes(10001) + "/></r>" << true;
    QTest::newRow("equals signs in values do not count") << "<r a=\"" + many + "\" b='" + many + "'/>" << false;
    QTest::newRow("nor in text, comments, CDATA and instructions")
        << "<r>" + many + "<!--" + many + "--><![CDATA[<a " + many + "]]><?p " + many + "?></r>" << false;
    // In "<!-->" the two dashes belong to the opening and cannot serve the closing as well. Were
    // the comment taken as ended there, the 20,000 equals signs behind "<k" would count and the
    // file would be refused.
    QTest::newRow("the dashes of a comment's opening do not close it") << "<r><!--> <k " + many + " --></r>" << false;
    // A guard that took the lone quote for the start of a value would skip the tag behind the
    // comment and let its 10,001 attributes through.
    QTest::newRow("a quote in a comment opens no value") << "<r><!-- \" --><k" + attributes(10001) + "/></r>" << true;
    // The first two attributes hold a ">" and the other kind of quote in their values. If either
    // ended the tag or the value, the count would be off; read rightly, 2 and 9,999 make 10,001.
    QTest::newRow("a greater-than or the other quote in a value ends nothing")
        << "<r a='>\"=' b=\"'>=\"" + attributes(9999) + "/>" << true;
    QTest::newRow("values with both quotes, 10,000 in all")
        << "<r a='>\"=' b=\"'>=\"" + attributes(9998) + "/>" << false;

    // The guard reads the text in the parser's pieces, 4000 bytes with
    // libxml2 2.9: the first one ends after each byte of an opening or a
    // closing in turn. Behind an opening hide too many equals signs, counted
    // only if it is misread; after a closing the tag is refused only if the
    // closing is found.
    const QByteArray hidden = QByteArray("=").repeated(10001);
    // Starts with a line feed so that the refused tag stands on the last line of its row, where
    // the test looks for the line and the excerpt.
    const QByteArray refused = "\n<k" + attributes(10001) + "/></r>";
    const std::pair<QByteArray, QByteArray> markups[]
        = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?p", "?>"}, {"<v a=\"", "\"/>"}, {"<v a='", "'/>"}};
    // Fills up with blanks so that the first 4,000 bytes end after the given number of bytes of
    // markup. For one byte of "<!--" there are 3 bytes of "<r>", 3,996 blanks and the "<" as byte
    // 4,000.
    auto cutAfter
        = [](qsizetype bytes, const QByteArray &markup) { return "<r>" + QByteArray(4000 - 3 - bytes, ' ') + markup; };
    for (const auto &[opening, closing] : markups) {
        // A value may not hold a "<".
        const QByteArray hiding = opening + (opening.startsWith("<v") ? " > " : " > <k ") + hidden + ' ' + closing;
        // k is how much of the opening still lies in the first piece, from one byte to the whole
        // of it. These rows load, since the equals signs behind the opening are content.
        for (qsizetype k = 1; k <= opening.size(); ++k)
            QTest::addRow("cut after %s of %s", opening.left(k).constData(), opening.constData())
                << cutAfter(k, hiding) + "</r>" << false;
        const QByteArray markup = opening + " > " + closing;
        // k counts the bytes of the closing that lie in the first piece. For "-->" and k = 1 the
        // first piece ends in "-" and the next one begins with "->". If the closing were missed,
        // the wide tag would pass as content and the row would fail.
        for (qsizetype k = 0; k < closing.size(); ++k)
            QTest::addRow("cut before %s of %s", closing.mid(k).constData(), closing.constData())
                << cutAfter(markup.size() - closing.size() + k, markup) + refused << true;
    }
}

void TestImport::limitsTheAttributesOfOneTag()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, refused);
    const std::optional<LoadError> error = loadErrorOf(xml);
    if (refused) {
        // Named with the line of the tag and its start.
        QVERIFY(error);
        QCOMPARE(error->reason(), LoadReason(LoadFault::TooManyAttributes));
        // This works because each refused row has its wide tag on the last line. A new row must
        // keep to that, or line and excerpt are computed from the wrong place.
        QCOMPARE(error->line(), int(xml.count('\n')) + 1);
        QCOMPARE(error->excerpt(), QString::fromLatin1(xml.split('\n').last().left(40)));
        // The reason has been compared as a value; this checks the wording that the user reads,
        // which the rows do not carry.
        QVERIFY(error->message().startsWith(QStringLiteral("Ein Tag hat mehr als 10.000 Attribute\r\n")));
    } else {
        // The message is built only if there is an error, and is cut to 80 characters because the
        // lines of these files are very long.
        QVERIFY2(!error, error ? qPrintable(error->message().left(80)) : "");
    }
}

// The limits and the NUL check have to work on decoded characters, not on the bytes of the file.
// The rows use encodings in which the two differ: signs that do not appear as their own byte, and
// bytes that look like signs but are parts of other characters.
void TestImport::guardsReadTheDecodedText_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("encoding"); // whose converter the row needs; empty: built into libxml2
    QTest::addColumn<LoadReason>("reason"); // of the load error
    QTest::addColumn<int>("line"); // of the load error; 0: the file loads
    QTest::addColumn<QString>("lineText"); // of the load error
    QTest::addColumn<QStringList>("lines"); // when it loads

    const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n");
    const LoadReason tooMany(LoadFault::TooManyAttributes);
    const LoadReason loads;
    const QString wideTag = QString::fromLatin1(("<k" + attributes(10001)).left(40));
    auto utf16Tag = [&](int count, bool bigEndian, bool mark) {
        return utf16(declaration.arg(u"UTF-16") + QStringLiteral("<r>\n<k") + QString::fromLatin1(attributes(count))
                         + QStringLiteral("/></r>"),
                     bigEndian, mark);
    };
    QTest::newRow("10,001 attributes in UTF-16")
        << utf16Tag(10001, false, true) << QByteArray() << tooMany << 3 << wideTag << QStringList();
    QTest::newRow("10,001 attributes in UTF-16 big-endian without mark")
        << utf16Tag(10001, true, false) << QByteArray() << tooMany << 3 << wideTag << QStringList();
    // Far above the limit, yet line and excerpt are the same as for 10,001: the refusal belongs to
    // the tag and does not depend on how much follows.
    QTest::newRow("320,000 attributes in UTF-16 are refused at once")
        << utf16Tag(320000, false, true) << QByteArray() << tooMany << 3 << wideTag << QStringList();
    QTest::newRow("10,000 attributes in UTF-16 load")
        << utf16Tag(10000, false, true) << QByteArray() << loads << 0 << QString()
        << QStringList({"<r>", "<k" + QString::fromLatin1(attributes(10000)) + "/>", "</r>"});
    // In UTF-7 "AD0" is base64 for the bits of U+003D. The attributes of this tag hold no "=" byte
    // at all, so a count over the raw bytes would find none; the expected excerpt shows them
    // decoded.
    QByteArray utf7Tag = declaration.arg(u"UTF-7").toLatin1() + "<r";
    for (int i = 0; i < 10001; ++i)
        utf7Tag += " a" + QByteArray::number(i) + "+AD0-\"1\"";
    QTest::newRow("UTF-7 writes the equals sign as +AD0-")
        << utf7Tag + "/>" << QByteArray("UTF-7") << tooMany << 2
        << QString::fromLatin1(("<r" + attributes(10001)).left(40)) << QStringList();
    // The letters, the "=" and even the line feed have other byte values than in ASCII, so both
    // the count and the line number depend on decoding first.
    QTest::newRow("10,001 attributes in EBCDIC")
        << ebcdic(declaration.arg(u"IBM037") + QStringLiteral("<r n=\"ä\">\n<k")
                  + QString::fromLatin1(attributes(10001)) + QStringLiteral("/></r>"))
        << QByteArray("EBCDIC") << tooMany << 3 << QString::fromLatin1(("<k" + attributes(10001)).left(40))
        << QStringList();
    // The "ä" checks the declared code page: the letters and digits have the same bytes in many
    // EBCDIC pages, while the place of an umlaut varies.
    QTest::newRow("EBCDIC read as its declaration says")
        << ebcdic(declaration.arg(u"IBM037") + QStringLiteral("<r n=\"ä\"><k/></r>")) << QByteArray("EBCDIC") << loads
        << 0 << QString() << QStringList({"<r n=\"ä\">", "<k/>", "</r>"});
    // "+AAA-" decodes to U+0000, although the file has no zero byte. The text behind it is not
    // well-formed, so it would be noticed if it were parsed; the NUL must be the fault reported,
    // and the excerpt stops in front of it.
    QTest::newRow("a NUL in UTF-7 hides nothing behind it")
        << declaration.arg(u"UTF-7").toLatin1() + "<events project_name=\"P\"/>+AAA-<second/>garbage &amp; <<<<"
        << QByteArray("UTF-7") << LoadReason(LoadFault::NulCharacter) << 2
        << QStringLiteral("<events project_name=\"P\"/>") << QStringList();
    // Kanji whose two bytes are "<=" and "==", 10,002 of them.
    QTest::newRow("ISO-2022-JP kanji written with the bytes of < and =")
        << declaration.arg(u"ISO-2022-JP").toLatin1() + "<r>\x1B$B" + QByteArray("<===").repeated(5001) + "\x1B(B</r>"
        << QByteArray("ISO-2022-JP") << loads << 0 << QString()
        << QStringList({"<r>" + QStringLiteral("悉十").repeated(5001), "</r>"});
    // 云 ends in the byte of "]": together with "]>" it is no end of the section.
    QTest::newRow("Shift_JIS character ending in the byte of ] inside CDATA")
        << declaration.arg(u"Shift_JIS").toLatin1() + "<r><![CDATA[\x89]]><k" + attributes(10001) + "/>]]></r>"
        << QByteArray("Shift_JIS") << loads << 0 << QString()
        << QStringList({"<r>", QStringLiteral("<![CDATA[云]>"), "<k" + QString::fromLatin1(attributes(10001)) + "/>]]>",
                        "</r>"});
}

void TestImport::guardsReadTheDecodedText()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, encoding);
    QFETCH(LoadReason, reason);
    QFETCH(int, line);
    QFETCH(QString, lineText);
    QFETCH(QStringList, lines);
    // An empty encoding means that the row needs no converter of the platform and always takes the
    // full check below.
    if (!encoding.isEmpty() && !testsupport::platformReadsEncoding(encoding)) {
        // Where the platform's converters lack the encoding, the file is
        // refused for it, never read unguarded.
        const LoadReason refusal = reasonOf(xml);
        // Only the fault is fixed here, and that a name is given. The column names the converter
        // in question, which need not be the name declared in the file: for "EBCDIC" the
        // declaration says IBM037.
        QCOMPARE(refusal.fault, LoadFault::UnsupportedEncoding);
        QVERIFY(!refusal.name.isEmpty());
        return;
    }
    if (line == 0) {
        QCOMPARE(importBytes(xml), lines);
        return;
    }
    // The wording is not compared, as these rows are about where the fault is found; line and
    // excerpt must come from the decoded text.
    const std::optional<LoadError> error = loadErrorOf(xml);
    QVERIFY(error);
    QCOMPARE(error->reason(), reason);
    QCOMPARE(error->line(), line);
    QCOMPARE(error->excerpt(), lineText);
}

// Covers encodings that are refused by their name, even though a converter for them may exist. The
// rows with 20,000 elements hold only valid text, so a refusal cannot be put down to a faulty
// byte.
void TestImport::refusesEncodingsNotReadRightPieceByPiece_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("encoding");

    // Far more than one piece of the file, so that the pieces' ends fall
    // inside characters and inside a switch of the encoding's state.
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"%1\"?>\n";
    // HZ: "~{" switches to GB 2312 with the high bits cleared, "~}" back;
    // "VPND" is 中文.
    const QByteArray hz = "<r>" + QByteArray("<e n=\"~{VPND~}\"/>").repeated(20000) + "</r>";
    // replace() changes the array it is called on, so each row works on its own copy of the
    // declaration. One element is 17 bytes long, an odd number, so its start keeps shifting
    // against pieces of an even size.
    QTest::newRow("HZ") << QByteArray(declaration).replace("%1", "HZ") + hz << QStringLiteral("HZ");
    QTest::newRow("HZ-GB-2312, as Windows names it")
        << QByteArray(declaration).replace("%1", "HZ-GB-2312") + hz << QStringLiteral("HZ-GB-2312");
    // CESU-8 writes U+1F682 as two surrogates of three bytes each.
    QTest::newRow("CESU-8") << QByteArray(declaration).replace("%1", "CESU-8") + "<r>"
            + QByteArray("<e n=\"\xED\xA0\xBD\xED\xBA\x82\"/>").repeated(20000)
            + "</r>" << QStringLiteral("CESU-8");
    QTest::newRow("CESU-8 with bytes it cannot read") << QByteArray(declaration).replace("%1", "CESU-8")
            + "<r>a\xFF\xFE"
              "b</r>" << QStringLiteral("CESU-8");
}

void TestImport::refusesEncodingsNotReadRightPieceByPiece()
{
    // Each is refused on every platform, never read with characters lost or
    // changed: libxml2 hands them to ICU, or to a Windows converter that
    // forgets its state, or has no converter for them.
    QFETCH(QByteArray, xml);
    QFETCH(QString, encoding);
    const std::optional<LoadError> error = loadErrorOf(xml);
    QVERIFY(error);
    // The reason carries the name just as the file declares it, so "HZ-GB-2312" is not reported as
    // "HZ".
    QCOMPARE(error->reason(), LoadReason(LoadFault::UnsupportedEncoding, encoding));
    QCOMPARE(error->line(), 1);
    // The excerpt is the start of the first line, which holds the declaration. It is readable even
    // in these files because the declaration is written in ASCII.
    QCOMPARE(error->excerpt(), QString::fromLatin1(xml.left(xml.indexOf('\n')).left(40)));
}

namespace {

// count namespace declarations of the prefixes p<first> on, each behind
// separator.
QByteArray declarations(int first, int count, const QByteArray &separator = " ")
{
    // The prefixes are distinct and share one namespace name, so what adds up is the number of
    // declarations, not of names behind them. With first = 500 and count = 2 the prefixes are p500
    // and p501.
    QByteArray text;
    for (int i = first; i < first + count; ++i)
        text += separator + "xmlns:p" + QByteArray::number(i) + "=\"urn:x\"";
    return text;
}

// count items made by item(i), one a line.
template<typename Item>
QByteArray lines(int count, Item item)
{
    // item gets the number already as text, ready to be joined into a name; where it is needed for
    // arithmetic, the row turns it back with toInt().
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += item(QByteArray::number(i)) + '\n';
    return text;
}

} // namespace

void TestImport::limitsNamespacesAndNames_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<LoadReason>("reason"); // of the load error
    QTest::addColumn<QString>("text"); // of the load error's reason
    QTest::addColumn<int>("line"); // of the load error; 0: the file loads; -1: the text at line, whichever it is
    QTest::addColumn<QString>("lineText"); // of the load error

    const LoadReason loads;
    const QString none;
    const LoadReason namespaces(LoadFault::TooManyNamespaces);
    const QString namespacesText
        = QStringLiteral("An einer Stelle gelten mehr als 1.000 Namensraum-Deklarationen zugleich");
    const LoadReason names(LoadFault::TooManyNames);
    const QString namesText = QStringLiteral("Die Datei enthält mehr als 20.000 verschiedene Namen");
    // Declarations of the outer tag still hold on the inner one, so 500 and 500 reach the limit of
    // 1,000 without passing it.
    QTest::newRow("1,000 declarations in scope load")
        << "<r" + declarations(0, 500) + "><a" + declarations(500, 500) + "/></r>" << loads << none << 0 << QString();
    QTest::newRow("the 1,001st in scope is refused at its tag")
        << "<r" + declarations(0, 500) + ">\n<a" + declarations(500, 501) + "/></r>" << namespaces << namespacesText
        << 2 << QString::fromLatin1(("<a" + declarations(500, 2)).left(40));
    // Four on each of 251 nested tags: nesting deeper than 256 the parser refuses.
    QTest::newRow("declarations pile up over nested tags")
        << "<r>\n" + lines(251, [](const QByteArray &i) { return "<a" + declarations(4 * i.toInt(), 4) + '>'; })
        << namespaces << namespacesText << 252 << QString::fromLatin1(("<a" + declarations(1000, 4)).left(40));
    // The three tags declare 1,800 in all, but the declarations of one end with it, and never more
    // than 600 hold at once.
    QTest::newRow("those of siblings do not") << "<r>" + QByteArray("<a" + declarations(0, 600) + "/>").repeated(3)
            + "</r>" << loads << none << 0 << QString();
    QTest::newRow("a tag over many lines is named at its first") << "<r>\n<a" + declarations(0, 1001, "\n ")
            + "/></r>" << namespaces << namespacesText << 2 << QStringLiteral("<a");

    // The parser's dictionary holds a few names of its own.
    QTest::newRow("19,000 distinct names, used again and again, load")
        << "<r>" + lines(19000, [](const QByteArray &i) { return "<n" + i + "/>"; }).repeated(3) + "</r>" << loads
        << none << 0 << QString();
    // Goes 100 names over the limit. Which tag is the first too many is left open by line -1,
    // because the parser's own names count as well.
    QTest::newRow("every tag its own name")
        << "<r>\n" + lines(20100, [](const QByteArray &i) { return "<n" + i + "/>"; }) + "</r>" << names << namesText
        << -1 << QString();
    QTest::newRow("attribute names count too") << "<r>\n"
            + lines(3, [](const QByteArray &i) { return "<e" + attributes(8000, "a" + i + '_') + "/>"; })
            + "</r>" << names << namesText << 4 << QString::fromLatin1(("<e" + attributes(8000, "a2_")).left(40));
    QTest::newRow("and the targets of processing instructions")
        << "<r>\n" + lines(20100, [](const QByteArray &i) { return "<?t" + i + "?>"; }) + "</r>" << names << namesText
        << -1 << QString();
}

void TestImport::limitsNamespacesAndNames()
{
    QFETCH(QByteArray, xml);
    QFETCH(LoadReason, reason);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, lineText);
    const std::optional<LoadError> error = loadErrorOf(xml);
    // Comes first because a row that loads has no error to dereference.
    if (line == 0) {
        QVERIFY2(!error, error ? qPrintable(error->message().left(80)) : "");
        return;
    }
    QVERIFY(error);
    QCOMPARE(error->reason(), reason);
    // Line -1 leaves the place open, so the expected line and excerpt are taken from the error's
    // line and the file itself. The comparisons below then still check that excerpt and message
    // fit that line.
    if (line < 0) {
        // Where the limit is reached depends on the names the parser holds
        // of its own; the line must hold what the excerpt shows.
        QVERIFY(error->line() > 1);
        line = error->line();
        // value() gives an empty array for a line beyond the file, so a wrong line number ends in
        // a failed comparison and not in an access out of range.
        lineText = QString::fromLatin1(xml.split('\n').value(line - 1).left(40));
    }
    QCOMPARE(error->line(), line);
    QCOMPARE(error->excerpt(), lineText);
    QCOMPARE(error->message(), text + QStringLiteral("\r\nZeile: %1\r\n").arg(line) + lineText);
}

namespace {

// libxml2's allocations, failing once a budget of calls is spent.
std::atomic<int> g_allocationsLeft = 0;

// fetch_sub returns the number before the subtraction: with a budget of 2 the calls see 2, 1 and
// then 0, so two succeed and the third fails. The counter goes on below zero, so every later call
// fails too, until the next round sets it again.
bool mayAllocate()
{
    return g_allocationsLeft.fetch_sub(1) > 0;
}

void *failingMalloc(size_t size)
{
    return mayAllocate() ? std::malloc(size) : nullptr;
}

// A refused realloc leaves the old block valid and owned by the caller, as with the real function,
// so the code under test has to cope with exactly that.
void *failingRealloc(void *block, size_t size)
{
    return mayAllocate() ? std::realloc(block, size) : nullptr;
}

// Copies by hand so that the copy passes the budget once and comes from malloc(), matching the
// free() set as the release function. The size includes the closing NUL.
char *failingStrdup(const char *text)
{
    if (!mayAllocate())
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

} // namespace

void TestImport::memoryRunningOutInTheParserIsNoFaultOfTheFile()
{
    // Large enough to need memory again and again during parsing, not only at the start. The
    // umlaut stands in it as two UTF-8 bytes, and the literal is split so that the "d" does not
    // join the hex escape.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<events project_name=\"S\xC3\xBC"
                           "d\">"
        + QByteArray("<event name=\"e\" a=\"1\"><action t=\"x\"/></event>\n").repeated(2000) + "</events>";
    xmlFreeFunc freeFunc = nullptr;
    xmlMallocFunc mallocFunc = nullptr;
    xmlReallocFunc reallocFunc = nullptr;
    xmlStrdupFunc strdupFunc = nullptr;
    // Saves the hooks in force before they are replaced; the guard below needs all four to put
    // them back.
    QCOMPARE(xmlMemGet(&freeFunc, &mallocFunc, &reallocFunc, &strdupFunc), 0);
    // Runs on every way out of the function, also when a failed comparison returns early. Without
    // it the later tests would go on with allocators that refuse memory.
    const auto restore = qScopeGuard([&] { xmlMemSetup(freeFunc, mallocFunc, reallocFunc, strdupFunc); });
    // Blocks keep the allocator they were made with: ours frees with free().
    QCOMPARE(xmlMemSetup(std::free, failingMalloc, failingRealloc, failingStrdup), 0);

    // Every budget up to the first that reads the whole file: the file
    // loads or memory runs out, it is never called faulty.
    int outOfMemory = 0;
    // The budget grows by one each round, so each allocation in turn is the first to fail. The
    // loop ends only through the break after a full load, or through a failed check.
    for (int budget = 0;; ++budget) {
        g_allocationsLeft = budget;
        Listing listing;
        try {
            importTagLinesFromBytes(xml, listing, {});
            break;
        } catch (const OutOfMemoryError &error) {
            // Running out has its own exception and message, and it must leave the listing empty
            // even if it strikes late in the file.
            QCOMPARE(error.message(), QStringLiteral("Nicht genügend Arbeitsspeicher!"));
            QCOMPARE(listing.count(), 0);
            ++outOfMemory;
        } catch (const LoadError &error) {
            // A refused allocation must not surface as a fault of the file, whose text is good in
            // each round. The budget in the message tells which allocation led here.
            QFAIL(qPrintable(QStringLiteral("budget %1: %2").arg(budget).arg(error.message())));
        }
        // An upper bound, so that a load that never succeeds ends as a failure and not as an
        // endless loop.
        QVERIFY2(budget < 100000, "the file never loads");
    }
    // Proves that the hooks were really used: if the parser ignored them, the first round would
    // load the file and the loop would have tested nothing.
    QVERIFY(outOfMemory > 0);
}

void TestImport::cutsLinesAcrossStorageBlocks()
{
    // Far more markup than one block holds, with umlauts cut at every block
    // boundary somewhere, and one line longer than a block.
    QByteArray xml = "<r>";
    QStringList expected({"<r>"});
    // The number at the end grows from one digit to five, so the elements differ in length and the
    // two bytes of the "ü" meet the block ends at changing places.
    for (int i = 0; i < 40000; ++i) {
        xml += "<e n=\"Bahn\xC3\xBC"
               "bergang "
            + QByteArray::number(i) + "\"/>";
        expected << QStringLiteral("<e n=\"Bahnübergang %1\"/>").arg(i);
    }
    // 1,500,000 characters of two bytes each make a single line of about 3 MB.
    xml += "<lang w=\"" + QByteArray("\xC3\xA4").repeated(1500000) + "\"/></r>";
    expected << QStringLiteral("<lang w=\"") + QString(1500000, u'ä') + QStringLiteral("\"/>")
             << QStringLiteral("</r>");

    QList<int> reports;
    QCOMPARE(importBytes(xml, &reports), expected);
    // Every line brings one report except the last, which is the remainder behind the last cut.
    // With 40,003 lines that makes 40,002 reports.
    QCOMPARE(reports.size(), expected.size() - 1);
    QVERIFY(std::is_sorted(reports.begin(), reports.end()));
    // The long line's report: the share of the markup up to its "<".
    const qint64 total = std::accumulate(expected.begin(), expected.end(), qint64(0),
                                         [](qint64 sum, const QString &line) { return sum + line.size(); });
    // Counts in characters, from 1, up to the "<" of the long line. The lines before it have
    // 1,068,893 characters, so the place is 1,068,894 out of 2,568,909, and the report must be 41
    // percent.
    const qint64 longLineStart = total - expected.last().size() - expected[expected.size() - 2].size() + 1;
    QCOMPARE(reports.last(), int(longLineStart * 100 / total));
}

void TestImport::everyCutIsRefused()
{
    // A file cut off anywhere, as a broken copy would be.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<events project_name=\"P &amp; Q\">\n"
                           "  <event_group name=\"G\" enabled=\"1\">\n    <event name=\"E\" enabled=\"1\">\n"
                           "      <trigger name=\"T\"><property name=\"nr\" value=\"7\"/></trigger>\n"
                           "      <!-- Kommentar --><![CDATA[x]]>\n    </event>\n  </event_group>\n</events>\n";
    // What a cut leaves: an unfinished tag or element, nothing at all, or a
    // reference without its name or ";".
    const QList<LoadFault> cutFaults = {LoadFault::CutOff, LoadFault::ElementNotClosed, LoadFault::NoDocument,
                                        LoadFault::NameMissing, LoadFault::ReferenceUnterminated};
    // Starts with the empty file and stops one short of the case where only the final line feed is
    // missing, since that file is still complete and would load. The longest cut lacks the last
    // ">" as well.
    for (qsizetype cut = 0; cut < xml.size() - 1; ++cut) {
        const std::optional<LoadError> error = loadErrorOf(xml.first(cut));
        QVERIFY2(error, qPrintable(QStringLiteral("cut at %1 loads").arg(cut)));
        // Any of the listed faults will do, as the place of the cut decides which one fits. A
        // fault outside the list would blame the content for what is only missing.
        QVERIFY2(cutFaults.contains(error->fault()),
                 qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(error->message())));
    }
}

void TestImport::neverTouchesAnotherFile()
{
    // External entities and DTDs would pull in this file; its text must never
    // appear, and a huge attribute is cut off by the parser's limit, not read on.
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("geheim.txt"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("GEHEIM");
    file.close();
    // As an encoded URL the path can stand inside a quoted literal whatever characters the
    // temporary folder's name has.
    const QByteArray url = QUrl::fromLocalFile(secret).toEncoded();
    // Three ways to name another file: an external entity, an external DTD and an XInclude
    // element. The last is ordinary well-formed markup, so it may load, as long as the element is
    // listed and not replaced by the file's text.
    for (const QByteArray &xml : {
             "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>&e;</r>",
             "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>",
             "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + url + "\" parse=\"text\"/></r>",
         }) {
        Listing listing;
        try {
            importTagLinesFromBytes(xml, listing, {});
        } catch (const LoadError &) {}
        // Both outcomes are accepted, a refusal or a load; what counts is that the other file's
        // word is in no line. A refused file leaves nothing to find.
        QVERIFY2(!contents(listing).join(u'\n').contains(u"GEHEIM"), xml.constData());
    }
    QVERIFY(loadErrorOf("<r a=\"" + QByteArray(12 * 1024 * 1024, 'x') + "\"/>").has_value());
}

// Goes through a real file and not through bytes in memory, and checks lines, progress and the
// return value together. The file is closed before the import, so that its content is written out.
void TestImport::readsTheChosenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Anlage.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<events project_name=\"Süd\">"
                                      "<event name=\"e\"/></events>")));
    file.close();

    Listing listing;
    QList<int> reports;
    // True means that the import ran to its end. The callback collects one percentage for each tag
    // line except the last.
    QVERIFY(ImportTagLines(path, listing, [&reports](int percent) { reports << percent; }));
    QCOMPARE(contents(listing),
             QStringList({"<events project_name=\"Süd\">", "<event name=\"e\"/>", "</event> added", "</events>"}));
    // 53 characters with "<" at 1, 28 and 45: the share up to each tag line's "<".
    QCOMPARE(reports, QList<int>({1 * 100 / 53, 28 * 100 / 53}));

    // Appends only: the caller empties the listing.
    QVERIFY(ImportTagLines(path, listing, {}));
    // The second import adds its four lines behind the first four, which makes 8.
    QCOMPARE(listing.count(), 8);
}

void TestImport::reportsAFileThatCannotBeOpened()
{
    Listing listing;
    try {
        ImportTagLines(QStringLiteral("/gibt/es/nicht.xml"), listing, {});
        // Reached only if the import returned normally, so a missing exception counts as a
        // failure.
        QFAIL("no load error");
    } catch (const LoadError &error) {
        QCOMPARE(error.fault(), LoadFault::CannotOpen);
        QVERIFY(!error.reason().name.isEmpty()); // the system's reason
        // Nothing was read, so there is no line to name: 0, unlike the 1 that an empty file
        // reports.
        QCOMPARE(error.line(), 0);
        QCOMPARE(error.excerpt(), QString());
        // The system's wording differs between platforms and languages, so it is taken from the
        // error itself; only the text around it is fixed.
        QCOMPARE(error.message(),
                 QStringLiteral("Die Datei kann nicht geöffnet werden: ") + error.reason().name
                     + QStringLiteral("\r\nZeile: 0\r\n"));
    }
    QCOMPARE(listing.count(), 0);
}

void TestImport::reportsAFileThatCannotBeRead()
{
#ifdef Q_OS_LINUX
    // A folder opens for reading like a file, but reading it fails.
    QTemporaryDir dir;
    // Without a valid folder the path would be empty and the import would fail for another reason
    // than the one tested.
    QVERIFY(dir.isValid());
    Listing listing;
    try {
        ImportTagLines(dir.path(), listing, {});
        QFAIL("no load error");
    } catch (const LoadError &error) {
        // Failing to read is told apart from failing to open, which has a fault and a message of
        // its own.
        QCOMPARE(error.fault(), LoadFault::Unreadable);
        QVERIFY(!error.reason().name.isEmpty()); // the system's reason
        // Line and excerpt are taken from the error, since this test fixes only the wording and
        // how the message is put together.
        QCOMPARE(error.message(),
                 QStringLiteral("Die Datei kann nicht gelesen werden: ") + error.reason().name
                     + QStringLiteral("\r\nZeile: %1\r\n").arg(error.line()) + error.excerpt());
    }
    QCOMPARE(listing.count(), 0);
#else
    // Reports the test as skipped with this reason, so that it does not count as passed where
    // nothing was checked.
    QSKIP("a folder does not open as a file here");
#endif
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
