#pragma once

// The errors the engine throws (load, memory, save) and the catalogue of load
// faults with their line and excerpt.

#include <QString>
#include <QStringView>

#include <exception>
#include <utility>

namespace xa {

// An error that leaves a click handler and reaches the default error display.
// Carries the German message shown to the user.
class EngineError : public std::exception
{
public:
    explicit EngineError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Why an event file could not be loaded. Each fault has one German text
// (loadReasonText); "name" is what the text quotes, when it quotes anything.
enum class LoadFault {
    NotWellFormed, // any fault of the parser without a reason of its own
    CannotOpen, // the file cannot be opened; name: the system's reason
    Unreadable, // reading failed; name: the system's reason, if it gave one
    OutOfMemory,
    NoDocument, // no root element where the document should begin, e.g. an empty file
    ContentAfterRoot, // markup or text behind the root element
    InvalidCharacter, // a character XML does not allow, also as a character reference
    Doctype, // a document type declaration, or anything that belongs to one
    LoneAmpersand, // "&" that starts no reference
    ReferenceUnterminated, // a reference without its ";"
    UndeclaredEntity, // name: the entity
    UnsupportedEncoding, // no converter for the encoding; name: the encoding
    ValueNotQuoted, // a value that needs quotes, e.g. in the XML declaration, without them
    ValueNotClosed, // such a value without its closing quote
    LiteralNotClosed, // a quoted literal without its closing quote, or too long
    LessThanInAttribute,
    AttributeNotQuoted,
    AttributeNotClosed, // an attribute value without its end, or too long
    AttributeWithoutValue,
    AttributeRepeated, // name: the attribute
    CommentNotClosed, // a comment without its end, or too long
    InstructionFaulty, // a processing instruction "<?" that is not built right
    InstructionNotClosed, // a processing instruction without its end, or too long
    DeclarationNotClosed, // the XML declaration has no end
    CdataEndInText, // "]]>" in text
    CdataNotClosed, // a CDATA section without its end, or too long
    DeclarationNotAtStart, // "<?xml" behind the start of the file
    SpaceMissing, // two parts of a tag without a blank between them
    NameMissing, // a tag or attribute without a valid name
    TagNotClosed, // a tag without its ">"
    EqualsMissing, // an attribute name without "="
    EndTagMismatch, // name: the start tag; name2: the end tag
    ElementNotClosed, // the file ends inside an element; name: the element
    CutOff, // the file ends inside a tag, or where the parser expected more
    StandaloneInvalid, // "standalone" of the XML declaration is neither "yes" nor "no"
    EncodingNameInvalid, // the name of the encoding in the XML declaration
    DoubleHyphenInComment,
    WrongEncoding, // bytes the encoding cannot read, or a declaration it reads otherwise
    InvalidUri, // an address (URI) the parser cannot read
    VersionMissing, // an XML declaration without "version"
    UnsupportedVersion, // name: the version
    NameTooLong, // a name longer than the parser's limit
    NamespaceDeclarationInvalid, // e.g. an empty or reserved namespace
    PrefixUndeclared, // a namespace prefix without its declaration
    ColonMisplaced, // a name with a colon where namespaces allow none
    TooDeep, // elements nested deeper than the parser allows
    SizeLimit, // a text, name or the document beyond a size limit of the parser
    MarkContradicted, // the declared encoding does not fit the byte-order mark; name: the declared one
    DeclarationTooLong, // the XML declaration does not end within the bytes the engine looks at
    NulCharacter, // a NUL character, which the parser would take for the end of its input
    TooManyAttributes, // more attributes in one start tag than the engine accepts
    TooManyNamespaces, // more namespace declarations in scope at once than the engine accepts
    TooManyNames, // more distinct names in the file than the engine accepts
};

// How many faults there are: keep it behind the last one above.
inline constexpr int kLoadFaultCount = int(LoadFault::TooManyNames) + 1;

// A fault with what its text quotes; the names are empty when unknown or unused.
struct LoadReason
{
    LoadReason(LoadFault kind = LoadFault::NotWellFormed, QString first = {}, QString second = {})
            : fault(kind), name(std::move(first)), name2(std::move(second))
    {}

    LoadFault fault;
    QString name;
    QString name2;

    bool operator==(const LoadReason &) const = default;
};

// The German reason for reason: its fault's text with the names filled in, or
// the fault's text without names when one it quotes is missing.
QString loadReasonText(const LoadReason &reason);

// The event file could not be loaded as XML; nothing was appended to the
// listing. Its message is loadErrorText with CR LF.
class LoadError : public EngineError
{
public:
    // line: the line of the failure counted from 1, 0 when the failure has no
    // place in the file; excerpt: the start of that line. Keeps only the
    // names the fault's text quotes.
    LoadError(LoadReason reason, int line, QString excerpt);

    const LoadReason &reason() const noexcept { return m_reason; }
    LoadFault fault() const noexcept { return m_reason.fault; }
    int line() const noexcept { return m_line; }
    const QString &excerpt() const noexcept { return m_excerpt; }

private:
    LoadReason m_reason;
    int m_line;
    QString m_excerpt;
};

// Turns text from the file or the system into what a message may show.
using ShownText = QString (*)(QStringView text);

// The text of error: the reason, "Zeile: N" and the excerpt, each ended by
// lineBreak but the last. shown, when given, passes what comes from outside
// (the names and the excerpt); the engine's own words go as they are.
QString loadErrorText(const LoadError &error, QStringView lineBreak, ShownText shown = nullptr);

// Memory ran out while the event file was read, inside the parser or
// around it, or a thread to read it could not start: no fault of the file.
class OutOfMemoryError : public EngineError
{
public:
    OutOfMemoryError();
};

// The listing text file could not be created or written.
class SaveError : public EngineError
{
public:
    using EngineError::EngineError;
};

} // namespace xa
