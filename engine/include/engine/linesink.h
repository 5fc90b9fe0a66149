#pragma once

// The receiver of lines that a stream produces one by one.

#include "engine/linetext.h"

#include <string_view>

namespace xa {

// Takes lines one by one as a stream produces them.
class LineSink
{
public:
    virtual ~LineSink() = default;
    // text is valid during the call only.
    virtual void line(LineView text) = 0;
    // A line in UTF-8, as the stream cut it from the parser's text; valid
    // during the call only. Decoded for line() unless the sink reads UTF-8
    // itself.
    virtual void utf8Line(std::string_view text) { line(lineFromUtf8(text, m_decoded)); }

private:
    LineBuffer m_decoded;
};

} // namespace xa
