// The catalogue of load faults as a whole: a text of its own for every fault,
// the general text for a parser code it does not know, and the message a load
// error makes of a fault. The documents of tst_import check each text.

#include "engine/errors.h"
#include "import/loadreasons.h"
#include "loadreasonprinting.h"

#include <QHash>
#include <QTest>

#include <libxml/xmlerror.h>

using namespace xa;

namespace {

// Marks what the message passes through: the names and the excerpt.
QString bracketed(QStringView text)
{
    return u'[' + text.toString() + u']';
}

} // namespace

class TestLoadFaults : public QObject
{
    Q_OBJECT

private slots:
    void everyFaultHasATextOfItsOwn();
    void anUnknownParserFaultIsNoWellFormedDocument();
    void aTextReadsWithoutTheNamesItQuotes_data();
    void aTextReadsWithoutTheNamesItQuotes();
    void messageHasReasonLineAndExcerpt();
    void keepsOnlyTheNamesItsTextQuotes();
};

// The documents of tst_import show each text; here what no document shows.
void TestLoadFaults::everyFaultHasATextOfItsOwn()
{
    // With names, so that a text standing in for a missing name cannot
    // hide a fault without a text of its own.
    QHash<QString, int> faultOfText;
    for (int fault = 0; fault < kLoadFaultCount; ++fault) {
        const QString text = loadReasonText(LoadReason(LoadFault(fault), QStringLiteral("n1"), QStringLiteral("n2")));
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(QStringLiteral("fault %1 has no text").arg(fault)));
        QVERIFY2(!text.contains(u'%'),
                 qPrintable(QStringLiteral("fault %1 leaves a place unfilled: %2").arg(fault).arg(text)));
        QVERIFY2(!faultOfText.contains(text),
                 qPrintable(QStringLiteral("faults %1 and %2 share the text „%3“")
                                .arg(faultOfText.value(text))
                                .arg(fault)
                                .arg(text)));
        faultOfText.insert(text, fault);
    }
    // A number behind the last fault has no text: it reads as the first.
    QCOMPARE(loadReasonText(LoadReason(LoadFault(kLoadFaultCount))), loadReasonText(LoadFault::NotWellFormed));
}

void TestLoadFaults::anUnknownParserFaultIsNoWellFormedDocument()
{
    // A code the table does not know, here one of validation, which the
    // engine never asks for, still refuses the file, with the general text.
    ParserFault unknown;
    unknown.code = XML_ERR_NO_DTD;
    QCOMPARE(parserFaultReason(unknown), LoadReason(LoadFault::NotWellFormed));
    QCOMPARE(loadReasonText(parserFaultReason(unknown)),
             QStringLiteral("Die Datei ist kein wohlgeformtes XML-Dokument"));
}

void TestLoadFaults::aTextReadsWithoutTheNamesItQuotes_data()
{
    // The documents show these texts with their names; without them, which
    // no document of the supported releases brings about, each reads so.
    QTest::addColumn<LoadReason>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("a file that does not open, the system giving no reason")
        << LoadReason(LoadFault::CannotOpen) << QStringLiteral("Die Datei kann nicht geöffnet werden: ");
    QTest::newRow("a file that cannot be read")
        << LoadReason(LoadFault::Unreadable) << QStringLiteral("Die Datei kann nicht gelesen werden");
    QTest::newRow("an undeclared entity")
        << LoadReason(LoadFault::UndeclaredEntity) << QStringLiteral("Eine Entität ist nicht definiert");
    QTest::newRow("an unsupported encoding")
        << LoadReason(LoadFault::UnsupportedEncoding) << QStringLiteral("Die Zeichenkodierung wird nicht unterstützt");
    QTest::newRow("a repeated attribute")
        << LoadReason(LoadFault::AttributeRepeated) << QStringLiteral("Ein Attribut steht mehrfach im selben Tag");
    QTest::newRow("an end tag that does not match")
        << LoadReason(LoadFault::EndTagMismatch) << QStringLiteral("Das Endtag passt nicht zum Starttag");
    QTest::newRow("an end tag that does not match, only the start tag named")
        << LoadReason(LoadFault::EndTagMismatch, QStringLiteral("event"))
        << QStringLiteral("Das Endtag passt nicht zum Starttag");
    QTest::newRow("an element not closed reads as a file cut off")
        << LoadReason(LoadFault::ElementNotClosed) << QStringLiteral("Unerwartetes Dateiende oder unvollständiges Tag");
    QTest::newRow("an unsupported version")
        << LoadReason(LoadFault::UnsupportedVersion) << QStringLiteral("Diese XML-Version wird nicht unterstützt");
}

void TestLoadFaults::aTextReadsWithoutTheNamesItQuotes()
{
    QFETCH(LoadReason, reason);
    QFETCH(QString, text);
    QCOMPARE(loadReasonText(reason), text);
}

void TestLoadFaults::messageHasReasonLineAndExcerpt()
{
    const LoadError error(LoadReason(LoadFault::EndTagMismatch, QStringLiteral("a"), QStringLiteral("b%1")), 3,
                          QStringLiteral("  <a></b%1>"));
    // The window's message box takes CR LF, as the text file does.
    QCOMPARE(error.message(),
             QStringLiteral("Das Endtag „b%1“ passt nicht zum Starttag „a“\r\nZeile: 3\r\n  <a></b%1>"));
    QCOMPARE(loadErrorText(error, u"\r\n"), error.message());
    QCOMPARE(loadErrorText(error, u"\n"),
             QStringLiteral("Das Endtag „b%1“ passt nicht zum Starttag „a“\nZeile: 3\n  <a></b%1>"));
    // What comes from the file passes through shown, the engine's words do not.
    QCOMPARE(loadErrorText(error, u"\n", bracketed),
             QStringLiteral("Das Endtag „[b%1]“ passt nicht zum Starttag „[a]“\nZeile: 3\n[  <a></b%1>]"));

    const LoadError unplaced(LoadReason(LoadFault::CannotOpen, QStringLiteral("Zugriff verweigert")), 0, {});
    QCOMPARE(loadErrorText(unplaced, u"\n", bracketed),
             QStringLiteral("Die Datei kann nicht geöffnet werden: [Zugriff verweigert]\nZeile: 0\n[]"));
    const LoadError limit(LoadFault::TooManyAttributes, 2, QStringLiteral("<k"));
    QCOMPARE(loadErrorText(limit, u"\n", bracketed),
             QStringLiteral("Ein Tag hat mehr als 10.000 Attribute\nZeile: 2\n[<k]"));
}

void TestLoadFaults::keepsOnlyTheNamesItsTextQuotes()
{
    const LoadError wrong(LoadReason(LoadFault::WrongEncoding, QStringLiteral("UTF-16"), QStringLiteral("x")), 1, {});
    QCOMPARE(wrong.reason(), LoadReason(LoadFault::WrongEncoding));
    const LoadError entity(LoadReason(LoadFault::UndeclaredEntity, QStringLiteral("nbsp"), QStringLiteral("x")), 1, {});
    QCOMPARE(entity.reason(), LoadReason(LoadFault::UndeclaredEntity, QStringLiteral("nbsp")));
    const LoadError mismatch(LoadReason(LoadFault::EndTagMismatch, QStringLiteral("a"), QStringLiteral("b")), 1, {});
    QCOMPARE(mismatch.reason(), LoadReason(LoadFault::EndTagMismatch, QStringLiteral("a"), QStringLiteral("b")));
}

QTEST_GUILESS_MAIN(TestLoadFaults)
#include "tst_loadfaults.moc"
