#!/usr/bin/env python3
"""Walk an MPEG audio Layer I or Layer II file frame by frame and summarise it.

Written from ISO/IEC 11172-3 (MPEG-1) and ISO/IEC 13818-3 (the low sampling
frequencies 16, 22.05 and 24 kHz), independently of the decoder, so that the
facts in fixtures_layer12.txt (layer, version, rate, channels, frame count,
frame lengths, padding, CRC words, stereo mode, intensity bounds and the
Layer II allocation table) are checked by a second reader.

The walker is strict: the file must be a gap-free run of frames of one layer
from byte 0 to its last byte (no tags, no junk). It reads each frame's bit
allocation, scale factor selection information and scale factors with the
allocation table the header selects, checks that the frame's audio data fits
in the frame, and verifies every CRC word (over header bytes 3 and 4, the bit
allocation and, in Layer II, the scale factor selection information). A
wrong allocation table would misplace every later field, so a CRC word that
verifies also confirms the table. MPEG-2.5 headers are rejected: Layer I and
II have no such extension.

Free-format frames (bitrate_index 0) are walked only when the bitrate they
were encoded at is given: their length is then the standard one for that
bitrate. Their Layer II table is the one the standard gives free format: A
at 48 kHz, B at 32 and 44.1 kHz.

Usage: mp12_walk.py [-q] [--free KBPS] FILE...   prints a summary and one
       line per frame; with -q only the summary.
"""

import sys

sys.dont_write_bytecode = True  # keep the fixture folder free of caches
from mp3_walk import Bits, WalkError, crc16  # noqa: E402

# Bitrates in kbit/s by bitrate_index (0 = free format, 15 = bad).
BITRATES = {
    ("1", 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    ("1", 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    ("2", 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    ("2", 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES_MPEG1 = [44100, 48000, 32000]  # by sampling_frequency; MPEG-2 halves them
MODE_NAMES = ["stereo", "joint", "dual", "mono"]

# Layer II allocation tables (ISO/IEC 11172-3 Tables 3-B.2a to 3-B.2d and
# ISO/IEC 13818-3 Table B.1), written as runs of subbands. Each run is
# (subbands, nbal, quantization steps for allocation 1, 2, ...); allocation 0
# means no samples. sblimit is the sum of the runs.
_STEPS_AB_LOW = [3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535]
_STEPS_AB_MID = [3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535]
_STEPS_AB_HIGH = [3, 5, 7, 9, 15, 31, 65535]
_STEPS_CD_LOW = [3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767]
_STEPS_CD_HIGH = [3, 5, 9, 15, 31, 63, 127]
ALLOC_TABLES = {
    "A": [(3, 4, _STEPS_AB_LOW), (8, 4, _STEPS_AB_MID), (12, 3, _STEPS_AB_HIGH), (4, 2, [3, 5, 65535])],
    "B": [(3, 4, _STEPS_AB_LOW), (8, 4, _STEPS_AB_MID), (12, 3, _STEPS_AB_HIGH), (7, 2, [3, 5, 65535])],
    "C": [(2, 4, _STEPS_CD_LOW), (6, 3, _STEPS_CD_HIGH)],
    "D": [(2, 4, _STEPS_CD_LOW), (10, 3, _STEPS_CD_HIGH)],
    "lsf": [(4, 4, [3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383]),
            (7, 3, [3, 5, 9, 15, 31, 63, 127]), (19, 2, [3, 5, 9])],
}
GROUPED_BITS = {3: 5, 5: 7, 9: 10}  # three samples coded in one word


def table_rows(name):
    """Per subband (nbal, steps) of a Layer II allocation table."""
    rows = []
    for count, nbal, steps in ALLOC_TABLES[name]:
        rows += [(nbal, steps)] * count
    return rows


def bits_per_triple(steps):
    """Bits of three samples quantized to `steps` levels."""
    if steps in GROUPED_BITS:
        return GROUPED_BITS[steps]
    return 3 * (steps + 1).bit_length() - 3  # steps = 2^n - 1 gives n bits a sample


def select_table(version, rate, bitrate, channels, free):
    """Layer II allocation table from the rate and the bitrate per channel
    (ISO/IEC 11172-3 Tables 3-B.2a to 3-B.2d, which list free format under
    table A at 48 kHz and table B at 32 and 44.1 kHz, whatever its bitrate;
    the low sampling frequencies have one table)."""
    if version == "2":
        return "lsf"
    if free:
        return "A" if rate == 48000 else "B"
    per_channel = bitrate // channels
    if per_channel <= 48:
        return "D" if rate == 32000 else "C"
    if per_channel <= 80 or rate == 48000:
        return "A"
    return "B"


def parse_header(h, free_kbps=None):
    if h[0] != 0xFF or (h[1] & 0xE0) != 0xE0:
        raise WalkError("no sync pattern")
    version_bits = (h[1] >> 3) & 3
    if version_bits == 0:
        raise WalkError("MPEG-2.5 sync: not defined for Layer I and II")
    if version_bits == 1:
        raise WalkError("reserved version")
    version = "1" if version_bits == 3 else "2"
    layer = 4 - ((h[1] >> 1) & 3)
    if layer not in (1, 2):
        raise WalkError("not Layer I or II (layer bits %d)" % ((h[1] >> 1) & 3))
    fields = {
        "layer": layer,
        "version": version,
        "protected": (h[1] & 1) == 0,
        "bitrate_index": h[2] >> 4,
        "sampling_frequency": (h[2] >> 2) & 3,
        "padding_bit": (h[2] >> 1) & 1,
        "mode": h[3] >> 6,
        "mode_extension": (h[3] >> 4) & 3,
        "emphasis": h[3] & 3,
    }
    if fields["bitrate_index"] == 15 or (fields["bitrate_index"] == 0 and free_kbps is None):
        raise WalkError("free format or bad bitrate_index %d" % fields["bitrate_index"])
    if fields["sampling_frequency"] == 3:
        raise WalkError("reserved sampling_frequency")
    if fields["emphasis"] == 2:
        raise WalkError("reserved emphasis")
    fields["rate"] = RATES_MPEG1[fields["sampling_frequency"]] // (1 if version == "1" else 2)
    index = fields["bitrate_index"]
    fields["bitrate"] = BITRATES[(version, layer)][index] if index else free_kbps
    fields["channels"] = 1 if fields["mode"] == 3 else 2
    bitrate = fields["bitrate"] * 1000
    if layer == 1:
        # Slots of 4 bytes: 4 * (floor(12 * bitrate / rate) + padding).
        fields["frame_bytes"] = 4 * (12 * bitrate // fields["rate"] + fields["padding_bit"])
        fields["samples"] = 384
        fields["sblimit"] = 32
        fields["table"] = "-"
    else:
        # Slots of 1 byte: floor(144 * bitrate / rate) + padding, at every rate.
        fields["frame_bytes"] = 144 * bitrate // fields["rate"] + fields["padding_bit"]
        fields["samples"] = 1152
        if version == "1" and index:
            # ISO/IEC 11172-3 2.4.2.3: the bitrate and mode combinations allowed in Layer II.
            mono = fields["mode"] == 3
            if (mono and fields["bitrate"] > 192) or (not mono and fields["bitrate"] in (32, 48, 56, 80)):
                raise WalkError("%d kbit/s not allowed in mode %s"
                                % (fields["bitrate"], MODE_NAMES[fields["mode"]]))
        fields["table"] = select_table(version, fields["rate"], fields["bitrate"],
                                       fields["channels"], index == 0)
        fields["sblimit"] = len(table_rows(fields["table"]))
    # Subbands below the bound carry both channels; above it one set of
    # samples with a scale factor per channel (intensity stereo).
    if fields["mode"] == 1:
        fields["bound"] = min(4 * (fields["mode_extension"] + 1), fields["sblimit"])
    else:
        fields["bound"] = fields["sblimit"]
    return fields


def read_layer1(bits, hdr):
    nch, bound = hdr["channels"], hdr["bound"]
    alloc = [[0] * 32 for _ in range(nch)]
    for sb in range(32):
        for ch in range(nch if sb < bound else 1):
            value = bits.read(4)
            if value == 15:
                raise WalkError("Layer I allocation 15 is forbidden")
            alloc[ch][sb] = value
        if sb >= bound:
            for ch in range(1, nch):
                alloc[ch][sb] = alloc[0][sb]
    crc_end = bits.pos
    for sb in range(32):
        for ch in range(nch):
            if alloc[ch][sb]:
                bits.read(6)
    sample_bits = 0
    for sb in range(32):
        for ch in range(nch if sb < bound else 1):
            if alloc[ch][sb]:
                sample_bits += 12 * (alloc[ch][sb] + 1)
    return {"alloc": alloc, "crc_end": crc_end, "scfsi": [0, 0, 0, 0],
            "sample_bits": sample_bits, "grouped": {}}


def read_layer2(bits, hdr):
    nch, bound = hdr["channels"], hdr["bound"]
    rows = table_rows(hdr["table"])
    sblimit = len(rows)
    alloc = [[0] * sblimit for _ in range(nch)]
    for sb, (nbal, steps) in enumerate(rows):
        for ch in range(nch if sb < bound else 1):
            value = bits.read(nbal)
            if value > len(steps):
                raise WalkError("allocation %d beyond the table in subband %d" % (value, sb))
            alloc[ch][sb] = value
        if sb >= bound:
            for ch in range(1, nch):
                alloc[ch][sb] = alloc[0][sb]
    scfsi = [[0] * sblimit for _ in range(nch)]
    scfsi_count = [0, 0, 0, 0]
    for sb in range(sblimit):
        for ch in range(nch):
            if alloc[ch][sb]:
                scfsi[ch][sb] = bits.read(2)
                scfsi_count[scfsi[ch][sb]] += 1
    crc_end = bits.pos
    for sb in range(sblimit):
        for ch in range(nch):
            if alloc[ch][sb]:
                bits.read({0: 18, 1: 12, 2: 6, 3: 12}[scfsi[ch][sb]])
    sample_bits = 0
    grouped = {}
    for sb, (_nbal, steps) in enumerate(rows):
        for ch in range(nch if sb < bound else 1):
            if alloc[ch][sb]:
                levels = steps[alloc[ch][sb] - 1]
                sample_bits += 12 * bits_per_triple(levels)
                if levels in GROUPED_BITS:
                    grouped[levels] = grouped.get(levels, 0) + 1
    return {"alloc": alloc, "crc_end": crc_end, "scfsi": scfsi_count,
            "sample_bits": sample_bits, "grouped": grouped}


def walk(data, free_kbps=None):
    """Return (frames, summary); raise WalkError on anything unexpected.
    free_kbps: the bitrate of free-format frames, if the stream has them."""
    if data[:3] == b"ID3":
        raise WalkError("ID3v2 tag at the start")
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        raise WalkError("ID3v1 tag at the end")
    frames = []
    offset = 0
    while offset < len(data):
        if len(data) - offset < 4:
            raise WalkError("%d stray bytes at offset %d" % (len(data) - offset, offset))
        hdr = parse_header(data[offset:offset + 4], free_kbps)
        end = offset + hdr["frame_bytes"]
        if end > len(data):
            raise WalkError("truncated frame at offset %d" % offset)
        frame = data[offset:end]
        bits = Bits(frame)
        bits.pos = 32
        if hdr["protected"]:
            stored = bits.read(16)
        body_start = bits.pos
        body = (read_layer1 if hdr["layer"] == 1 else read_layer2)(bits, hdr)
        used = bits.pos + body["sample_bits"]
        if used > 8 * len(frame):
            raise WalkError("frame %d: audio data of %d bits exceeds the frame's %d"
                            % (len(frames), used, 8 * len(frame)))
        crc_ok = None
        if hdr["protected"]:
            # Header bytes 3 and 4, then the fields up to crc_end, bit by bit.
            covered = Bits(frame)
            covered.pos = body_start
            nbits = body["crc_end"] - body_start
            words = frame[2:4] + bytes(_pack_bits(covered, nbits))
            crc_ok = _crc_bits(words, 16 + nbits) == stored
            if not crc_ok:
                raise WalkError("bad CRC word in frame %d" % len(frames))
        frames.append({"offset": offset, "header": hdr, "body": body, "crc_ok": crc_ok,
                       "ancillary_bits": 8 * len(frame) - used})
        offset = end
    if not frames:
        raise WalkError("no frames")
    return frames, summarise(frames)


def _pack_bits(bits, n):
    """The next n bits as bytes, the last one padded with zero bits."""
    out = []
    while n > 0:
        take = min(8, n)
        out.append(bits.read(take) << (8 - take))
        n -= take
    return out


def _crc_bits(data, nbits):
    """crc16 over the first nbits of data (the CRC need not end on a byte)."""
    whole = nbits // 8
    crc = crc16(data[:whole])
    rest = nbits - 8 * whole
    if rest:
        byte = data[whole]
        for bit in range(7, 7 - rest, -1):
            top = (crc >> 15) & 1
            crc = (crc << 1) & 0xFFFF
            if top ^ ((byte >> bit) & 1):
                crc ^= 0x8005
    return crc


def summarise(frames):
    first = frames[0]["header"]
    for f in frames:
        h = f["header"]
        for key in ("layer", "version", "rate", "channels", "protected"):
            if h[key] != first[key]:
                raise WalkError("%s changes within the stream" % key)
    bitrates = sorted({f["header"]["bitrate"] for f in frames})
    modes = sorted({MODE_NAMES[f["header"]["mode"]] for f in frames})
    grouped = {}
    scfsi = [0, 0, 0, 0]
    for f in frames:
        for levels, n in f["body"]["grouped"].items():
            grouped[levels] = grouped.get(levels, 0) + n
        scfsi = [a + b for a, b in zip(scfsi, f["body"]["scfsi"])]
    return {
        "layer": first["layer"],
        "version": first["version"],
        "rate": first["rate"],
        "channels": first["channels"],
        "mode": modes[0] if len(modes) == 1 else "+".join(modes),
        "frames": len(frames),
        "samples_per_frame": first["samples"],
        "bitrates": bitrates,
        "vbr": len(bitrates) > 1,
        "crc": first["protected"],
        "free": all(f["header"]["bitrate_index"] == 0 for f in frames),
        "crc_frames_ok": sum(1 for f in frames if f["crc_ok"]),
        "tables": sorted({f["header"]["table"] for f in frames}),
        "padded": sum(f["header"]["padding_bit"] for f in frames),
        "frame_bytes": sorted({f["header"]["frame_bytes"] for f in frames}),
        "bounds": sorted({f["header"]["bound"] for f in frames if f["header"]["mode"] == 1}),
        "intensity_frames": sum(1 for f in frames if f["header"]["mode"] == 1
                                and f["header"]["bound"] < f["header"]["sblimit"]),
        "grouped": grouped,
        "scfsi": scfsi,
        "max_ancillary_bits": max(f["ancillary_bits"] for f in frames),
    }


def describe(s):
    layer = {1: "I", 2: "II"}[s["layer"]]
    lines = ["MPEG-%s Layer %s %d Hz %d ch %s, %d frames of %d samples"
             % (s["version"], layer, s["rate"], s["channels"], s["mode"], s["frames"],
                s["samples_per_frame"]),
             "bitrates %s kbit/s%s, frame bytes %s, %d padded frames"
             % (s["bitrates"], " (free format)" if s["free"] else "", s["frame_bytes"],
                s["padded"]),
             "CRC %s (%d frames verified)" % ("yes" if s["crc"] else "no", s["crc_frames_ok"]),
             "allocation tables %s; intensity bounds %s in %d frames"
             % (s["tables"], s["bounds"] or "-", s["intensity_frames"]),
             "grouped allocations (levels: count) %s; scfsi 0/1/2/3: %s; largest ancillary %d bits"
             % (dict(sorted(s["grouped"].items())), "/".join(map(str, s["scfsi"])),
                s["max_ancillary_bits"])]
    return "\n".join(lines)


def main(argv):
    quiet = "-q" in argv
    free_kbps = None
    if "--free" in argv:
        at = argv.index("--free")
        free_kbps = int(argv[at + 1])
        argv = argv[:at] + argv[at + 2:]
    paths = [a for a in argv if a != "-q"]
    if not paths:
        print(__doc__)
        return 2
    for path in paths:
        with open(path, "rb") as fh:
            data = fh.read()
        try:
            frames, s = walk(data, free_kbps)
        except WalkError as err:
            print("%s: %s" % (path, err))
            return 1
        print("%s:\n%s" % (path, describe(s)))
        if not quiet:
            for i, f in enumerate(frames):
                h = f["header"]
                print("  %4d @%-6d %3d kbit/s pad %d %-6s ext %d bound %2d table %-3s anc %d"
                      % (i, f["offset"], h["bitrate"], h["padding_bit"], MODE_NAMES[h["mode"]],
                         h["mode_extension"], h["bound"], h["table"], f["ancillary_bits"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
