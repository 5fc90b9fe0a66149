// The load faults' German texts, one row each, and how the parser's reports
// come down to a fault.

#include "import/loadreasons.h"
#include "engine/errors.h"

#include "decode/attributelimit.h"
#include "decode/encodingchoice.h"
#include "decode/namelimits.h"
#include "import/libxmlcompat.h"

#include <QLocale>

#include <algorithm>
#include <iterator>

namespace xa {

namespace {

// A text quotes the names as %1 and %2. withoutName stands in when a name it
// quotes is missing; without one the text goes with the name left empty.
struct FaultText
{
    // Equals the row's index in kTexts, which inFaultOrder checks, so a text is found by plain
    // indexing and nothing has to search for it.
    LoadFault fault;
    // Points to a UTF-16 literal, which lives as long as the program, so the table owns nothing
    // and can be built at compile time.
    const char16_t *text;
    const char16_t *withoutName = nullptr;
};

constexpr char16_t kCutOff[] = u"Unerwartetes Dateiende oder unvollständiges Tag";

// In the order of LoadFault. Users and scripts read these: change none lightly.
constexpr FaultText kTexts[] = {
    {LoadFault::NotWellFormed, u"Die Datei ist kein wohlgeformtes XML-Dokument"},
    {LoadFault::CannotOpen, u"Die Datei kann nicht geöffnet werden: %1"},
    {LoadFault::Unreadable, u"Die Datei kann nicht gelesen werden: %1", u"Die Datei kann nicht gelesen werden"},
    {LoadFault::OutOfMemory, u"Nicht genügend Arbeitsspeicher für dieses Dokument"},
    {LoadFault::NoDocument, u"Die Datei enthält kein XML-Dokument"},
    {LoadFault::ContentAfterRoot, u"Hinter dem Wurzelelement steht weiterer Inhalt"},
    {LoadFault::InvalidCharacter, u"Ungültiges Zeichen im Dokument"},
    {LoadFault::Doctype, u"Dokumenttyp-Deklarationen (DOCTYPE) sind nicht erlaubt"},
    {LoadFault::LoneAmpersand, u"Ein einzelnes „&“ muss als „&amp;“ geschrieben werden"},
    {LoadFault::ReferenceUnterminated, u"Einem Verweis mit „&“ fehlt das abschließende „;“"},
    {LoadFault::UndeclaredEntity, u"Die Entität „&%1;“ ist nicht definiert", u"Eine Entität ist nicht definiert"},
    {LoadFault::UnsupportedEncoding, u"Die Zeichenkodierung „%1“ wird nicht unterstützt",
     u"Die Zeichenkodierung wird nicht unterstützt"},
    {LoadFault::ValueNotQuoted, u"Ein Wert steht nicht in Anführungszeichen"},
    {LoadFault::ValueNotClosed, u"Ein Wert in Anführungszeichen ist nicht abgeschlossen"},
    {LoadFault::LiteralNotClosed, u"Ein Wert in Anführungszeichen ist nicht abgeschlossen oder zu lang"},
    {LoadFault::LessThanInAttribute, u"Ein Attributwert enthält das Zeichen „<“"},
    {LoadFault::AttributeNotQuoted, u"Ein Attributwert steht nicht in Anführungszeichen"},
    {LoadFault::AttributeNotClosed, u"Ein Attributwert ist nicht abgeschlossen oder zu lang"},
    {LoadFault::AttributeWithoutValue, u"Einem Attribut fehlt der Wert"},
    {LoadFault::AttributeRepeated, u"Das Attribut „%1“ steht mehrfach im selben Tag",
     u"Ein Attribut steht mehrfach im selben Tag"},
    {LoadFault::CommentNotClosed, u"Ein Kommentar ist nicht abgeschlossen oder zu lang"},
    {LoadFault::InstructionFaulty, u"Eine Verarbeitungsanweisung („<?“) ist fehlerhaft"},
    {LoadFault::InstructionNotClosed, u"Eine Verarbeitungsanweisung („<?“) ist nicht abgeschlossen oder zu lang"},
    {LoadFault::DeclarationNotClosed, u"Die XML-Deklaration am Dateianfang ist nicht abgeschlossen"},
    {LoadFault::CdataEndInText, u"Die Zeichenfolge „]]>“ ist im Text nicht erlaubt"},
    {LoadFault::CdataNotClosed, u"Ein CDATA-Abschnitt ist nicht abgeschlossen oder zu lang"},
    {LoadFault::DeclarationNotAtStart, u"Eine XML-Deklaration steht nicht am Dateianfang"},
    {LoadFault::SpaceMissing, u"Ein Tag ist nicht richtig aufgebaut: es fehlt ein Leerzeichen"},
    {LoadFault::NameMissing, u"Ein Tag- oder Attributname fehlt oder ist ungültig"},
    {LoadFault::TagNotClosed, u"Ein Tag ist nicht mit „>“ abgeschlossen"},
    {LoadFault::EqualsMissing, u"Einem Attributnamen fehlt das „=“"},
    {LoadFault::EndTagMismatch, u"Das Endtag „%2“ passt nicht zum Starttag „%1“",
     u"Das Endtag passt nicht zum Starttag"},
    {LoadFault::ElementNotClosed, u"Unerwartetes Dateiende: das Element „%1“ ist nicht abgeschlossen", kCutOff},
    {LoadFault::CutOff, kCutOff},
    {LoadFault::StandaloneInvalid, u"Die Angabe „standalone“ der XML-Deklaration ist ungültig"},
    {LoadFault::EncodingNameInvalid, u"Der Name der Zeichenkodierung in der XML-Deklaration ist ungültig"},
    {LoadFault::DoubleHyphenInComment, u"Ein Kommentar enthält die Zeichenfolge „--“"},
    {LoadFault::WrongEncoding, u"Die Datei ist nicht in der angegebenen Zeichenkodierung geschrieben"},
    {LoadFault::InvalidUri, u"Eine Adresse (URI) in der Datei ist ungültig"},
    {LoadFault::VersionMissing, u"Der XML-Deklaration fehlt die Versionsangabe"},
    {LoadFault::UnsupportedVersion, u"Die XML-Version „%1“ wird nicht unterstützt",
     u"Diese XML-Version wird nicht unterstützt"},
    {LoadFault::NameTooLong, u"Ein Name in der Datei ist länger als erlaubt"},
    {LoadFault::NamespaceDeclarationInvalid, u"Eine Namensraum-Deklaration ist ungültig"},
    {LoadFault::PrefixUndeclared, u"Ein Namensraum-Präfix ist nicht deklariert"},
    {LoadFault::ColonMisplaced, u"Ein Name enthält einen Doppelpunkt an falscher Stelle"},
    {LoadFault::TooDeep, u"Die Elemente sind zu tief verschachtelt"},
    {LoadFault::SizeLimit, u"Die Datei überschreitet eine Größengrenze des XML-Parsers"},
    {LoadFault::MarkContradicted, u"Die Kodierungsangabe „%1“ widerspricht der Byte-Order-Markierung der Datei"},
    // %1 is the size looked at, not a name from the file.
    {LoadFault::DeclarationTooLong, u"Die XML-Deklaration am Dateianfang endet nicht innerhalb der ersten %1 KiB"},
    {LoadFault::NulCharacter, u"Die Datei enthält ein Nullzeichen (NUL)"},
    // %1 is the limit, not a name from the file.
    {LoadFault::TooManyAttributes, u"Ein Tag hat mehr als %1 Attribute"},
    {LoadFault::TooManyNamespaces, u"An einer Stelle gelten mehr als %1 Namensraum-Deklarationen zugleich"},
    {LoadFault::TooManyNames, u"Die Datei enthält mehr als %1 verschiedene Namen"},
};

// The number a fault of the engine's own limits quotes as %1; -1 for the
// faults that quote a name instead.
qint64 ownLimit(LoadFault fault)
{
    // Each limit comes from the constant itself, so the number in the message follows when a limit
    // changes. A fault added here also needs a %1 in its text, or the number has no place to go.
    switch (fault) {
    case LoadFault::DeclarationTooLong:
        // The text speaks of KiB while the constant counts bytes. The division drops a remainder,
        // so the figure is exact only for whole multiples of 1024.
        return kMaxDeclarationBytes / 1024;
    case LoadFault::TooManyAttributes:
        return kMaxAttributesPerTag;
    case LoadFault::TooManyNamespaces:
        return kMaxNamespacesInScope;
    case LoadFault::TooManyNames:
        return kMaxDistinctNames;
    default:
        // Callers test for >= 0, so a limit of 0 would still count as a limit and be shown.
        return -1;
    }
}

// Runs only at compile time, for the assertion below. Swapping rows 3 and 4, for example, makes
// the loop compare fault 4 with index 3 and give false.
constexpr bool inFaultOrder()
{
    for (std::size_t i = 0; i < std::size(kTexts); ++i) {
        if (int(kTexts[i].fault) != int(i))
            return false;
    }
    // The loop sees only rows that exist. The count catches a fault added at the end of LoadFault
    // without a text, which would otherwise show the general text of row 0.
    return std::size(kTexts) == std::size_t(kLoadFaultCount);
}
static_assert(inFaultOrder(), "one text per fault, looked up by the fault's number");

// Sorted by code. Faults of a document type declaration all count as the
// declaration itself, which is refused wherever it stands.
struct CodeRow
{
    // A plain int rather than libxml2's enum, so that rows can also hold codes written as bare
    // numbers, such as 115 or kSystemError.
    int code;
    LoadFault fault;
};

// A code without a row ends as NotWellFormed in parserFaultReason. Internal errors, resource
// limits and the I/O and converter ranges are decided there before the table is asked.
// XML_ERR_NAME_REQUIRED is split: the case after an ampersand is decided there, the rest by its
// row here. A new row has to go in at its numeric place.
constexpr CodeRow kParserFaults[] = {
    {XML_ERR_NO_MEMORY, LoadFault::OutOfMemory},
    {XML_ERR_DOCUMENT_START, LoadFault::NoDocument},
    {XML_ERR_DOCUMENT_EMPTY, LoadFault::NoDocument},
    {XML_ERR_DOCUMENT_END, LoadFault::ContentAfterRoot},
    {XML_ERR_INVALID_HEX_CHARREF, LoadFault::InvalidCharacter},
    {XML_ERR_INVALID_DEC_CHARREF, LoadFault::InvalidCharacter},
    {XML_ERR_INVALID_CHARREF, LoadFault::InvalidCharacter},
    {XML_ERR_INVALID_CHAR, LoadFault::InvalidCharacter},
    {XML_ERR_CHARREF_IN_DTD, LoadFault::Doctype},
    {XML_ERR_ENTITYREF_IN_DTD, LoadFault::Doctype},
    {XML_ERR_PEREF_AT_EOF, LoadFault::Doctype},
    {XML_ERR_PEREF_IN_PROLOG, LoadFault::Doctype},
    {XML_ERR_PEREF_IN_EPILOG, LoadFault::Doctype},
    {XML_ERR_PEREF_IN_INT_SUBSET, LoadFault::Doctype},
    {XML_ERR_ENTITYREF_NO_NAME, LoadFault::LoneAmpersand},
    {XML_ERR_ENTITYREF_SEMICOL_MISSING, LoadFault::ReferenceUnterminated},
    {XML_ERR_PEREF_NO_NAME, LoadFault::Doctype},
    {XML_ERR_PEREF_SEMICOL_MISSING, LoadFault::Doctype},
    {XML_ERR_UNDECLARED_ENTITY, LoadFault::UndeclaredEntity},
    {XML_WAR_UNDECLARED_ENTITY, LoadFault::UndeclaredEntity},
    {XML_ERR_UNKNOWN_ENCODING, LoadFault::UnsupportedEncoding},
    {XML_ERR_UNSUPPORTED_ENCODING, LoadFault::UnsupportedEncoding},
    {XML_ERR_STRING_NOT_STARTED, LoadFault::ValueNotQuoted},
    {XML_ERR_STRING_NOT_CLOSED, LoadFault::ValueNotClosed},
    {XML_ERR_ENTITY_NOT_STARTED, LoadFault::Doctype},
    {XML_ERR_ENTITY_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_LT_IN_ATTRIBUTE, LoadFault::LessThanInAttribute},
    {XML_ERR_ATTRIBUTE_NOT_STARTED, LoadFault::AttributeNotQuoted},
    {XML_ERR_ATTRIBUTE_NOT_FINISHED, LoadFault::AttributeNotClosed},
    {XML_ERR_ATTRIBUTE_WITHOUT_VALUE, LoadFault::AttributeWithoutValue},
    {XML_ERR_ATTRIBUTE_REDEFINED, LoadFault::AttributeRepeated},
    {XML_ERR_LITERAL_NOT_STARTED, LoadFault::ValueNotQuoted},
    {XML_ERR_LITERAL_NOT_FINISHED, LoadFault::LiteralNotClosed},
    {XML_ERR_COMMENT_NOT_FINISHED, LoadFault::CommentNotClosed},
    {XML_ERR_PI_NOT_STARTED, LoadFault::InstructionFaulty},
    {XML_ERR_PI_NOT_FINISHED, LoadFault::InstructionNotClosed},
    {XML_ERR_NOTATION_NOT_STARTED, LoadFault::Doctype},
    {XML_ERR_NOTATION_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_ATTLIST_NOT_STARTED, LoadFault::Doctype},
    {XML_ERR_ATTLIST_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_MIXED_NOT_STARTED, LoadFault::Doctype},
    {XML_ERR_MIXED_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_ELEMCONTENT_NOT_STARTED, LoadFault::Doctype},
    {XML_ERR_ELEMCONTENT_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_XMLDECL_NOT_FINISHED, LoadFault::DeclarationNotClosed},
    {XML_ERR_CONDSEC_NOT_STARTED, LoadFault::Doctype},
    {XML_ERR_CONDSEC_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_EXT_SUBSET_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_DOCTYPE_NOT_FINISHED, LoadFault::Doctype},
    {XML_ERR_MISPLACED_CDATA_END, LoadFault::CdataEndInText},
    {XML_ERR_CDATA_NOT_FINISHED, LoadFault::CdataNotClosed},
    {XML_ERR_RESERVED_XML_NAME, LoadFault::DeclarationNotAtStart},
    {XML_ERR_SPACE_REQUIRED, LoadFault::SpaceMissing},
    {XML_ERR_SEPARATOR_REQUIRED, LoadFault::Doctype},
    {XML_ERR_NMTOKEN_REQUIRED, LoadFault::Doctype},
    {XML_ERR_NAME_REQUIRED, LoadFault::NameMissing},
    {XML_ERR_PCDATA_REQUIRED, LoadFault::Doctype},
    {XML_ERR_URI_REQUIRED, LoadFault::Doctype},
    {XML_ERR_PUBID_REQUIRED, LoadFault::Doctype},
    {XML_ERR_GT_REQUIRED, LoadFault::TagNotClosed},
    {XML_ERR_EQUAL_REQUIRED, LoadFault::EqualsMissing},
    {XML_ERR_TAG_NAME_MISMATCH, LoadFault::EndTagMismatch},
    {XML_ERR_TAG_NOT_FINISHED, LoadFault::ElementNotClosed},
    {XML_ERR_STANDALONE_VALUE, LoadFault::StandaloneInvalid},
    {XML_ERR_ENCODING_NAME, LoadFault::EncodingNameInvalid},
    {XML_ERR_HYPHEN_IN_COMMENT, LoadFault::DoubleHyphenInComment},
    {XML_ERR_INVALID_ENCODING, LoadFault::WrongEncoding},
    {XML_ERR_EXT_ENTITY_STANDALONE, LoadFault::Doctype},
    {XML_ERR_CONDSEC_INVALID, LoadFault::Doctype},
    {XML_ERR_VALUE_REQUIRED, LoadFault::Doctype},
    {XML_ERR_EXTRA_CONTENT, LoadFault::ContentAfterRoot},
    {XML_ERR_ENTITY_CHAR_ERROR, LoadFault::Doctype},
    {XML_ERR_ENTITY_PE_INTERNAL, LoadFault::Doctype},
    {XML_ERR_ENTITY_BOUNDARY, LoadFault::Doctype},
    {XML_ERR_INVALID_URI, LoadFault::InvalidUri},
    {XML_ERR_URI_FRAGMENT, LoadFault::InvalidUri},
    {XML_ERR_CONDSEC_INVALID_KEYWORD, LoadFault::Doctype},
    {XML_ERR_VERSION_MISSING, LoadFault::VersionMissing},
    // A warning by its name, but every release reports it as an error.
    {XML_WAR_NS_URI, LoadFault::InvalidUri},
    {XML_ERR_NOT_STANDALONE, LoadFault::Doctype},
    {XML_ERR_ENTITY_PROCESSING, LoadFault::Doctype},
    {XML_ERR_NOTATION_PROCESSING, LoadFault::Doctype},
    {XML_ERR_UNKNOWN_VERSION, LoadFault::UnsupportedVersion},
    {XML_ERR_NAME_TOO_LONG, LoadFault::NameTooLong},
    {115 /* XML_ERR_ARGUMENT */, LoadFault::Unreadable},
    {libxml::kSystemError, LoadFault::Unreadable},
    {117 /* XML_ERR_REDECL_PREDEF_ENTITY */, LoadFault::Doctype},
    {118 /* XML_ERR_INT_SUBSET_NOT_FINISHED */, LoadFault::Doctype},
    {XML_NS_ERR_XML_NAMESPACE, LoadFault::NamespaceDeclarationInvalid},
    {XML_NS_ERR_UNDEFINED_NAMESPACE, LoadFault::PrefixUndeclared},
    {XML_NS_ERR_QNAME, LoadFault::ColonMisplaced},
    {XML_NS_ERR_ATTRIBUTE_REDEFINED, LoadFault::AttributeRepeated},
    {XML_NS_ERR_COLON, LoadFault::ColonMisplaced},
};

// Compares each row with the one before it, by the numbers in the libxml2 headers the build uses.
// The >= refuses equal codes as well: the search would find only the first of two such rows and
// the second would have no effect.
constexpr bool sortedByCode()
{
    for (std::size_t i = 1; i < std::size(kParserFaults); ++i) {
        if (kParserFaults[i - 1].code >= kParserFaults[i].code)
            return false;
    }
    return true;
}
static_assert(sortedByCode(), "the faults are looked up by binary search");

// Finds the row for a parser code, or nullptr when there is none. The pointer leads into the
// constant table, so it stays valid and nobody frees it.
const CodeRow *findRow(int code)
{
    const auto *row = std::lower_bound(std::begin(kParserFaults), std::end(kParserFaults), code,
                                       [](const CodeRow &r, int c) { return r.code < c; });
    // lower_bound gives the first row whose code is not smaller, which need not be a match: 114
    // would land on the row for 115 and has to yield nullptr. A code above the whole table gives
    // the end, which must be ruled out before row is dereferenced.
    return row != std::end(kParserFaults) && row->code == code ? row : nullptr;
}

// Faults a cut-off file cannot produce: they keep their own reason even at
// the end of the file.
bool isContentFault(int code)
{
    // A code missing from this list is reported as CutOff or ElementNotClosed when it occurs at
    // the end of the file, whatever its row in kParserFaults says. These codes keep their meaning
    // there: a wrong end tag as the last thing in a file is still a mismatch.
    switch (code) {
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_TAG_NAME_MISMATCH:
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
        return true;
    default:
        return false;
    }
}

// How many of the parser's names a fault quotes; the others are dropped.
int quotedParserNames(LoadFault fault)
{
    // Has to agree with the %1 and %2 in kTexts. If a fault that quotes a name falls to the
    // default, the name is dropped and the text without it is shown. That is what happens to
    // Unreadable when it comes from a parser report: its text has a %1, but the parser's string is
    // not used for it.
    switch (fault) {
    case LoadFault::EndTagMismatch:
        return 2;
    case LoadFault::UndeclaredEntity:
    case LoadFault::UnsupportedEncoding:
    case LoadFault::AttributeRepeated:
    case LoadFault::ElementNotClosed:
    case LoadFault::UnsupportedVersion:
        return 1;
    default:
        return 0;
    }
}

// Takes the fault already chosen and only the names from the report. For EndTagMismatch name1
// becomes %1, the start tag, and name2 becomes %2, the end tag; for UndeclaredEntity name2 is left
// empty even if the parser filled it.
LoadReason withParserNames(LoadFault fault, const ParserFault &reported)
{
    const int quoted = quotedParserNames(fault);
    return {fault, quoted >= 1 ? reported.name1 : QString(), quoted >= 2 ? reported.name2 : QString()};
}

// reason without the names its text does not quote.
LoadReason quotedOnly(LoadReason reason)
{
    // A fault number beyond the table gives an empty text, which quotes nothing, so both names are
    // cleared and nothing is read out of bounds.
    const auto index = std::size_t(reason.fault);
    const QStringView text = index < std::size(kTexts) ? QStringView(kTexts[index].text) : QStringView();
    // The texts of the engine's own limits do hold a %1, but it stands for a number. A name kept
    // in such a reason would never be displayed, so it goes as well.
    if (!text.contains(u"%1") || ownLimit(reason.fault) >= 0)
        reason.name.clear();
    if (!text.contains(u"%2"))
        reason.name2.clear();
    return reason;
}

// shown may be null, and then the name is used as it was read. Names and the excerpt pass through
// here, while the fixed German wording does not.
QString shownName(const QString &name, ShownText shown)
{
    return shown ? shown(name) : name;
}

QString reasonText(const LoadReason &reason, ShownText shown)
{
    const auto index = std::size_t(reason.fault);
    // The conversion to an unsigned type turns a negative number into a huge one, so this one
    // comparison covers both ends. Row 0 is NotWellFormed, the same general reason that
    // parserFaultReason gives for unknown codes.
    if (index >= std::size(kTexts))
        return QString::fromUtf16(kTexts[0].text);
    const FaultText &row = kTexts[index];
    const QString text = QString::fromUtf16(row.text);
    // Decided before any name is looked at, since %1 is a number here. The German locale groups
    // the digits, so a limit of 10000 reads "10.000".
    if (const qint64 limit = ownLimit(reason.fault); limit >= 0)
        return text.arg(QLocale(QLocale::German).toString(limit));
    const bool usesFirst = text.contains(u"%1");
    const bool usesSecond = text.contains(u"%2");
    if (row.withoutName && ((usesFirst && reason.name.isEmpty()) || (usesSecond && reason.name2.isEmpty())))
        return QString::fromUtf16(row.withoutName);
    // One pass over the text: a name that holds "%2" stays as it is.
    if (usesSecond)
        return text.arg(shownName(reason.name, shown), shownName(reason.name2, shown));
    // arg() is called only when there is a marker to fill, because Qt prints a warning when it
    // finds none.
    return usesFirst ? text.arg(shownName(reason.name, shown)) : text;
}

QString compose(const LoadReason &reason, int line, const QString &excerpt, QStringView lineBreak, ShownText shown)
{
    QString text = reasonText(reason, shown);
    text += lineBreak;
    text += QStringLiteral("Zeile: ") + QString::number(line);
    text += lineBreak;
    text += shownName(excerpt, shown);
    return text;
}

} // namespace

QString loadReasonText(const LoadReason &reason)
{
    // Without a ShownText the names appear exactly as the reason holds them.
    return reasonText(reason, nullptr);
}

// The base class is initialised before the members, so compose reads reason and excerpt while they
// are still whole; only then are they moved into m_reason and m_excerpt. Dropping the unquoted
// names afterwards does not alter the message, because reasonText does not use them.
LoadError::LoadError(LoadReason reason, int line, QString excerpt)
        : EngineError(compose(reason, line, excerpt, u"\r\n", nullptr)), m_reason(quotedOnly(std::move(reason))),
          m_line(line), m_excerpt(std::move(excerpt))
{}

QString loadErrorText(const LoadError &error, QStringView lineBreak, ShownText shown)
{
    // Composed anew from the stored parts instead of editing message(), so the line break and the
    // treatment of names can differ. With CR LF and a null shown it gives the same string as
    // message().
    return compose(error.reason(), error.line(), error.excerpt(), lineBreak, shown);
}

// Goes from the special to the general: the end of the file, codes whose meaning depends on more
// than the number, two ranges of codes, the table, and last the general reason. The first match
// decides, so moving a step changes which text users see.
LoadReason parserFaultReason(const ParserFault &fault)
{
    // A cut-off file makes the parser complain about whatever it was reading. If the file stops
    // right after an equals sign, the report of an unquoted value would mislead, so the early end
    // is given as the reason instead.
    if (fault.atEndOfFile && !isContentFault(fault.code)) {
        // Only with a name can the text say which element is open; otherwise the plain CutOff
        // below is the reason.
        if (fault.code == XML_ERR_TAG_NOT_FINISHED && !fault.name1.isEmpty())
            return withParserNames(LoadFault::ElementNotClosed, fault);
        return {LoadFault::CutOff};
    }
    switch (fault.code) {
    case XML_ERR_INTERNAL_ERROR: // 2.9.14 reports the depth limit so, with the depth
    case libxml::kResourceLimit: // later releases report every limit so
        // One code stands for several limits, and only number tells them apart: above 0 it is
        // taken as the nesting depth, while 0 or less means a size limit.
        return {fault.number > 0 ? LoadFault::TooDeep : LoadFault::SizeLimit};
    case XML_ERR_NAME_REQUIRED:
        // Older releases report a "&" without a name as a missing name.
        if (fault.afterAmpersand)
            return {LoadFault::LoneAmpersand};
        // Leaves the switch without an answer, so that the row in kParserFaults turns the code
        // into NameMissing.
        break;
    default:
        break;
    }
    // The upper bound is the first code of libxml2's next group, XInclude, and is therefore
    // excluded. I/O codes that a release adds before it are covered without a change here.
    if (fault.code >= XML_IO_UNKNOWN && fault.code < XML_XINCLUDE_RECURSION)
        return {LoadFault::Unreadable};
    // Here the upper bound is itself a converter error and is included. A failed conversion is
    // reported as a file not written in its stated encoding.
    if (fault.code >= XML_I18N_NO_NAME && fault.code <= XML_I18N_NO_OUTPUT)
        return {LoadFault::WrongEncoding};
    if (const CodeRow *row = findRow(fault.code))
        return withParserNames(row->fault, fault);
    // Reached by codes that no step above knows, for example one that a newer libxml2 introduces,
    // so the user still gets a reason.
    return {LoadFault::NotWellFormed};
}

} // namespace xa
