#include "stream/frame_index.h"

#include <cstdlib>
#include <cstring>

namespace mpfix::stream {

namespace {

// Decoders delay their output by 529 samples (the synthesis filterbank and
// the overlap of the hybrid filterbank); encoders count their delay and
// padding without it.
constexpr int64_t kDecoderDelay = 529;
// The longest free-format frame: 320 kbit/s at 8 kHz, padded, and the next header.
constexpr size_t kLongestFree = 2881 + 4;
// Smallest distance between two free-format headers taken for a frame.
constexpr int64_t kShortestFree = 24;
// Bytes a search looks through before it lets the feed have them.
constexpr int64_t kSearchStep = 65536;
// A Layer III decoder keeps at most this much main data.
constexpr int64_t kReservoirBytes = 4096;

template <typename T>
bool grow(T *&items, size_t &capacity, size_t needed) {
    if (needed <= capacity) return true;
    const size_t wanted = capacity < 64 ? 64 : capacity * 2;
    auto *grown = static_cast<T *>(std::realloc(items, wanted * sizeof(T)));
    if (grown == nullptr) return false;
    items = grown;
    capacity = wanted;
    return true;
}

// The reading-timeline range of a new format whose first frame is `header`.
void keepRange(Format &format, bool everySample) {
    format.keepBegin = format.rawBegin;
    format.keepEnd = INT64_MAX;
    const InfoFrame &info = format.info;
    if (!format.hasInfo || !info.hasLameTag || everySample) return;
    format.keepBegin = format.rawBegin + info.delay + kDecoderDelay;
    if (info.hasFrames) {
        const int64_t all = int64_t{info.frames} * format.header.samples;
        const int64_t end = all + kDecoderDelay - (all < info.padding ? all : info.padding);
        format.keepEnd = format.rawBegin + (end > info.delay + kDecoderDelay ? end : info.delay + kDecoderDelay);
    }
}

int32_t accept(FrameIndex &index, ByteSource &source, int64_t at, const FrameHeader &header, bool gap) {
    size_t available = 0;
    const uint8_t *frame = fetch(source, at, static_cast<size_t>(header.frameBytes), available);
    if (frame == nullptr || available < static_cast<size_t>(header.frameBytes)) {
        return source.error != 0 ? source.error : MPS_ERR_READ;
    }
    if (!grow(index.frames, index.capacity, index.count + 1)) return MPS_ERR_MEMORY;
    FrameEntry entry{};
    entry.offset = at;
    entry.bytes = static_cast<uint16_t>(header.frameBytes);
    entry.granules = static_cast<uint8_t>(header.layer != 3 ? 0 : header.version == MpegVersion::Mpeg1 ? 2 : 1);
    if (header.layer == 3) entry.flags |= kLayer3;

    const Format *current = index.formatCount > 0 ? &index.formats[index.formatCount - 1] : nullptr;
    if (current == nullptr || current->header.sampleRate != header.sampleRate ||
        current->header.channels != header.channels) {
        Format format{};
        format.firstFrame = format.firstAudio = index.count;
        format.header = header;
        format.rawBegin = index.raw;
        if (current != nullptr) {
            bool final = false;
            format.timeBegin = current->timeBegin + keptSamples(index, index.formatCount - 1, final);
        }
        if (!grow(index.formats, index.formatCapacity, index.formatCount + 1)) return MPS_ERR_MEMORY;
        // Only a format's first frame may be an information frame.
        if (parseInfoFrame(frame, static_cast<size_t>(header.frameBytes), header, format.info)) {
            format.hasInfo = true;
            format.firstAudio = index.count + 1;
            entry.flags |= kInfoFrame;
        }
        keepRange(format, index.everySample);
        index.formats[index.formatCount++] = format;
        index.reservoir = 0;  // the decoder starts afresh for each format
    }
    if (gap) {
        entry.flags |= kAfterGap;
        index.reservoir = 0;
    }
    entry.rawStart = index.raw;
    if ((entry.flags & kInfoFrame) == 0) {
        bool decoded = true;
        if (header.layer == 3) {
            int begin = 0, bytes = 0;
            mainData(frame, header, begin, bytes);
            entry.mainDataBegin = static_cast<uint16_t>(begin);
            entry.mainDataBytes = static_cast<uint16_t>(bytes);
            // A frame decodes when the reservoir holds the main_data_begin
            // bytes it takes from earlier frames.
            decoded = index.reservoir >= begin;
            index.reservoir = (decoded ? begin : index.reservoir) + bytes;
            if (index.reservoir > kReservoirBytes) index.reservoir = kReservoirBytes;
        } else {
            index.reservoir = 0;
        }
        if (decoded) {
            entry.flags |= kDecoded;
            index.raw += header.samples;
        }
        const int kbps = header.bitrateKbps;
        if (index.audioFrames == 0 || kbps < index.minKbps) index.minKbps = kbps;
        if (index.audioFrames == 0 || kbps > index.maxKbps) index.maxKbps = kbps;
        ++index.audioFrames;
        index.audioBytes += header.frameBytes;
    }
    index.frames[index.count++] = entry;
    index.last = header;
    index.locked = true;
    index.scannedEnd = index.position = at + header.frameBytes;
    return 1;
}

// The size of a free-format frame at `at`: the distance to the next header of
// its stream, learnt once. False when no such header follows.
bool sizeFreeFormat(FrameIndex &index, ByteSource &source, int64_t at, FrameHeader &header) {
    if (!header.freeFormat) return true;
    if (index.freeBytes == 0) {
        size_t available = 0;
        const uint8_t *d = fetch(source, at, kLongestFree, available);
        if (d == nullptr) return false;
        for (size_t q = kShortestFree; q + 4 <= available; ++q) {
            FrameHeader next;
            if (d[q] == 0xFF && parseHeader(d + q, next, true) && next.freeFormat && sameStream(header, next)) {
                index.freeBytes = static_cast<int>(q) - header.padding;
                break;
            }
        }
        if (index.freeBytes == 0) return false;
    }
    setFreeSize(header, index.freeBytes);
    return true;
}

// Whether the candidate frame at `at` is confirmed: the next header of its
// stream follows, or a tag, or the end of the input.
bool confirmed(ByteSource &source, int64_t at, const FrameHeader &header, bool &cutShort) {
    const auto size = static_cast<size_t>(header.frameBytes);
    size_t available = 0;
    const uint8_t *d = fetch(source, at, size + 130, available);
    cutShort = false;
    if (d == nullptr) return false;
    if (available < size) {
        cutShort = true;
        return false;
    }
    const size_t rest = available - size;
    const bool atEnd = source.end >= 0 && at + static_cast<int64_t>(available) == source.end;
    if (rest == 0) return atEnd;
    FrameHeader next;
    if (rest >= 4 && parseHeader(d + size, next, true) && sameStream(header, next)) return true;
    return trailingTag(d + size, rest, atEnd);
}

}  // namespace

void freeIndex(FrameIndex &index) {
    std::free(index.frames);
    std::free(index.formats);
    index.frames = nullptr;
    index.formats = nullptr;
    index.count = index.capacity = index.formatCount = index.formatCapacity = 0;
}

int32_t scanFrame(FrameIndex &index, ByteSource &source) {
    if (index.done) return 0;
    size_t available = 0;
    if (index.locked) {
        // The last frame leads here: a header of its stream is the next frame.
        const int64_t at = index.position;
        const uint8_t *d = fetch(source, at, 4, available);
        if (source.error != 0) return source.error;
        FrameHeader header;
        if (d != nullptr && available >= 4 && parseHeader(d, header, true) && sameStream(index.last, header)) {
            if (header.freeFormat) setFreeSize(header, index.freeBytes);
            d = fetch(source, at, static_cast<size_t>(header.frameBytes), available);
            if (source.error != 0) return source.error;
            if (available >= static_cast<size_t>(header.frameBytes)) return accept(index, source, at, header, false);
            if (id3v2Size(d, available) == 0 && !trailingTag(d, available, true)) {
                index.truncatedHave = static_cast<int64_t>(available);
                index.truncatedNeed = header.frameBytes;
                index.done = true;
                return 0;
            }
        }
        index.locked = false;
    }
    // Search byte by byte, ID3v2 tags skipped whole, a step at a time.
    const int64_t from = index.position;
    bool junk = false;
    int64_t at = from;
    for (; at < from + kSearchStep; ++at) {
        const uint8_t *d = fetch(source, at, 10, available);
        if (source.error != 0) return source.error;
        if (d == nullptr || available < 4) {
            index.position = at;
            index.done = true;
            return 0;
        }
        if (d[0] == 'I') {
            const uint64_t tag = id3v2Size(d, available);
            if (tag > 0) {
                // The step ends behind the tag, so that its bytes need not be kept.
                index.position = at + static_cast<int64_t>(tag);
                return 2;
            }
        }
        FrameHeader header;
        if (d[0] != 0xFF || !parseHeader(d, header, true) || !sizeFreeFormat(index, source, at, header)) {
            junk = true;
            continue;
        }
        bool cutShort = false;
        if (confirmed(source, at, header, cutShort)) {
            const bool gap = junk || at != index.scannedEnd;
            return accept(index, source, at, header, gap && index.count > 0);
        }
        if (source.error != 0) return source.error;
        junk = true;
    }
    index.position = at;
    return 2;
}

size_t formatEnd(const FrameIndex &index, size_t format) {
    return format + 1 < index.formatCount ? index.formats[format + 1].firstFrame : index.count;
}

int64_t keptSamples(const FrameIndex &index, size_t format, bool &final) {
    const Format &f = index.formats[format];
    final = format + 1 < index.formatCount || index.done;
    const int64_t rawEnd = format + 1 < index.formatCount ? index.formats[format + 1].rawBegin : index.raw;
    const int64_t end = rawEnd < f.keepEnd ? rawEnd : f.keepEnd;
    if (end >= f.keepEnd) final = true;  // the tag's end is reached
    return end > f.keepBegin ? end - f.keepBegin : 0;
}

size_t firstDecoded(const FrameIndex &index, size_t start, size_t through, bool &agrees) {
    int64_t reservoir = 0;
    size_t first = through + 1;
    agrees = true;
    for (size_t j = start; j <= through && j < index.count; ++j) {
        const FrameEntry &e = index.frames[j];
        if (j > start && (e.flags & kAfterGap) != 0) reservoir = 0;
        bool decoded = true;
        if ((e.flags & kLayer3) != 0) {
            decoded = reservoir >= e.mainDataBegin;
            reservoir = (decoded ? e.mainDataBegin : reservoir) + e.mainDataBytes;
            if (reservoir > kReservoirBytes) reservoir = kReservoirBytes;
        } else {
            reservoir = 0;
        }
        if (decoded && first > through) first = j;
        if (first <= through && decoded != ((e.flags & kDecoded) != 0)) agrees = false;
    }
    return first;
}

}  // namespace mpfix::stream
