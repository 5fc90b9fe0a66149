#pragma once

// Reading bytes eight at a time: the one place where the engine's hot loops
// load words and find bytes in them with bit tricks.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xa::bytescan {

// Eight bytes; byte i of the text is bits 8i to 8i + 7, whatever the byte order.
using Word = std::uint64_t;
// Four bytes, the same way.
using Half = std::uint32_t;

inline constexpr Word kOnes = 0x0101010101010101ULL;
inline constexpr Word kHighs = 0x8080808080808080ULL;

// A word whose eight bytes are c.
constexpr Word repeat(unsigned char c)
{
    return kOnes * c;
}

// The eight bytes at p, which need no alignment.
inline Word load(const char *p)
{
    Word w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// The four bytes at p.
inline Half loadHalf(const char *p)
{
    Half h;
    std::memcpy(&h, p, sizeof h);
    if constexpr (std::endian::native == std::endian::big)
        h = __builtin_bswap32(h);
    return h;
}

// Writes the eight bytes of w at p.
inline void store(char *p, Word w)
{
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// Writes the four bytes of h at p.
inline void storeHalf(char *p, Half h)
{
    if constexpr (std::endian::native == std::endian::big)
        h = __builtin_bswap32(h);
    std::memcpy(p, &h, sizeof h);
}

// A word of the 1 to 7 bytes at p and nothing else, each byte at least once,
// read without a byte outside them: 4 to 7 bytes as two overlapping halves
// (the first four, then the last four), 1 to 3 bytes as the first, middle
// and last byte, repeated. A test on the word is a test on the bytes;
// shortIndex finds a byte's place again.
inline Word loadShort(const char *p, std::size_t size)
{
    if (size >= 4)
        return loadHalf(p) | Word(loadHalf(p + size - 4)) << 32;
    const auto byte = [p](std::size_t i) { return Word(static_cast<unsigned char>(p[i])); };
    return (byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16) * (1 | Word(1) << 24 | Word(1) << 48);
}

// The high bit of every byte of w that is zero, and of no other byte.
constexpr Word zeroBytes(Word w)
{
    return ~(((w & ~kHighs) + ~kHighs) | w) & kHighs;
}

// Nonzero when a byte of w is zero, in fewer steps than zeroBytes: the first
// zero byte is marked as there, a byte 01 above it may be marked too. Enough
// for find, which takes the first mark.
constexpr Word hasZeroByte(Word w)
{
    return (w - kOnes) & ~w & kHighs;
}

// The high bit of every byte of w that has it: a byte of 0x80 or above.
constexpr Word highBytes(Word w)
{
    return w & kHighs;
}

// The high bit of every byte of w that is c.
constexpr Word bytesEqual(Word w, unsigned char c)
{
    return zeroBytes(w ^ repeat(c));
}

// The high bit of every byte of w that is one of cs.
template<typename... Bytes>
constexpr Word bytesAmong(Word w, Bytes... cs)
{
    return (bytesEqual(w, static_cast<unsigned char>(cs)) | ...);
}

// The bytes that marks leaves unmarked; marks must be exact, as those of
// zeroBytes are and those of hasZeroByte are not.
constexpr Word unmarked(Word marks)
{
    return marks ^ kHighs;
}

// The place, 0 to 7, of the first byte marked in marks, which is not 0.
inline std::size_t firstMarked(Word marks)
{
    return std::size_t(std::countr_zero(marks)) / 8;
}

// The index in the 1 to 7 bytes that loadShort read of the byte at place in
// its word, when no byte at a place before it is marked.
inline std::size_t shortIndex(std::size_t place, std::size_t size)
{
    if (size >= 4)
        return place < 4 ? place : place + size - 8;
    return place < size ? place : size - 1;
}

// The index of the first byte of text that marks marks, or text.size() when
// none is. marks(word) gives a word's marks as the functions above do; only
// its first mark counts. Eight bytes at a time, the last word overlapping the
// one before it, a short text as loadShort reads it: no byte is tested on its
// own, and none outside text is read.
template<typename Marks>
inline std::size_t find(std::string_view text, Marks marks)
{
    const char *p = text.data();
    const std::size_t size = text.size();
    if (size < 8) {
        if (size == 0)
            return 0;
        const Word m = marks(loadShort(p, size));
        return m ? shortIndex(firstMarked(m), size) : size;
    }
    for (std::size_t k = 0; k + 8 < size; k += 8) {
        if (const Word m = marks(load(p + k)))
            return k + firstMarked(m);
    }
    const Word m = marks(load(p + size - 8));
    return m ? size - 8 + firstMarked(m) : size;
}

// True when marks marks a byte of text; read as find reads it, without
// finding the place.
template<typename Marks>
inline bool any(std::string_view text, Marks marks)
{
    const char *p = text.data();
    const std::size_t size = text.size();
    if (size < 8)
        return size != 0 && marks(loadShort(p, size)) != 0;
    for (std::size_t k = 0; k + 8 < size; k += 8) {
        if (marks(load(p + k)))
            return true;
    }
    return marks(load(p + size - 8)) != 0;
}

// True when every byte of text is c: words compared whole, read as find reads them.
inline bool allBytes(std::string_view text, char c)
{
    const char *p = text.data();
    const std::size_t size = text.size();
    const Word cs = repeat(static_cast<unsigned char>(c));
    if (size < 8)
        return size == 0 || loadShort(p, size) == cs;
    for (std::size_t k = 0; k + 8 < size; k += 8) {
        if (load(p + k) != cs)
            return false;
    }
    return load(p + size - 8) == cs;
}

} // namespace xa::bytescan
