#pragma once

// A copy of a few bytes for the markup writer's hot path. Internal to the engine.

#include "engine/bytescan.h"

#include <cstddef>
#include <cstring>

namespace xa {

// Copies size bytes. Names, values and indentation are short: up to 16 bytes
// are copied as two overlapping words, without the call that memcpy of a
// size unknown to the compiler costs.
inline void copyBytes(char *to, const char *from, std::size_t size)
{
    using namespace bytescan;
    if (size >= 8 && size <= 16) {
        const Word head = load(from), tail = load(from + size - 8);
        store(to, head);
        store(to + size - 8, tail);
    } else if (size >= 4 && size < 8) {
        const Half head = loadHalf(from), tail = loadHalf(from + size - 4);
        storeHalf(to, head);
        storeHalf(to + size - 4, tail);
    } else if (size < 4) {
        for (std::size_t k = 0; k < size; ++k)
            to[k] = from[k];
    } else {
        std::memcpy(to, from, size);
    }
}

} // namespace xa
