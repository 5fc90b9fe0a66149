// The catalogue of load faults: every fault's German text, and the message
// a load error makes of it.

#include "engine/errors.h"
#include "loadreasonprinting.h"

#include <QList>
#include <QSet>
#include <QTest>

using namespace xa;

namespace {

struct FaultText
{
    const char *row;
    LoadReason reason;
    QString text;
};

// Every fault's text, with the names it quotes and without them. Users and
// scripts read these: a change here is a change they see.
QList<FaultText> faultTexts()
{
    return {
        {"NotWellFormed", LoadReason(LoadFault::NotWellFormed),
         QStringLiteral("Die Datei ist kein wohlgeformtes XML-Dokument")},
        {"CannotOpen", LoadReason(LoadFault::CannotOpen, QStringLiteral("Zugriff verweigert")),
         QStringLiteral("Die Datei kann nicht geöffnet werden: Zugriff verweigert")},
        {"CannotOpen, the system giving no reason", LoadReason(LoadFault::CannotOpen),
         QStringLiteral("Die Datei kann nicht geöffnet werden: ")},
        {"Unreadable", LoadReason(LoadFault::Unreadable), QStringLiteral("Die Datei kann nicht gelesen werden")},
        {"OutOfMemory", LoadReason(LoadFault::OutOfMemory),
         QStringLiteral("Nicht genügend Arbeitsspeicher für dieses Dokument")},
        {"NoDocument", LoadReason(LoadFault::NoDocument), QStringLiteral("Die Datei enthält kein XML-Dokument")},
        {"ContentAfterRoot", LoadReason(LoadFault::ContentAfterRoot),
         QStringLiteral("Hinter dem Wurzelelement steht weiterer Inhalt")},
        {"InvalidCharacter", LoadReason(LoadFault::InvalidCharacter), QStringLiteral("Ungültiges Zeichen im Dokument")},
        {"ReferenceOutsideRoot", LoadReason(LoadFault::ReferenceOutsideRoot),
         QStringLiteral("Ein Verweis mit „&“ steht außerhalb des Wurzelelements")},
        {"Doctype", LoadReason(LoadFault::Doctype),
         QStringLiteral("Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt")},
        {"LoneAmpersand", LoadReason(LoadFault::LoneAmpersand),
         QStringLiteral("Ein einzelnes „&“ muss als „&amp;“ geschrieben werden")},
        {"ReferenceUnterminated", LoadReason(LoadFault::ReferenceUnterminated),
         QStringLiteral("Einem Verweis mit „&“ fehlt das abschließende „;“")},
        {"UndeclaredEntity", LoadReason(LoadFault::UndeclaredEntity, QStringLiteral("nbsp")),
         QStringLiteral("Die Entität „&nbsp;“ ist nicht definiert")},
        {"UndeclaredEntity without a name", LoadReason(LoadFault::UndeclaredEntity),
         QStringLiteral("Eine Entität ist nicht definiert")},
        {"EntityNotUsable", LoadReason(LoadFault::EntityNotUsable, QStringLiteral("ext")),
         QStringLiteral("Die Entität „&ext;“ darf hier nicht stehen")},
        {"EntityNotUsable without a name", LoadReason(LoadFault::EntityNotUsable),
         QStringLiteral("Eine Entität darf hier nicht stehen")},
        {"UnsupportedEncoding", LoadReason(LoadFault::UnsupportedEncoding, QStringLiteral("x-unbekannt")),
         QStringLiteral("Die Zeichenkodierung „x-unbekannt“ wird nicht unterstützt")},
        {"UnsupportedEncoding without a name", LoadReason(LoadFault::UnsupportedEncoding),
         QStringLiteral("Die Zeichenkodierung wird nicht unterstützt")},
        {"ValueNotQuoted", LoadReason(LoadFault::ValueNotQuoted),
         QStringLiteral("Ein Wert steht nicht in Anführungszeichen")},
        {"ValueNotClosed", LoadReason(LoadFault::ValueNotClosed),
         QStringLiteral("Ein Wert in Anführungszeichen ist nicht abgeschlossen")},
        {"LiteralNotClosed", LoadReason(LoadFault::LiteralNotClosed),
         QStringLiteral("Ein Wert in Anführungszeichen ist nicht abgeschlossen oder zu lang")},
        {"NamespaceDeclarationFaulty", LoadReason(LoadFault::NamespaceDeclarationFaulty),
         QStringLiteral("Eine Namensraum-Deklaration ist fehlerhaft")},
        {"LessThanInAttribute", LoadReason(LoadFault::LessThanInAttribute),
         QStringLiteral("Ein Attributwert enthält das Zeichen „<“")},
        {"AttributeNotQuoted", LoadReason(LoadFault::AttributeNotQuoted),
         QStringLiteral("Ein Attributwert steht nicht in Anführungszeichen")},
        {"AttributeNotClosed", LoadReason(LoadFault::AttributeNotClosed),
         QStringLiteral("Ein Attributwert ist nicht abgeschlossen oder zu lang")},
        {"AttributeWithoutValue", LoadReason(LoadFault::AttributeWithoutValue),
         QStringLiteral("Einem Attribut fehlt der Wert")},
        {"AttributeRepeated", LoadReason(LoadFault::AttributeRepeated, QStringLiteral("name")),
         QStringLiteral("Das Attribut „name“ steht mehrfach im selben Tag")},
        {"AttributeRepeated without a name", LoadReason(LoadFault::AttributeRepeated),
         QStringLiteral("Ein Attribut steht mehrfach im selben Tag")},
        {"CommentNotClosed", LoadReason(LoadFault::CommentNotClosed),
         QStringLiteral("Ein Kommentar ist nicht abgeschlossen oder zu lang")},
        {"InstructionFaulty", LoadReason(LoadFault::InstructionFaulty),
         QStringLiteral("Eine Verarbeitungsanweisung („<?“) ist fehlerhaft")},
        {"InstructionNotClosed", LoadReason(LoadFault::InstructionNotClosed),
         QStringLiteral("Eine Verarbeitungsanweisung („<?“) ist nicht abgeschlossen oder zu lang")},
        {"DeclarationFaulty", LoadReason(LoadFault::DeclarationFaulty),
         QStringLiteral("Die XML-Deklaration am Dateianfang ist fehlerhaft")},
        {"DeclarationNotClosed", LoadReason(LoadFault::DeclarationNotClosed),
         QStringLiteral("Die XML-Deklaration am Dateianfang ist nicht abgeschlossen")},
        {"CdataEndInText", LoadReason(LoadFault::CdataEndInText),
         QStringLiteral("Die Zeichenfolge „]]>“ ist im Text nicht erlaubt")},
        {"CdataNotClosed", LoadReason(LoadFault::CdataNotClosed),
         QStringLiteral("Ein CDATA-Abschnitt ist nicht abgeschlossen oder zu lang")},
        {"DeclarationNotAtStart", LoadReason(LoadFault::DeclarationNotAtStart),
         QStringLiteral("Eine XML-Deklaration steht nicht am Dateianfang")},
        {"SpaceMissing", LoadReason(LoadFault::SpaceMissing),
         QStringLiteral("Ein Tag ist nicht richtig aufgebaut: es fehlt ein Leerzeichen")},
        {"NameMissing", LoadReason(LoadFault::NameMissing),
         QStringLiteral("Ein Tag- oder Attributname fehlt oder ist ungültig")},
        {"TagMalformed", LoadReason(LoadFault::TagMalformed), QStringLiteral("Ein Tag ist nicht richtig aufgebaut")},
        {"TagNotClosed", LoadReason(LoadFault::TagNotClosed),
         QStringLiteral("Ein Tag ist nicht mit „>“ abgeschlossen")},
        {"EndTagMalformed", LoadReason(LoadFault::EndTagMalformed),
         QStringLiteral("Ein Endtag ist nicht richtig aufgebaut")},
        {"EqualsMissing", LoadReason(LoadFault::EqualsMissing), QStringLiteral("Einem Attributnamen fehlt das „=“")},
        {"EndTagMismatch",
         LoadReason(LoadFault::EndTagMismatch, QStringLiteral("event"), QStringLiteral("event_group")),
         QStringLiteral("Das Endtag „event_group“ passt nicht zum Starttag „event“")},
        {"EndTagMismatch without a name", LoadReason(LoadFault::EndTagMismatch),
         QStringLiteral("Das Endtag passt nicht zum Starttag")},
        {"EndTagMismatch without the end tag", LoadReason(LoadFault::EndTagMismatch, QStringLiteral("event")),
         QStringLiteral("Das Endtag passt nicht zum Starttag")},
        {"ElementNotClosed", LoadReason(LoadFault::ElementNotClosed, QStringLiteral("events")),
         QStringLiteral("Unerwartetes Dateiende: das Element „events“ ist nicht abgeschlossen")},
        {"ElementNotClosed without a name", LoadReason(LoadFault::ElementNotClosed),
         QStringLiteral("Unerwartetes Dateiende oder unvollständiges Tag")},
        {"CutOff", LoadReason(LoadFault::CutOff), QStringLiteral("Unerwartetes Dateiende oder unvollständiges Tag")},
        {"StandaloneInvalid", LoadReason(LoadFault::StandaloneInvalid),
         QStringLiteral("Die Angabe „standalone“ der XML-Deklaration ist ungültig")},
        {"EncodingNameInvalid", LoadReason(LoadFault::EncodingNameInvalid),
         QStringLiteral("Der Name der Zeichenkodierung in der XML-Deklaration ist ungültig")},
        {"DoubleHyphenInComment", LoadReason(LoadFault::DoubleHyphenInComment),
         QStringLiteral("Ein Kommentar enthält die Zeichenfolge „--“")},
        {"WrongEncoding", LoadReason(LoadFault::WrongEncoding),
         QStringLiteral("Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben")},
        {"NotNested", LoadReason(LoadFault::NotNested),
         QStringLiteral("Die Elemente sind nicht richtig ineinander verschachtelt")},
        {"EntityLoop", LoadReason(LoadFault::EntityLoop), QStringLiteral("Eine Entität verweist auf sich selbst")},
        {"InvalidUri", LoadReason(LoadFault::InvalidUri),
         QStringLiteral("Eine Adresse (URI) in der Datei ist ungültig")},
        {"VersionMissing", LoadReason(LoadFault::VersionMissing),
         QStringLiteral("Der XML-Deklaration fehlt die Versionsangabe")},
        {"EncodingMissing", LoadReason(LoadFault::EncodingMissing),
         QStringLiteral("Die Zeichenkodierung der Datei ist nicht angegeben")},
        {"UnsupportedVersion", LoadReason(LoadFault::UnsupportedVersion, QStringLiteral("2.0")),
         QStringLiteral("Die XML-Version „2.0“ wird nicht unterstützt")},
        {"UnsupportedVersion without a name", LoadReason(LoadFault::UnsupportedVersion),
         QStringLiteral("Diese XML-Version wird nicht unterstützt")},
        {"VersionMismatch", LoadReason(LoadFault::VersionMismatch),
         QStringLiteral("Die XML-Version passt nicht zur Datei")},
        {"NameTooLong", LoadReason(LoadFault::NameTooLong),
         QStringLiteral("Ein Name in der Datei ist länger als erlaubt")},
        {"CommentEndedAbruptly", LoadReason(LoadFault::CommentEndedAbruptly),
         QStringLiteral("Ein Kommentar ist nicht richtig abgeschlossen")},
        {"NamespaceDeclarationInvalid", LoadReason(LoadFault::NamespaceDeclarationInvalid),
         QStringLiteral("Eine Namensraum-Deklaration ist ungültig")},
        {"PrefixUndeclared", LoadReason(LoadFault::PrefixUndeclared),
         QStringLiteral("Ein Namensraum-Präfix ist nicht deklariert")},
        {"ColonMisplaced", LoadReason(LoadFault::ColonMisplaced),
         QStringLiteral("Ein Name enthält einen Doppelpunkt an falscher Stelle")},
        {"NamespaceDeclarationEmpty", LoadReason(LoadFault::NamespaceDeclarationEmpty),
         QStringLiteral("Eine Namensraum-Deklaration ist leer")},
        {"TooDeep", LoadReason(LoadFault::TooDeep), QStringLiteral("Die Elemente sind zu tief verschachtelt")},
        {"SizeLimit", LoadReason(LoadFault::SizeLimit),
         QStringLiteral("Die Datei überschreitet eine Größengrenze des XML-Parsers")},
        {"MarkContradicted", LoadReason(LoadFault::MarkContradicted, QStringLiteral("ISO-8859-1")),
         QStringLiteral("Die Kodierungsangabe „ISO-8859-1“ widerspricht der Byte-Order-Markierung der Datei")},
        // The engine's own limit, not the parser's.
        {"DeclarationTooLong, with the size looked at", LoadReason(LoadFault::DeclarationTooLong),
         QStringLiteral("Die XML-Deklaration am Dateianfang endet nicht innerhalb der ersten 64 KiB")},
        {"NulCharacter", LoadReason(LoadFault::NulCharacter),
         QStringLiteral("Die Datei enthält ein Nullzeichen (NUL)")},
        {"TooManyAttributes, with the limit", LoadReason(LoadFault::TooManyAttributes),
         QStringLiteral("Ein Tag hat mehr als 10.000 Attribute")},
        {"TooManyNamespaces, with the limit", LoadReason(LoadFault::TooManyNamespaces),
         QStringLiteral("An einer Stelle gelten mehr als 1.000 Namensraum-Deklarationen zugleich")},
        {"TooManyNames, with the limit", LoadReason(LoadFault::TooManyNames),
         QStringLiteral("Die Datei enthält mehr als 20.000 verschiedene Namen")},
    };
}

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
    void everyFaultHasItsText_data();
    void everyFaultHasItsText();
    void everyFaultIsInTheTable();
    void messageHasReasonLineAndExcerpt();
    void keepsOnlyTheNamesItsTextQuotes();
};

void TestLoadFaults::everyFaultHasItsText_data()
{
    QTest::addColumn<LoadReason>("reason");
    QTest::addColumn<QString>("text");
    for (const FaultText &row : faultTexts())
        QTest::newRow(row.row) << row.reason << row.text;
}

void TestLoadFaults::everyFaultHasItsText()
{
    QFETCH(LoadReason, reason);
    QFETCH(QString, text);
    QCOMPARE(loadReasonText(reason), text);
}

void TestLoadFaults::everyFaultIsInTheTable()
{
    QSet<int> covered;
    for (const FaultText &row : faultTexts())
        covered.insert(int(row.reason.fault));
    for (int fault = 0; fault < kLoadFaultCount; ++fault)
        QVERIFY2(covered.contains(fault), qPrintable(QStringLiteral("fault %1 has no row").arg(fault)));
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
