// The frames of a stream, found by following headers from frame to frame and
// kept as an index for seeking. A frame counts when the frame before it led
// to it or when its successor (or a tag, or the end of the input) confirms
// it, so false sync patterns in junk are not taken for frames. Each frame
// records where its decoded samples fall: the samples that decoding from the
// start gives, which leaves out the Layer III frames whose bit reservoir
// reaches back past the start or past a gap in the stream. Runs of frames of
// one sample rate and channel count form the formats of the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/byte_source.h"
#include "stream/mpeg_header.h"

namespace mpfix::stream {

struct FrameEntry {
    int64_t offset;    // of the header
    int64_t rawStart;  // samples per channel decoded before this frame, from the stream's start
    uint16_t bytes;
    uint16_t mainDataBegin;  // Layer III: bytes of main data taken from earlier frames
    uint16_t mainDataBytes;  // Layer III: bytes of main data the frame carries
    uint8_t flags;
    uint8_t granules;  // Layer III granules (2 MPEG-1, 1 otherwise); 0 for Layers I and II
};
constexpr uint8_t kDecoded = 1;    // decoding from the start gives its samples
constexpr uint8_t kAfterGap = 2;   // junk stands before it: the reservoir restarts empty
constexpr uint8_t kInfoFrame = 4;  // the Xing/Info/VBRI frame: not audio, not decoded
constexpr uint8_t kLayer3 = 8;

// A run of frames of one sample rate and channel count.
struct Format {
    size_t firstFrame;   // the information frame when there is one
    size_t firstAudio;   // the first audio frame
    FrameHeader header;  // of the first frame
    bool hasInfo;
    InfoFrame info;
    int64_t rawBegin;   // raw position of its first audio frame
    int64_t keepBegin;  // raw positions read: [keepBegin, keepEnd)
    int64_t keepEnd;    // INT64_MAX: to the end of the format's frames
    int64_t timeBegin;  // reading-timeline position of keepBegin
};

struct FrameIndex {
    FrameEntry *frames = nullptr;
    size_t count = 0, capacity = 0;
    Format *formats = nullptr;
    size_t formatCount = 0, formatCapacity = 0;
    bool everySample = false;

    // Scan state.
    int64_t position = 0;     // where the search for the next frame goes on
    bool locked = false;      // position is where the last frame ends
    FrameHeader last{};       // the last frame's header
    int freeBytes = 0;        // unpadded size of free-format frames, once learnt
    int64_t reservoir = 0;    // Layer III main data bytes a decoder would hold
    int64_t raw = 0;          // samples per channel decoded so far
    bool done = false;        // the scan reached the end of the input
    int64_t scannedEnd = 0;   // where the last frame ends
    int64_t audioFrames = 0;  // frames counted (information frames not)
    int64_t audioBytes = 0;   // their bytes
    int minKbps = 0, maxKbps = 0;
    int64_t truncatedHave = 0;  // a last frame cut short: bytes present, and its size
    int truncatedNeed = 0;
};

void freeIndex(FrameIndex &index);

// Finds the next frame and adds it: 1, or 0 when the input has no more
// frames (done is then set), or a negative MPS_ERR_ result.
int32_t scanFrame(FrameIndex &index, ByteSource &source);

// Samples per channel a format gives to the reading timeline, and whether
// that is final (its frames are all known); the format's last frame is
// frames[formatEnd - 1].
size_t formatEnd(const FrameIndex &index, size_t format);
int64_t keptSamples(const FrameIndex &index, size_t format, bool &final);

// Where the decoder's output begins when it starts at frame `start` of a
// format with an empty reservoir: the first frame it decodes, and whether
// every frame from there through `through` decodes as from the stream's start.
size_t firstDecoded(const FrameIndex &index, size_t start, size_t through, bool &agrees);

}  // namespace mpfix::stream
