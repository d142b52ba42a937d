// What the stream layer reads from MPEG audio without decoding it: frame
// headers of Layers I, II and III (ISO/IEC 11172-3 2.4.2.3, ISO/IEC 13818-3),
// the start of the Layer III side information (main_data_begin), the Xing/Info
// frame with its LAME tag (encoder delay and padding), the VBRI frame, and
// the tags that stand between or after frames (ID3v2, APE, ID3v1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpfix::stream {

enum class MpegVersion { Mpeg1, Mpeg2, Mpeg25 };

struct FrameHeader {
    MpegVersion version = MpegVersion::Mpeg1;
    int layer = 3;       // 1, 2 or 3
    int sampleRate = 0;  // Hz
    int mode = 0;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int channels = 0;
    int bitrateKbps = 0;    // 0 for free format until its size is learnt
    int frameBytes = 0;     // whole frame, header included; 0 for free format until learnt
    int samples = 0;        // per channel: Layer I 384, Layer II 1152, Layer III 1152 (MPEG-1) or 576
    int sideInfoBytes = 0;  // Layer III: 32 or 17 (MPEG-1), 17 or 9; Layers I and II: 0
    bool crc = false;       // a CRC word follows the header
    bool freeFormat = false;
    int padding = 0;  // bytes of the padding slot: 0, or 1 (4 in Layer I)
};

// Parses the four header bytes at h. False unless they begin a frame of
// Layer I, II or III (Layers I and II have no MPEG-2.5) with a sample rate;
// free-format headers pass only with allowFree (their size is learnt from the
// distance to the next header: setFreeSize).
bool parseHeader(const uint8_t *h, FrameHeader &out, bool allowFree);

// A free-format frame's size from the unpadded size of its stream.
void setFreeSize(FrameHeader &h, int unpaddedBytes);

// Frames of one stream share version, layer, sample rate and free format or not.
bool sameStream(const FrameHeader &a, const FrameHeader &b);

// Layer III: main_data_begin and the bytes of main data the frame carries
// (after header, CRC word and side information), from its first bytes
// (at least 4 + 2 + 2 available); 0 and 0 for Layers I and II.
void mainData(const uint8_t *frame, const FrameHeader &h, int &mainDataBegin, int &mainDataBytes);

// The Xing ("Xing": VBR) or Info ("Info": CBR) frame an encoder puts first,
// with the LAME tag behind it, or a VBRI frame.
struct InfoFrame {
    int kind = 0;  // MPS_TAG_XING, MPS_TAG_INFO, MPS_TAG_VBRI
    bool hasFrames = false;
    uint32_t frames = 0;  // audio frames, the information frame not included
    bool hasBytes = false;
    uint32_t bytes = 0;  // bytes of the stream, the information frame included
    bool hasLameTag = false;
    char encoder[12] = {};  // e.g. "LAME3.100"
    int delay = 0;          // encoder delay in samples per channel
    int padding = 0;        // samples per channel added at the end
};

// Reads the information frame from the bytes of one whole frame (frame[0] is
// its header). False when the frame is ordinary audio (always in Layers I and II).
bool parseInfoFrame(const uint8_t *frame, size_t size, const FrameHeader &header, InfoFrame &out);

// An ID3v2 tag at data[0..available): its whole size (header, body, footer),
// or 0 when there is none (10 bytes are needed to tell).
uint64_t id3v2Size(const uint8_t *data, size_t available);

// A tag that may follow the last frame at data[0..available): an ID3v2 or APE
// header, or "TAG" exactly 128 bytes before the end (atEnd: the input ends at
// data + available).
bool trailingTag(const uint8_t *data, size_t available, bool atEnd);

}  // namespace mpfix::stream
