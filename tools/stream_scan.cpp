#include "stream_scan.h"

#include <algorithm>
#include <cstring>

namespace mpfix::tool {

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
// preset (2), music length (4), music CRC (2), tag CRC (2).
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
    out.encoder.assign(name, length);
    while (!out.encoder.empty() && out.encoder.back() == ' ') out.encoder.pop_back();
    out.delay = tag[21] << 4 | tag[22] >> 4;
    out.padding = (tag[22] & 0x0F) << 8 | tag[23];
}

}  // namespace

const char *versionName(MpegVersion version) {
    switch (version) {
        case MpegVersion::Mpeg1:
            return "MPEG-1";
        case MpegVersion::Mpeg2:
            return "MPEG-2";
        case MpegVersion::Mpeg25:
            return "MPEG-2.5";
    }
    return "?";
}

const char *modeName(int mode) {
    static const char *const kNames[4] = {"stereo", "joint stereo", "dual channel", "single channel"};
    return kNames[mode & 3];
}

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
        f.frameBytes = f.layer == 1 ? 4 * (12000 * f.bitrateKbps / f.sampleRate)
                                    : f.samples * 125 * f.bitrateKbps / f.sampleRate;
        f.frameBytes += f.padding;
    }
    if (f.layer == 3) f.sideInfoBytes = mpeg1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
    f.crc = (h[1] & 1) == 0;
    out = f;
    return true;
}

bool sameStream(const FrameHeader &a, const FrameHeader &b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate &&
           a.freeFormat == b.freeFormat;
}

bool parseInfoFrame(const uint8_t *frame, size_t size, const FrameHeader &header, InfoFrame &out) {
    if (header.layer != 3) return false;
    // The tag stands where the side information ends; look behind a CRC word too.
    const size_t plain = 4 + static_cast<size_t>(header.sideInfoBytes);
    for (const size_t at : {plain + (header.crc ? 2 : 0), plain}) {
        if (at + 8 > size) continue;
        const bool xing = std::memcmp(frame + at, "Xing", 4) == 0;
        if (!xing && std::memcmp(frame + at, "Info", 4) != 0) continue;
        InfoFrame info;
        info.vbr = xing;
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

namespace {

// The tag a file may end with, beginning at data[0..size): an ID3v2 header,
// "APETAGEX", or "TAG" with exactly 128 bytes to the end of the input.
bool trailingTag(const uint8_t *data, size_t size, bool atEnd) {
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0 && data[3] != 0xFF && data[4] != 0xFF &&
        ((data[6] | data[7] | data[8] | data[9]) & 0x80) == 0) {
        return true;
    }
    if (size >= 8 && std::memcmp(data, "APETAGEX", 8) == 0) return true;
    return atEnd && size == 128 && std::memcmp(data, "TAG", 3) == 0;
}

}  // namespace

bool findFirstFrame(const uint8_t *data, size_t size, bool atEnd, size_t &offset, FrameHeader &header) {
    for (size_t i = 0; i + 4 <= size; ++i) {
        FrameHeader h, next;
        if (!parseHeader(data + i, h)) continue;
        const size_t end = i + static_cast<size_t>(h.frameBytes);
        // A file of one frame has only a tag, or nothing, behind it.
        const bool confirmed = (end + 4 <= size && parseHeader(data + end, next) && sameStream(h, next)) ||
                               (end < size && trailingTag(data + end, size - end, atEnd)) ||
                               (atEnd && end == size);
        if (confirmed) {
            offset = i;
            header = h;
            return true;
        }
    }
    return false;
}

void FrameScanner::count(const Frame &frame) {
    if (frames_ == 0) {
        first_ = frame.header;
        firstOffset_ = frame.offset;
        minKbps_ = maxKbps_ = frame.header.bitrateKbps;
    }
    ++frames_;
    bytes_ += static_cast<uint64_t>(frame.header.frameBytes);
    minKbps_ = std::min(minKbps_, frame.header.bitrateKbps);
    maxKbps_ = std::max(maxKbps_, frame.header.bitrateKbps);
}

void FrameScanner::sized(FrameHeader &h) const {
    if (!h.freeFormat || freeBytes_ == 0) return;
    h.frameBytes = freeBytes_ + h.padding;
    h.bitrateKbps = (h.frameBytes - h.padding) * h.sampleRate / (h.samples * 125);
}

// The four bytes in window_ begin at offset `at`.
void FrameScanner::header(uint64_t at) {
    uint8_t h[4];
    for (int i = 0; i < 4; ++i) h[i] = static_cast<uint8_t>(window_ >> (24 - 8 * i));
    FrameHeader next;
    const bool valid = parseHeader(h, next, true);
    if (valid) sized(next);
    if (locked_) {
        if (at != current_.end()) return;  // inside the current frame
        count(current_);                   // it led here, and all of it has arrived
        if (valid && sameStream(current_.header, next) && next.frameBytes > 0) {
            current_ = {at, next};
        } else {
            locked_ = false;  // junk or another stream after the frame: search again from here
            if (valid) candidates_.push_back({at, next});
        }
        return;
    }
    // A free-format candidate waits for the next free-format header as long
    // as the largest frame could be (320 kbit/s at 8 kHz, padded).
    constexpr uint64_t kLongestFree = 2881;
    std::erase_if(candidates_, [at](const Frame &c) {
        return c.header.frameBytes > 0 ? c.end() < at : at - c.offset > kLongestFree;
    });
    if (!valid) return;
    for (Frame &c : candidates_) {
        if (!sameStream(c.header, next)) continue;
        if (c.header.frameBytes == 0 && at - c.offset >= 24) {
            // Two free-format headers of one stream: the distance is the frame size.
            freeBytes_ = static_cast<int>(at - c.offset) - c.header.padding;
            sized(c.header);
            sized(next);
        }
        if (c.header.frameBytes > 0 && c.end() == at) {
            count(c);
            current_ = {at, next};
            locked_ = true;
            candidates_.clear();
            return;
        }
    }
    if (candidates_.size() >= 64) candidates_.erase(candidates_.begin());
    candidates_.push_back({at, next});
}

// While no frame has counted, the bytes in window_ (beginning at `at`) may
// begin a tag right behind a candidate: remember that candidate, which a
// file of one frame and a tag has no other way to confirm.
void FrameScanner::tagAfterCandidate(uint64_t at) {
    const uint32_t head = window_ >> 8;
    const bool id3 = head == 0x494433 && (window_ & 0xFF) != 0xFF;  // "ID3", a version byte
    const char kind = id3 ? 'I' : head == 0x544147 ? 'T' : window_ == 0x41504554 ? 'A' : 0;  // "TAG", "APET"
    if (kind == 0) return;
    for (const Frame &c : candidates_) {
        if (c.header.frameBytes > 0 && c.end() == at) tagged_.push_back({c, at, kind});
    }
}

void FrameScanner::feed(const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        window_ = window_ << 8 | data[i];
        ++position_;
        if (frames_ == 0 && !locked_ && position_ >= 4 && tagged_.size() < 16) tagAfterCandidate(position_ - 4);
        // Only a sync pattern can begin a frame, but a locked scan must also
        // see the byte where the current frame ends.
        if (position_ >= 4 && ((window_ >> 21) == 0x7FF || (locked_ && position_ - 4 == current_.end()))) {
            header(position_ - 4);
        }
    }
}

void FrameScanner::finish() {
    if (locked_) {
        if (current_.end() <= position_) {
            count(current_);
        } else {
            truncated_ = true;
            truncatedHave_ = position_ - current_.offset;
            truncatedNeed_ = current_.header.frameBytes;
        }
        locked_ = false;
    } else if (frames_ == 0) {
        // A stream of one frame has no successor to confirm it: it must fill
        // the input exactly, or a tag must follow it (ID3v1: the last 128 bytes).
        bool counted = false;
        for (const Frame &c : candidates_) {
            if (c.offset == 0 && c.end() == position_) {
                count(c);
                counted = true;
                break;
            }
        }
        for (const Tagged &t : tagged_) {
            if (!counted && (t.kind != 'T' || t.at + 128 == position_)) {
                count(t.frame);
                counted = true;
            }
        }
    }
    candidates_.clear();
    tagged_.clear();
}

}  // namespace mpfix::tool
