// Files over 2 GiB on 32-bit POSIX hosts: a 64-bit off_t for fseeko and ftello.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "stream/byte_source.h"

#include <cstdlib>
#include <cstring>

namespace mpfix::stream {

namespace {

// The source is read in pieces of this size at least.
constexpr size_t kReadBytes = 65536;
constexpr int64_t kReadPiece = 65536;
// A seekable source keeps bytes this far behind the reader that asks for more.
constexpr int64_t kKeepBehind = 1 << 20;

// 64-bit file positions on every platform.
int seekFile(FILE *file, int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}

int64_t tellFile(FILE *file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

int32_t fileRead(void *userData, uint8_t *destination, int32_t maxBytes) {
    FILE *file = static_cast<FileHandle *>(userData)->file;
    const size_t n = std::fread(destination, 1, static_cast<size_t>(maxBytes), file);
    if (n == 0 && std::ferror(file)) return -1;
    return static_cast<int32_t>(n);
}

int32_t fileSeek(void *userData, int64_t offset) {
    return seekFile(static_cast<FileHandle *>(userData)->file, offset, SEEK_SET) == 0 ? 0 : 1;
}

int64_t fileSize(void *userData) {
    FILE *file = static_cast<FileHandle *>(userData)->file;
    const int64_t here = tellFile(file);
    if (here < 0 || seekFile(file, 0, SEEK_END) != 0) return -1;
    const int64_t size = tellFile(file);
    if (seekFile(file, here, SEEK_SET) != 0) return -1;
    return size;
}

int32_t memoryRead(void *userData, uint8_t *destination, int32_t maxBytes) {
    auto *m = static_cast<MemoryHandle *>(userData);
    size_t n = m->size - m->position;
    if (n > static_cast<size_t>(maxBytes)) n = static_cast<size_t>(maxBytes);
    if (n > 0) std::memcpy(destination, m->data + m->position, n);
    m->position += n;
    return static_cast<int32_t>(n);
}

int32_t memorySeek(void *userData, int64_t offset) {
    auto *m = static_cast<MemoryHandle *>(userData);
    if (offset < 0 || static_cast<uint64_t>(offset) > m->size) return 1;
    m->position = static_cast<size_t>(offset);
    return 0;
}

int64_t memorySize(void *userData) { return static_cast<int64_t>(static_cast<MemoryHandle *>(userData)->size); }

// Moves a seekable source's window to begin at `position`, empty.
bool restart(ByteSource &source, int64_t position) {
    if (source.callbacks.seek(source.userData, position) != 0) {
        source.error = MPS_ERR_SEEK;
        return false;
    }
    source.start = position;
    source.length = 0;
    if (source.end >= 0 && position < source.end) source.end = -1;  // known again when a read ends
    return true;
}

}  // namespace

int32_t openFile(FileHandle &handle, const char *path) {
    handle.file = std::fopen(path, "rb");
    return handle.file != nullptr ? MPS_OK : MPS_ERR_OPEN;
}

MPS_Callbacks fileCallbacks() { return {fileRead, fileSeek, fileSize}; }
MPS_Callbacks memoryCallbacks() { return {memoryRead, memorySeek, memorySize}; }

void openSource(ByteSource &source, const MPS_Callbacks &callbacks, void *userData) {
    source.callbacks = callbacks;
    source.userData = userData;
    source.size = callbacks.size != nullptr ? callbacks.size(userData) : -1;
    // A source counts as seekable when it can go back to its start; the
    // window then begins there. Otherwise it begins where the source stands.
    source.seekable = callbacks.seek != nullptr && callbacks.seek(userData, 0) == 0;
    if (source.size < 0) source.size = -1;
}

void closeSource(ByteSource &source) {
    std::free(source.buffer);
    source.buffer = nullptr;
    source.capacity = 0;
    source.length = 0;
}

const uint8_t *fetch(ByteSource &source, int64_t position, size_t wanted, size_t &available) {
    available = 0;
    if (source.error != 0 || position < 0) return nullptr;
    const int64_t windowEnd = source.start + static_cast<int64_t>(source.length);
    // At or past a known end there is nothing (and nothing to seek to).
    if ((source.size >= 0 && position >= source.size) || (source.end >= 0 && position >= source.end)) return nullptr;
    const bool inside = position >= source.start && position <= windowEnd;
    if (!inside) {
        if (source.seekable && (position < source.start || position - windowEnd > static_cast<int64_t>(kReadBytes))) {
            if (!restart(source, position)) return nullptr;
        } else if (!source.seekable && position < source.start) {
            return nullptr;
        }
    }
    const auto offsetOf = [&](int64_t p) { return static_cast<size_t>(p - source.start); };
    if (position + static_cast<int64_t>(wanted) > source.start + static_cast<int64_t>(source.length) &&
        (source.end < 0 || source.start + static_cast<int64_t>(source.length) < source.end)) {
        // Drop what no reader needs any more, then read until `wanted` bytes
        // lie ahead of position or the source ends.
        // The feed reads a little behind the scan: keep its bytes too (all of
        // them when the source cannot seek).
        int64_t keep = position;
        if (source.keepFrom < keep && (!source.seekable || position - source.keepFrom <= kKeepBehind)) {
            keep = source.keepFrom < source.start ? source.start : source.keepFrom;
        }
        if (keep > source.start) {
            const size_t drop = offsetOf(keep) < source.length ? offsetOf(keep) : source.length;
            std::memmove(source.buffer, source.buffer + drop, source.length - drop);
            source.length -= drop;
            source.start += static_cast<int64_t>(drop);
        }
        // Bytes before `keep` that are not read yet (a tag skipped on a
        // source that cannot seek): read and dropped a piece at a time.
        while (source.length == 0 && source.start < keep && source.end < 0) {
            if (source.capacity < kReadBytes) {
                auto *grown = static_cast<uint8_t *>(std::realloc(source.buffer, 2 * kReadBytes));
                if (grown == nullptr) {
                    source.error = MPS_ERR_MEMORY;
                    return nullptr;
                }
                source.buffer = grown;
                source.capacity = 2 * kReadBytes;
            }
            const int64_t gap = keep - source.start;
            const auto ask = static_cast<int32_t>(gap < kReadPiece ? gap : kReadPiece);
            const int32_t got = source.callbacks.read(source.userData, source.buffer, ask);
            if (got < 0) {
                source.error = MPS_ERR_READ;
                return nullptr;
            }
            if (got == 0) source.end = source.start;
            source.start += got > ask ? ask : got;
        }
        const size_t need = offsetOf(position) + wanted;
        if (need + kReadBytes > source.capacity) {
            const size_t capacity = need + 2 * kReadBytes;
            auto *grown = static_cast<uint8_t *>(std::realloc(source.buffer, capacity));
            if (grown == nullptr) {
                source.error = MPS_ERR_MEMORY;
                return nullptr;
            }
            source.buffer = grown;
            source.capacity = capacity;
        }
        while (source.length < need) {
            const size_t room = source.capacity - source.length;
            const int32_t ask = static_cast<int32_t>(room < (1u << 30) ? room : (1u << 30));
            const int32_t got = source.callbacks.read(source.userData, source.buffer + source.length, ask);
            if (got < 0) {
                source.error = MPS_ERR_READ;
                return nullptr;
            }
            if (got == 0) {
                source.end = source.start + static_cast<int64_t>(source.length);
                break;
            }
            source.length += static_cast<size_t>(got > ask ? ask : got);
        }
    }
    const int64_t have = source.start + static_cast<int64_t>(source.length) - position;
    if (have <= 0) return nullptr;
    available = static_cast<size_t>(have);
    return source.buffer + offsetOf(position);
}

bool endsBy(ByteSource &source, int64_t position) {
    size_t available = 0;
    fetch(source, position, 1, available);
    return available == 0;
}

}  // namespace mpfix::stream
