// The window converts the listing in place, the batch tool converts a stream
// straight from the parse into the file: both must give the same bytes.

#include "engine/batchlisting.h"
#include "engine/conversion.h"
#include "engine/errors.h"
#include "engine/listingsave.h"
#include "engine/tagimport.h"
#include "loadreasonprinting.h"
#include "platformencodings.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>

using namespace xa;

namespace {

// ConvertListing needs a progress object to report to. The three overrides do nothing, so a
// conversion runs here without a window and without handling events in between.
class NoProgress : public RisingProgress
{
protected:
    void showPercent(int) override {}
    void processPendingEvents() override {}
    void showFinished() override {}
};

// The reference side of the comparison: it loads the whole listing, converts it in place if asked,
// and only then writes it. A failed import returns a 15-byte marker instead of a listing, which
// the caller's size check turns into a test failure.
QByteArray inPlaceListing(const QString &path, bool convert, bool braces, AnsiCodePage codePage)
{
    Listing listing;
    if (!ImportTagLines(path, listing, {}))
        return "<import failed>";
    if (convert) {
        NoProgress progress;
        // The conversion takes the brace setting as a callable, whereas BatchJob carries it as a
        // plain bool. The lambda returns the same answer each time it is asked.
        ConvertListing(
            listing, [braces] { return braces; }, progress);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeListing(buffer, listing, codePage);
    return bytes;
}

// The counterpart of inPlaceListing with the same four inputs, handed over as one BatchJob. A
// LoadError is not caught here and passes on to the caller.
QByteArray streamedListing(const QString &path, bool convert, bool braces, AnsiCodePage codePage)
{
    BatchJob job;
    job.eventFile = path;
    job.convert = convert;
    job.braces = braces;
    job.codePage = codePage;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeBatchListing(job, buffer);
    return bytes;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, initTestCase first, and pairs each
// function with the slot of the same name ending in _data. That pairing is by name alone, so both
// must be renamed together.
class TestStreaming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bothPathsGiveTheSameBytes_data();
    void bothPathsGiveTheSameBytes();
    void loadErrorWritesNothing();
    void aFailingSinkStopsTheParse();
    void aParseThreadOfItsOwnGivesTheSameLines_data();
    void aParseThreadOfItsOwnGivesTheSameLines();
    void largeNamesLandAnywhereInTheRecord();
    void aSinkFailingAtTheLastLinesStopsWithItsOwnError_data();
    void aSinkFailingAtTheLastLinesStopsWithItsOwnError();
    void guardsStopTheStreamInEveryEncoding_data();
    void guardsStopTheStreamInEveryEncoding();

private:
    // Shared by the test functions: initTestCase puts the generated event files here and later
    // tests read them or add files of their own. A new test needs a file name that no other test
    // relies on. The directory is removed with the object.
    QTemporaryDir m_dir;
};

// If a check in here fails, Qt Test does not run the other test functions, so they may take the
// generated files for granted.
void TestStreaming::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The large file's listing is more than the batch tool holds in memory.
    for (const auto &[seed, megabytes] :
         {std::pair("1", "0.3"), std::pair("2", "0.3"), std::pair("3", "0.3"), std::pair("4", "12")}) {
        const QString path = m_dir.filePath(QStringLiteral("ereignisse-%1.xml").arg(QLatin1String(seed)));
        testsupport::ProcessOptions options;
        options.timeoutMs = 60000;
        const testsupport::ProcessOutcome generator = testsupport::runProcess(
            QStringLiteral(XA_GENERATE_EVENTS), {QLatin1String(megabytes), path, QLatin1String(seed)}, options);
        QVERIFY2(generator.finished, qPrintable(generator.errorString));
        QCOMPARE(generator.exitCode, 0);
    }
    // Names beyond Latin-1, one with a character beyond U+FFFF that the
    // name column may cut in half, in a copy of the first file.
    QByteArray wide = testsupport::readFile(m_dir.filePath(QStringLiteral("ereignisse-1.xml")));
    wide.replace("Signal", "\xD0\xA1\xD0\xB8\xD0\xB3\xD0\xBD\xD0\xB0\xD0\xBB \xE2\x82\xAC");
    // The name becomes "Wei", nine characters of four UTF-8 bytes each, and "che". In UTF-16 each
    // of the nine takes two code units, so it is 3 + 18 + 3 = 24 units long. "che" has to stay a
    // literal of its own: directly after \xA6 its "c" would be read as another hex digit of the
    // escape.
    wide.replace("Weiche",
                 "Wei\xF0\x9F\x9A\xA6\xF0\x9F\x9A\xA6\xF0\x9F\x9A\xA6\xF0\x9F\x9A\xA6\xF0\x9F\x9A\xA6"
                 "\xF0\x9F\x9A\xA6\xF0\x9F\x9A\xA6\xF0\x9F\x9A\xA6\xF0\x9F\x9A\xA6"
                 "che");
    QVERIFY(testsupport::writeFile(m_dir.filePath(QStringLiteral("ereignisse-weit.xml")), wide));
}

void TestStreaming::bothPathsGiveTheSameBytes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<bool>("braces");
    QTest::addColumn<AnsiCodePage>("codePage");

    // Three rows for each of the four files. The raw rows leave braces at false because
    // inPlaceListing looks at that flag only when it converts.
    for (const char *file : {"ereignisse-1.xml", "ereignisse-2.xml", "ereignisse-3.xml", "ereignisse-weit.xml"}) {
        QTest::addRow("%s converted", file) << QString::fromLatin1(file) << true << false << AnsiCodePage::Windows1252;
        QTest::addRow("%s with braces", file) << QString::fromLatin1(file) << true << true << AnsiCodePage::Windows1252;
        QTest::addRow("%s raw", file) << QString::fromLatin1(file) << false << false << AnsiCodePage::Windows1252;
    }
    QTest::addRow("large file raw") << QStringLiteral("ereignisse-4.xml") << false << false
                                    << AnsiCodePage::Windows1252;
    QTest::addRow("UTF-8 converted") << QStringLiteral("ereignisse-weit.xml") << true << true << AnsiCodePage::Utf8;
    QTest::addRow("UTF-8 raw") << QStringLiteral("ereignisse-weit.xml") << false << false << AnsiCodePage::Utf8;
}

void TestStreaming::bothPathsGiveTheSameBytes()
{
    QFETCH(QString, file);
    QFETCH(bool, convert);
    QFETCH(bool, braces);
    QFETCH(AnsiCodePage, codePage);

    const QString path = m_dir.filePath(file);
    const QByteArray inPlace = inPlaceListing(path, convert, braces, codePage);
    // Equality alone would also hold for two empty results. The minimum size rules that out, and
    // the marker of a failed import as well.
    QVERIFY(inPlace.size() > 10000);
    // Only a converted listing is checked for the closing line, so that a conversion cut short on
    // both sides in the same way is still noticed.
    if (convert)
        QVERIFY(inPlace.endsWith(" \r\n*** Ende ***\r\n"));
    const QByteArray streamed = streamedListing(path, convert, braces, codePage);
    if (streamed != inPlace) {
        // Finds the first differing byte, so that the message can show up to 60 bytes from there
        // instead of two whole listings. If one result is merely the beginning of the other, the
        // loop stops at the shorter length and that side's excerpt is empty.
        qsizetype at = 0;
        while (at < streamed.size() && at < inPlace.size() && streamed[at] == inPlace[at])
            ++at;
        QFAIL(
            qPrintable(QStringLiteral("first difference at byte %1 of %2 / %3: \"%4\" / \"%5\"")
                           .arg(at)
                           .arg(streamed.size())
                           .arg(inPlace.size())
                           .arg(QString::fromLatin1(streamed.mid(at, 60)), QString::fromLatin1(inPlace.mid(at, 60)))));
    }
}

void TestStreaming::loadErrorWritesNothing()
{
    // The fault lies far behind the first megabytes of listing.
    QByteArray xml = testsupport::readFile(m_dir.filePath(QStringLiteral("ereignisse-2.xml")));
    // Swaps the 9 bytes of the last end tag for one with another name, so the document is
    // well-formed up to its very end and the parser can object only there.
    xml.replace(xml.lastIndexOf("</events>"), 9, "</event>");
    const QString broken = m_dir.filePath(QStringLiteral("kaputt.xml"));
    QVERIFY(testsupport::writeFile(broken, xml));

    BatchJob job;
    job.eventFile = broken;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(LoadError, writeBatchListing(job, buffer));
    // The buffer was open for writing the whole time, so even one line passed on before the fault
    // was found would show up here.
    QCOMPARE(bytes, QByteArray());

    // The same fault when saving to a file that already exists: the old content must survive the
    // failed save.
    const QString target = m_dir.filePath(QStringLiteral("liste.txt"));
    QVERIFY(testsupport::writeFile(target, "die alte Liste\r\n"));
    QVERIFY_THROWS_EXCEPTION(LoadError, saveBatchListing(job, target));
    QCOMPARE(testsupport::readFile(target), QByteArray("die alte Liste\r\n"));
    // No temporary file may be left beside the target either. The pattern asks for names starting
    // with a dot, which count as hidden on Unix, so without QDir::Hidden the list would be empty
    // there in any case.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
}

void TestStreaming::aFailingSinkStopsTheParse()
{
    // Fails on the thousandth line of 12 MiB, while the parse, on a thread of
    // its own where there are two cores, waits for room far ahead of it.
    class FailingSink : public LineSink
    {
    public:
        int lines = 0;
        void line(LineView) override
        {
            // Counts before it throws, so the failing call is included. A final count of exactly
            // 1000 therefore proves that no line was delivered after the exception.
            if (++lines == 1000)
                throw std::runtime_error("Ziel voll");
        }
    };
    FailingSink sink;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             streamTagLines(m_dir.filePath(QStringLiteral("ereignisse-4.xml")), sink, {}));
    QCOMPARE(sink.lines, 1000);
}

namespace {

// The lines of a stream, or the fault that ended it.
struct StreamedLines
{
    QStringList lines;
    // Empty if the stream ran to its end; faultLine then keeps its 0.
    std::optional<LoadReason> fault;
    int faultLine = 0;
};

// Turns a LoadError into a value, so that two runs can be compared field by field. Other
// exceptions pass through to the test.
StreamedLines streamLines(const QByteArray &xml, ParseThread thread)
{
    class Collector : public LineSink
    {
    public:
        QStringList lines;
        void line(LineView line) override { lines << line.toString(); }
    };
    // Lives outside the try block, so the lines delivered before a fault are still there to be
    // copied into the result.
    Collector collector;
    StreamedLines result;
    try {
        streamTagLinesFromBytes(xml, collector, thread);
    } catch (const LoadError &error) {
        result.fault = error.reason();
        result.faultLine = error.line();
    }
    result.lines = collector.lines;
    return result;
}

} // namespace

void TestStreaming::aParseThreadOfItsOwnGivesTheSameLines_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("fails");

    // QByteArray::replace exchanges all five places at once: for i = 7 the line is <n7 a7="7"
    // p:b7="x" xmlns:p="urn:7"/>. Element and attribute names are thus new on each line, while the
    // prefix p is bound to a different namespace each time.
    QByteArray manyNames = "<r>";
    for (int i = 0; i < 600; ++i)
        manyNames
            += QByteArray("\n<n%1 a%1=\"%1\" p:b%1=\"x\" xmlns:p=\"urn:%1\"/>").replace("%1", QByteArray::number(i));
    manyNames += "</r>";
    QByteArray lateFault = "<r>";
    for (int i = 0; i < 5000; ++i)
        lateFault += "\n <k a=\"1\">t</k>";
    lateFault += "<k b=\"2\"></r>";

    QTest::newRow("namespaces among attributes")
        << QByteArray("<r xmlns=\"urn:d\" a=\"1\" xmlns:p=\"urn:p&amp;q\" p:b=\"2\"><p:k p:c=\"3\"/></r>") << false;
    QTest::newRow("CDATA sections next to each other and apart")
        << QByteArray("<r><![CDATA[a<b]]><![CDATA[c]]> <![CDATA[d]]>x</r>") << false;
    QTest::newRow("comments and instructions") << QByteArray("<r><!-- c --><?pi data ?><?bare?>\n</r>") << false;
    QTest::newRow("references in values and text")
        << QByteArray("<r a=\"&amp;&lt;&#38;&#x41;&quot;\" b='\"'>x &amp; y&#32;<k/>&#32;&#10;</r>") << false;
    QTest::newRow("blank text around markup and inside text")
        << QByteArray("<r>\n  <a>  </a>\n  <b> x </b> &#32; <c/>\r\n</r>") << false;
    QTest::newRow("a value larger than a piece of the record")
        << "<r a=\"" + QByteArray(300000, 'v') + "\"><k/></r>" << false;
    QTest::newRow("a text larger than a piece of the record") << "<r>" + QByteArray(300000, 't') + "<k/></r>" << false;
    QTest::newRow("a comment larger than a piece of the record")
        << "<r><!--" + QByteArray(200000, 'c') + "--><k/></r>" << false;
    QTest::newRow("600 names of elements, attributes and namespaces") << manyNames << false;
    QTest::newRow("a fault behind thousands of lines") << lateFault << true;
    QTest::newRow("a second root element") << QByteArray("<r/><s a=\"1\"/>") << true;
    QTest::newRow("no root element") << QByteArray("<?xml version=\"1.0\"?>") << true;
}

void TestStreaming::aParseThreadOfItsOwnGivesTheSameLines()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, fails);

    const StreamedLines here = streamLines(xml, ParseThread::Caller);
    const StreamedLines own = streamLines(xml, ParseThread::Own);
    // Checked against the row's own expectation first. Comparing the two runs only with each other
    // would also pass if both failed, or both succeeded, by mistake.
    QCOMPARE(here.fault.has_value(), fails);
    QCOMPARE(own.fault, here.fault);
    QCOMPARE(own.faultLine, here.faultLine);
    if (!fails) { // after a fault, how many lines went on before it differs, and the caller drops them
        QVERIFY(here.lines.size() >= 2);
        QCOMPARE(own.lines, here.lines);
    }
}

void TestStreaming::largeNamesLandAnywhereInTheRecord()
{
    // A start tag whose names are new and together larger than the thread's
    // buffer, after comments that leave it filled to every place near its end.
    const QByteArray prefix(50000, 'P');
    const QByteArray localName(50000, 'L');
    // Tries 84 lengths, 30950, 30953 and so on up to 31199. The messages below name the length,
    // since a failure may depend on a single one.
    for (int fill = 30950; fill < 31200; fill += 3) {
        // The prefix is declared on the root, so the child's name, 50000 + 1 + 50000 characters,
        // has a valid namespace.
        const QByteArray xml = "<r xmlns:" + prefix + "=\"u\"><!--" + QByteArray(20000, 'A') + "--><!--"
            + QByteArray(fill, 'B') + "--><" + prefix + ':' + localName + " a=\"1\"/></r>";
        const StreamedLines here = streamLines(xml, ParseThread::Caller);
        const StreamedLines own = streamLines(xml, ParseThread::Own);
        QVERIFY2(!here.fault && !own.fault, qPrintable(QString::number(fill)));
        QVERIFY2(own.lines == here.lines, qPrintable(QString::number(fill)));
        // A fixed count, so that two runs losing the same lines do not pass as equal.
        QCOMPARE(here.lines.size(), 5);
    }
}

void TestStreaming::aSinkFailingAtTheLastLinesStopsWithItsOwnError_data()
{
    QTest::addColumn<ParseThread>("thread");
    QTest::newRow("parsed on the caller's thread") << ParseThread::Caller;
    QTest::newRow("parsed on a thread of its own") << ParseThread::Own;
}

void TestStreaming::aSinkFailingAtTheLastLinesStopsWithItsOwnError()
{
    // The lines of a small file reach the sink only once the parse is over.
    class FailingSink : public LineSink
    {
    public:
        void line(LineView) override
        {
            if (++m_lines == 2)
                throw std::runtime_error("Ziel voll");
        }

    private:
        int m_lines = 0;
    };
    QFETCH(ParseThread, thread);
    FailingSink sink;
    // The sink's exception must come out as it was thrown, on whichever thread the parse runs.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, streamTagLinesFromBytes("<r><a/><b/><c/></r>", sink, thread));
}

void TestStreaming::guardsStopTheStreamInEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("encoding"); // whose converter the row needs; empty: built into libxml2
    QTest::addColumn<LoadReason>("reason");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("lineText");

    // In UTF-7 the sequence +AAA- stands for U+0000, so the file itself holds no zero byte and the
    // character appears only after decoding. The malformed text behind it must not be reached, or
    // a different fault would be reported. The expected excerpts in these rows are at most 40
    // characters long.
    QByteArray utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<events project_name=\"P\"/>+AAA-<second/>";
    QTest::newRow("a NUL in UTF-7") << utf7 + "garbage &amp; <<<<" << QByteArray("UTF-7")
                                    << LoadReason(LoadFault::NulCharacter) << 2
                                    << QStringLiteral("<events project_name=\"P\"/>");
    QString wide = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<events project_name=\"P\">\n<e");
    for (int i = 0; i < 320000; ++i)
        wide += QStringLiteral(" a%1=\"1\"").arg(i);
    wide += QStringLiteral("/></events>");
    QByteArray utf16("\xFF\xFE");
    // The length is given in bytes, two per code unit. It cannot be left out, because ASCII
    // characters in UTF-16 contain zero bytes, which would end a C string. utf16() yields the byte
    // order of the host, and the mark in front announces little-endian.
    utf16.append(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
    QTest::newRow("320,000 attributes in UTF-16")
        << utf16 << QByteArray() << LoadReason(LoadFault::TooManyAttributes) << 3
        << QStringLiteral("<e a0=\"1\" a1=\"1\" a2=\"1\" a3=\"1\" a4=\"1\" a5");
    // The limits on names are kept where the parser's events are recorded.
    QByteArray nested = "<events>";
    QByteArray named = "<events>";
    for (int i = 0; i < 200; ++i) {
        nested += "\n<g";
        for (int k = 0; k < 6; ++k)
            nested += " xmlns:p" + QByteArray::number(6 * i + k) + "=\"urn:x\"";
        nested += '>';
    }
    QTest::newRow("namespace declarations piling up")
        << nested << QByteArray() << LoadReason(LoadFault::TooManyNamespaces) << 168
        << QStringLiteral("<g xmlns:p996=\"urn:x\" xmlns:p997=\"urn:x\"");
    for (int i = 0; i < 3; ++i) {
        named += "\n<e";
        for (int k = 0; k < 8000; ++k)
            named += " a" + QByteArray::number(8000 * i + k) + "=\"1\"";
        named += "/>";
    }
    QTest::newRow("every attribute its own name")
        << named + "</events>" << QByteArray() << LoadReason(LoadFault::TooManyNames) << 4
        << QStringLiteral("<e a16000=\"1\" a16001=\"1\" a16002=\"1\" a160");
}

void TestStreaming::guardsStopTheStreamInEveryEncoding()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, encoding);
    QFETCH(LoadReason, reason);
    QFETCH(int, line);
    QFETCH(QString, lineText);

    const QString path = m_dir.filePath(QStringLiteral("kodierung.xml"));
    QVERIFY(testsupport::writeFile(path, xml));
    BatchJob job;
    job.eventFile = path;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Keeps a copy of the error beyond the catch block. It stays empty if nothing was thrown, and
    // the QVERIFY below then ends the test before it is dereferenced.
    std::optional<LoadError> refusal;
    try {
        writeBatchListing(job, buffer);
    } catch (const LoadError &error) {
        refusal = error;
    }
    // Holds for each row, whichever reason the file is refused for, and so comes before the split
    // by platform.
    QCOMPARE(bytes, QByteArray());
    QVERIFY(refusal);
    // Rows with an empty encoding skip the question to the platform and must give exactly the
    // expected reason, line and excerpt.
    if (!encoding.isEmpty() && !testsupport::platformReadsEncoding(encoding)) {
        // A platform without the converter refuses the encoding itself.
        QCOMPARE(refusal->reason(), LoadReason(LoadFault::UnsupportedEncoding, QString::fromLatin1(encoding)));
        return;
    }
    QCOMPARE(refusal->reason(), reason);
    QCOMPARE(refusal->line(), line);
    QCOMPARE(refusal->excerpt(), lineText);
}

QTEST_GUILESS_MAIN(TestStreaming)
#include "tst_streaming.moc"
