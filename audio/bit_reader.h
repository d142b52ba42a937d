// The one bit reader of the decoder: most significant bit first, bounded by
// an end pointer, past which every read yields zero bits. The frame header
// parser reads the side information with it, the main-data parsers the bit
// reservoir, so no input, however corrupt, makes either touch memory outside
// its bytes.
#ifndef MPFIX_AUDIO_BIT_READER_H
#define MPFIX_AUDIO_BIT_READER_H

#include <cstddef>
#include <cstdint>

namespace mpfix {

// A position in main data that lives across parser calls: the frame driver
// starts it at the reservoir's first byte, each parser advances it.
struct MP3_BitCursor {
    const uint8_t *byte;  // current byte, never beyond end
    int32_t bit;          // 0..7 within that byte (0 = most significant bit)
    const uint8_t *end;   // one past the last readable byte
};

// Signed number of bits from one cursor position to a later one: what the
// driver subtracts from part2_3_length after the scalefactors.
inline int32_t MP3_CursorBitsBetween(const uint8_t *fromByte, int32_t fromBit, const uint8_t *toByte,
                                     int32_t toBit) {
    return static_cast<int32_t>(8 * (toByte - fromByte)) + toBit - fromBit;
}
inline int32_t MP3_CursorBitsBetween(const MP3_BitCursor &from, const MP3_BitCursor &to) {
    return MP3_CursorBitsBetween(from.byte, from.bit, to.byte, to.bit);
}

// A cursor the parsers accept: a byte pointer at or before the end, offset 0..7.
inline bool MP3_CursorValid(const MP3_BitCursor *cursor) {
    return cursor != nullptr && cursor->byte != nullptr && cursor->end != nullptr && cursor->byte <= cursor->end &&
           cursor->bit >= 0 && cursor->bit <= 7;
}

// The reader's window is as wide as a general register: 64 bits where the
// registers hold them, 32 on 32-bit processors (a 64-bit window there costs a
// pair of instructions, or more, for every shift).
#if UINTPTR_MAX > 0xFFFFFFFFu
using MP3_BitWord = uint64_t;
#else
using MP3_BitWord = uint32_t;
#endif
constexpr int32_t MP3_BIT_WORD_BITS = 8 * static_cast<int32_t>(sizeof(MP3_BitWord));
// A refill leaves more than a word less a byte held: the most one read takes
// (25 bits on 32-bit processors; no field of the formats is wider than 18).
constexpr int32_t MP3_READ_MOST_BITS = MP3_BIT_WORD_BITS - 7;

// The reads below are a few instructions each, inlined where speed counts;
// a build for size (-Os) calls one copy instead, which takes less room than
// the check and shifts at each of the many places that read.
#if defined(__OPTIMIZE_SIZE__)
#define MPFIX_READER_INLINE [[gnu::noinline]] inline
#else
#define MPFIX_READER_INLINE inline
#endif

// Reader state of one parser call. Positions count bits from the most
// significant bit of the first byte.
struct MP3_BitReader {
    const uint8_t *start;  // first byte
    int32_t readable;      // bytes from start to the end
    int32_t fetched;       // bytes taken into the window (those past the end read as 0)
    int32_t held;          // valid bits in window
    MP3_BitWord window;    // held bits, left-aligned
};

// The word of bytes p[0..] in stream order (most significant first). Written
// as an OR of shifted bytes, which compilers turn into one load (and a byte
// swap on little-endian processors); the order of the host does not matter.
inline MP3_BitWord MP3_LoadBigWord(const uint8_t *p) {
    if constexpr (sizeof(MP3_BitWord) == 8) {
        return static_cast<MP3_BitWord>(static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
                                        static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
                                        static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
                                        static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]));
    } else {
        return static_cast<MP3_BitWord>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                        static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]));
    }
}

// The refill of the last bytes, where a whole word no longer remains: byte by
// byte, zeros past the end. Out of line (it runs a few times per buffer);
// takes and returns the reader by value, so that a caller's copy can stay in
// registers.
[[gnu::noinline]] inline MP3_BitReader MP3_ReaderRefilledNearEnd(MP3_BitReader reader) {
    while (reader.held <= MP3_BIT_WORD_BITS - 8) {
        const auto b = static_cast<MP3_BitWord>(reader.fetched < reader.readable ? reader.start[reader.fetched] : 0u);
        reader.window |= static_cast<MP3_BitWord>(b << (MP3_BIT_WORD_BITS - 8 - reader.held));
        reader.held += 8;
        ++reader.fetched;
    }
    return reader;
}

// Takes whole bytes into the window (held below a word) until it holds more
// than a word less a byte. Where a whole word remains it comes in one load;
// bits of the word below the whole bytes taken are the next bytes' own,
// which a later refill puts in the same place.
inline void MP3_ReaderRefill(MP3_BitReader *reader) {
    constexpr int32_t kBytes = static_cast<int32_t>(sizeof(MP3_BitWord));
    if (reader->fetched <= reader->readable - kBytes) [[likely]] {
        reader->window |= MP3_LoadBigWord(reader->start + reader->fetched) >> reader->held;
        const int32_t bytes = (MP3_BIT_WORD_BITS - reader->held) >> 3;
        reader->fetched += bytes;
        reader->held += 8 * bytes;
        return;
    }
    *reader = MP3_ReaderRefilledNearEnd(*reader);
}

// Moves to a position (bits from start, at least 0).
inline void MP3_ReaderSeek(MP3_BitReader *reader, int32_t position) {
    reader->fetched = position >> 3;
    reader->held = 0;
    reader->window = 0;
    MP3_ReaderRefill(reader);
    reader->window <<= (position & 7);
    reader->held -= position & 7;
}

// Opens a reader on the bytes from byte to end (byte <= end), at bit 0..7 of the first.
inline void MP3_ReaderOpen(MP3_BitReader *reader, const uint8_t *byte, int32_t bit, const uint8_t *end) {
    const ptrdiff_t readable = end - byte;
    reader->start = byte;
    reader->readable = readable > (1 << 24) ? (1 << 24) : static_cast<int32_t>(readable);
    MP3_ReaderSeek(reader, bit);
}

// Opens a reader at a valid cursor (see MP3_CursorValid).
inline void MP3_ReaderOpen(MP3_BitReader *reader, const MP3_BitCursor *cursor) {
    MP3_ReaderOpen(reader, cursor->byte, cursor->bit, cursor->end);
}

inline int32_t MP3_ReaderPosition(const MP3_BitReader *reader) { return reader->fetched * 8 - reader->held; }

// The next n bits (1..MP3_READ_MOST_BITS) without consuming them.
MPFIX_READER_INLINE uint32_t MP3_ReaderPeek(MP3_BitReader *reader, int32_t n) {
    if (reader->held < n) MP3_ReaderRefill(reader);
    return static_cast<uint32_t>(reader->window >> (MP3_BIT_WORD_BITS - n));
}

// Consumes n bits (0..MP3_READ_MOST_BITS).
MPFIX_READER_INLINE void MP3_ReaderSkip(MP3_BitReader *reader, int32_t n) {
    if (reader->held < n) MP3_ReaderRefill(reader);
    reader->window <<= n;
    reader->held -= n;
}

// Reads n bits (0..MP3_READ_MOST_BITS) as an unsigned value.
MPFIX_READER_INLINE uint32_t MP3_ReaderRead(MP3_BitReader *reader, int32_t n) {
    if (n == 0) return 0;
    const uint32_t value = MP3_ReaderPeek(reader, n);
    MP3_ReaderSkip(reader, n);
    return value;
}

// Writes the reader's current position back into the cursor it was opened
// at. A position past the end leaves the cursor at the end (bit 0), where
// every later read yields 0.
inline void MP3_ReaderStore(const MP3_BitReader *reader, MP3_BitCursor *cursor) {
    const int32_t position = MP3_ReaderPosition(reader);
    const int32_t bytes = position >> 3;
    if (bytes >= reader->readable) {
        cursor->byte = reader->start + reader->readable;
        cursor->bit = 0;
        return;
    }
    cursor->byte = reader->start + bytes;
    cursor->bit = position & 7;
}

}  // namespace mpfix

#endif  // MPFIX_AUDIO_BIT_READER_H
