// The bytes of a stream as the layer sees them: a window over the host's
// source that the header scan reads ahead in and the decoder's feed reads
// behind. A source that can seek is repositioned when a reader leaves the
// window; one that cannot (a pipe) only moves forward, and keeps the bytes
// from the feed's position on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mpfix_stream.h"

namespace mpfix::stream {

struct ByteSource {
    MPS_Callbacks callbacks{};
    void *userData = nullptr;
    bool seekable = false;
    int64_t size = -1;  // bytes of the source, -1 when unknown

    uint8_t *buffer = nullptr;  // the window: bytes [start, start + length) of the source
    size_t capacity = 0;
    int64_t start = 0;
    size_t length = 0;
    int64_t end = -1;      // where the source ended (a read gave 0), -1 while unknown
    int64_t keepFrom = 0;  // a source that cannot seek keeps the bytes from here on
    int32_t error = 0;     // MPS_ERR_READ, MPS_ERR_SEEK or MPS_ERR_MEMORY once a step failed
};

// Sets up the source: asks whether it can seek (by seeking to 0 when it has a
// seek callback) and its size.
void openSource(ByteSource &source, const MPS_Callbacks &callbacks, void *userData);
void closeSource(ByteSource &source);

// Bytes from `position` on, at least `wanted` of them unless the source ends
// first (then all that remain): *available receives the count. Null with 0
// available on an error or before the window on a source that cannot seek.
const uint8_t *fetch(ByteSource &source, int64_t position, size_t wanted, size_t &available);

// Whether the source is known to end at `position` or before it.
bool endsBy(ByteSource &source, int64_t position);

// Callbacks over a FILE (seekable when the file is) and over memory.
struct FileHandle {
    FILE *file = nullptr;
};
int32_t openFile(FileHandle &handle, const char *path);  // MPS_OK or MPS_ERR_OPEN
MPS_Callbacks fileCallbacks();
struct MemoryHandle {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t position = 0;
};
MPS_Callbacks memoryCallbacks();

}  // namespace mpfix::stream
