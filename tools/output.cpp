/*
 * Writes a tool's output to standard output, directly into an existing device, FIFO, /proc or /dev
 * path, or into a hidden temporary file next to the symlink-resolved target. For the temporary
 * file, commit() renames it over the target, or copies it into the target when that file has
 * several hard links. Callers append with write(), may patch the first bytes later with
 * rewriteStart(), and must call commit() to keep the result. The destructor deletes any temporary
 * file still named. WavWriter builds on this: it writes a 44-byte header with maximum sizes,
 * appends little-endian 16-bit samples, and finish() rewrites the header with the real sizes when
 * the output can seek.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>

#include "failure.h"

namespace mpfix::tool {

namespace {

#ifdef _WIN32
constexpr const char *kSeparators = "/\\";
#else
constexpr const char *kSeparators = "/";
#endif

// A bare name gives "." and a name directly under the root gives "/". For example, "a/b.wav" gives
// "a" and "/x" gives "/".
std::string directoryOf(const std::string &path) {
    const size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symlinks ends at (which need not exist yet).
std::string followLinks(const std::string &path) {
#ifdef _WIN32
    return path;  // replacing a Windows link replaces the link itself, as a plain write would
#else
    std::string p = path;
    // At most 40 hops are followed, so a cycle of links reaches the failure below instead of
    // looping forever.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> target(4096);
        const ssize_t n = readlink(p.c_str(), target.data(), target.size());
        // readlink does not terminate its result, and a result that fills the whole buffer may
        // have been cut short, so both cases are refused.
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) fail("cannot follow the link " + p);
        const std::string t(target.data(), static_cast<size_t>(n));
        // A relative link target is resolved against the link's own directory: a link "/m/out"
        // pointing to "a.wav" becomes "/m/a.wav".
        p = t[0] == '/' ? t : directoryOf(p) + "/" + t;
    }
    fail("cannot write " + path + ": too many levels of symbolic links");
#endif
}

// Keeping the mode and owner is a courtesy: a file that cannot get them is
// still written (an ordinary user cannot give a file away).
[[maybe_unused]] void bestEffort(int) {}

// Puts the finished file in the target's place.
bool replaceFile(const std::string &from, const std::string &to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;  // rename() keeps an existing target
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool startsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Bytes are written least significant first, so put32 with 0x12345678 appends 78 56 34 12.
void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

Output::Output(const std::string &path) : path_(path) {
    if (path == "-") {
        file_ = stdout;
        stdout_ = true;
        return;
    }
    struct stat st {};
    // stat follows symlinks, so a link to a directory or device is judged by what it points to.
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) fail("cannot write " + path + ": it is a directory");
    // Devices, FIFOs and open descriptors are written as they are: replacing
    // them by a regular file would lose everything sent there.
    if (exists && (!S_ISREG(st.st_mode) || startsWith(path, "/proc/") || startsWith(path, "/dev/"))) {
        target_ = path;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) fail("cannot write " + path + ": " + std::strerror(errno));
        return;
    }
    // The temporary file is created beside the final target, so the later rename stays on one
    // filesystem.
    target_ = followLinks(path);
    const size_t slash = target_.find_last_of(kSeparators);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // For the target "/m/a.wav" this gives "/m/.a.wav.XXXXXX", and mkstemp replaces the X's when
    // it creates the file.
    temp_ = directoryOf(target_) + "/." + base + ".XXXXXX";
    const int fd = mkstemp(temp_.data());
    if (fd < 0) {
        const int error = errno;
        temp_.clear();
        fail("cannot write " + path + ": " + std::strerror(error));
    }
#ifndef _WIN32
    if (exists) {
        // The new file takes the old one's place: same mode, owner where allowed.
        bestEffort(fchmod(fd, st.st_mode & 07777));
        if (st.st_uid != geteuid() || st.st_gid != getegid()) bestEffort(fchown(fd, st.st_uid, st.st_gid));
        inPlace_ = st.st_nlink > 1;  // a rename would cut the other links off
    } else {
        // The umask can only be read by setting it, so it is restored on the next line.
        const mode_t mask = umask(0);
        umask(mask);
        bestEffort(fchmod(fd, 0666 & ~mask));  // as a plain open() would create it
    }
#endif
    // The stream is opened for reading as well, so commit() can read the data back for an in-place
    // copy.
    file_ = fdopen(fd, "w+b");
    if (file_ == nullptr) {
        close(fd);
        std::remove(temp_.c_str());
        temp_.clear();
        fail("cannot write " + path + ": " + std::strerror(errno));
    }
}

// Standard output is never closed here. A temporary file that commit() did not rename is removed,
// which discards uncommitted output.
Output::~Output() {
    if (file_ != nullptr && !stdout_) std::fclose(file_);
    if (!temp_.empty()) std::remove(temp_.c_str());
}

void Output::write(const void *data, size_t bytes) {
    if (bytes != 0 && std::fwrite(data, 1, bytes, file_) != bytes) {
        fail("cannot write " + (stdout_ ? std::string("standard output") : path_) + ": " + std::strerror(errno));
    }
}

// Buffered data is flushed before seeking, the start is overwritten, and the position returns to
// the end so later writes append. It returns false when the stream cannot seek, as with a pipe.
bool Output::rewriteStart(const void *data, size_t bytes) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    write(data, bytes);
    return std::fseek(file_, 0, SEEK_END) == 0;
}

void Output::commit() {
    const std::string name = stdout_ ? std::string("standard output") : path_;
    const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    // errno is saved now because the fclose calls below may overwrite it.
    const int error = errno;
    if (stdout_) {
        if (!ok) fail("cannot write " + name + ": " + std::strerror(error));
        return;
    }
    // A device or special file was written directly: there is nothing to rename, only a close
    // whose result must be checked.
    if (temp_.empty()) {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok || !closed) fail("cannot write " + name + ": " + std::strerror(ok ? errno : error));
        return;
    }
    if (ok && inPlace_) {
        // Copy into the existing file, so every hard link sees the new content.
        FILE *target = std::fopen(target_.c_str(), "wb");
        bool copied = target != nullptr && std::fseek(file_, 0, SEEK_SET) == 0;
        std::vector<char> chunk(65536);
        while (copied) {
            const size_t n = std::fread(chunk.data(), 1, chunk.size(), file_);
            if (n == 0) break;
            copied = std::fwrite(chunk.data(), 1, n, target) == n;
        }
        const int copyError = errno;
        if (target != nullptr && std::fclose(target) != 0) copied = false;
        if (!copied) fail("cannot write " + name + ": " + std::strerror(copyError));
        return;  // the destructor removes the temporary file
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    // The rename happens only after a clean flush and close, so a failed write leaves the old
    // target untouched.
    if (!ok || !closed || !replaceFile(temp_, target_)) {
        fail("cannot write " + name + ": " + std::strerror(ok ? errno : error));
    }
    temp_.clear();
}

// scratch is reused across calls so its buffer is not reallocated for each block. The cast keeps
// the two's-complement bits, so -2 is stored as FE FF.
void writePcm16le(Output &out, const int16_t *pcm, size_t count, std::vector<uint8_t> &scratch) {
    scratch.resize(2 * count);
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>(pcm[i]);
        scratch[2 * i] = static_cast<uint8_t>(v);
        scratch[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    out.write(scratch.data(), scratch.size());
}

namespace {

using WavHeader = std::array<uint8_t, 44>;

void store16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void store32(uint8_t *p, uint32_t v) {
    store16(p, v & 0xFFFF);
    store16(p + 2, v >> 16);
}

// riffBytes is 36 plus the data size. The byte rate and block align assume 16-bit samples: 44100
// Hz stereo gives 176400 and 4.
WavHeader wavHeader(int32_t rate, int32_t channels, uint32_t riffBytes, uint32_t dataBytes) {
    WavHeader h{};
    std::memcpy(h.data(), "RIFF", 4);
    store32(h.data() + 4, riffBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    store32(h.data() + 16, 16);
    store16(h.data() + 20, 1);  // PCM
    store16(h.data() + 22, static_cast<uint32_t>(channels));
    store32(h.data() + 24, static_cast<uint32_t>(rate));
    store32(h.data() + 28, static_cast<uint32_t>(rate * channels * 2));
    store16(h.data() + 32, static_cast<uint32_t>(channels * 2));
    store16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    store32(h.data() + 40, dataBytes);
    return h;
}

}  // namespace

WavWriter::WavWriter(Output &out, int32_t sampleRate, int32_t channels)
    : out_(out), rate_(sampleRate), channels_(channels) {
    const auto h = wavHeader(rate_, channels_, 0xFFFFFFFF, 0xFFFFFFFF);
    out_.write(h.data(), h.size());
}

void WavWriter::samples(const int16_t *pcm, size_t count) {
    writePcm16le(out_, pcm, count, bytes_);
    // count covers the samples of all channels, and each sample takes two bytes.
    dataBytes_ += 2 * count;
}

void WavWriter::finish() {
    // The RIFF size field holds 36 plus the data size and must still fit in 32 bits.
    if (dataBytes_ > 0xFFFFFFFFull - 36) fail("output too large for a WAV file");
    const auto data = static_cast<uint32_t>(dataBytes_);
    // For example, 1000 samples give a data size of 2000 and a RIFF size of 2036.
    const auto h = wavHeader(rate_, channels_, 36 + data, data);
    out_.rewriteStart(h.data(), h.size());  // a pipe keeps the unknown sizes
}

}  // namespace mpfix::tool
