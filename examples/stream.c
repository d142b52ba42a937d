/* Cuts a slice out of an MPEG audio file with the stream layer: COUNT samples
 * per channel from sample START (gapless timeline), written as raw
 * interleaved 16-bit little-endian PCM. */
#include <stdio.h>
#include <stdlib.h>

#include "mpfix_stream.h"

static int fail(const char *what, int32_t result) {
    fprintf(stderr, "stream: %s: %s\n", what, MPS_ResultName(result));
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: stream IN START COUNT OUT\n");
        return 2;
    }
    long long start = atoll(argv[2]), count = atoll(argv[3]);
    MPS_Stream *stream = NULL;
    int32_t result = MPS_OpenFile(&stream, argv[1], 0); /* 0: gapless, no scan at open */
    if (result != MPS_OK) return fail(argv[1], result);

    MPS_Info info;
    MPS_GetInfo(stream, &info);
    printf("%d Hz, %d channels, ", (int)info.sampleRate, (int)info.channels);
    if (info.samples < 0) {
        printf("length unknown without a scan (MPS_Scan)\n");
    } else {
        printf("%lld samples per channel%s\n", (long long)info.samples,
               info.lengthSource == MPS_LENGTH_CBR ? " (estimated)" : "");
    }

    /* Exact: what follows is what reading from the start gives at START. */
    result = MPS_Seek(stream, start);
    FILE *out = result >= 0 ? fopen(argv[4], "wb") : NULL;
    if (!out) {
        MPS_Close(stream);
        return result < 0 ? fail("seek", result) : 1;
    }
    enum { CHUNK = 4096 };
    static int16_t pcm[CHUNK * 2];
    static unsigned char bytes[CHUNK * 4];
    while (count > 0) {
        int32_t want = count < CHUNK ? (int32_t)count : CHUNK, got = 0, i;
        MPS_GetInfo(stream, &info); /* the channel count of what is read next */
        result = MPS_Read(stream, pcm, want, &got);
        if (result < 0) break;
        for (i = 0; i < got * info.channels; ++i) { /* little-endian on any host */
            bytes[2 * i] = (unsigned char)((uint16_t)pcm[i] & 0xFF);
            bytes[2 * i + 1] = (unsigned char)((uint16_t)pcm[i] >> 8);
        }
        fwrite(bytes, 2, (size_t)(got * info.channels), out);
        count -= got;
        if (result == MPS_END) break;
        /* MPS_FORMAT_CHANGED: the samples before the change were read; go on in the new format. */
    }
    fclose(out);
    MPS_Close(stream);
    return result < 0 ? fail("read", result) : 0;
}
