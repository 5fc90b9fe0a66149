// Tests of the conversion: each kind of tag line, the braces, and the stream
// against the listing.

#include "engine/conversion.h"
#include "listinglines.h"

#include <QTest>

#include <functional>

using namespace xa;
using namespace testsupport;

namespace {

// Feeds tag lines to the conversion and compares the German listing that comes out. ConvertListing
// rewrites a Listing in place and reports to a progress object; StreamConversion takes the same
// lines as UTF-8 and hands its results to a sink, and both must give the same text. The recording
// progress can run a callback in the middle of a conversion, which lets tests change the braces
// setting or the listing while the run is under way.
QString spaces(int n)
{
    return QString(n, u' ');
}

// Keeps the lines a stream passes on.
class CollectedLines : public LineSink
{
public:
    void line(LineView text) override { lines << text.toString(); }
    QStringList lines;
};

// Records the calls; onShow runs inside ShowProgress, as a click would.
class RecordingProgress : public ProgressOperations
{
public:
    QStringList calls;
    std::function<void(int)> onShow;

    void ResetProgress() override { calls << QStringLiteral("reset"); }
    void ShowProgress(int percent, ProgressOrder order) override
    {
        // An order other than RememberBeforeEvents adds a suffix to the entry. Expecting a plain
        // "show 83" therefore also checks which order the conversion passes.
        calls << QStringLiteral("show %1%2")
                     .arg(percent)
                     .arg(order == ProgressOrder::RememberBeforeEvents ? QString() : QStringLiteral(" (import order)"));
        if (onShow)
            onShow(percent);
    }
    void FinishProgress() override { calls << QStringLiteral("finish"); }
};

// The first closing line holds one blank and is not empty. Group and event ends can leave truly
// empty lines, so the two must not be mixed up in comparisons.
const QStringList kClosing = {QStringLiteral(" "), QStringLiteral("*** Ende ***")};

// A small event file's tag lines: one group, one event with trigger,
// two conditions, an action and an alternative action, each with a property.
const QStringList kExampleTagLines = {
    QStringLiteral("<events project_name=\"Anlage\">"),
    QStringLiteral("<event_group name=\"Bahnhof\" enabled=\"1\">"),
    QStringLiteral("<event name=\"Einfahrt\" enabled=\"1\">"),
    QStringLiteral("<trigger name=\"Kontakt\">"),
    QStringLiteral("<property name=\"nr\" value=\"7\"/>"),
    QStringLiteral("</trigger>"),
    QStringLiteral("<conditions operator=\"AND\">"),
    QStringLiteral("<condition name=\"Signal\">"),
    QStringLiteral("<property name=\"signal\" value=\"A1\"/>"),
    QStringLiteral("</condition>"),
    QStringLiteral("<condition name=\"Weiche\">"),
    QStringLiteral("<property name=\"weiche\" value=\"W3\"/>"),
    QStringLiteral("</condition>"),
    QStringLiteral("</conditions>"),
    QStringLiteral("<actions>"),
    QStringLiteral("<action name=\"Halt\">"),
    QStringLiteral("<property name=\"zug\" value=\"RB\"/>"),
    QStringLiteral("</action>"),
    QStringLiteral("</actions>"),
    QStringLiteral("<alternative_actions>"),
    QStringLiteral("<action name=\"Durchfahrt\">"),
    QStringLiteral("<property name=\"v\" value=\"40\"/>"),
    QStringLiteral("</action>"),
    QStringLiteral("</alternative_actions>"),
    QStringLiteral("</event>"),
    QStringLiteral("</event_group>"),
    QStringLiteral("</events>"),
};

QStringList exampleListing(bool braces)
{
    // A name gets 50 blanks added and the result is cut at 55 characters: Kontakt has 7, so 48
    // blanks remain, and Durchfahrt has 10, so 45 remain. Halt has only 4 and keeps all 50, ending
    // at 54, so names under five characters do not reach the common column. Without braces the
    // group's end stays as an empty line, which keeps both variants at 12 lines.
    return {
        QStringLiteral("Projekt:   Anlage"),
        braces ? QStringLiteral("Gruppe:    Bahnhof {") : QStringLiteral("Gruppe:    Bahnhof"),
        QStringLiteral("  Ereignis:  Einfahrt"),
        QStringLiteral("    Auslöser:  Kontakt") + spaces(48) + QStringLiteral("nr='7'  "),
        QStringLiteral("    Bedingung: Signal") + spaces(49) + QStringLiteral("signal='A1'  "),
        QStringLiteral("       und:    Weiche") + spaces(49) + QStringLiteral("weiche='W3'  "),
        QStringLiteral("    Aktion:    Halt") + spaces(50) + QStringLiteral("zug='RB'  "),
        QStringLiteral("      Sonst:   (Bedingung nicht erfüllt)"),
        QStringLiteral("    Aktion:    Durchfahrt") + spaces(45) + QStringLiteral("v='40'  "),
        braces ? QStringLiteral("}") : QString(),
        QStringLiteral(" "),
        QStringLiteral("*** Ende ***"),
    };
}

} // namespace

class TestConversion : public QObject
{
    Q_OBJECT

private slots:
    void convertsTheExample_data();
    void convertsTheExample();
    void convertsEachLineKind_data();
    void convertsEachLineKind();
    void leavesAnEmptyListingAlone();
    void reconvertingLeavesOnlyTheClosingLines();
    void asksForBracesAtEveryGroupLine();
    void goesOnWithWhateverTheListingHolds();
};

void TestConversion::convertsTheExample_data()
{
    QTest::addColumn<bool>("braces");
    QTest::newRow("with braces") << true;
    QTest::newRow("without braces") << false;
}

void TestConversion::convertsTheExample()
{
    QFETCH(bool, braces);
    Listing listing;
    fill(listing, kExampleTagLines);
    RecordingProgress progress;
    ConvertListing(
        listing, [braces] { return braces; }, progress);
    QCOMPARE(contents(listing), exampleListing(braces));
    // The event end stands at position 10 of a listing of 12 lines then.
    QCOMPARE(progress.calls, QStringList({"reset", "show 83", "finish"}));
}

void TestConversion::convertsEachLineKind_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<bool>("braces");
    QTest::addColumn<QStringList>("output"); // without the two closing lines

    // An open event indents what follows by two blanks. As the first one is never closed, the
    // second is treated as lying inside it.
    QTest::newRow("events without an end push later ones right")
        << QStringList({"<event name=\"a\" enabled=\"1\">", "<event name=\"b\" enabled=\"1\">"}) << false
        << QStringList({"Ereignis:  a", "  Ereignis:  b"});
    QTest::newRow("the import's marker line ends an event; enabled must be exactly 1")
        << QStringList(
               {"<event name=\"a\"/>", "</event> added", "<event name=\"b\" enabled=\"true\"/>", "</event> added"})
        << false << QStringList({"Ereignis:  a  (deaktiviert)", "", "Ereignis:  b  (deaktiviert)", ""});
    // An equals sign in the name overrides the value attribute: v is ignored, one character after
    // the sign is skipped, and the rest is shown, so a=bc gives c.
    QTest::newRow("a variable named a=bc shows c") << QStringList({"<variable name=\"a=bc\" value=\"v\"/>"}) << false
                                                   << QStringList({"Variable:  a=bc" + spaces(50) + "'c'"});
    // Without an equals sign the first character of the name is the one skipped: xy gives y, and x
    // leaves nothing between the quotes.
    QTest::newRow("a variable without value takes it from its name")
        << QStringList({"<variable name=\"xy\"/>", "<variable name=\"x\"/>"}) << false
        << QStringList({"Variable:  xy" + spaces(50) + "'y'", "Variable:  x" + spaces(50) + "''"});
    // The skip counts UTF-16 units even where the stream reads UTF-8. The umlaut after the equals
    // sign is two bytes but one unit and goes completely; the signal symbol is two units, so its
    // second half, 0xDEA6, stays in front of the b.
    QTest::newRow("one UTF-16 code unit is skipped before the value taken from a name")
        << QStringList({"<variable name=\"\u00F6=\u00E4b\"/>", "<variable name=\"\u00F6y\"/>",
                        "<variable name=\"a=\U0001F6A6b\"/>"})
        << false
        << QStringList({"Variable:  \u00F6=\u00E4b" + spaces(50) + "'b'", "Variable:  \u00F6y" + spaces(50) + "'y'",
                        "Variable:  a=\U0001F6A6b" + spaces(50) + "'" + QChar(0xDEA6) + "b'"});
    QTest::newRow("a property named a=bc adds a=bc='c'")
        << QStringList({"<action name=\"A\">", "<property name=\"a=bc\" value=\"v\"/>", "</action>"}) << false
        << QStringList({"Aktion:    A" + spaces(50) + "a=bc='c'  "});
    QTest::newRow("tags in another attribute order are deleted, their ends still convert")
        << QStringList(
               {"<event enabled=\"1\" name=\"x\">", "<trigger enabled=\"1\" name=\"t\">", "</trigger>", "</event>"})
        << false << QStringList({"", ""});
    QTest::newRow("a condition before any conditions line has no label")
        << QStringList({"<condition name=\"c\">", "</condition>"}) << false << QStringList({"c" + spaces(50)});
    // c1 is never closed, so its text is not written, yet it uses up the label for a first
    // condition. c2 gets the linking label although an event began in between, and since "and" is
    // not "AND" that label is "oder".
    QTest::newRow("labels carry over events; the operator is compared exactly")
        << QStringList({"<conditions operator=\"and\">", "<condition name=\"c1\"/>", "<event name=\"e\" enabled=\"1\">",
                        "<condition name=\"c2\">", "</condition>"})
        << false << QStringList({"Ereignis:  e", "     oder:   c2" + spaces(50)});
    // The closing action writes whatever text is pending. No action was opened, so that is still
    // the project line, which appears a second time.
    QTest::newRow("a closing action without opening writes the pending text")
        << QStringList({"<events project_name=\"P\">", "</action>", "</events>"}) << false
        << QStringList({"Projekt:   P", "Projekt:   P"});
    QTest::newRow("a self-closing trigger stays pending and gathers properties")
        << QStringList({"<trigger name=\"t\"/>", "<property name=\"p\" value=\"1\"/>", "</action>"}) << false
        << QStringList({"Auslöser:  t" + spaces(50) + "p='1'  "});
    QTest::newRow("a name longer than the column is cut at 55")
        << QStringList(
               {"<action name=\"" + QString(60, u'N') + "\">", "<property name=\"p\" value=\"1\"/>", "</action>"})
        << false << QStringList({"Aktion:    " + QString(55, u'N') + "p='1'  "});
    // The 54 umlauts and the first half of the surrogate pair make 55 units. The second half and
    // the euro sign fall away, and the property follows directly, with no blank between.
    QTest::newRow("a name beyond Latin-1 is cut at 55 UTF-16 code units, a surrogate pair in half")
        << QStringList({"<action name=\"" + QString(54, u'\u00E4') + "\U0001F6A6\u20AC\">",
                        "<property name=\"\u20AC\" value=\"\u00E4\"/>", "</action>"})
        << false << QStringList({"Aktion:    " + QString(54, u'\u00E4') + QChar(0xD83D) + "\u20AC='\u00E4'  "});
    // Entities are decoded once only: &amp;lt; becomes &lt; and must not go on to become a
    // less-than sign.
    QTest::newRow("values show as written")
        << QStringList({"<events project_name=\"Gleis &amp; Weiche &quot;3&quot; &lt;a&gt; &apos;x&apos; &amp;lt;\">",
                        "<variable name=\"v\" value=\"a&quot;b&amp;c\"/>"})
        << false
        << QStringList({"Projekt:   Gleis & Weiche \"3\" <a> 'x' &lt;", "Variable:  v" + spaces(50) + "'a\"b&c'"});
    // The decoded name contains "/>", the same characters that end a self-closing tag. The group
    // must still count as open, so its event is indented and its end gets a brace.
    QTest::newRow("a group named with slash and greater-than still opens")
        << QStringList({"<event_group name=\"a/&gt;b\" enabled=\"1\">", "<event name=\"e\" enabled=\"1\">", "</event>",
                        "</event_group>"})
        << true << QStringList({"Gruppe:    a/>b {", "  Ereignis:  e", "}"});
    // The closing brace goes on the same line, after the note that the group is disabled, and the
    // event after it is not indented.
    QTest::newRow("a disabled self-closing group with braces")
        << QStringList({"<event_group name=\"g\" enabled=\"0\"/>", "<event name=\"e\" enabled=\"1\"/>"}) << true
        << QStringList({"Gruppe:    g {  (deaktiviert) }", "Ereignis:  e"});
    QTest::newRow("a group closed at once, with braces")
        << QStringList({"<event_group name=\"g\" enabled=\"1\">", "</event_group>"}) << true
        << QStringList({"Gruppe:    g {", "}"});
    QTest::newRow("a group closed at once, without braces")
        << QStringList({"<event_group name=\"g\" enabled=\"1\">", "</event_group>"}) << false
        << QStringList({"Gruppe:    g", ""});
    // There is no earlier line to look back at and no open group to take indentation from; the end
    // still turns into a brace.
    QTest::newRow("a closing group as the first line")
        << QStringList({"</event_group>", "<x>"}) << true << QStringList({"}"});
    QTest::newRow("nested groups keep their indentation")
        << QStringList({"<event_group name=\"a\" enabled=\"1\">", "<event_group name=\"b\" enabled=\"1\">",
                        "<event name=\"e\" enabled=\"1\">", "</event>", "</event_group>", "</event_group>"})
        << true << QStringList({"Gruppe:    a {", "  Gruppe:    b {", "    Ereignis:  e", "  }", "}"});
    QTest::newRow("variables stand at the current indentation after one blank")
        << QStringList({"<event name=\"e\" enabled=\"1\">", "<variables>", "<variable name=\"v\" value=\"1\"/>",
                        "</variables>"})
        << false << QStringList({"Ereignis:  e", " ", "  Variable:  v" + spaces(50) + "'1'"});
    QTest::newRow("empty alternative actions and variables, unknown lines vanish")
        << QStringList({"<alternative_actions/>", "<variables/>", "Text", "<foo>", "", "</events>"}) << false
        << QStringList();
}

void TestConversion::convertsEachLineKind()
{
    QFETCH(QStringList, input);
    QFETCH(bool, braces);
    QFETCH(QStringList, output);
    Listing listing;
    fill(listing, input);
    RecordingProgress progress;
    ConvertListing(
        listing, [braces] { return braces; }, progress);
    QCOMPARE(contents(listing), output + kClosing);

    // The stream reads the same tag lines in UTF-8, where they stand.
    CollectedLines collected;
    StreamConversion stream(collected, [braces] { return braces; });
    for (const QString &line : input) {
        // These bytes live for one loop pass only. A conversion that kept a view of them beyond
        // the call would be reading freed memory.
        const QByteArray utf8 = line.toUtf8();
        stream.utf8Line(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    stream.finish();
    QCOMPARE(collected.lines, output + kClosing);
}

void TestConversion::leavesAnEmptyListingAlone()
{
    Listing listing;
    RecordingProgress progress;
    ConvertListing(
        listing, [] { return true; }, progress);
    // An empty listing does not even get the closing lines, and the progress is reset without
    // being finished.
    QCOMPARE(listing.count(), 0);
    QCOMPARE(progress.calls, QStringList({"reset"}));
}

void TestConversion::reconvertingLeavesOnlyTheClosingLines()
{
    Listing listing;
    fill(listing, exampleListing(true));
    RecordingProgress progress;
    ConvertListing(
        listing, [] { return true; }, progress);
    // Finished listing lines are not tag lines and are dropped like any unknown text, the old
    // closing lines included, so one fresh pair remains. With no event end among them, no
    // percentage is shown.
    QCOMPARE(contents(listing), kClosing);
    QCOMPARE(progress.calls, QStringList({"reset", "finish"}));
}

void TestConversion::asksForBracesAtEveryGroupLine()
{
    // "Strukturklammern" clicked while the first event's progress shows.
    Listing listing;
    fill(listing,
         {"<event_group name=\"g1\" enabled=\"1\">", "<event name=\"e1\" enabled=\"1\">", "</event>", "</event_group>",
          "<event_group name=\"g2\" enabled=\"1\">", "<event name=\"e2\" enabled=\"1\">", "</event>",
          "</event_group>"});
    bool braces = false;
    RecordingProgress progress;
    // The setting changes at the end of e1, after g1 was written without a brace. The end of g1
    // comes later and gets its "}" without a matching "{", while g2 gets both. An answer read once
    // at the start would leave braces out everywhere.
    progress.onShow = [&braces](int) { braces = true; };
    ConvertListing(
        listing, [&braces] { return braces; }, progress);
    QCOMPARE(contents(listing),
             QStringList({"Gruppe:    g1", "  Ereignis:  e1", "}", "Gruppe:    g2 {", "  Ereignis:  e2", "}"})
                 + kClosing);
}

void TestConversion::goesOnWithWhateverTheListingHolds()
{
    // An import handled during the progress report appends lines; the run
    // counts afresh and converts them too.
    Listing listing;
    fill(listing, {"<event name=\"e\" enabled=\"1\">", "</event>"});
    RecordingProgress progress;
    progress.onShow = [&listing](int) {
        // The count is 2 at the first report and 3 after the append, so one line is added at most.
        if (listing.count() < 3)
            listing.append(u"<event name=\"spät\" enabled=\"1\"/>");
    };
    ConvertListing(
        listing, [] { return false; }, progress);
    QCOMPARE(contents(listing), QStringList({"Ereignis:  e", "", "Ereignis:  spät"}) + kClosing);
    QCOMPARE(progress.calls, QStringList({"reset", "show 100", "finish"}));
}

QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
