#include "stream/mpeg_header.h"

#include <cstring>
#include <initializer_list>

#include "mpfix_stream.h"

namespace mpfix::stream {

namespace {

// Bitrates in kbit/s by bitrate_index (ISO/IEC 11172-3 2.4.2.3, ISO/IEC
// 13818-3 for the low sampling frequencies), [layer - 1]; index 0 is free
// format, 15 is forbidden. Layers II and III share the low-frequency list.
constexpr int kBitrateMpeg1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
constexpr int kBitrateLow[3][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int kRateMpeg1[3] = {44100, 48000, 32000};  // halved for MPEG-2, quartered for MPEG-2.5

uint32_t be32(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// CRC-16 with the reflected polynomial 0xA001, initial value 0: the checksum
// the LAME tag carries over the frame's bytes in front of it.
uint16_t crc16Arc(const uint8_t *data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<uint16_t>(crc);
}

bool knownEncoder(const char *name) {
    for (const char *prefix : {"LAME", "Lavf", "Lavc", "L3.99"}) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

// The LAME tag begins right after the Xing fields. Its 36 bytes: encoder
// name (9), revision and VBR method, lowpass, peak (4), two replay gains (2
// each), flags, bitrate, delay and padding (12 bits each), misc, MP3 gain,
// preset (2), music length (4), music CRC (2), tag CRC (2). A tag counts when
// its CRC matches or the encoder is one known to write it.
void parseLameTag(const uint8_t *frame, size_t size, size_t at, InfoFrame &out) {
    constexpr size_t kTagBytes = 36;
    if (at + kTagBytes > size) return;
    const uint8_t *tag = frame + at;
    char name[10] = {};
    std::memcpy(name, tag, 9);
    const bool crcMatches = crc16Arc(frame, at + 34) == (tag[34] << 8 | tag[35]);
    if (!crcMatches && !knownEncoder(name)) return;
    out.hasLameTag = true;
    size_t length = 0;
    while (length < 9 && name[length] >= 0x20 && name[length] < 0x7F) ++length;
    while (length > 0 && name[length - 1] == ' ') --length;
    std::memcpy(out.encoder, name, length);
    out.encoder[length] = '\0';
    out.delay = tag[21] << 4 | tag[22] >> 4;
    out.padding = (tag[22] & 0x0F) << 8 | tag[23];
}

}  // namespace

bool parseHeader(const uint8_t *h, FrameHeader &out, bool allowFree) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (h[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const int layerBits = (h[1] >> 1) & 3;    // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    if (versionBits == 0 && layerBits != 1) return false;  // MPEG-2.5 is Layer III only
    if (bitrateIndex == 0 && !allowFree) return false;
    FrameHeader f;
    f.version = versionBits == 3 ? MpegVersion::Mpeg1 : versionBits == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
    f.layer = 4 - layerBits;
    const bool mpeg1 = f.version == MpegVersion::Mpeg1;
    f.sampleRate = kRateMpeg1[rateIndex] >> (mpeg1 ? 0 : f.version == MpegVersion::Mpeg2 ? 1 : 2);
    f.mode = h[3] >> 6;
    f.channels = f.mode == 3 ? 1 : 2;
    f.bitrateKbps = (mpeg1 ? kBitrateMpeg1 : kBitrateLow)[f.layer - 1][bitrateIndex];
    f.samples = f.layer == 1 ? 384 : (f.layer == 2 || mpeg1 ? 1152 : 576);
    // Bytes per frame: samples / 8 x bitrate / sample rate, plus the padding
    // slot; Layer I counts in slots of 4 bytes.
    const int paddingBit = (h[2] >> 1) & 1;
    f.padding = f.layer == 1 ? 4 * paddingBit : paddingBit;
    f.freeFormat = bitrateIndex == 0;
    if (!f.freeFormat) {
        f.frameBytes =
            f.layer == 1 ? 4 * (12000 * f.bitrateKbps / f.sampleRate) : f.samples * 125 * f.bitrateKbps / f.sampleRate;
        f.frameBytes += f.padding;
    }
    if (f.layer == 3) f.sideInfoBytes = mpeg1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
    f.crc = (h[1] & 1) == 0;
    out = f;
    return true;
}

void setFreeSize(FrameHeader &h, int unpaddedBytes) {
    if (!h.freeFormat) return;
    h.frameBytes = unpaddedBytes + h.padding;
    h.bitrateKbps = (unpaddedBytes * h.sampleRate + h.samples * 62) / (h.samples * 125);  // to the nearest
}

bool sameStream(const FrameHeader &a, const FrameHeader &b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate && a.freeFormat == b.freeFormat;
}

void mainData(const uint8_t *frame, const FrameHeader &h, int &mainDataBegin, int &mainDataBytes) {
    mainDataBegin = 0;
    mainDataBytes = 0;
    if (h.layer != 3) return;
    const uint8_t *side = frame + 4 + (h.crc ? 2 : 0);
    // main_data_begin: 9 bits in MPEG-1, 8 bits at the low sampling frequencies.
    mainDataBegin = h.version == MpegVersion::Mpeg1 ? (side[0] << 1 | side[1] >> 7) : side[0];
    const int bytes = h.frameBytes - 4 - (h.crc ? 2 : 0) - h.sideInfoBytes;
    mainDataBytes = bytes > 0 ? bytes : 0;
}

bool parseInfoFrame(const uint8_t *frame, size_t size, const FrameHeader &header, InfoFrame &out) {
    if (header.layer != 3) return false;
    // VBRI stands 32 bytes after the header, whatever the side information.
    constexpr size_t kVbriAt = 36;
    if (size >= kVbriAt + 18 && std::memcmp(frame + kVbriAt, "VBRI", 4) == 0) {
        InfoFrame info;
        info.kind = MPS_TAG_VBRI;
        info.hasBytes = true;
        info.bytes = be32(frame + kVbriAt + 10);
        info.hasFrames = true;
        info.frames = be32(frame + kVbriAt + 14);
        out = info;
        return true;
    }
    // The Xing tag stands where the side information ends; look behind a CRC word too.
    const size_t plain = 4 + static_cast<size_t>(header.sideInfoBytes);
    for (const size_t at : {plain + (header.crc ? 2 : 0), plain}) {
        if (at + 8 > size) continue;
        const bool xing = std::memcmp(frame + at, "Xing", 4) == 0;
        if (!xing && std::memcmp(frame + at, "Info", 4) != 0) continue;
        InfoFrame info;
        info.kind = xing ? MPS_TAG_XING : MPS_TAG_INFO;
        const uint32_t flags = be32(frame + at + 4);
        size_t p = at + 8;
        if (flags & 1) {
            if (p + 4 > size) return false;
            info.hasFrames = true;
            info.frames = be32(frame + p);
            p += 4;
        }
        if (flags & 2) {
            if (p + 4 > size) return false;
            info.hasBytes = true;
            info.bytes = be32(frame + p);
            p += 4;
        }
        if (flags & 4) p += 100;  // seek table
        if (flags & 8) p += 4;    // quality
        parseLameTag(frame, size, p, info);
        out = info;
        return true;
    }
    return false;
}

uint64_t id3v2Size(const uint8_t *data, size_t available) {
    if (available < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3' || data[3] == 0xFF || data[4] == 0xFF) {
        return 0;
    }
    if ((data[6] | data[7] | data[8] | data[9]) & 0x80) return 0;  // not a syncsafe size
    uint64_t size = uint64_t{data[6]} << 21 | uint64_t{data[7]} << 14 | uint64_t{data[8]} << 7 | uint64_t{data[9]};
    size += 10;
    if (data[5] & 0x10) size += 10;  // footer
    return size;
}

bool trailingTag(const uint8_t *data, size_t available, bool atEnd) {
    if (id3v2Size(data, available) != 0) return true;
    if (available >= 8 && std::memcmp(data, "APETAGEX", 8) == 0) return true;
    return atEnd && available == 128 && std::memcmp(data, "TAG", 3) == 0;
}

}  // namespace mpfix::stream
