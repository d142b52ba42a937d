// libFuzzer target for the stream layer: any byte string opened from memory
// or as a pipe (delivered in pieces), described, scanned, sought and read by
// a script of actions that the input itself carries. Checks what holds for
// any input: reads stay within their buffers and report no more than asked,
// a seek that succeeds lands where it was asked to, the position never goes
// back on a pipe. Built with clang by scripts/fuzz.sh stream; the committed
// corpus in tests/corpus/stream is replayed by CTest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mpfix_stream.h"

namespace {

// Eight control bytes (options, then seven actions) and up to 12 KiB of stream.
constexpr size_t kControlBytes = 8;
constexpr size_t kMaxInput = kControlBytes + 12288;

struct Pipe {
    const uint8_t *data;
    size_t size, position, piece;
};

int32_t readPipe(void *user, uint8_t *destination, int32_t maxBytes) {
    auto *p = static_cast<Pipe *>(user);
    size_t n = std::min({static_cast<size_t>(maxBytes), p->size - p->position, p->piece});
    std::memcpy(destination, p->data + p->position, n);
    p->position += n;
    return static_cast<int32_t>(n);
}

#define check(c) checkAt(c, __LINE__)
void checkAt(bool condition, int line) {
    if (!condition) {
        std::fprintf(stderr, "stream_fuzzer: check on line %d failed\n", line);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kControlBytes) return 0;
    size = std::min(size, kMaxInput);
    const uint8_t options = data[0];
    const uint8_t *stream = data + kControlBytes;
    const size_t bytes = size - kControlBytes;
    const bool pipe = (options & 4) != 0;
    Pipe source{stream, bytes, 0, static_cast<size_t>(1 + (options >> 4) * 97)};
    const MPS_Callbacks callbacks = {readPipe, nullptr, nullptr};
    MPS_Stream *s = nullptr;
    const uint32_t flags = (options & 1 ? MPS_EVERY_SAMPLE : 0u) | (options & 2 ? MPS_SCAN : 0u);
    const int32_t opened =
        pipe ? MPS_OpenCallbacks(&s, &callbacks, &source, flags) : MPS_OpenMemory(&s, stream, bytes, flags);
    if (opened != MPS_OK) {
        check(s == nullptr);
        return 0;
    }
    MPS_Info info{};
    check(MPS_GetInfo(s, &info) == MPS_OK);
    check(info.channels == 1 || info.channels == 2);
    std::vector<int16_t> pcm(2 * 3000 + 2);
    int64_t length = info.samples > 0 ? info.samples : 20000;
    for (size_t a = 1; a < kControlBytes; ++a) {
        const uint8_t action = data[a];
        const int64_t before = MPS_Tell(s);
        switch (action & 3) {
            case 0: {  // read
                const int32_t want = (action >> 2) * 47;
                int32_t got = -1;
                pcm.back() = 0x5A5A;
                const int32_t r = MPS_Read(s, pcm.data(), want, &got);
                check(got >= 0 && got <= want);
                check(pcm.back() == 0x5A5A);
                check(r >= 0 || r == MPS_ERR_CANNOT_SEEK || r == MPS_ERR_READ || r == MPS_ERR_MEMORY);
                if (r >= 0) check(MPS_Tell(s) == before + got || r == MPS_FORMAT_CHANGED || r == MPS_END);
                if (r == MPS_FORMAT_CHANGED) check(MPS_GetInfo(s, &info) == MPS_OK);
                break;
            }
            case 1: {  // seek to a fraction of the length, or past it
                const int64_t target = length * (action >> 2) / 60;
                const int32_t r = MPS_Seek(s, target);
                if (r == MPS_OK || r == MPS_FORMAT_CHANGED) check(MPS_Tell(s) == target);
                if (r == MPS_ERR_PAST_END && !pipe) check(MPS_Tell(s) == before);
                if (pipe) check(MPS_Tell(s) >= before);
                break;
            }
            case 2:
                check(MPS_GetInfo(s, &info) == MPS_OK);
                if (info.samples > 0) length = info.samples;
                break;
            default:
                if (MPS_Scan(s) == MPS_OK) {
                    check(MPS_GetInfo(s, &info) == MPS_OK);
                    check(info.samples >= 0 && info.frames >= 0);
                    length = info.samples > 0 ? info.samples : length;
                }
                break;
        }
    }
    MPS_Close(s);
    return 0;
}
