#pragma once

// A copy of a few bytes for the markup writer's hot path. Internal to the engine.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xa {

// Copies size bytes. Names, values and indentation are short: up to 16 bytes
// are copied as two overlapping words, without the call that memcpy of a
// size unknown to the compiler costs.
inline void copyBytes(char *to, const char *from, std::size_t size)
{
    if (size >= 8 && size <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size < 4) {
        for (std::size_t k = 0; k < size; ++k)
            to[k] = from[k];
    } else {
        std::memcpy(to, from, size);
    }
}

} // namespace xa
