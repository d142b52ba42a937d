// The exported functions of the stream layer and the handle behind them: the
// byte source, the frame index, and one decoder of the mpfix shared library,
// which is fed the bytes of one format's frames and restarted for each seek.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mpfix.h"
#include "mpfix_stream.h"
#include "stream/byte_source.h"
#include "stream/frame_index.h"
#include "stream/mpeg_header.h"

using mpfix::stream::ByteSource;
using mpfix::stream::Format;
using mpfix::stream::FrameIndex;

struct MPS_Stream {
    ByteSource source;
    mpfix::stream::FileHandle file;
    mpfix::stream::MemoryHandle memory;
    FrameIndex index;
    bool consumed = false;         // a source that cannot seek was scanned to its end
    bool constantBitrate = false;  // the first frames and one in the middle have one bitrate
    int64_t audioEnd = -1;         // the source's size less the tags at its end

    // The decoder and what it is fed: bytes from feedPosition up to the end
    // of format feedFormat's frames.
    MP3_Stream *ring = nullptr;
    MP3_Decoder *decoder = nullptr;
    bool decoding = false;
    int64_t feedPosition = 0;
    size_t feedFormat = 0;
    bool feedEnded = false;
    bool drained = false;  // the decoder gave every frame it was fed
    int64_t outRaw = 0;    // raw position of the next sample the decoder gives

    size_t format = 0;        // the format being read
    bool formatDone = false;  // its frames are all read: the next one begins where the scan finds it
    int64_t searchFrom = 0;   // where the scan stood when the format was done
    size_t reported = 0;      // the format the host was last told about
    int64_t readRaw = 0;      // raw position of the next sample read
    int16_t pcm[2304];        // the last frame decoded: samples [frameRaw, frameRaw + frameLength)
    int64_t frameRaw = 0;
    int32_t frameLength = 0;
};

namespace mpfix::stream {
namespace {

// Samples per channel of history in the synthesis filterbank: 16 time slots of 32.
constexpr int32_t kSynthesisSlots = 16;
// Layer III: a frame decodes exactly when the two granules before it did
// (the overlap of the hybrid filterbank comes from the granule before, the
// synthesis history of 16 of that granule's 18 slots, whose own overlap
// comes from the granule before it).
constexpr int32_t kLayer3Granules = 2;
// Frames whose bitrates tell a stream of constant bitrate.
constexpr size_t kBitrateProbe = 8;

int32_t nothing(uint8_t *, int32_t, void *) { return 0; }

// The decoder's read callback: the bytes of the format being decoded, the
// index grown ahead of them so that the feed stops where another format begins.
int32_t feed(uint8_t *destination, int32_t maxBytes, void *userData) {
    auto *s = static_cast<MPS_Stream *>(userData);
    FrameIndex &index = s->index;
    if (maxBytes <= 0 || s->feedEnded) return 0;
    int64_t limit = 0;
    for (;;) {
        if (s->feedFormat + 1 < index.formatCount) {
            limit = index.frames[index.formats[s->feedFormat + 1].firstFrame].offset;
            break;
        }
        if (index.done) {
            limit = INT64_MAX;
            break;
        }
        // Junk the search has passed may go too; the frame it finds decides.
        limit = index.locked ? index.scannedEnd : index.position;
        if (limit > s->feedPosition) break;
        if (scanFrame(index, s->source) < 0) return 0;
    }
    if (limit <= s->feedPosition) {
        s->feedEnded = true;
        return 0;
    }
    int64_t want = limit - s->feedPosition;
    if (want > maxBytes) want = maxBytes;
    size_t available = 0;
    const uint8_t *bytes = fetch(s->source, s->feedPosition, static_cast<size_t>(want), available);
    if (bytes == nullptr || available == 0) {
        s->feedEnded = true;
        return 0;
    }
    if (available > static_cast<size_t>(want)) available = static_cast<size_t>(want);
    std::memcpy(destination, bytes, available);
    s->feedPosition += static_cast<int64_t>(available);
    s->source.keepFrom = s->feedPosition;
    return static_cast<int32_t>(available);
}

// Restarts the decoder at frame `start` of format `format`; its first output
// is that of frame `first`.
void startDecoder(MPS_Stream *s, size_t format, size_t start, size_t first) {
    // MP3_InitDecoder resets both records; its probe finds no input.
    s->ring->readFn = nothing;
    s->ring->userData = nullptr;
    int32_t bufferBytes = 0, rate = 0, channels = 0;
    MP3_InitDecoder(s->ring, s->decoder, &bufferBytes, &rate, &channels);
    s->ring->readFn = feed;
    s->ring->userData = s;
    s->decoding = true;
    s->feedFormat = format;
    s->feedPosition = s->index.frames[start].offset;
    s->source.keepFrom = s->feedPosition;
    s->feedEnded = false;
    s->drained = false;
    s->outRaw = first < s->index.count ? s->index.frames[first].rawStart : s->index.raw;
    s->frameLength = 0;
}

// The first byte the decoder may still be fed: a source that cannot seek
// keeps everything from there.
int64_t keepOffset(const MPS_Stream *s) {
    if (s->decoding) return s->feedPosition;
    if (s->consumed || s->index.formatCount == 0) return s->index.position;
    const FrameIndex &index = s->index;
    const size_t format = s->format + (s->formatDone ? 1 : 0);
    if (format >= index.formatCount) return s->searchFrom;
    const Format &f = index.formats[format];
    return index.frames[f.firstAudio < index.count ? f.firstAudio : f.firstFrame].offset;
}

void stopDecoder(MPS_Stream *s) {
    s->decoding = false;
    s->drained = false;
    s->frameLength = 0;
    s->searchFrom = s->index.position;
    s->source.keepFrom = keepOffset(s);
}

// Grows the index by one frame or one search step; false at its end or on an error.
bool scanMore(MPS_Stream *s, int32_t &error) {
    if (s->index.done) return false;
    const int32_t r = scanFrame(s->index, s->source);
    if (r < 0) error = r;
    s->source.keepFrom = keepOffset(s);
    return r > 0;
}

// Makes sure the format being read is known to be over or to go on: scans
// until its end is known or `raw` lies among its scanned samples.
int32_t scanPast(MPS_Stream *s, size_t format, int64_t raw) {
    int32_t error = MPS_OK;
    while (format + 1 >= s->index.formatCount && !s->index.done && s->index.raw <= raw) {
        if (!scanMore(s, error) && error != MPS_OK) return error;
    }
    return MPS_OK;
}

// The raw end of a format's reading range, when known (else INT64_MAX).
int64_t readEnd(const MPS_Stream *s, size_t format) {
    const FrameIndex &index = s->index;
    const Format &f = index.formats[format];
    int64_t end = f.keepEnd;
    if (format + 1 < index.formatCount) {
        const int64_t rawEnd = index.formats[format + 1].rawBegin;
        if (rawEnd < end) end = rawEnd;
    } else if (index.done && index.raw < end) {
        end = index.raw;
    }
    return end < f.keepBegin ? f.keepBegin : end;
}

// The end of the samples read so far known to be in a format's range: its
// reading end, or the samples of the frames scanned so far.
int64_t knownEnd(const MPS_Stream *s, size_t format) {
    const int64_t end = readEnd(s, format);
    const bool last = format + 1 >= s->index.formatCount;
    return last && !s->index.done && s->index.raw < end ? s->index.raw : end;
}

// Decodes the next frame into s->pcm. MPS_OK, or MPS_END when the format's
// frames are all decoded.
int32_t decodeNext(MPS_Stream *s) {
    const int32_t channels = s->index.formats[s->format].header.channels;
    for (;;) {
        int32_t samples = 0;
        const int32_t result = MP3_DecodeFrame(s->ring, s->pcm, &samples, 1, s->decoder);
        if (samples > 0) {
            // Every frame of a format has its channel count; a frame that says
            // otherwise (damage) is brought to it.
            const int32_t frameChannels = s->decoder->channels == 1 ? 1 : 2;
            int32_t perChannel = samples / frameChannels;
            if (frameChannels != channels) {
                if (frameChannels == 1) {
                    for (int32_t i = perChannel - 1; i >= 0; --i) s->pcm[2 * i] = s->pcm[2 * i + 1] = s->pcm[i];
                } else {
                    for (int32_t i = 0; i < perChannel; ++i) {
                        s->pcm[i] = static_cast<int16_t>((s->pcm[2 * i] + s->pcm[2 * i + 1]) >> 1);
                    }
                }
            }
            s->frameRaw = s->outRaw;
            s->frameLength = perChannel;
            s->outRaw += perChannel;
            return MPS_OK;
        }
        if (result == MP3_INPUT_EXHAUSTED) return MPS_END;
    }
}

int64_t timeOf(const MPS_Stream *s, size_t format, int64_t raw) {
    const Format &f = s->index.formats[format];
    return f.timeBegin + (raw - f.keepBegin);
}

bool sameFormat(const MPS_Stream *s, size_t a, size_t b) {
    const FrameHeader &x = s->index.formats[a].header, &y = s->index.formats[b].header;
    return x.sampleRate == y.sampleRate && x.channels == y.channels;
}

// Frames before frame t that must decode exactly for frame t to decode as
// from the start.
size_t framesBefore(const MPS_Stream *s, size_t t) {
    const FrameEntry &e = s->index.frames[t];
    const FrameHeader &h = s->index.formats[s->format].header;
    if ((e.flags & kLayer3) != 0) return static_cast<size_t>((kLayer3Granules + e.granules - 1) / e.granules);
    const int32_t slots = h.samples / 32;
    return static_cast<size_t>((kSynthesisSlots + slots - 1) / slots);
}

int32_t seekInFormat(MPS_Stream *s, size_t format, int64_t raw) {
    FrameIndex &index = s->index;
    s->format = format;
    s->formatDone = false;
    s->readRaw = raw;
    const int32_t scanned = scanPast(s, format, raw);
    if (scanned != MPS_OK) return scanned;
    const Format &f = index.formats[format];
    const size_t begin = f.firstAudio, end = formatEnd(index, format);
    if (begin >= end || raw >= readEnd(s, format)) {
        stopDecoder(s);
        return MPS_OK;
    }
    // The frame whose samples hold `raw`: the last one starting at or before it.
    size_t lo = begin, hi = end;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (index.frames[mid].rawStart <= raw) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const size_t target = lo;
    // Step back from the frames that must decode exactly until, started
    // there with an empty reservoir, the decoder decodes them all: the
    // frames' own main_data_begin decide how far.
    const size_t back = framesBefore(s, target);
    size_t start = target - begin > back ? target - back : begin;
    size_t first = 0;
    for (;;) {
        bool agrees = false;
        first = firstDecoded(index, start, target, agrees);
        const bool exact = agrees && (first + back <= target || first == begin);
        if (exact || start == begin) break;
        --start;
    }
    startDecoder(s, format, start, first);
    return MPS_OK;
}

// Where the audio of a source of known size ends: before an ID3v1 tag, and
// before an APE tag (its footer's size counts the items and the footer, and
// a header when its flag says so).
int64_t audioEnd(MPS_Stream *s) {
    int64_t end = s->source.size;
    if (end < 0 || !s->source.seekable) return end;
    size_t available = 0;
    const uint8_t *t = fetch(s->source, end - 128, 128, available);
    if (t != nullptr && available >= 128 && std::memcmp(t, "TAG", 3) == 0) end -= 128;
    const uint8_t *ape = fetch(s->source, end - 32, 32, available);
    if (ape != nullptr && available >= 32 && std::memcmp(ape, "APETAGEX", 8) == 0) {
        const uint32_t size =
            uint32_t{ape[12]} | uint32_t{ape[13]} << 8 | uint32_t{ape[14]} << 16 | uint32_t{ape[15]} << 24;
        const bool header = (ape[23] & 0x80) != 0;
        end -= static_cast<int64_t>(size) + (header ? 32 : 0);
    }
    return end;
}

// Whether the stream looks like one of constant bitrate: its first frames
// (up to kBitrateProbe) and a frame in the middle of the source all have the
// bitrate of the first audio frame.
bool constantBitrate(MPS_Stream *s) {
    FrameIndex &index = s->index;
    int32_t error = MPS_OK;
    // (The scan may move the arrays: no references into them across it.)
    while (!index.done && index.formatCount == 1 && index.count < index.formats[0].firstAudio + kBitrateProbe) {
        scanMore(s, error);
        if (error != MPS_OK) return false;
    }
    const Format &first = index.formats[0];
    if (first.firstAudio >= index.count) return false;
    const FrameEntry &a = index.frames[first.firstAudio];
    for (size_t i = first.firstAudio + 1; i < index.count && i < first.firstAudio + kBitrateProbe; ++i) {
        if (index.frames[i].bytes > a.bytes + 4 || index.frames[i].bytes + 4 < a.bytes) return false;
    }
    if (!s->source.seekable || s->consumed) return true;
    // In the middle: the first header there that the next one confirms.
    size_t available = 0;
    const int64_t middle = a.offset + (s->source.size - a.offset) / 2;
    const uint8_t *d = fetch(s->source, middle, 3u * a.bytes + 8u, available);
    for (size_t q = 0; d != nullptr && q + 4 <= available; ++q) {
        FrameHeader h, next;
        if (d[q] != 0xFF || !parseHeader(d + q, h, false)) continue;
        const auto size = static_cast<size_t>(h.frameBytes);
        if (q + size + 4 > available || !parseHeader(d + q + size, next, false) || !sameStream(h, next)) continue;
        return h.bitrateKbps == first.header.bitrateKbps;
    }
    return false;
}

int32_t openWith(MPS_Stream **out, MPS_Stream *s, const MPS_Callbacks &callbacks, void *userData, uint32_t options) {
    openSource(s->source, callbacks, userData);
    s->index.everySample = (options & MPS_EVERY_SAMPLE) != 0;
    s->ring = static_cast<MP3_Stream *>(std::calloc(1, sizeof(MP3_Stream)));
    s->decoder = static_cast<MP3_Decoder *>(std::calloc(1, sizeof(MP3_Decoder)));
    if (s->ring == nullptr || s->decoder == nullptr) {
        MPS_Close(s);
        return MPS_ERR_MEMORY;
    }
    // The first frame (and the information frame in it), and the first audio frame.
    int32_t error = MPS_OK;
    while (!s->index.done && (s->index.formatCount == 0 || s->index.count <= s->index.formats[0].firstAudio)) {
        scanMore(s, error);
        if (error != MPS_OK) break;
    }
    if (error == MPS_OK && s->index.formatCount == 0) error = MPS_ERR_NO_AUDIO;
    if (error == MPS_OK && (options & MPS_SCAN) != 0) error = MPS_Scan(s);
    if (error == MPS_OK) {
        s->constantBitrate = constantBitrate(s);
        s->audioEnd = audioEnd(s);
    }
    if (error != MPS_OK) {
        MPS_Close(s);
        return error;
    }
    s->readRaw = s->index.formats[0].keepBegin;
    *out = s;
    return MPS_OK;
}

MPS_Stream *newStream() {
    void *memory = std::calloc(1, sizeof(MPS_Stream));
    return memory != nullptr ? new (memory) MPS_Stream() : nullptr;
}

}  // namespace
}  // namespace mpfix::stream

using namespace mpfix::stream;

extern "C" {

MPS_API int32_t MPS_OpenFile(MPS_Stream **stream, const char *path, uint32_t options) {
    if (stream == nullptr) return MPS_ERR_ARGUMENT;
    *stream = nullptr;
    if (path == nullptr) return MPS_ERR_ARGUMENT;
    MPS_Stream *s = newStream();
    if (s == nullptr) return MPS_ERR_MEMORY;
    if (openFile(s->file, path) != MPS_OK) {
        MPS_Close(s);
        return MPS_ERR_OPEN;
    }
    return openWith(stream, s, fileCallbacks(), &s->file, options);
}

MPS_API int32_t MPS_OpenMemory(MPS_Stream **stream, const void *data, size_t bytes, uint32_t options) {
    if (stream == nullptr) return MPS_ERR_ARGUMENT;
    *stream = nullptr;
    if (data == nullptr && bytes > 0) return MPS_ERR_ARGUMENT;
    MPS_Stream *s = newStream();
    if (s == nullptr) return MPS_ERR_MEMORY;
    s->memory.data = static_cast<const uint8_t *>(data);
    s->memory.size = bytes;
    return openWith(stream, s, memoryCallbacks(), &s->memory, options);
}

MPS_API int32_t MPS_OpenCallbacks(MPS_Stream **stream, const MPS_Callbacks *callbacks, void *userData,
                                  uint32_t options) {
    if (stream == nullptr) return MPS_ERR_ARGUMENT;
    *stream = nullptr;
    if (callbacks == nullptr || callbacks->read == nullptr) return MPS_ERR_ARGUMENT;
    MPS_Stream *s = newStream();
    if (s == nullptr) return MPS_ERR_MEMORY;
    return openWith(stream, s, *callbacks, userData, options);
}

MPS_API void MPS_Close(MPS_Stream *stream) {
    if (stream == nullptr) return;
    closeSource(stream->source);
    freeIndex(stream->index);
    if (stream->file.file != nullptr) std::fclose(stream->file.file);
    std::free(stream->ring);
    std::free(stream->decoder);
    stream->~MPS_Stream();
    std::free(stream);
}

MPS_API int32_t MPS_Scan(MPS_Stream *stream) {
    if (stream == nullptr) return MPS_ERR_ARGUMENT;
    int32_t error = MPS_OK;
    if (!stream->source.seekable && !stream->index.done) {
        stopDecoder(stream);
        stream->consumed = true;
    }
    while (!stream->index.done) {
        scanMore(stream, error);
        if (error != MPS_OK) return error;
    }
    return MPS_OK;
}

MPS_API int32_t MPS_GetInfo(MPS_Stream *stream, MPS_Info *info) {
    if (stream == nullptr || info == nullptr) return MPS_ERR_ARGUMENT;
    const FrameIndex &index = stream->index;
    const Format &f = index.formats[stream->format];
    const FrameHeader &h = f.header;
    stream->reported = stream->format;
    MPS_Info out{};
    out.version = h.version == MpegVersion::Mpeg1   ? MPS_MPEG1
                  : h.version == MpegVersion::Mpeg2 ? MPS_MPEG2
                                                    : MPS_MPEG25;
    out.layer = h.layer;
    out.sampleRate = h.sampleRate;
    out.channels = h.channels;
    out.mode = h.mode;
    out.freeFormat = h.freeFormat ? 1 : 0;
    out.frameSamples = h.samples;
    if (f.hasInfo) {
        out.tag = f.info.kind;
        out.hasLameTag = f.info.hasLameTag ? 1 : 0;
        out.encoderDelay = f.info.delay;
        out.encoderPadding = f.info.padding;
        std::memcpy(out.encoder, f.info.encoder, sizeof out.encoder);
    }
    out.audioStart = index.frames[index.formats[0].firstFrame].offset;
    out.streamBytes = stream->source.size;
    out.seekable = stream->source.seekable && !stream->consumed ? 1 : 0;
    out.formats = static_cast<int32_t>(index.formatCount);
    out.samples = -1;
    out.frames = -1;
    const Format &first = index.formats[0];
    const FrameHeader &h0 = first.header;
    if (index.done) {
        // Every frame is known: sum the formats.
        int64_t samples = 0;
        for (size_t i = 0; i < index.formatCount; ++i) {
            bool final = false;
            samples += keptSamples(index, i, final);
        }
        out.samples = samples;
        out.lengthSource = MPS_LENGTH_SCAN;
        out.frames = index.audioFrames;
        out.minBitrate = index.minKbps;
        out.maxBitrate = index.maxKbps;
        out.vbr = index.minKbps != index.maxKbps ? 1 : 0;
        if (index.audioFrames > 0) {
            // bytes x 8 / seconds of the frames
            const double frameSeconds = static_cast<double>(index.audioFrames) * h0.samples / h0.sampleRate;
            out.bitrate = static_cast<int32_t>(static_cast<double>(index.audioBytes) * 8 / frameSeconds / 1000 + 0.5);
        }
        out.truncatedHave = static_cast<int32_t>(index.truncatedHave);
        out.truncatedNeed = index.truncatedNeed;
    } else if (first.hasInfo && first.info.hasFrames) {
        // The encoder counted the frames.
        const int64_t all = int64_t{first.info.frames} * h0.samples;
        const int64_t end = first.keepEnd != INT64_MAX ? first.keepEnd : first.rawBegin + all;
        out.samples = end > first.keepBegin ? end - first.keepBegin : 0;
        out.lengthSource = MPS_LENGTH_TAG;
        out.frames = first.info.frames;
    } else if (stream->audioEnd > 0 && !h0.freeFormat && stream->constantBitrate && first.firstAudio < index.count) {
        // Bytes over the frame size of the first frame's bitrate: exact for a
        // constant bitrate with the usual padding, an estimate otherwise.
        const int64_t bytes = stream->audioEnd - index.frames[first.firstAudio].offset;
        const int64_t perFrame = int64_t{h0.samples} * 125 * h0.bitrateKbps;  // bytes x sample rate
        const int64_t frames = (bytes * h0.sampleRate + perFrame / 2) / perFrame;
        out.frames = frames;
        const int64_t rawEnd = first.rawBegin + frames * h0.samples;
        const int64_t end = first.keepEnd < rawEnd ? first.keepEnd : rawEnd;
        out.samples = end > first.keepBegin ? end - first.keepBegin : 0;
        out.lengthSource = MPS_LENGTH_CBR;
    }
    if (!index.done) {
        out.vbr = first.hasInfo ? (first.info.kind != MPS_TAG_INFO ? 1 : 0) : 0;
        out.bitrate = h0.bitrateKbps;
        if (first.hasInfo && first.info.kind != MPS_TAG_INFO && first.info.hasFrames && first.info.frames > 0) {
            const double bytes = first.info.hasBytes ? first.info.bytes : static_cast<double>(stream->source.size);
            const double seconds = static_cast<double>(first.info.frames) * h0.samples / h0.sampleRate;
            if (bytes > 0) out.bitrate = static_cast<int32_t>(bytes * 8 / seconds / 1000 + 0.5);
        }
    }
    *info = out;
    return MPS_OK;
}

MPS_API int32_t MPS_Read(MPS_Stream *stream, int16_t *pcm, int32_t samples, int32_t *got) {
    if (got != nullptr) *got = 0;
    if (stream == nullptr || got == nullptr || (pcm == nullptr && samples > 0) || samples < 0) return MPS_ERR_ARGUMENT;
    MPS_Stream *s = stream;
    if (s->consumed) return MPS_ERR_CANNOT_SEEK;
    int32_t done = 0;
    for (;;) {
        const auto channels = static_cast<size_t>(s->index.formats[s->format].header.channels);
        // Only samples of frames the index holds are read (what the decoder
        // gives beyond them waits for the scan, or is dropped at the end), so
        // that reading and seeking agree on every position.
        int64_t end = knownEnd(s, s->format);
        if (s->readRaw >= end && end < readEnd(s, s->format)) {
            const int32_t scanned = scanPast(s, s->format, s->readRaw);
            if (scanned != MPS_OK) return scanned;
            end = knownEnd(s, s->format);
        }
        // Samples the index counts but the decoder did not give (frames it
        // found damaged) are silence, so that positions stay those of the index.
        const int64_t silentTo = s->frameLength > 0 ? s->frameRaw : s->decoding && s->drained ? end : s->readRaw;
        if (s->readRaw < silentTo && s->readRaw < end) {
            const int64_t n = std::min({silentTo - s->readRaw, end - s->readRaw, int64_t{samples - done}});
            std::memset(pcm + static_cast<size_t>(done) * channels, 0,
                        static_cast<size_t>(n) * channels * sizeof(int16_t));
            done += static_cast<int32_t>(n);
            s->readRaw += n;
        }
        // Samples of the decoded frame that the reading range keeps.
        if (s->frameLength > 0 && s->readRaw >= s->frameRaw && s->readRaw < s->frameRaw + s->frameLength &&
            s->readRaw < end) {
            const int64_t n =
                std::min({s->frameRaw + s->frameLength - s->readRaw, end - s->readRaw, int64_t{samples - done}});
            std::memcpy(pcm + static_cast<size_t>(done) * channels,
                        s->pcm + static_cast<size_t>(s->readRaw - s->frameRaw) * channels,
                        static_cast<size_t>(n) * channels * sizeof(int16_t));
            done += static_cast<int32_t>(n);
            s->readRaw += n;
        }
        *got = done;
        if (done == samples) return MPS_OK;
        if (s->readRaw < end) {
            if (!s->decoding) {
                const int32_t r = seekInFormat(s, s->format, s->readRaw);
                if (r != MPS_OK) return r;
            }
            if (s->decoding && !s->drained && decodeNext(s) == MPS_END) {
                // All the decoder gives: the format's end must now be known.
                s->drained = true;
                s->frameLength = 0;
                const int32_t scanned = scanPast(s, s->format, INT64_MAX);
                if (scanned != MPS_OK) return scanned;
            }
            if (s->source.error != 0) return s->source.error;
            if (s->decoding) continue;
        }
        // The end of this format's reading range: another format, or the end.
        s->formatDone = true;
        stopDecoder(s);
        const int32_t scanned = scanPast(s, s->format, INT64_MAX);
        if (scanned != MPS_OK) return scanned;
        if (s->readRaw < readEnd(s, s->format)) {
            // The scan found more of this format than the tag said: read on.
            s->formatDone = false;
            continue;
        }
        if (s->format + 1 >= s->index.formatCount) return MPS_END;
        ++s->format;
        s->formatDone = false;
        s->readRaw = s->index.formats[s->format].keepBegin;
        return MPS_FORMAT_CHANGED;
    }
}

MPS_API int32_t MPS_Seek(MPS_Stream *stream, int64_t sample) {
    if (stream == nullptr || sample < 0) return MPS_ERR_ARGUMENT;
    MPS_Stream *s = stream;
    if (s->consumed) return MPS_ERR_CANNOT_SEEK;
    const int64_t here = MPS_Tell(s);
    if (!s->source.seekable) {
        // Forward only: decode and drop.
        if (sample < here) return MPS_ERR_CANNOT_SEEK;
        int16_t scratch[4096];
        while (MPS_Tell(s) < sample) {
            int64_t want = (sample - MPS_Tell(s));
            const int32_t channels = s->index.formats[s->format].header.channels;
            const int64_t room = static_cast<int64_t>(sizeof scratch / sizeof scratch[0]) / channels;
            if (want > room) want = room;
            int32_t got = 0;
            const int32_t r = MPS_Read(s, scratch, static_cast<int32_t>(want), &got);
            if (r < 0) return r;
            if (r == MPS_END) {
                // Damaged frames may end the samples early: then the position is the end.
                if (MPS_Tell(s) != sample) return MPS_ERR_PAST_END;
                break;
            }
        }
        return sameFormat(s, s->format, s->reported) ? MPS_OK : MPS_FORMAT_CHANGED;
    }
    // Grow the index until it reaches the sample (or the end).
    int32_t error = MPS_OK;
    for (;;) {
        const size_t last = s->index.formatCount - 1;
        bool final = false;
        const int64_t kept = keptSamples(s->index, last, final);
        if (sample < s->index.formats[last].timeBegin + kept || (final && s->index.done)) break;
        scanMore(s, error);
        if (error != MPS_OK) return error;
    }
    // The format whose range holds the sample.
    size_t format = 0;
    while (format + 1 < s->index.formatCount && s->index.formats[format + 1].timeBegin <= sample) ++format;
    bool final = false;
    const int64_t kept = keptSamples(s->index, format, final);
    const Format &f = s->index.formats[format];
    if (sample > f.timeBegin + kept) return MPS_ERR_PAST_END;
    // The position at the end of a format that another follows is the next one's start.
    if (sample == f.timeBegin + kept && format + 1 < s->index.formatCount) ++format;
    const Format &g = s->index.formats[format];
    stopDecoder(s);
    const int32_t r = seekInFormat(s, format, g.keepBegin + (sample - g.timeBegin));
    if (r != MPS_OK) return r;
    return sameFormat(s, s->format, s->reported) ? MPS_OK : MPS_FORMAT_CHANGED;
}

MPS_API int64_t MPS_Tell(const MPS_Stream *stream) {
    if (stream == nullptr) return -1;
    return timeOf(stream, stream->format, stream->readRaw);
}

MPS_API const char *MPS_ResultName(int32_t result) {
    switch (result) {
        case MPS_OK:
            return "MPS_OK";
        case MPS_END:
            return "MPS_END";
        case MPS_FORMAT_CHANGED:
            return "MPS_FORMAT_CHANGED";
        case MPS_ERR_ARGUMENT:
            return "MPS_ERR_ARGUMENT";
        case MPS_ERR_OPEN:
            return "MPS_ERR_OPEN";
        case MPS_ERR_READ:
            return "MPS_ERR_READ";
        case MPS_ERR_NO_AUDIO:
            return "MPS_ERR_NO_AUDIO";
        case MPS_ERR_MEMORY:
            return "MPS_ERR_MEMORY";
        case MPS_ERR_CANNOT_SEEK:
            return "MPS_ERR_CANNOT_SEEK";
        case MPS_ERR_PAST_END:
            return "MPS_ERR_PAST_END";
        case MPS_ERR_SEEK:
            return "MPS_ERR_SEEK";
        default:
            return "unknown result";
    }
}

}  // extern "C"
