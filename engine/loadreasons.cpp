/*
 * Maps a fault code to a fixed German sentence. loadErrorReason() decides in steps: first the
 * faults at the end of the file, then the codes whose meaning hangs on another field, then whole
 * ranges of codes, and last the sorted table, which findRow() searches and whose names fillIn()
 * puts in. gateFaultReason() serves the engine's own faults without the table but shares several
 * of its sentences. No state is kept between calls, and both functions end in a general sentence,
 * so there is a reason for every input.
 */
#include "engine/internal/loadreasons.h"

#include "engine/internal/attributelimit.h"
#include "engine/internal/libxmlcompat.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <iterator>

namespace xa {

namespace {

// A text may name the reported names as %1 and %2; fallback stands in when
// a name it uses was not reported.
struct ReasonRow
{
    // May occur once only in the table; sortedByCode() rejects equal neighbours, too.
    int code;
    // The placeholders may stand in any order: the sentence for mismatched tags names %2, the end
    // tag, before %1. A text with %2 must use %1 as well, because fillIn() then passes both names.
    const char16_t *text;
    // Null suits a text without placeholders. A row with placeholders but no fallback would end up
    // with kNotWellFormed when a name is absent.
    const char16_t *fallback = nullptr;
};

// Serves the end-of-file check in loadErrorReason() and is the fallback for an unfinished element
// without a name, so both ways lead to the same words.
constexpr char16_t kCutOff[] = u"Unerwartetes Dateiende oder unvollständiges Tag";
constexpr char16_t kNoDocument[] = u"Die Datei enthält kein XML-Dokument";
constexpr char16_t kInvalidCharacter[] = u"Ungültiges Zeichen im Dokument";
// Reached in three ways: by the table row for an invalid encoding, by the range of conversion
// errors in loadErrorReason(), and by GateFault::WrongEncoding.
constexpr char16_t kWrongEncoding[] = u"Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben";
// Carries no closing full stop, since gateFaultReason() may continue it with a colon and the
// system's reason.
constexpr char16_t kUnreadable[] = u"Die Datei kann nicht gelesen werden";
constexpr char16_t kDoctype[] = u"Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt";
// Has no table row: only the reported number tells it from kLimit.
constexpr char16_t kTooDeep[] = u"Die Elemente sind zu tief verschachtelt";
// Also stands for an XML declaration that does not end in time, which has no sentence of its own.
constexpr char16_t kLimit[] = u"Die Datei überschreitet eine Größengrenze des XML-Parsers";
// Used for the parser's own code for a reference without a name, and for a missing name when the
// fault lies right behind a "&".
constexpr char16_t kLoneAmpersand[] = u"Ein einzelnes „&“ muss als „&amp;“ geschrieben werden";
constexpr char16_t kOutsideRoot[] = u"Ein Verweis mit „&“ steht außerhalb des Wurzelelements";
// Needs the entity's name; each row that uses it brings a fallback without one.
constexpr char16_t kEntityNotUsable[] = u"Die Entität „&%1;“ darf hier nicht stehen";
// The last resort: for codes without a row, for a missing name without a fallback, and for values
// outside GateFault.
constexpr char16_t kNotWellFormed[] = u"Die Datei ist kein wohlgeformtes XML-Dokument";
constexpr char16_t kNoMemory[] = u"Nicht genügend Arbeitsspeicher für dieses Dokument";
// The table fills %1 through fillIn(), which checks for an empty name. gateFaultReason() fills it
// directly, so its caller has to pass the encoding.
constexpr char16_t kUnsupportedEncoding[] = u"Die Zeichenkodierung „%1“ wird nicht unterstützt";

// Sorted by code. Faults of a document type declaration all count as the
// declaration itself, which is refused wherever it stands.
constexpr ReasonRow kReasons[] = {
    {XML_ERR_NO_MEMORY, kNoMemory},
    {XML_ERR_DOCUMENT_START, kNoDocument},
    {XML_ERR_DOCUMENT_EMPTY, kNoDocument},
    {XML_ERR_DOCUMENT_END, u"Hinter dem Wurzelelement steht weiterer Inhalt"},
    {XML_ERR_INVALID_HEX_CHARREF, kInvalidCharacter},
    {XML_ERR_INVALID_DEC_CHARREF, kInvalidCharacter},
    {XML_ERR_INVALID_CHARREF, kInvalidCharacter},
    {XML_ERR_INVALID_CHAR, kInvalidCharacter},
    {XML_ERR_CHARREF_AT_EOF, kOutsideRoot},
    {XML_ERR_CHARREF_IN_PROLOG, kOutsideRoot},
    {XML_ERR_CHARREF_IN_EPILOG, kOutsideRoot},
    {XML_ERR_CHARREF_IN_DTD, kDoctype},
    {XML_ERR_ENTITYREF_AT_EOF, kOutsideRoot},
    {XML_ERR_ENTITYREF_IN_PROLOG, kOutsideRoot},
    {XML_ERR_ENTITYREF_IN_EPILOG, kOutsideRoot},
    {XML_ERR_ENTITYREF_IN_DTD, kDoctype},
    {XML_ERR_PEREF_AT_EOF, kDoctype},
    {XML_ERR_PEREF_IN_PROLOG, kDoctype},
    {XML_ERR_PEREF_IN_EPILOG, kDoctype},
    {XML_ERR_PEREF_IN_INT_SUBSET, kDoctype},
    {XML_ERR_ENTITYREF_NO_NAME, kLoneAmpersand},
    {XML_ERR_ENTITYREF_SEMICOL_MISSING, u"Einem Verweis mit „&“ fehlt das abschließende „;“"},
    {XML_ERR_PEREF_NO_NAME, kDoctype},
    {XML_ERR_PEREF_SEMICOL_MISSING, kDoctype},
    {XML_ERR_UNDECLARED_ENTITY, u"Die Entität „&%1;“ ist nicht definiert", u"Eine Entität ist nicht definiert"},
    {XML_WAR_UNDECLARED_ENTITY, u"Die Entität „&%1;“ ist nicht definiert", u"Eine Entität ist nicht definiert"},
    {XML_ERR_UNPARSED_ENTITY, kEntityNotUsable, u"Eine Entität darf hier nicht stehen"},
    {XML_ERR_ENTITY_IS_EXTERNAL, kEntityNotUsable, u"Eine Entität darf hier nicht stehen"},
    {XML_ERR_ENTITY_IS_PARAMETER, kEntityNotUsable, u"Eine Entität darf hier nicht stehen"},
    {XML_ERR_UNKNOWN_ENCODING, kUnsupportedEncoding, u"Die Zeichenkodierung wird nicht unterstützt"},
    {XML_ERR_UNSUPPORTED_ENCODING, kUnsupportedEncoding, u"Die Zeichenkodierung wird nicht unterstützt"},
    {XML_ERR_STRING_NOT_STARTED, u"Ein Wert steht nicht in Anführungszeichen"},
    {XML_ERR_STRING_NOT_CLOSED, u"Ein Wert in Anführungszeichen ist nicht abgeschlossen"},
    {XML_ERR_NS_DECL_ERROR, u"Eine Namensraum-Deklaration ist fehlerhaft"},
    {XML_ERR_ENTITY_NOT_STARTED, kDoctype},
    {XML_ERR_ENTITY_NOT_FINISHED, kDoctype},
    {XML_ERR_LT_IN_ATTRIBUTE, u"Ein Attributwert enthält das Zeichen „<“"},
    {XML_ERR_ATTRIBUTE_NOT_STARTED, u"Ein Attributwert steht nicht in Anführungszeichen"},
    {XML_ERR_ATTRIBUTE_NOT_FINISHED, u"Ein Attributwert ist nicht abgeschlossen oder zu lang"},
    {XML_ERR_ATTRIBUTE_WITHOUT_VALUE, u"Einem Attribut fehlt der Wert"},
    {XML_ERR_ATTRIBUTE_REDEFINED, u"Das Attribut „%1“ steht mehrfach im selben Tag",
     u"Ein Attribut steht mehrfach im selben Tag"},
    {XML_ERR_LITERAL_NOT_STARTED, u"Ein Wert steht nicht in Anführungszeichen"},
    {XML_ERR_LITERAL_NOT_FINISHED, u"Ein Wert in Anführungszeichen ist nicht abgeschlossen oder zu lang"},
    {XML_ERR_COMMENT_NOT_FINISHED, u"Ein Kommentar ist nicht abgeschlossen oder zu lang"},
    {XML_ERR_PI_NOT_STARTED, u"Eine Verarbeitungsanweisung („<?“) ist fehlerhaft"},
    {XML_ERR_PI_NOT_FINISHED, u"Eine Verarbeitungsanweisung („<?“) ist nicht abgeschlossen oder zu lang"},
    {XML_ERR_NOTATION_NOT_STARTED, kDoctype},
    {XML_ERR_NOTATION_NOT_FINISHED, kDoctype},
    {XML_ERR_ATTLIST_NOT_STARTED, kDoctype},
    {XML_ERR_ATTLIST_NOT_FINISHED, kDoctype},
    {XML_ERR_MIXED_NOT_STARTED, kDoctype},
    {XML_ERR_MIXED_NOT_FINISHED, kDoctype},
    {XML_ERR_ELEMCONTENT_NOT_STARTED, kDoctype},
    {XML_ERR_ELEMCONTENT_NOT_FINISHED, kDoctype},
    {XML_ERR_XMLDECL_NOT_STARTED, u"Die XML-Deklaration am Dateianfang ist fehlerhaft"},
    {XML_ERR_XMLDECL_NOT_FINISHED, u"Die XML-Deklaration am Dateianfang ist nicht abgeschlossen"},
    {XML_ERR_CONDSEC_NOT_STARTED, kDoctype},
    {XML_ERR_CONDSEC_NOT_FINISHED, kDoctype},
    {XML_ERR_EXT_SUBSET_NOT_FINISHED, kDoctype},
    {XML_ERR_DOCTYPE_NOT_FINISHED, kDoctype},
    {XML_ERR_MISPLACED_CDATA_END, u"Die Zeichenfolge „]]>“ ist im Text nicht erlaubt"},
    {XML_ERR_CDATA_NOT_FINISHED, u"Ein CDATA-Abschnitt ist nicht abgeschlossen oder zu lang"},
    {XML_ERR_RESERVED_XML_NAME, u"Eine XML-Deklaration steht nicht am Dateianfang"},
    {XML_ERR_SPACE_REQUIRED, u"Ein Tag ist nicht richtig aufgebaut: es fehlt ein Leerzeichen"},
    {XML_ERR_SEPARATOR_REQUIRED, kDoctype},
    {XML_ERR_NMTOKEN_REQUIRED, kDoctype},
    {XML_ERR_NAME_REQUIRED, u"Ein Tag- oder Attributname fehlt oder ist ungültig"},
    {XML_ERR_PCDATA_REQUIRED, kDoctype},
    {XML_ERR_URI_REQUIRED, kDoctype},
    {XML_ERR_PUBID_REQUIRED, kDoctype},
    {XML_ERR_LT_REQUIRED, u"Ein Tag ist nicht richtig aufgebaut"},
    {XML_ERR_GT_REQUIRED, u"Ein Tag ist nicht mit „>“ abgeschlossen"},
    {XML_ERR_LTSLASH_REQUIRED, u"Ein Endtag ist nicht richtig aufgebaut"},
    {XML_ERR_EQUAL_REQUIRED, u"Einem Attributnamen fehlt das „=“"},
    {XML_ERR_TAG_NAME_MISMATCH, u"Das Endtag „%2“ passt nicht zum Starttag „%1“",
     u"Das Endtag passt nicht zum Starttag"},
    {XML_ERR_TAG_NOT_FINISHED, u"Unerwartetes Dateiende: das Element „%1“ ist nicht abgeschlossen", kCutOff},
    {XML_ERR_STANDALONE_VALUE, u"Die Angabe „standalone“ der XML-Deklaration ist ungültig"},
    {XML_ERR_ENCODING_NAME, u"Der Name der Zeichenkodierung in der XML-Deklaration ist ungültig"},
    {XML_ERR_HYPHEN_IN_COMMENT, u"Ein Kommentar enthält die Zeichenfolge „--“"},
    {XML_ERR_INVALID_ENCODING, kWrongEncoding},
    {XML_ERR_EXT_ENTITY_STANDALONE, kDoctype},
    {XML_ERR_CONDSEC_INVALID, kDoctype},
    {XML_ERR_VALUE_REQUIRED, kDoctype},
    {XML_ERR_NOT_WELL_BALANCED, u"Die Elemente sind nicht richtig ineinander verschachtelt"},
    {XML_ERR_EXTRA_CONTENT, u"Hinter dem Wurzelelement steht weiterer Inhalt"},
    {XML_ERR_ENTITY_CHAR_ERROR, kDoctype},
    {XML_ERR_ENTITY_PE_INTERNAL, kDoctype},
    {XML_ERR_ENTITY_LOOP, u"Eine Entität verweist auf sich selbst"},
    {XML_ERR_ENTITY_BOUNDARY, kDoctype},
    {XML_ERR_INVALID_URI, u"Eine Adresse (URI) in der Datei ist ungültig"},
    {XML_ERR_URI_FRAGMENT, u"Eine Adresse (URI) in der Datei ist ungültig"},
    {XML_ERR_CONDSEC_INVALID_KEYWORD, kDoctype},
    {XML_ERR_VERSION_MISSING, u"Der XML-Deklaration fehlt die Versionsangabe"},
    {XML_ERR_MISSING_ENCODING, u"Die Zeichenkodierung der Datei ist nicht angegeben"},
    {XML_ERR_NOT_STANDALONE, kDoctype},
    {XML_ERR_ENTITY_PROCESSING, kDoctype},
    {XML_ERR_NOTATION_PROCESSING, kDoctype},
    {XML_ERR_UNKNOWN_VERSION, u"Die XML-Version „%1“ wird nicht unterstützt",
     u"Diese XML-Version wird nicht unterstützt"},
    {XML_ERR_VERSION_MISMATCH, u"Die XML-Version passt nicht zur Datei"},
    {XML_ERR_NAME_TOO_LONG, u"Ein Name in der Datei ist länger als erlaubt"},
    {112 /* XML_ERR_COMMENT_ABRUPTLY_ENDED */, u"Ein Kommentar ist nicht richtig abgeschlossen"},
    {115 /* XML_ERR_ARGUMENT */, kUnreadable},
    {libxml::kSystemError, kUnreadable},
    {117 /* XML_ERR_REDECL_PREDEF_ENTITY */, kDoctype},
    {118 /* XML_ERR_INT_SUBSET_NOT_FINISHED */, kDoctype},
    {XML_NS_ERR_XML_NAMESPACE, u"Eine Namensraum-Deklaration ist ungültig"},
    {XML_NS_ERR_UNDEFINED_NAMESPACE, u"Ein Namensraum-Präfix ist nicht deklariert"},
    {XML_NS_ERR_QNAME, u"Ein Name enthält einen Doppelpunkt an falscher Stelle"},
    {XML_NS_ERR_ATTRIBUTE_REDEFINED, u"Das Attribut „%1“ steht mehrfach im selben Tag",
     u"Ein Attribut steht mehrfach im selben Tag"},
    {XML_NS_ERR_EMPTY, u"Eine Namensraum-Deklaration ist leer"},
    {XML_NS_ERR_COLON, u"Ein Name enthält einen Doppelpunkt an falscher Stelle"},
};

// Runs at compile time over neighbouring rows. The comparison is >=, so a duplicate code fails
// like a misplaced one; a duplicate would leave the second row unreachable.
constexpr bool sortedByCode()
{
    for (std::size_t i = 1; i < std::size(kReasons); ++i) {
        if (kReasons[i - 1].code >= kReasons[i].code)
            return false;
    }
    return true;
}
// The codes come from the libxml2 headers in use, so the order is checked against those values at
// each build. A new row has to go in at the place of its number, not at the end.
static_assert(sortedByCode(), "the reasons are looked up by binary search");

const ReasonRow *findRow(int code)
{
    const auto *row = std::lower_bound(std::begin(kReasons), std::end(kReasons), code,
                                       [](const ReasonRow &r, int c) { return r.code < c; });
    // lower_bound stops at the first row whose code is not smaller, which need not be the one
    // wanted: 113 has no row and lands on 115, so the codes are compared. The end test has to come
    // first, because a code above the last row gives no row to look at.
    return row != std::end(kReasons) && row->code == code ? row : nullptr;
}

// Faults a cut-off file cannot produce: they keep their own reason even at
// the end of the file.
bool isContentFault(int code)
{
    switch (code) {
    // An empty file is at its end at once. Without this case it would be called cut off instead of
    // holding no document.
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_TAG_NAME_MISMATCH:
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
        return true;
    // The other codes give way to the cut-off sentence at the end of the file, even those with a
    // row: a comment still open there is reported as an unexpected end.
    default:
        return false;
    }
}

// Checks the names before filling in, so no message shows a bare %1 or %2. With name1 "a" and
// name2 empty, the sentence for mismatched tags is replaced whole by its fallback.
QString fillIn(const ReasonRow &row, const ParserFault &fault)
{
    const QString text = QString::fromUtf16(row.text);
    const bool usesFirst = text.contains(u"%1");
    const bool usesSecond = text.contains(u"%2");
    if ((usesFirst && fault.name1.isEmpty()) || (usesSecond && fault.name2.isEmpty()))
        return QString::fromUtf16(row.fallback ? row.fallback : kNotWellFormed);
    // Both names go in with one call, which replaces in a single pass. With two chained calls, a
    // "%2" inside the first name would be taken for a placeholder. For "a" and "b" the result
    // names "b" as the end tag and "a" as the start tag.
    if (usesSecond)
        return text.arg(fault.name1, fault.name2);
    // Text without placeholders skips arg(), which would print a warning about a missing
    // placeholder.
    return usesFirst ? text.arg(fault.name1) : text;
}

} // namespace

// The order of the checks matters: the end of the file outranks the code, and the special cases
// outrank the table. XML_ERR_NAME_REQUIRED, for one, has a row that would hide the lone "&" if the
// table were asked first.
QString loadErrorReason(const ParserFault &fault)
{
    if (fault.atEndOfFile && !isContentFault(fault.code)) {
        // The one cut-off fault that can say more, namely which element stayed open. The row is
        // dereferenced unchecked, so it must remain in the table. Without a name, control goes on
        // to the plain cut-off sentence.
        if (fault.code == XML_ERR_TAG_NOT_FINISHED && !fault.name1.isEmpty())
            return fillIn(*findRow(fault.code), fault);
        return QString::fromUtf16(kCutOff);
    }
    switch (fault.code) {
    case XML_ERR_INTERNAL_ERROR: // 2.9.14 reports the depth limit so, with the depth
    case libxml::kResourceLimit: // later releases report every limit so
        // A positive number is taken as the nesting depth. With 0, nothing tells which limit was
        // hit, so the general sentence is used.
        return QString::fromUtf16(fault.number > 0 ? kTooDeep : kLimit);
    case XML_ERR_NAME_REQUIRED:
        // Older releases report a "&" without a name as a missing name.
        if (fault.afterAmpersand)
            return QString::fromUtf16(kLoneAmpersand);
        // With no "&" in front, the code's own row applies: a tag or attribute name is missing or
        // invalid.
        break;
    default:
        break;
    }
    // The upper end is exclusive: XML_XINCLUDE_RECURSION opens the next group of codes, so
    // whatever lies between counts as a read error without being listed one by one.
    if (fault.code >= XML_IO_UNKNOWN && fault.code < XML_XINCLUDE_RECURSION)
        return QString::fromUtf16(kUnreadable);
    // Inclusive at both ends, unlike the range above, since XML_I18N_NO_OUTPUT is itself a
    // conversion error.
    if (fault.code >= XML_I18N_NO_NAME && fault.code <= XML_I18N_NO_OUTPUT)
        return QString::fromUtf16(kWrongEncoding);
    if (const ReasonRow *row = findRow(fault.code))
        return fillIn(*row, fault);
    return QString::fromUtf16(kNotWellFormed);
}

// name matters for UnsupportedEncoding, MarkContradicted and Unreadable, and is ignored for the
// rest. Only Unreadable has wording for an empty name.
QString gateFaultReason(GateFault fault, const QString &name)
{
    // Without a default case, compilers can warn when a new enumerator is not handled here; the
    // return behind the switch covers values outside the enumeration.
    switch (fault) {
    case GateFault::UnsupportedEncoding:
        return QString::fromUtf16(kUnsupportedEncoding).arg(name);
    case GateFault::MarkContradicted:
        return QStringLiteral("Die Kodierungsangabe „%1“ widerspricht der Byte-Order-Markierung der Datei").arg(name);
    case GateFault::WrongEncoding:
        return QString::fromUtf16(kWrongEncoding);
    case GateFault::NoDocument:
        return QString::fromUtf16(kNoDocument);
    case GateFault::DeclarationTooLong:
        return QString::fromUtf16(kLimit);
    case GateFault::NulCharacter:
        return QStringLiteral("Die Datei enthält ein Nullzeichen (NUL)");
    case GateFault::TooManyAttributes:
        // The German locale is set explicitly, so the limit of 10000 reads "10.000" whatever the
        // system's own locale is. The number comes from the constant and follows when that
        // changes.
        return QStringLiteral("Ein Tag hat mehr als %1 Attribute")
            .arg(QLocale(QLocale::German).toString(kMaxAttributesPerTag));
    case GateFault::Unreadable:
        // The system's reason is appended behind a colon. Both parts go in with one call, so a
        // "%1" within the reason stays as it is.
        return name.isEmpty() ? QString::fromUtf16(kUnreadable)
                              : QStringLiteral("%1: %2").arg(QString::fromUtf16(kUnreadable), name);
    case GateFault::OutOfMemory:
        return QString::fromUtf16(kNoMemory);
    }
    return QString::fromUtf16(kNotWellFormed);
}

} // namespace xa
