// mpfix: decode MPEG audio files (Layers I, II and III) to WAV, describe them, and convert
// YUV 4:2:0 frames to BMP. The command line only: streams are opened, described,
// read gaplessly and sliced by the stream layer (mpfix_stream.h) over the
// shared library's exported functions, as any application would.
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "failure.h"
#include "mpfix.h"
#include "mpfix_stream.h"
#include "output.h"

#ifndef MPFIX_VERSION
// Used only when the build defines no MPFIX_VERSION of its own; `--version` prints it.
#define MPFIX_VERSION "0.0.0"
#endif

namespace mpfix::tool {
namespace {

// Printed to standard output for `--help`, and to standard error after the message of every
// UsageError, which then ends the program with status 2.
const char kUsage[] =
    "usage: mpfix decode [-q] [--no-gapless] [--start T] [--duration T] IN OUT\n"
    "                                                   decode to a 16-bit PCM WAV file\n"
    "       mpfix decode [-q] [--no-gapless] [--start T] [--duration T] -o DIR IN...\n"
    "                                                   decode each input to DIR/NAME.wav\n"
    "       mpfix info IN...                            describe each stream without decoding it\n"
    "       mpfix yuv2bmp IN.yuv WIDTH HEIGHT OUT.bmp   convert a planar YUV 4:2:0 frame to a 16-bit RGB565 BMP\n"
    "       mpfix --version | --help\n"
    "IN '-' reads standard input; OUT '-' writes raw 16-bit little-endian PCM to standard output.\n"
    "Decoding is gapless: the encoder delay and padding a LAME tag records are left out\n"
    "(--no-gapless keeps every sample). -q prints neither progress nor the summary.\n"
    "--start and --duration take seconds (12.5), [[HH:]MM:]SS[.frac], or samples per channel (441000s).\n";

// A mistake in the command line itself, as opposed to a Failure with one input. main catches it,
// prints the message and the usage text, and returns 2. forEach lets it pass through, so it stops
// the whole run even in the middle of a list of inputs.
struct UsageError {
    std::string message;
};

// ---- Inputs -------------------------------------------------------------------

// Standard input through the layer's callbacks: forward only, like any pipe.
int32_t readStdin(void *, uint8_t *destination, int32_t maxBytes) {
    // The user pointer is unused. Each call asks for at most maxBytes, and a pipe may return
    // fewer.
    const size_t n = std::fread(destination, 1, static_cast<size_t>(maxBytes), stdin);
    // A short read that still delivered bytes returns their count. Zero without an error flag
    // reports the end of input to the layer, and -1 is returned only when nothing came and the
    // stream is in error.
    if (n == 0 && std::ferror(stdin)) return -1;
    return static_cast<int32_t>(n);
}

// Only the single argument "-" is renamed; every other path is shown as given.
std::string displayName(const std::string &path) { return path == "-" ? "standard input" : path; }

// Owns the stream layer's handle for one input. The destructor closes it, so the handle is
// released even when fail() or an exception leaves decodeOne or infoOne early. `name` is what
// every message about this input shows.
struct Stream {
    MPS_Stream *s = nullptr;
    std::string name;
    ~Stream() { MPS_Close(s); }
};

// Opens IN ("-": standard input); a missing file, a directory or input
// without frames is a Failure with a message for the user.
void openInput(Stream &in, const std::string &path, uint32_t options) {
    // Set before opening, so that the messages below already use the display name.
    in.name = displayName(path);
    int32_t r = MPS_OK;
    if (path == "-") {
        // Only the read callback is given: standard input is read forward and nothing else is
        // asked of it.
        const MPS_Callbacks callbacks = {readStdin, nullptr, nullptr};
        r = MPS_OpenCallbacks(&in.s, &callbacks, nullptr, options);
    } else {
        // The path is checked before the layer sees it, so a missing file or a directory gets its
        // own message instead of a bare result code.
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) fail("cannot open " + path + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) fail(path + " is a directory, not an MPEG audio file");
        // Cleared so that a nonzero errno after the call comes from this open attempt. When it
        // stays zero, EIO is reported instead.
        errno = 0;
        r = MPS_OpenFile(&in.s, path.c_str(), options);
        if (r == MPS_ERR_OPEN) fail("cannot open " + path + ": " + std::strerror(errno != 0 ? errno : EIO));
    }
    // The specific results are tested first; any other result that is not MPS_OK falls through to
    // the layer's own name for it.
    if (r == MPS_ERR_NO_AUDIO) fail(in.name + ": no MPEG audio frames found");
    if (r == MPS_ERR_READ) fail("cannot read " + in.name + ": " + std::strerror(errno != 0 ? errno : EIO));
    if (r != MPS_OK) fail(in.name + ": " + MPS_ResultName(r));
}

// Taken afresh wherever the description can have changed: after a seek or a read reports a format
// change, after a scan, and after decoding, when the frame count may be known.
MPS_Info infoOf(const Stream &in) {
    MPS_Info info{};
    MPS_GetInfo(in.s, &info);
    return info;
}

// A last frame that the input cuts short: mpg123 warns about it too.
void warnIfCutShort(const Stream &in, const MPS_Info &info, const char *consequence) {
    // A positive truncatedNeed marks a cut-short last frame; truncatedHave is how many of its
    // bytes arrived.
    if (info.truncatedNeed <= 0) return;
    // Flushing first keeps earlier standard output lines ahead of the warning when both streams
    // share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "mpfix: warning: %s: the last frame is cut short (%d of %d bytes) and %s\n", in.name.c_str(),
                 info.truncatedHave, info.truncatedNeed, consequence);
}

// ---- Times ----------------------------------------------------------------------

// A time as sox writes it: seconds ("12.5"), [[HH:]MM:]SS[.frac], or a
// sample count per channel with the suffix 's'. Kept exact as a fraction of
// seconds until the sample rate is known.
struct Time {
    // When set, numerator is a count of samples per channel and denominator stays 1. Otherwise the
    // time is numerator/denominator seconds; for example, "1:02.25" becomes 6225/100.
    bool samples = false;
    uint64_t numerator = 0;  // seconds x denominator, or samples
    uint64_t denominator = 1;
};

// At most 12 digits, so stoull can never overflow. No sign, space or prefix gets through, although
// stoull alone would accept them.
bool allDigits(const std::string &text) {
    return !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos;
}

Time parseTime(const std::string &option, const std::string &text) {
    // One message, built once and thrown on every kind of rejection.
    const UsageError bad{"bad time for " + option + ": " + text};
    Time t;
    // A trailing 's' means a sample count; "s" alone leaves no digits and is rejected.
    if (!text.empty() && text.back() == 's') {
        const std::string digits = text.substr(0, text.size() - 1);
        if (!allDigits(digits)) throw bad;
        t.samples = true;
        t.numerator = std::stoull(digits);
        return t;
    }
    // [[HH:]MM:]SS[.frac]: minutes and seconds below 60 behind a colon.
    std::vector<std::string> fields;
    // Splits at every colon and keeps empty fields, so "1::2" has an empty middle field that
    // allDigits rejects.
    for (size_t at = 0;;) {
        const size_t colon = text.find(':', at);
        fields.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    // At most hours, minutes and seconds.
    if (fields.size() > 3) throw bad;
    uint64_t minutes = 0;  // of the fields before the last
    // The fields before the last are accumulated in base 60. Only the first may reach 60 or more:
    // "90:00" is 90 minutes, while "1:75:00" is rejected.
    for (size_t i = 0; i + 1 < fields.size(); ++i) {
        if (!allDigits(fields[i])) throw bad;
        const uint64_t v = std::stoull(fields[i]);
        if (i > 0 && v >= 60) throw bad;
        minutes = minutes * 60 + v;
    }
    const std::string &last = fields.back();
    const size_t dot = last.find('.');
    const std::string integer = last.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : last.substr(dot + 1);
    // The seconds field is an optional integer and an optional fraction of at most 9 digits.
    // Either part may be empty, but not both: "5.", ".5" and "5" pass, and "." fails.
    if ((!integer.empty() && !allDigits(integer)) ||
        (!fraction.empty() && (!allDigits(fraction) || fraction.size() > 9)) || (integer.empty() && fraction.empty())) {
        throw bad;
    }
    const uint64_t whole = integer.empty() ? 0 : std::stoull(integer);
    // Behind a colon, seconds must be below 60: "1:59.9" passes and "1:60" fails.
    if (fields.size() > 1 && whole >= 60) throw bad;
    // denominator becomes 10 to the number of fraction digits, at most 10^9.
    for (size_t i = 0; i < fraction.size(); ++i) t.denominator *= 10;
    // Example: "1:02.25" gives minutes 1, whole 2 and denominator 100, so numerator = (60 + 2) ×
    // 100 + 25 = 6225.
    t.numerator = (minutes * 60 + whole) * t.denominator + (fraction.empty() ? 0 : std::stoull(fraction));
    return t;
}

// Samples per channel at `rate`, to the nearest.
int64_t samplesAt(const Time &t, int32_t rate) {
    if (t.samples) return static_cast<int64_t>(t.numerator);
    const auto r = static_cast<uint64_t>(rate);
    // Rounds half up by adding half the denominator before dividing. At 44100 Hz, "0.00002" gives
    // (1 × 44100 + 50000) / 100000 = 1 sample, and "1.5" gives 66150.
    return static_cast<int64_t>((t.numerator * r + t.denominator / 2) / t.denominator);
}

// ---- Decoding -----------------------------------------------------------------

class Progress {
public:
    // total is the number of samples expected; a value of 0 or less means the length is unknown.
    Progress(bool enabled, int64_t total) : enabled_(enabled), total_(total) {}
    void update(int64_t done, int32_t rate) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // At most one line every 200 ms. last_ starts at begin_, so nothing is printed during the
        // first 200 ms.
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double audio = static_cast<double>(done) / rate;
        if (total_ > 0) {
            const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
            const double elapsed = std::chrono::duration<double>(now - begin_).count();
            // The time left is extrapolated from the wall time so far: a quarter done after 2 s
            // leaves 2 × 0.75 / 0.25 = 6 s. `\r` returns to the start of the line, and `\033[K`
            // erases the rest of the longer earlier line.
            const double left = part > 0 ? elapsed * (1 - part) / part : 0;
            std::fprintf(stderr, "\r%3.0f%%  %.1f s decoded, %.0f s left\033[K", 100 * part, audio, left);
        } else {
            // With no known total, only the seconds of audio decoded so far are shown.
            std::fprintf(stderr, "\r%.1f s decoded\033[K", audio);
        }
    }
    void end() {
        // Erases the progress line, so the warning or summary that follows starts on a clean line.
        if (enabled_) std::fprintf(stderr, "\r\033[K");
    }

private:
    bool enabled_;
    int64_t total_;
    // Declared before last_ so that last_ is initialised from it.
    std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ = begin_;
};

// Brings samples to the output's channel count (a stream may switch between
// mono and stereo): mono is duplicated, stereo mixed down.
void convertChannels(const int16_t *in, int32_t frames, int32_t inChannels, int32_t outChannels,
                     std::vector<int16_t> &out) {
    // Sized for outChannels values per frame, and reused across calls.
    out.resize(static_cast<size_t>(frames * outChannels));
    for (int32_t i = 0; i < frames; ++i) {
        // Mono input to a stereo output: each sample goes to both channels.
        if (inChannels == 1) {
            out[static_cast<size_t>(2 * i)] = out[static_cast<size_t>(2 * i + 1)] = in[i];
        } else {
            // Any other input is taken as stereo into a mono output. The sum is formed in int, so
            // it cannot overflow, and the arithmetic shift rounds down: 3 and 4 give 3, and -3 and
            // -4 give -4.
            out[static_cast<size_t>(i)] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) >> 1);
        }
    }
}

// hasStart and hasDuration tell whether start and duration were given. Without any options the
// whole stream is decoded gaplessly, with progress shown.
struct DecodeOptions {
    bool quiet = false;
    bool gapless = true;
    bool hasStart = false, hasDuration = false;
    Time start, duration;
};

struct DecodeTotals {
    int64_t samples = 0;    // per channel, written
    int64_t converted = 0;  // of those, samples of another channel count
    int64_t otherRate = 0;  // of those, samples of another sample rate
    double seconds = 0;     // wall-clock time spent decoding
};

// Reads the slice the options ask for; sink(samples, count) receives the PCM
// in the output's channel layout (that of the stream's start).
template <typename Sink>
DecodeTotals decodeAll(Stream &in, const MPS_Info &first, int64_t count, Progress &progress, Sink &&sink) {
    DecodeTotals totals;
    // Samples per channel asked for in each read. pcm holds twice as many values, enough for
    // interleaved stereo.
    constexpr int32_t kChunk = 4608;
    std::vector<int16_t> pcm(2 * kChunk);
    std::vector<int16_t> converted;
    // info follows the stream's current format, while `first` fixes the layout and rate of the
    // whole output.
    MPS_Info info = first;
    const auto begin = std::chrono::steady_clock::now();
    while (totals.samples < count) {
        // Asks for no more than the slice still needs, so at most `count` samples are written in
        // total. With INT64_MAX the loop runs until MPS_END.
        const auto want = static_cast<int32_t>(std::min<int64_t>(kChunk, count - totals.samples));
        int32_t got = 0;
        const int32_t r = MPS_Read(in.s, pcm.data(), want, &got);
        // For a read error errno gives the reason, or EIO when it is zero; any other negative
        // result is reported by its name.
        if (r < 0)
            fail("cannot read " + in.name + ": " +
                 (r == MPS_ERR_READ ? std::strerror(errno != 0 ? errno : EIO) : MPS_ResultName(r)));
        // Samples that come back together with MPS_END or MPS_FORMAT_CHANGED are still written.
        // They are converted under the previous info, which is refreshed only after they are
        // handled.
        if (got > 0) {
            const int16_t *out = pcm.data();
            if (info.channels != first.channels) {
                convertChannels(pcm.data(), got, info.channels, first.channels, converted);
                out = converted.data();
                totals.converted += got;
            }
            // Samples at another rate are written unchanged and only counted, so that the summary
            // can report them.
            if (info.sampleRate != first.sampleRate) totals.otherRate += got;
            // The count is in int16 values: frames times the output's channels.
            sink(out, static_cast<size_t>(got) * static_cast<size_t>(first.channels));
            totals.samples += got;
            progress.update(totals.samples, first.sampleRate);
        }
        if (r == MPS_END) break;
        if (r == MPS_FORMAT_CHANGED) info = infoOf(in);
    }
    // Covers the reading loop only, not opening or seeking; the summary's speed factor is based on
    // it.
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    progress.end();
    return totals;
}

void decodeOne(const std::string &inPath, const std::string &outPath, const DecodeOptions &options) {
    Stream in;
    // Gapless reading is the layer's default (0); `--no-gapless` asks for every sample.
    openInput(in, inPath, options.gapless ? 0u : unsigned{MPS_EVERY_SAMPLE});
    MPS_Info first = infoOf(in);
    int64_t startSample = 0;
    if (options.hasStart) {
        // The start time is converted at the rate of the stream's start, before seeking.
        startSample = samplesAt(options.start, first.sampleRate);
        const int32_t r = MPS_Seek(in.s, startSample);
        if (r == MPS_ERR_PAST_END) fail(in.name + ": --start lies beyond the end of the stream");
        if (r < 0) fail("cannot seek in " + in.name + ": " + MPS_ResultName(r));
        // After a seek that lands in another format, the output takes the format found at the
        // start point.
        if (r == MPS_FORMAT_CHANGED) first = infoOf(in);  // the output takes the format where it starts
    }
    const int64_t count = options.hasDuration ? samplesAt(options.duration, first.sampleRate) : INT64_MAX;
    // The remaining length is used for the progress display, or -1 when it is unknown. With
    // --duration it is capped: a known 441000 samples, start 44100 and 10 s at 44100 Hz give
    // min(396900, 441000) = 396900.
    int64_t total = first.samples >= 0 ? first.samples - startSample : -1;
    if (options.hasDuration && (total < 0 || count < total)) total = count;
    // Progress is shown only without -q and only when standard error is a terminal.
    Progress progress(!options.quiet && isatty(STDERR_FILENO) != 0, total);

    // The WAV is finished and the output committed only after decodeAll returns, so a failure
    // while reading leaves both undone.
    Output out(outPath);
    DecodeTotals totals;
    if (out.isStdout()) {
        std::vector<uint8_t> bytes;
        totals = decodeAll(in, first, count, progress,
                           [&](const int16_t *pcm, size_t n) { writePcm16le(out, pcm, n, bytes); });
    } else {
        WavWriter wav(out, first.sampleRate, first.channels);
        totals = decodeAll(in, first, count, progress, [&](const int16_t *pcm, size_t n) { wav.samples(pcm, n); });
        wav.finish();
    }
    out.commit();

    // Read after decoding, when the frame count and any truncation of the last frame are known.
    const MPS_Info last = infoOf(in);
    // Printed even with -q; only the summary is left out.
    warnIfCutShort(in, last, "was not decoded");
    if (options.quiet) return;
    const double duration = static_cast<double>(totals.samples) / first.sampleRate;
    std::string notes;
    if (options.hasStart || options.hasDuration) {
        notes += ", from sample " + std::to_string(startSample);
    } else if (options.gapless && first.hasLameTag && last.frames >= 0) {
        // Example: 100 frames × 1152 = 115200 samples in all frames, with 114000 written, reports
        // 1200 samples left out.
        const int64_t every = last.frames * first.frameSamples;
        notes +=
            ", gapless (" + std::to_string(every - totals.samples) + " samples of encoder delay and padding left out)";
    }
    if (totals.converted > 0) {
        notes += ", " + std::to_string(totals.converted) + " samples with another channel count " +
                 (first.channels == 1 ? "mixed down" : "duplicated to both channels");
    }
    if (totals.otherRate > 0) {
        notes += ", " + std::to_string(totals.otherRate) + " samples of another sample rate";
    }
    // The frame count is shown only when known.
    const std::string frames = last.frames >= 0 ? std::to_string(last.frames) + " frames, " : "";
    // The summary goes to standard output unless the audio does.
    std::fprintf(out.isStdout() ? stderr : stdout, "%s: %s%.3f s, %d Hz, %d channel%s%s, %.1fx real time\n",
                 in.name.c_str(), frames.c_str(), duration, first.sampleRate, first.channels,
                 first.channels == 1 ? "" : "s", notes.c_str(), totals.seconds > 0 ? duration / totals.seconds : 0.0);
}

// DIR/NAME.wav for IN = .../NAME.mp3.
std::string outputInDirectory(const std::string &dir, const std::string &in) {
    // A name cannot be derived from standard input.
    if (in == "-") fail("standard input needs an output name: mpfix decode - OUT");
    // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole argument is kept:
    // "a/b/song.mp3" gives "song.mp3".
    std::string name = in.substr(in.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension is removed, and only when the dot is not the first character:
    // "x.tar.gz" gives "x.tar", and ".hidden" stays as it is.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // A '/' is inserted unless DIR is empty or already ends in one.
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name + ".wav";
}

// ---- info -------------------------------------------------------------------

void infoOne(const std::string &path) {
    Stream in;
    openInput(in, path, 0);
    MPS_Info info = infoOf(in);
    // Without the encoder's frame count, every frame header is read.
    if (info.lengthSource != MPS_LENGTH_TAG) {
        const int32_t r = MPS_Scan(in.s);
        if (r < 0) fail("cannot read " + in.name + ": " + MPS_ResultName(r));
        info = infoOf(in);
        warnIfCutShort(in, info, "is not counted");
    }
    // The tables are indexed with `& 3`, so any value stays inside their four entries.
    static const char *const kVersions[4] = {"?", "MPEG-1", "MPEG-2", "MPEG-2.5"};
    static const char *const kLayers[4] = {"", "I", "II", "III"};
    static const char *const kModes[4] = {"stereo", "joint stereo", "dual channel", "single channel"};
    std::printf("version: %s Layer %s\n", kVersions[info.version & 3], kLayers[info.layer & 3]);
    std::printf("sample rate: %d Hz\n", info.sampleRate);
    std::printf("channels: %d\n", info.channels);
    std::printf("mode: %s\n", kModes[info.mode & 3]);
    if (info.freeFormat) {
        std::printf("bitrate: %d kbit/s (free format)\n", info.bitrate);
    } else if (info.vbr && info.minBitrate != info.maxBitrate) {
        std::printf("bitrate: %d kbit/s average (VBR, %d-%d kbit/s)\n", info.bitrate, info.minBitrate, info.maxBitrate);
    } else if (info.vbr) {
        std::printf("bitrate: %d kbit/s average (VBR)\n", info.bitrate);
    } else {
        std::printf("bitrate: %d kbit/s (CBR)\n", info.bitrate);
    }
    std::printf("frames: %lld\n", static_cast<long long>(info.frames));
    // The time that all frames span, encoder delay and padding included, for comparison with the
    // gapless duration.
    const double everyFrame = static_cast<double>(info.frames) * info.frameSamples / info.sampleRate;
    if (info.hasLameTag) {
        std::printf("duration: %.3f s\n", static_cast<double>(info.samples) / info.sampleRate);
        std::printf("samples: %lld per channel (encoder delay and padding left out; every frame: %.3f s)\n",
                    static_cast<long long>(info.samples), everyFrame);
    } else {
        std::printf("duration: %.3f s\n", static_cast<double>(info.samples) / info.sampleRate);
        std::printf("samples: %lld per channel\n", static_cast<long long>(info.samples));
    }
    if (info.tag != MPS_TAG_NONE) {
        static const char *const kTags[4] = {"", "Xing", "Info", "VBRI"};
        std::printf("information frame: %s%s\n", kTags[info.tag & 3],
                    info.lengthSource == MPS_LENGTH_TAG ? " (frame count and size from it)" : "");
    }
    if (info.hasLameTag) {
        // An empty encoder string is shown as "unknown".
        std::printf("encoder: %s, delay %d samples, padding %d samples\n",
                    info.encoder[0] == '\0' ? "unknown" : info.encoder, info.encoderDelay, info.encoderPadding);
    }
}

// ---- yuv2bmp ----------------------------------------------------------------

// A whole file ("-": standard input).
std::vector<uint8_t> readWhole(const std::string &path) {
    FILE *file = stdin;
    if (path != "-") {
        struct stat st {};
        // A failing stat is not reported here; fopen then gives the reason.
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(path + " is a directory");
        file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) fail("cannot open " + path + ": " + std::strerror(errno));
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    // Reads in 64 KiB pieces until fread returns 0, at the end or on an error.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    // The error flag is read before the file is closed. Standard input is never closed.
    const bool failed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (failed) fail("cannot read " + displayName(path));
    return bytes;
}

int32_t parseDimension(const std::string &text) {
    char *end = nullptr;
    // Cleared so that ERANGE from strtol can be told apart from an earlier errno.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number from 1 to 16384: "", "12abc" and "0" are rejected.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < 1 || v > 16384) fail("bad dimension: " + text);
    return static_cast<int32_t>(v);
}

void yuv2bmp(const std::string &inPath, const std::string &widthText, const std::string &heightText,
             const std::string &outPath) {
    const int32_t width = parseDimension(widthText);
    const int32_t height = parseDimension(heightText);
    const std::vector<uint8_t> file = readWhole(inPath);
    const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t chromaWidth = static_cast<size_t>((width + 1) / 2);
    // Chroma planes are rounded up in both directions. For 5×3 that gives luma 15 bytes, chroma 3
    // × 2 = 6 bytes each, 27 in all.
    const size_t chromaBytes = chromaWidth * static_cast<size_t>((height + 1) / 2);
    std::vector<uint8_t> yuv(lumaBytes + 2 * chromaBytes);
    // Bytes beyond one frame are ignored; fewer than one frame is an error.
    const size_t got = std::min(file.size(), yuv.size());
    std::copy_n(file.begin(), got, yuv.begin());
    if (got < yuv.size()) {
        fail(displayName(inPath) + " is too short for a " + widthText + "x" + heightText + " YUV 4:2:0 frame (" +
             std::to_string(got) + " of " + std::to_string(yuv.size()) + " bytes)");
    }

    // BMP rows are padded to 4 bytes; convert straight into that layout.
    const int32_t rowBytes = (width * 2 + 3) & ~3;
    // The destination stride is given in bytes. The pixels past the width in each padded row are
    // never written and keep their zero value.
    std::vector<uint16_t> pixels(static_cast<size_t>(rowBytes / 2) * static_cast<size_t>(height));
    const MPG_YUVPlanes planes = {yuv.data(), yuv.data() + lumaBytes, yuv.data() + lumaBytes + chromaBytes};
    const MPG_YUVStrides strides = {width, static_cast<int32_t>(chromaWidth), static_cast<int32_t>(chromaWidth)};
    MPG_YUV420ToBGR565(&planes, &strides, pixels.data(), rowBytes, width, height);

    const uint32_t imageBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
    // Pixel data starts after the 14-byte file header, the 40-byte info header and three 4-byte
    // colour masks.
    const uint32_t offset = 14 + 40 + 12;
    std::vector<uint8_t> h;
    h.push_back('B');
    h.push_back('M');
    // The file size, followed by the reserved field (0) and the offset of the pixels.
    put32(h, offset + imageBytes);
    put32(h, 0);
    put32(h, offset);
    put32(h, 40);  // BITMAPINFOHEADER
    put32(h, static_cast<uint32_t>(width));
    put32(h, static_cast<uint32_t>(-height));  // negative: rows top to bottom
    // One plane of 16 bits per pixel.
    put16(h, 1);
    put16(h, 16);
    put32(h, 3);  // BI_BITFIELDS
    put32(h, imageBytes);
    put32(h, 2835);  // 72 dpi
    put32(h, 2835);
    // No palette: colours used and colours important are 0.
    put32(h, 0);
    put32(h, 0);
    // The masks describe the 5-6-5 layout that the conversion packs: red in the top 5 bits, blue
    // in the low 5.
    put32(h, 0xF800);  // red mask
    put32(h, 0x07E0);  // green
    put32(h, 0x001F);  // blue
    // The padded rows are written in full, so that every row takes rowBytes bytes as the header
    // states.
    for (uint16_t p : pixels) put16(h, p);

    // The output is opened only after the whole image is built, so a bad dimension or a short
    // input leaves no file behind.
    Output out(outPath);
    out.write(h.data(), h.size());
    out.commit();
}

// ---- Command line -------------------------------------------------------------

struct CommandLine {
    std::string command;
    std::vector<std::string> args;
    DecodeOptions decode;
    std::string outputDir;
    // Tells whether -o was given, because the decode command chooses between its two forms by it
    // and not by the directory string.
    bool hasOutputDir = false;
};

// The first argument that is not an option becomes the command, and later ones become its
// arguments. Options may come before or after the command.
CommandLine parse(int argc, char **argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // "-" and an empty argument are positional, not options.
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            if (line.command.empty()) {
                line.command = a;
            } else {
                line.args.push_back(a);
            }
            continue;
        }
        // Every argument after "--" is positional, so an input whose name begins with '-' can be
        // given.
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "--version" || a == "--help" || a == "-h") {
            // --version and --help end parsing at once, so later arguments, even bad ones, are
            // never checked.
            line.command = a;
            return line;
        } else if (a == "-q" || a == "--quiet") {
            line.decode.quiet = true;
        } else if (a == "--no-gapless") {
            line.decode.gapless = false;
        } else if (a == "--start" || a == "--duration") {
            if (i + 1 >= argc) throw UsageError{a + " needs a time"};
            // The next argument is always taken as the value, even when it starts with '-'.
            const Time t = parseTime(a, argv[++i]);
            if (a == "--start") {
                line.decode.start = t;
                line.decode.hasStart = true;
            } else {
                line.decode.duration = t;
                line.decode.hasDuration = true;
            }
        } else if (a == "-o" || a == "--output-dir") {
            if (i + 1 >= argc) throw UsageError{a + " needs a directory"};
            line.outputDir = argv[++i];
            line.hasOutputDir = true;
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    return line;
}

// Runs fn for each input, going on after a failure; 1 when any failed.
template <typename Fn>
int forEach(const std::vector<std::string> &inputs, Fn &&fn) {
    // Catches only Failure: a UsageError propagates to main and ends the run.
    int status = 0;
    for (const std::string &in : inputs) {
        try {
            fn(in);
        } catch (const Failure &failure) {
            // Flushing keeps the order of standard output and error lines when they share a
            // terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "mpfix: %s\n", failure.message.c_str());
            status = 1;
        }
    }
    return status;
}

int run(const CommandLine &line) {
    const auto &args = line.args;
    if (line.command == "--version") {
        std::printf("mpfix %s\n", MPFIX_VERSION);
        std::printf("fixed-point MPEG audio decoder (Layers I, II and III) and video block primitives\n");
        return 0;
    }
    if (line.command == "--help" || line.command == "-h" || line.command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The version and help checks come first, so they work without a command.
    if (line.command.empty()) throw UsageError{"no command given"};
    if (line.command == "decode") {
        if (line.hasOutputDir) {
            if (args.empty()) throw UsageError{"decode -o DIR needs at least one input"};
            struct stat st {};
            // The directory is checked once, before any input. This fail() lies outside forEach
            // and reaches main, which returns 1.
            if (stat(line.outputDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                fail("cannot write into " + line.outputDir + ": not a directory");
            }
            return forEach(args, [&](const std::string &in) {
                decodeOne(in, outputInDirectory(line.outputDir, in), line.decode);
            });
        }
        if (args.size() != 2) {
            throw UsageError{args.size() < 2 ? "decode needs IN and OUT (or -o DIR and inputs)"
                                             : "decode takes one IN and one OUT; for several inputs use -o DIR"};
        }
        // A single input also goes through forEach, so its failure is reported the same way and
        // gives status 1.
        return forEach({args[0]}, [&](const std::string &in) { decodeOne(in, args[1], line.decode); });
    }
    // Options that belong only to decode are rejected for every other command.
    if (line.hasOutputDir || !line.decode.gapless || line.decode.quiet || line.decode.hasStart ||
        line.decode.hasDuration) {
        throw UsageError{"the options -o, -q, --no-gapless, --start and --duration belong to decode"};
    }
    if (line.command == "info") {
        if (args.empty()) throw UsageError{"info needs at least one input"};
        bool firstBlock = true;
        return forEach(args, [&](const std::string &in) {
            // File headers appear only with several inputs, with a blank line between the blocks.
            if (args.size() > 1) {
                std::printf("%sfile: %s\n", firstBlock ? "" : "\n", in.c_str());
                firstBlock = false;
            }
            infoOne(in);
        });
    }
    if (line.command == "yuv2bmp") {
        if (args.size() != 4) throw UsageError{"yuv2bmp needs IN.yuv WIDTH HEIGHT OUT.bmp"};
        return forEach({args[0]}, [&](const std::string &in) { yuv2bmp(in, args[1], args[2], args[3]); });
    }
    throw UsageError{"unknown command " + line.command};
}

}  // namespace
}  // namespace mpfix::tool

int main(int argc, char **argv) {
    using namespace mpfix::tool;
#ifdef _WIN32
    // The same bytes as everywhere: MPEG and YUV input and PCM output keep their 0x0A and 0x1A
    // bytes, and lines end in \n.
    _setmode(_fileno(stdin), _O_BINARY);
    // Binary mode matters most here, where raw PCM can go to standard output.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        // Exit status: 0 on success, 1 when an input failed, 2 for a usage error.
        return run(parse(argc, argv));
    } catch (const UsageError &error) {
        std::fprintf(stderr, "mpfix: %s\n%s", error.message.c_str(), kUsage);
        return 2;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "mpfix: %s\n", failure.message.c_str());
        return 1;
    }
}
