#pragma once

#include "engine/linetext.h"

namespace xa {

// Takes lines one by one as a stream produces them.
class LineSink
{
public:
    virtual ~LineSink() = default;
    // text is valid during the call only.
    virtual void line(LineView text) = 0;
};

} // namespace xa
