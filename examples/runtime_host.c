/* An mpfix host that loads the library at run time, as plug-in hosts do: it
 * finds the seven functions by name (dlopen and dlsym, or LoadLibrary and
 * GetProcAddress on Windows), needs no import library and no mpfix at link
 * time, and decodes an MP3 file to raw 16-bit PCM through them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mpfix.h" /* the records and result codes; the functions come from the library */

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
typedef HMODULE Library;
static Library openLibrary(const char *path) { return LoadLibraryA(path); }
static void *findFunction(Library library, const char *name) {
    FARPROC f = GetProcAddress(library, name);
    void *p;
    memcpy(&p, &f, sizeof p); /* a function address as data, without a cast ISO C leaves open */
    return f ? p : NULL;
}
static void closeLibrary(Library library) { FreeLibrary(library); }
#else
#include <dlfcn.h>
typedef void *Library;
static Library openLibrary(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *findFunction(Library library, const char *name) { return dlsym(library, name); }
static void closeLibrary(Library library) { dlclose(library); }
#endif

/* The seven exported functions, as the header declares them. */
typedef struct {
    int32_t (*InitDecoder)(MP3_Stream *, MP3_Decoder *, int32_t *, int32_t *, int32_t *);
    int32_t (*DecodeFrame)(MP3_Stream *, int16_t *, int32_t *, int32_t, MP3_Decoder *);
    int32_t (*SynthPQMF)(int32_t *, int16_t *, int32_t *, int32_t *, int32_t);
    int32_t (*DCTInv_8x8)(int16_t *);
    int32_t (*YUV420ToBGR565)(const MPG_YUVPlanes *, const MPG_YUVStrides *, uint16_t *, int32_t, int32_t,
                              int32_t);
    int32_t (*MemCopy16)(const void *, void *, int32_t);
    int32_t (*MemZero16)(void *, int32_t);
} Mpfix;

/* Fills api from the library; 0 when a name is missing. */
static int resolve(Library library, Mpfix *api) {
    static const char *const names[7] = {"MP3_InitDecoder",    "MP3_DecodeFrame", "MP3_SynthPQMF", "MPG_DCTInv_8x8",
                                         "MPG_YUV420ToBGR565", "MPG_MemCopy16",   "MPG_MemZero16"};
    void *found[7];
    int i;
    for (i = 0; i < 7; ++i) {
        found[i] = findFunction(library, names[i]);
        if (!found[i]) {
            fprintf(stderr, "the library has no %s\n", names[i]);
            return 0;
        }
    }
    memcpy(&api->InitDecoder, &found[0], sizeof found[0]);
    memcpy(&api->DecodeFrame, &found[1], sizeof found[1]);
    memcpy(&api->SynthPQMF, &found[2], sizeof found[2]);
    memcpy(&api->DCTInv_8x8, &found[3], sizeof found[3]);
    memcpy(&api->YUV420ToBGR565, &found[4], sizeof found[4]);
    memcpy(&api->MemCopy16, &found[5], sizeof found[5]);
    memcpy(&api->MemZero16, &found[6], sizeof found[6]);
    return 1;
}

/* The whole input in memory; rewinding it after the probe is setting at to 0. */
typedef struct {
    const uint8_t *bytes;
    size_t size, at;
} Memory;

static int32_t readMemory(uint8_t *destination, int32_t maxBytes, void *userData) {
    Memory *m = (Memory *)userData;
    size_t n = m->size - m->at;
    if (n > (size_t)maxBytes) n = (size_t)maxBytes;
    memcpy(destination, m->bytes + m->at, n);
    m->at += n;
    return (int32_t)n;
}

static uint8_t *loadFile(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    uint8_t *bytes = NULL;
    long length;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        bytes = (uint8_t *)malloc((size_t)length + 1);
        if (bytes && fread(bytes, 1, (size_t)length, f) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)length;
    }
    fclose(f);
    return bytes;
}

int main(int argc, char **argv) {
    enum { FRAMES_PER_CALL = 25 };
    Library library;
    Mpfix api;
    Memory input;
    MP3_Stream *stream;
    MP3_Decoder *decoder;
    int16_t *pcm;
    FILE *out;
    int32_t bufferBytes, sampleRate, channels;
    long total = 0;

    if (argc != 4) {
        fprintf(stderr, "usage: runtime_host LIBRARY IN.mp3 OUT.pcm\n");
        return 2;
    }
    library = openLibrary(argv[1]);
    if (!library) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    if (!resolve(library, &api)) return 1;

    input.at = 0;
    input.bytes = loadFile(argv[2], &input.size);
    out = fopen(argv[3], "wb");
    stream = (MP3_Stream *)calloc(1, sizeof *stream);
    decoder = (MP3_Decoder *)calloc(1, sizeof *decoder);
    pcm = (int16_t *)malloc(FRAMES_PER_CALL * 2304 * sizeof *pcm);
    if (!input.bytes || !out || !stream || !decoder || !pcm) return 1;
    stream->readFn = readMemory;
    stream->userData = &input;

    api.InitDecoder(stream, decoder, &bufferBytes, &sampleRate, &channels);
    input.at = 0; /* the probe consumed input: decode from the first byte again */
    for (;;) {
        int32_t samples = 0;
        int32_t result = api.DecodeFrame(stream, pcm, &samples, FRAMES_PER_CALL, decoder);
        fwrite(pcm, sizeof *pcm, (size_t)samples, out); /* interleaved, native byte order */
        total += samples;
        if (result == MP3_INPUT_EXHAUSTED) break;
    }
    printf("%ld samples, %d Hz, %d channels\n", total, (int)sampleRate, (int)channels);

    fclose(out);
    free(pcm);
    free(decoder);
    free(stream);
    free((void *)input.bytes);
    closeLibrary(library);
    return 0;
}
