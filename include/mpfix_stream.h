/*
 * mpfix_stream: streams for hosts of the mpfix decoder. Opens MPEG audio
 * (Layers I, II and III) from a path, from memory or from host callbacks,
 * describes it without decoding it (format, length, encoder delay and
 * padding), reads gapless 16-bit PCM, seeks exactly to a sample, and stops at
 * a change of sample rate or channel count.
 *
 * A companion library of the mpfix shared library: it decodes through the
 * exported functions of mpfix.h only. Each stream is one handle; the library
 * keeps no global state and starts no threads. Plain C99 and C++.
 *
 * Positions and lengths count samples per channel on the reading timeline:
 * by default the gapless one (the Xing/Info frame left out, the encoder delay
 * and the decoder's 529 samples trimmed at the start and the padding at the
 * end when a LAME tag records them); with MPS_EVERY_SAMPLE every sample of
 * every audio frame.
 */
#ifndef MPFIX_STREAM_H
#define MPFIX_STREAM_H

#include <stddef.h>
#include <stdint.h>

#if defined(MPFIX_STATIC)
#define MPS_API
#elif defined(_WIN32) || defined(__CYGWIN__)
#if defined(MPFIX_STREAM_BUILDING)
#define MPS_API __declspec(dllexport)
#else
#define MPS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MPS_API __attribute__((visibility("default")))
#else
#define MPS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results --------------------------------------------------------------- */

#define MPS_OK 0
#define MPS_END 1                /* the stream has no more samples */
#define MPS_FORMAT_CHANGED 2     /* the next sample has another rate or channel count: see MPS_GetInfo */
#define MPS_ERR_ARGUMENT (-1)    /* a null pointer or a value out of range */
#define MPS_ERR_OPEN (-2)        /* the file cannot be opened */
#define MPS_ERR_READ (-3)        /* the source reported an error */
#define MPS_ERR_NO_AUDIO (-4)    /* no MPEG audio frame found */
#define MPS_ERR_MEMORY (-5)      /* an allocation failed */
#define MPS_ERR_CANNOT_SEEK (-6) /* backward on a source that cannot seek, or after it was scanned */
#define MPS_ERR_PAST_END (-7)    /* a seek beyond the last sample */
#define MPS_ERR_SEEK (-8)        /* the source's seek failed */

/* ---- Options of the open functions --------------------------------------------- */

#define MPS_EVERY_SAMPLE 1u /* keep the encoder delay and padding (the information frame is still left out) */
#define MPS_SCAN 2u         /* scan every frame header at open: exact length and a complete seek index */

/* ---- Host callbacks ------------------------------------------------------------ */

typedef struct MPS_Callbacks {
    /* Stores up to maxBytes bytes and returns how many (0 at the end), or a
     * negative value on an error. Required. */
    int32_t (*read)(void *userData, uint8_t *destination, int32_t maxBytes);
    /* Moves to the byte offset from the start; returns 0, or nonzero when the
     * source cannot seek there. Null for sources that cannot seek. */
    int32_t (*seek)(void *userData, int64_t offset);
    /* The source's size in bytes, or -1 when unknown. May be null. */
    int64_t (*size)(void *userData);
} MPS_Callbacks;

/* ---- Stream description -------------------------------------------------------- */

#define MPS_MPEG1 1
#define MPS_MPEG2 2
#define MPS_MPEG25 3 /* MPEG-2.5 */

#define MPS_TAG_NONE 0
#define MPS_TAG_XING 1 /* a Xing frame (VBR) */
#define MPS_TAG_INFO 2 /* an Info frame (CBR) */
#define MPS_TAG_VBRI 3 /* a VBRI frame */

#define MPS_LENGTH_UNKNOWN 0
#define MPS_LENGTH_TAG 1  /* the information frame's frame count (exact) */
#define MPS_LENGTH_CBR 2  /* the size divided by the frame size (an estimate) */
#define MPS_LENGTH_SCAN 3 /* every frame header read (exact) */

typedef struct MPS_Info {
    /* The format at the read position. */
    int32_t version;    /* MPS_MPEG1, MPS_MPEG2 or MPS_MPEG25 */
    int32_t layer;      /* 1, 2 or 3 */
    int32_t sampleRate; /* Hz */
    int32_t channels;   /* 1 or 2 */
    int32_t mode;       /* 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel */
    int32_t freeFormat; /* 1 when the headers carry no bitrate */
    int32_t frameSamples; /* samples per channel of one frame: 384, 576 or 1152 */
    /* The information frame at the start of this format's frames. */
    int32_t tag;            /* MPS_TAG_... */
    int32_t hasLameTag;     /* 1 when a LAME tag records the delay and padding */
    int32_t encoderDelay;   /* samples per channel, 0 without a LAME tag */
    int32_t encoderPadding; /* samples per channel, 0 without a LAME tag */
    char encoder[12];       /* e.g. "LAME3.100", empty when unknown */
    /* The whole stream. */
    int64_t samples;      /* per channel on the reading timeline, -1 when unknown */
    int32_t lengthSource; /* MPS_LENGTH_...; only _TAG and _SCAN are exact */
    int32_t vbr;          /* 1 when the bitrate varies (by the tag or the scanned headers) */
    int64_t frames;       /* audio frames (information frames not counted), -1 when unknown */
    int32_t bitrate;      /* kbit/s, the average for VBR; 0 when unknown */
    int32_t minBitrate;   /* kbit/s over the scanned frames, 0 before a scan */
    int32_t maxBitrate;
    int64_t audioStart;   /* byte offset of the first frame (after ID3v2 tags, the information frame included) */
    int64_t streamBytes;  /* size of the source, -1 when unknown */
    int32_t truncatedHave; /* a last frame cut short: its bytes present, and ... */
    int32_t truncatedNeed; /* ... its size (0 and 0 when none, or before the scan reached the end) */
    int32_t seekable;      /* 1 when the source can seek (any position), 0 when only forward */
    int32_t formats;       /* formats met so far (1, or more after MPS_FORMAT_CHANGED) */
} MPS_Info;

/* ---- Functions ------------------------------------------------------------------- */

typedef struct MPS_Stream MPS_Stream; /* one per stream; opaque */

/* Open a stream; on success *stream is set and MPS_OK returned, otherwise
 * *stream is null. options: MPS_EVERY_SAMPLE, MPS_SCAN. A path "-" is not
 * special: hosts read standard input through callbacks. */
MPS_API int32_t MPS_OpenFile(MPS_Stream **stream, const char *path, uint32_t options);
/* The bytes must stay valid until MPS_Close. */
MPS_API int32_t MPS_OpenMemory(MPS_Stream **stream, const void *data, size_t bytes, uint32_t options);
MPS_API int32_t MPS_OpenCallbacks(MPS_Stream **stream, const MPS_Callbacks *callbacks, void *userData,
                                  uint32_t options);
/* Closes the file that MPS_OpenFile opened and frees everything. Null is allowed. */
MPS_API void MPS_Close(MPS_Stream *stream);

MPS_API int32_t MPS_GetInfo(MPS_Stream *stream, MPS_Info *info);

/* Reads every frame header to the end: exact length, frame count, bitrates,
 * and the seek index. A source that cannot seek is consumed by it: reading
 * afterwards gives MPS_ERR_CANNOT_SEEK. */
MPS_API int32_t MPS_Scan(MPS_Stream *stream);

/* Reads up to `samples` samples per channel, interleaved, into pcm (room for
 * samples x channels values) and stores how many per channel in *got. Returns
 * MPS_OK; MPS_END at the end; MPS_FORMAT_CHANGED when the next sample has
 * another format (the samples before it are in pcm; MPS_GetInfo then
 * describes the new one); or an error. */
MPS_API int32_t MPS_Read(MPS_Stream *stream, int16_t *pcm, int32_t samples, int32_t *got);

/* Positions the stream at sample `sample` (per channel, reading timeline):
 * what is read next is bit for bit what reading from the start gives there.
 * On a source that cannot seek only forward seeks work (by decoding). Returns
 * MPS_OK, MPS_FORMAT_CHANGED when the position lies in another format than
 * the last one reported, or an error (the position then stays). */
MPS_API int32_t MPS_Seek(MPS_Stream *stream, int64_t sample);

/* The position of the next sample read, per channel. */
MPS_API int64_t MPS_Tell(const MPS_Stream *stream);

/* A short name for a result: "MPS_OK", "MPS_ERR_READ", ... */
MPS_API const char *MPS_ResultName(int32_t result);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MPFIX_STREAM_H */
