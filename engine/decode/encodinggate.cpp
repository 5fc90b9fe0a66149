// Reads an event file for the parser: decodes it to UTF-8 (or passes UTF-8
// through untouched) and stops at the first fault a guard finds.

#include "decode/encodinggate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace xa {

namespace {

constexpr qint64 kHeadPiece = 4096;
constexpr qint64 kRawPiece = 64 * 1024;

} // namespace

void EncodingGate::record(LoadFault kind, qint64 offset, const QString &name)
{
    // The fault that stands first in the text is the one the parser met first.
    if (m_fault.found && m_fault.offset <= offset)
        return;
    m_fault = {true, kind, name, offset};
}

bool EncodingGate::open()
{
    try {
        for (;;) {
            const qsizetype had = m_head.size();
            m_head.resize(had + kHeadPiece);
            const qint64 n = m_raw.read(m_head.data() + had, kHeadPiece);
            m_head.resize(had + std::max<qint64>(n, 0));
            if (n < 0) {
                m_choice = {};
                m_choice.initial = Conversion::none();
                record(LoadFault::Unreadable, 0, m_raw.errorString());
                return false;
            }
            m_rawEnded = n == 0;
            m_choice = chooseEncoding(m_head, m_rawEnded);
            if (m_choice.status != EncodingChoice::Status::NeedMore)
                break;
        }
        if (m_choice.status == EncodingChoice::Status::Refused) {
            record(m_choice.fault, m_choice.faultOffset, m_choice.faultName);
            return false;
        }
        m_conversion = m_choice.conversion;
        m_headPosition = m_choice.markBytes;
        if (m_conversion.kind != Conversion::Kind::Utf8) {
            if (!m_decoder.open(m_conversion)
                || !m_decoder.feed(m_head.constData() + m_headPosition, m_head.size() - m_headPosition)) {
                record(LoadFault::OutOfMemory, 0);
                return false;
            }
            m_headPosition = m_head.size();
        }
        return true;
    } catch (const std::bad_alloc &) {
        record(LoadFault::OutOfMemory, 0);
        return false;
    }
}

qint64 EncodingGate::read(char *data, qint64 maxSize)
{
    if (m_guarded && m_fault.found)
        return -1;
    try {
        qint64 n = 0;
        switch (m_conversion.kind) {
        case Conversion::Kind::Utf8:
            n = readRaw(data, maxSize);
            break;
        case Conversion::Kind::Detected:
        case Conversion::Kind::Named:
            n = readDecoded(data, maxSize);
            break;
        case Conversion::Kind::Unreadable:
            break;
        }
        if (!m_guarded || n < 0)
            return n;
        if (n == 0) {
            m_ended = true;
            return 0;
        }
        return guard(data, n);
    } catch (const std::bad_alloc &) {
        record(LoadFault::OutOfMemory, m_handed);
        return -1;
    } catch (...) {
        // Nothing may cross the parser's C frames.
        record(LoadFault::Unreadable, m_handed);
        return -1;
    }
}

// UTF-8 goes to the parser as it is, straight into the parser's buffer.
qint64 EncodingGate::readRaw(char *data, qint64 maxSize)
{
    if (m_headPosition < m_head.size()) {
        const qint64 n = std::min<qint64>(maxSize, m_head.size() - m_headPosition);
        std::memcpy(data, m_head.constData() + m_headPosition, std::size_t(n));
        m_headPosition += n;
        return n;
    }
    if (m_rawEnded)
        return 0;
    const qint64 n = m_raw.read(data, maxSize);
    if (n < 0 && m_guarded)
        record(LoadFault::Unreadable, m_handed, m_raw.errorString());
    m_rawEnded = n == 0;
    return n;
}

qint64 EncodingGate::readDecoded(char *data, qint64 maxSize)
{
    while (m_decoder.outputSize() == 0 && decodeMore()) {}
    const qint64 n = std::min<qint64>(maxSize, m_decoder.outputSize());
    if (n == 0) {
        if (!m_decodeFault.found)
            return 0;
        // Everything before the fault has been handed over: now it counts.
        if (m_guarded)
            record(m_decodeFault.kind, m_decodeFault.offset, m_decodeFault.name);
        return -1;
    }
    std::memcpy(data, m_decoder.output(), std::size_t(n));
    m_decoder.take(n);
    return n;
}

// Converts the next piece; false when no more text can come.
bool EncodingGate::decodeMore()
{
    if (m_decodeFault.found)
        return false;
    const TextDecoder::Result result = m_decoder.convert();
    switch (result) {
    case TextDecoder::Result::Done:
    case TextDecoder::Result::Incomplete:
        if (m_decoder.outputSize() > 0)
            return true;
        break;
    case TextDecoder::Result::Invalid:
    case TextDecoder::Result::Stalled:
        if (!m_guarded)
            return m_decoder.outputSize() > 0 || m_decoder.replaceInvalidByte();
        // The fault stands behind the text converted before it, which every
        // converter has put out by now: it is handed over first. The next
        // call may not see the fault again, where the converter took the
        // bytes it could not read.
        m_decodeFault = {true, LoadFault::WrongEncoding, {}, m_handed + m_decoder.outputSize()};
        return m_decoder.outputSize() > 0;
    case TextDecoder::Result::NoMemory:
        m_decodeFault = {true, LoadFault::OutOfMemory, {}, m_handed + m_decoder.outputSize()};
        return m_decoder.outputSize() > 0;
    }
    if (m_rawEnded) {
        if (m_decoder.pendingInput() == 0)
            return false;
        // A sequence cut off by the end of the file.
        if (!m_guarded)
            return m_decoder.replaceInvalidByte();
        m_decodeFault = {true, LoadFault::WrongEncoding, {}, m_handed};
        return false;
    }
    std::vector<char> piece(kRawPiece);
    const qint64 n = m_raw.read(piece.data(), kRawPiece);
    if (n < 0) {
        m_decodeFault = {true, LoadFault::Unreadable, m_raw.errorString(), m_handed};
        return false;
    }
    m_rawEnded = n == 0;
    if (!m_decoder.feed(piece.data(), n)) {
        m_decodeFault = {true, LoadFault::OutOfMemory, {}, m_handed};
        return false;
    }
    return true;
}

// The guards, on the UTF-8 about to be handed over: what comes before the
// first fault goes to the parser, nothing after it.
qint64 EncodingGate::guard(const char *data, qint64 size)
{
    // A byte-order mark was taken off; a second one would pass for it.
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    for (qint64 k = 0; m_handed + k < 3 && k < size && m_markMatched == m_handed + k; ++k) {
        if (data[k] == kMark[m_handed + k])
            ++m_markMatched;
    }
    if (m_markMatched == 3) {
        record(LoadFault::NoDocument, 0);
        return -1;
    }
    qint64 keep = size;
    if (const void *nul = std::memchr(data, 0, std::size_t(size))) {
        // The parser would take it for the end of its input and ignore the rest.
        keep = static_cast<const char *>(nul) - data;
        record(LoadFault::NulCharacter, m_handed + keep);
    }
    if (!m_attributes.feed(data, keep)) {
        const qint64 tag = m_attributes.offendingTag();
        record(LoadFault::TooManyAttributes, tag);
        keep = std::max<qint64>(0, tag - m_handed);
    }
    m_handed += keep;
    return keep == 0 && m_fault.found ? -1 : keep;
}

bool EncodingGate::rewind()
{
    if (!m_raw.rewind())
        return false;
    m_guarded = false;
    m_head.clear();
    m_headPosition = 0;
    m_rawEnded = false;
    m_decodeFault = {};
    m_conversion = m_choice.status == EncodingChoice::Status::Chosen ? m_choice.conversion : m_choice.initial;
    m_decoder.close();
    if (!skipMark())
        return false;
    switch (m_conversion.kind) {
    case Conversion::Kind::Detected:
    case Conversion::Kind::Named:
        return m_decoder.open(m_conversion);
    case Conversion::Kind::Utf8:
    case Conversion::Kind::Unreadable:
        return true;
    }
    return true;
}

bool EncodingGate::skipMark()
{
    char mark[4];
    for (qint64 skipped = 0; skipped < m_choice.markBytes;) {
        const qint64 n = m_raw.read(mark, m_choice.markBytes - skipped);
        if (n <= 0)
            return false;
        skipped += n;
    }
    return true;
}

} // namespace xa
