#!/usr/bin/env python3
"""Make the committed MPEG audio test streams and their reference PCM.

For each fixture below: sox synthesises a short signal (tones, sweeps, noise
bursts, clicks and silence), lame encodes it with -t (no information frame,
no tags), and mpg123 decodes it to raw signed 16-bit little-endian PCM,
interleaved by channel, without gapless trimming, so that the reference
holds every sample of every frame from the first frame on.

Each stream is then checked by mp3_walk.py (an independent frame walker):
version, rate, channels, stereo mode, CRC words, VBR and block types must be
what the fixture is meant to exercise, and the reference must hold exactly
frames x samples-per-frame x channels samples. fixtures.txt is written from
those checked facts.

The gapless streams (GAPLESS below) are lame files as users have them: with
the Xing/Info information frame and its LAME tag (encoder delay, padding).
They have no reference PCM; gapless.txt records the source length and the
lengths that `lame --decode` and mpg123 (gapless by default) give, which
must all be equal, with the tag's frame count, delay and padding.

The Layer I and II streams (LAYER12 below) come from two Layer II encoders,
twolame and FFmpeg's mp2 and mp2fixed encoders; mpg123 decodes them the same
way, mp12_walk.py checks them, and fixtures_layer12.txt lists them.

Usage: python3 tests/data/make_fixtures.py [--layer12]   (installs sox,
lame, mpg123, twolame and ffmpeg with apt-get when they are missing; runs as
root or with sudo). With --layer12 only the Layer I and II streams are made.
"""

import array
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the fixture folder free of caches
import mp3_walk  # noqa: E402
import mp12_walk  # noqa: E402

TOOLS = {"sox": "sox", "lame": "lame", "mpg123": "mpg123",  # command -> Debian package
         "twolame": "twolame", "ffmpeg": "ffmpeg"}
SIZE_BUDGET = 2_600_000  # bytes for the whole folder


# Signal segments. Each is (kind, seconds, *args); stereo tones take one
# frequency per channel, or one for both (identical channels suit M/S stereo).
def tone(seconds, *freqs, gain=-6):
    return ("tone", seconds, freqs, gain)


def sweep(seconds, span, gain=-6):
    return ("sweep", seconds, span, gain)


def noise(seconds, gain=-6, colour="whitenoise"):
    return ("noise", seconds, colour, gain)


def silence(seconds):
    return ("silence", seconds)


def click():
    # A 3 ms full-scale square burst out of silence: a hard attack.
    return ("click", 0.003)


def segment_args(seg, channels):
    kind, seconds = seg[0], seg[1]
    dur = "%.4f" % seconds
    if kind == "silence":
        return ["trim", "0", dur]
    if kind == "tone":
        freqs, gain = seg[2], seg[3]
        args = ["synth", dur]
        for f in freqs:
            args += ["sine", str(f)]
        return args + ["gain", str(gain), "fade", "0.005", dur, "0.005"]
    if kind == "sweep":
        return ["synth", dur, "sine", seg[2], "gain", str(seg[3])]
    if kind == "noise":
        args = ["synth", dur] + [seg[2]] * channels
        return args + ["gain", str(seg[3])]
    if kind == "click":
        return ["synth", dur, "square", "400", "gain", "-1"]
    raise ValueError(kind)


class Fixture:
    def __init__(self, name, rate, channels, segments, lame_args, expect, notes, free_kbps=None):
        self.name = name
        self.free_kbps = free_kbps  # free format (bitrate_index 0) encoded at this bitrate
        self.rate = rate
        self.channels = channels
        self.segments = segments
        self.lame_args = lame_args
        self.expect = expect  # summary facts the walker must confirm
        self.notes = notes


# Stereo programme: identical channels (M/S friendly), then distinct ones.
def stereo_programme(low, high):
    return [tone(0.25, low), noise(0.04, gain=-8), tone(0.2, low, high), silence(0.08),
            click(), tone(0.15, high, low * 2), sweep(0.12, "%d-%d" % (low, high * 3))]


def mono_programme(low, high):
    return [tone(0.3, low), noise(0.05, gain=-8), silence(0.1), click(), tone(0.2, high),
            sweep(0.2, "%d-%d" % (low, high * 3)), noise(0.05, gain=-10)]


# The 8 kHz stream: clicks and noise bursts between quiet tones, so that the
# encoder switches to short blocks again and again.
# Long stretches of steady tone between them keep long blocks in the mix.
TRANSIENTS = [tone(0.4, 300, gain=-12), click(), silence(0.1), noise(0.03, gain=-3),
              tone(0.45, 500, gain=-12), click(), silence(0.05), click(), silence(0.1),
              tone(0.45, 700, gain=-12), noise(0.04, gain=-3), silence(0.1),
              tone(0.3, 350, gain=-12)]

FIXTURES = [
    Fixture("mpeg1_44k_joint_cbr128", 44100, 2, stereo_programme(440, 1250),
            ["-m", "j", "-b", "128"],
            {"version": "1", "mode": "joint", "vbr": False, "crc": False, "ms": True},
            "CBR 128 kbit/s, joint stereo (M/S and L/R frames), padded frames"),
    Fixture("mpeg1_48k_stereo_vbr", 48000, 2, stereo_programme(523, 1500),
            ["-m", "s", "-V", "2"],
            {"version": "1", "mode": "stereo", "vbr": True, "crc": False},
            "VBR, plain stereo"),
    Fixture("mpeg1_32k_mono_crc", 32000, 1, mono_programme(330, 1100),
            ["-m", "m", "-b", "64", "-p"],
            {"version": "1", "mode": "mono", "vbr": False, "crc": True},
            "CBR 64 kbit/s, CRC words, 17-byte side information"),
    Fixture("mpeg2_22k_joint_cbr64", 22050, 2, stereo_programme(392, 1000),
            ["-m", "j", "-b", "64"],
            {"version": "2", "mode": "joint", "vbr": False, "crc": False, "ms": True},
            "CBR 64 kbit/s, joint stereo (M/S and L/R frames)"),
    Fixture("mpeg2_24k_mono_vbr", 24000, 1, mono_programme(294, 900),
            ["-m", "m", "-V", "4"],
            {"version": "2", "mode": "mono", "vbr": True, "crc": False},
            "VBR, 9-byte side information"),
    Fixture("mpeg2_16k_stereo_crc", 16000, 2, stereo_programme(262, 700),
            ["-m", "s", "-b", "32", "-p"],
            {"version": "2", "mode": "stereo", "vbr": False, "crc": True},
            "CBR 32 kbit/s, plain stereo, CRC words"),
    Fixture("mpeg25_8k_mono_transients", 8000, 1, TRANSIENTS,
            ["-m", "m", "-b", "24"],
            {"version": "2.5", "mode": "mono", "vbr": False, "crc": False, "short": True},
            "CBR 24 kbit/s, clicks and noise bursts: short blocks (block_type 2)"),
    Fixture("mpeg25_11k_stereo_cbr64", 11025, 2, stereo_programme(220, 800),
            ["-m", "s", "-b", "64"],
            {"version": "2.5", "mode": "stereo", "vbr": False, "crc": False,
             "longer_than_table": True},
            "CBR 64 kbit/s, plain stereo; frames of floor(72*64000/11025) = 417 bytes "
            "(+1 padded), not 2 x 208 = 416"),
    Fixture("mpeg25_12k_joint_vbr", 12000, 2, stereo_programme(247, 900),
            ["-m", "j", "-V", "5"],
            {"version": "2.5", "mode": "joint", "vbr": True, "crc": False, "ms": True},
            "VBR, joint stereo (M/S and L/R frames)"),
    # Free format: every header has bitrate_index 0; the frame length (the
    # standard one for the bitrate, here not a listed bitrate) is only known
    # from the distance between sync patterns.
    Fixture("mpeg1_44k_stereo_free200", 44100, 2, stereo_programme(370, 1100),
            ["-m", "s", "--freeformat", "-b", "200"],
            {"version": "1", "mode": "stereo", "vbr": False, "crc": False, "free": True},
            "free format at 200 kbit/s: 653-byte frames (654 padded)", free_kbps=200),
    Fixture("mpeg2_22k_mono_free50", 22050, 1, mono_programme(311, 950),
            ["-m", "m", "--freeformat", "-b", "50"],
            {"version": "2", "mode": "mono", "vbr": False, "crc": False, "free": True},
            "free format at 50 kbit/s: 163-byte frames (164 padded)", free_kbps=50),
]


class GaplessFixture(Fixture):
    def __init__(self, name, rate, channels, segments, lame_args, tag, notes):
        super().__init__(name, rate, channels, segments, lame_args, {}, notes)
        self.tag = tag  # "Xing" (VBR) or "Info" (CBR)


# Source lengths that are no multiple of a frame, so the end trim matters.
GAPLESS = [
    GaplessFixture("gapless_mpeg1_44k_stereo_vbr", 44100, 2,
                   [tone(0.6, 440, 660), noise(0.05, gain=-12), tone(0.6137, 550)],
                   ["-m", "j", "-V", "6"], "Xing", "VBR, Xing frame and LAME tag"),
    GaplessFixture("gapless_mpeg2_22k_mono_cbr64", 22050, 1,
                   [tone(0.4, 330), click(), tone(0.5071, 880)],
                   ["-m", "m", "-b", "64"], "Info", "CBR 64 kbit/s, Info frame and LAME tag"),
]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def ensure_tools():
    missing = [pkg for cmd, pkg in TOOLS.items() if shutil.which(cmd) is None]
    if not missing:
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    run(sudo + ["apt-get", "update", "-q"], env=env)
    run(sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing, env=env)


VERSION_COMMANDS = {"sox": ["sox", "--version"], "lame": ["lame", "--version"],
                    "mpg123": ["mpg123", "--version"], "twolame": ["twolame", "--help"],
                    "ffmpeg": ["ffmpeg", "-version"]}


def tool_versions(names=("sox", "lame", "mpg123")):
    def first_line(cmd):
        done = subprocess.run(cmd, capture_output=True, text=True)
        out = done.stdout.strip() or done.stderr.strip()  # twolame prints its help on stderr
        return out.splitlines()[0] if out else "?"
    def version(name):
        found = re.search(r"\d+\.\d+(\.\d+)?", first_line(VERSION_COMMANDS[name]))
        return "%s %s" % (name, found.group(0) if found else "?")
    return [version(name) for name in names]


def mpg123_cpu():
    # The portable C decoder, so the reference does not depend on the host's SIMD.
    out = subprocess.run(["mpg123", "--list-cpu"], capture_output=True, text=True).stdout
    return ["--cpu", "generic"] if "generic" in out.split() else []


def synthesise(fx, tmp):
    parts = []
    for i, seg in enumerate(fx.segments):
        part = os.path.join(tmp, "%s_%02d.wav" % (fx.name, i))
        # Rate and channels on the null input, so sox synthesises at the target
        # rate (no resampling); -D: no dither, -R: repeatable noise.
        run(["sox", "-R", "-D", "-r", str(fx.rate), "-c", str(fx.channels), "-n",
             "-b", "16", part] + segment_args(seg, fx.channels))
        parts.append(part)
    wav = os.path.join(tmp, fx.name + ".wav")
    run(["sox", "-R", "-D"] + parts + [wav])
    return wav


def encode(fx, wav, mp3):
    # -t: no information frame; --resample pins the rate (lame may lower it otherwise).
    run(["lame", "--quiet", "-t", "--resample", "%g" % (fx.rate / 1000)]
        + fx.lame_args + [wav, mp3])


def decode(mp3, pcm):
    raw = subprocess.run(["mpg123", "-q", "--no-gapless", "-e", "s16", "-s"] + mpg123_cpu()
                         + [mp3], check=True, capture_output=True).stdout
    if sys.byteorder != "little":  # -s writes host order; the reference is little-endian
        samples = array.array("h", raw)
        samples.byteswap()
        raw = samples.tobytes()
    with open(pcm, "wb") as fh:
        fh.write(raw)
    return len(raw)


def wav_frames(path):
    with wave.open(path, "rb") as w:
        return w.getnframes()


def lame_tag(data):
    """Frame count, encoder delay and padding from the information frame."""
    for tag in (b"Xing", b"Info"):
        at = data.find(tag, 0, 64)
        if at >= 0:
            break
    else:
        raise SystemExit("no information frame")
    flags = int.from_bytes(data[at + 4:at + 8], "big")
    p = at + 8
    frames = int.from_bytes(data[p:p + 4], "big") if flags & 1 else 0
    p += 4 * bool(flags & 1) + 4 * bool(flags & 2) + 100 * bool(flags & 4) + 4 * bool(flags & 8)
    if data[p:p + 4] != b"LAME":
        raise SystemExit("no LAME tag")
    d = data[p + 21:p + 24]
    # The tag's last word: CRC-16/ARC of the frame's bytes in front of it.
    if crc16_arc(data[:p + 34]) != int.from_bytes(data[p + 34:p + 36], "big"):
        raise SystemExit("LAME tag CRC does not match")
    return tag.decode(), frames, (d[0] << 4) | (d[1] >> 4), ((d[1] & 15) << 8) | d[2]


def crc16_arc(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def make_gapless(fx, tmp):
    wav = synthesise(fx, tmp)
    source = wav_frames(wav)
    mp3 = os.path.join(HERE, fx.name + ".mp3")
    run(["lame", "--quiet", "--resample", "%g" % (fx.rate / 1000)] + fx.lame_args + [wav, mp3])
    lame_wav = os.path.join(tmp, fx.name + ".lame.wav")
    run(["lame", "--quiet", "--decode", mp3, lame_wav])
    mpg_wav = os.path.join(tmp, fx.name + ".mpg123.wav")
    run(["mpg123", "-q"] + mpg123_cpu() + ["-w", mpg_wav, mp3])
    with open(mp3, "rb") as fh:
        data = fh.read()
    tag, frames, delay, padding = lame_tag(data)
    _walked, summary = mp3_walk.walk(data)
    lengths = {"source": source, "lame --decode": wav_frames(lame_wav), "mpg123": wav_frames(mpg_wav)}
    problems = []
    if tag != fx.tag:
        problems.append("information frame %s, expected %s" % (tag, fx.tag))
    if len(set(lengths.values())) != 1:
        problems.append("lengths differ: %r" % lengths)
    if summary["frames"] != frames + 1:
        problems.append("%d frames walked, the tag counts %d plus itself" % (summary["frames"], frames))
    if frames * summary["samples_per_frame"] - delay - padding != source:
        problems.append("frames x %d - delay - padding is not the source length"
                        % summary["samples_per_frame"])
    if problems:
        raise SystemExit("%s: %s" % (fx.name, "; ".join(problems)))
    print("%s: %s frame, %d audio frames, delay %d, padding %d, %d samples per channel, %d bytes"
          % (fx.name, tag, frames, delay, padding, source, len(data)))
    return ("%-37s %-4s %-6d %-3d %-6d %-6d %-5d %-7d %-7d %-7d %s"
            % (fx.name + ".mp3", tag, fx.rate, fx.channels, frames, delay, padding, source,
               lengths["lame --decode"], lengths["mpg123"], fx.notes))


def check(fx, summary, pcm_bytes):
    problems = []
    want = {"rate": fx.rate, "channels": fx.channels}
    want.update({k: v for k, v in fx.expect.items() if k in ("version", "mode", "vbr", "crc")})
    want["free"] = fx.free_kbps is not None
    for key, value in want.items():
        if summary[key] != value:
            problems.append("%s is %r, expected %r" % (key, summary[key], value))
    if fx.expect.get("crc") and summary["crc_frames_ok"] != summary["frames"]:
        problems.append("not every frame has a verified CRC word")
    if fx.expect.get("short") and summary["block_types"][2] == 0:
        problems.append("no block_type 2 granule")
    if fx.expect.get("ms") and not 0 < summary["ms_frames"] < summary["frames"]:
        problems.append("expected both M/S and L/R frames, M/S in %d of %d"
                        % (summary["ms_frames"], summary["frames"]))
    if fx.expect.get("longer_than_table") and summary["lsf_table_mismatch"] != summary["frames"]:
        problems.append("expected every frame longer than twice the MPEG-2 table entry")
    values = summary["frames"] * summary["samples_per_frame"] * summary["channels"]
    if pcm_bytes != 2 * values:
        problems.append("reference holds %d bytes, frames give %d" % (pcm_bytes, 2 * values))
    if problems:
        raise SystemExit("%s: %s" % (fx.name, "; ".join(problems)))
    return values


def manifest_line(fx, s, values):
    if s["free"]:
        rate = "free:%d" % s["bitrates"][0]
    elif s["vbr"]:
        rate = "vbr:%d-%d" % (s["bitrates"][0], s["bitrates"][-1])
    else:
        rate = str(s["bitrates"][0])
    blocks = "/".join(str(n) for n in s["block_types"])
    return ("%-31s %-4s %-6d %-3d %-7s %-7d %-9d %-10s %-4s %-13s %-4d %s"
            % (fx.name + ".mp3", s["version"], s["rate"], s["channels"], s["mode"],
               s["frames"], values, rate, "yes" if s["crc"] else "no", blocks,
               s["ms_frames"], fx.notes))


# --- Layer I and II -------------------------------------------------------
#
# Streams from two Layer II encoders: twolame, and FFmpeg's `mp2` and
# `mp2fixed` encoders (the ffmpeg command used as a black box). No encoder
# packaged by Debian writes Layer I (twolame and FFmpeg write Layer II only),
# so there is no Layer I stream here; the ISO compliance streams cover it.

class Layer12Fixture:
    def __init__(self, name, rate, channels, segments, encoder, args, expect, notes,
                 free_kbps=None):
        self.name = name
        self.rate = rate
        self.channels = channels
        self.segments = segments
        self.encoder = encoder  # "twolame", "mp2" or "mp2fixed" (FFmpeg)
        self.args = args
        self.expect = expect  # summary facts the walker must confirm
        self.notes = notes
        self.free_kbps = free_kbps  # free format (bitrate_index 0) encoded at this bitrate


# Joint stereo programme for the intensity bound: noise at several levels
# (distinct in the two channels) between tones, so that the encoder, short of
# bits, codes the subbands above a bound that moves from frame to frame as one
# set of samples, and codes the tones as plain stereo.
def intensity_programme(low, high):
    return [noise(0.25, gain=-8), tone(0.15, low, high), noise(0.2, gain=-14), click(),
            noise(0.15, gain=-20), tone(0.15, high, low * 3),
            sweep(0.1, "%d-%d" % (low, high * 4), gain=-8)]


LAYER12 = [
    Layer12Fixture("l2_mpeg1_44k_joint_twolame", 44100, 2, intensity_programme(330, 2500),
                   "twolame", ["-m", "j", "-b", "192", "-d"],
                   {"mode": "joint+stereo", "crc": False, "table": "B", "padded": True,
                    "intensity": True},
                   "joint stereo 192 kbit/s: table B (96 per channel), intensity bounds, "
                   "padded frames (626/627 bytes)"),
    Layer12Fixture("l2_mpeg1_44k_stereo_crc_twolame", 44100, 2, stereo_programme(440, 1250),
                   "twolame", ["-m", "s", "-b", "96", "-p", "-d"],
                   {"mode": "stereo", "crc": True, "table": "C", "padded": True},
                   "stereo 96 kbit/s: table C (48 per channel), CRC words, padded frames "
                   "(313/314 bytes)"),
    Layer12Fixture("l2_mpeg1_48k_dual_crc_twolame", 48000, 2, stereo_programme(523, 1500),
                   "twolame", ["-m", "d", "-b", "96", "-p"],
                   {"mode": "dual", "crc": True, "table": "C"},
                   "dual channel 96 kbit/s: table C (48 per channel), CRC words"),
    Layer12Fixture("l2_mpeg1_32k_mono_twolame", 32000, 1, mono_programme(330, 1100),
                   "twolame", ["-m", "m", "-b", "48"],
                   {"mode": "mono", "crc": False, "table": "D"},
                   "mono 48 kbit/s: table D"),
    Layer12Fixture("l2_mpeg1_32k_joint_crc_twolame", 32000, 2, intensity_programme(294, 2200),
                   "twolame", ["-m", "j", "-b", "128", "-p"],
                   {"mode": "joint+stereo", "crc": True, "table": "A", "intensity": True},
                   "joint stereo 128 kbit/s: table A at 32 kHz (64 per channel), CRC words, "
                   "intensity bounds"),
    Layer12Fixture("l2_mpeg1_44k_mono_free112_twolame", 44100, 1, mono_programme(392, 1100),
                   "twolame", ["-m", "m", "-b", "112", "-d", "--freeformat"],
                   {"mode": "mono", "crc": False, "table": "B", "padded": True},
                   "free format mono at 112 kbit/s: table B, padded frames (365/366 bytes)",
                   free_kbps=112),
    Layer12Fixture("l2_mpeg2_24k_joint_crc_twolame", 24000, 2, intensity_programme(262, 1800),
                   "twolame", ["-m", "j", "-b", "96", "-p"],
                   {"mode": "joint+stereo", "crc": True, "table": "lsf", "intensity": True},
                   "MPEG-2 joint stereo 96 kbit/s: low-sampling-frequency table, CRC words, "
                   "intensity bounds"),
    Layer12Fixture("l2_mpeg2_16k_mono_twolame", 16000, 1, mono_programme(262, 900),
                   "twolame", ["-m", "m", "-b", "32"],
                   {"mode": "mono", "crc": False, "table": "lsf"},
                   "MPEG-2 mono 32 kbit/s (288-byte frames)"),
    Layer12Fixture("l2_mpeg1_44k_stereo_ffmpeg", 44100, 2, stereo_programme(370, 1300),
                   "mp2", ["-b:a", "160k"],
                   {"mode": "stereo", "crc": False, "table": "A", "padded": True},
                   "FFmpeg mp2, stereo 160 kbit/s: table A (80 per channel), padded frames "
                   "(522/523 bytes)"),
    Layer12Fixture("l2_mpeg1_32k_stereo_ffmpegfixed", 32000, 2, stereo_programme(311, 1400),
                   "mp2fixed", ["-b:a", "192k"],
                   {"mode": "stereo", "crc": False, "table": "B"},
                   "FFmpeg mp2fixed, stereo 192 kbit/s: table B at 32 kHz (96 per channel)"),
    Layer12Fixture("l2_mpeg2_22k_mono_ffmpeg", 22050, 1, mono_programme(311, 950),
                   "mp2", ["-b:a", "48k"],
                   {"mode": "mono", "crc": False, "table": "lsf", "padded": True},
                   "FFmpeg mp2, MPEG-2 mono 48 kbit/s: padded frames (313/314 bytes)"),
    Layer12Fixture("l2_mpeg2_16k_stereo_ffmpegfixed", 16000, 2, stereo_programme(262, 700),
                   "mp2fixed", ["-b:a", "64k"],
                   {"mode": "stereo", "crc": False, "table": "lsf"},
                   "FFmpeg mp2fixed, MPEG-2 stereo 64 kbit/s (576-byte frames)"),
]


def encode_layer12(fx, wav, out):
    if fx.encoder == "twolame":
        run(["twolame", "--quiet"] + fx.args + [wav, out])
    else:
        # Raw Layer II frames: no tags or metadata, -bitexact for repeatable output.
        run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", wav,
             "-map_metadata", "-1", "-fflags", "+bitexact", "-c:a", fx.encoder,
             "-flags", "+bitexact"] + fx.args + ["-f", "mp2", out])


def free_format_twin(fx, wav, stream, tmp):
    """The same signal encoded at the listed bitrate: it must be the free-format
    stream byte for byte but for bitrate_index, so mpg123 can decode it in its
    place (mpg123 1.31 does not decode twolame's free-format Layer II frames
    with the allocation table the frames are coded with)."""
    twin = os.path.join(tmp, fx.name + ".listed.mp2")
    run(["twolame", "--quiet"] + [a for a in fx.args if a != "--freeformat"] + [wav, twin])
    with open(stream, "rb") as fh:
        free = bytearray(fh.read())
    with open(twin, "rb") as fh:
        listed = fh.read()
    frames, _summary = mp12_walk.walk(bytes(free), fx.free_kbps)
    index = mp12_walk.BITRATES[("1" if fx.rate >= 32000 else "2", 2)].index(fx.free_kbps)
    for f in frames:
        free[f["offset"] + 2] |= index << 4
    if bytes(free) != listed:
        raise SystemExit("%s: free-format stream differs from the %d kbit/s one beyond "
                         "bitrate_index" % (fx.name, fx.free_kbps))
    return twin


def pcm_values(path):
    with open(path, "rb") as fh:
        samples = array.array("h", fh.read())
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def peer_psnr(stream, ref, fx, samples_per_frame):
    """PSNR of FFmpeg's decoder (a second black box) against the reference.
    Should FFmpeg's reader skip leading frames while it syncs, its output is
    aligned by the frame count and compared from its second frame (its
    filterbank starts empty there). None when FFmpeg decodes nothing."""
    done = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "quiet", "-nostdin", "-i",
                           stream, "-f", "s16le", "-ac", str(fx.channels), "-"],
                          capture_output=True)
    other = array.array("h", done.stdout)
    if sys.byteorder != "little":
        other.byteswap()
    step = samples_per_frame * fx.channels
    if done.returncode or not other or (len(ref) - len(other)) % step or len(other) > len(ref):
        return None
    skipped = len(ref) - len(other)
    warm_up = step if skipped else 0
    a, b = ref[skipped + warm_up:], other[warm_up:]
    sum_sq = sum((x - y) * (x - y) for x, y in zip(a, b))
    if not sum_sq:
        return float("inf")
    return 10 * math.log10(32767.0 * 32767.0 * len(a) / sum_sq)


def describe_match(a, b):
    if len(a) != len(b):
        return "%d values, not %d" % (len(a), len(b))
    sum_sq = sum((x - y) * (x - y) for x, y in zip(a, b))
    return "identical" if not sum_sq else "%.1f dB" % (
        10 * math.log10(32767.0 * 32767.0 * len(a) / sum_sq))


def check_layer12(fx, s, pcm_bytes):
    problems = []
    want = {"layer": 2, "rate": fx.rate, "channels": fx.channels, "mode": fx.expect["mode"],
            "crc": fx.expect["crc"], "vbr": False, "free": fx.free_kbps is not None,
            "tables": [fx.expect["table"]]}
    for key, value in want.items():
        if s[key] != value:
            problems.append("%s is %r, expected %r" % (key, s[key], value))
    if fx.expect["crc"] and s["crc_frames_ok"] != s["frames"]:
        problems.append("not every frame has a verified CRC word")
    if fx.expect.get("padded") and not 0 < s["padded"] < s["frames"]:
        problems.append("expected padded and unpadded frames, %d of %d padded"
                        % (s["padded"], s["frames"]))
    if fx.expect.get("intensity") and len(s["bounds"]) < 2:
        problems.append("expected intensity stereo with more than one bound, bounds %r"
                        % s["bounds"])
    values = s["frames"] * s["samples_per_frame"] * s["channels"]
    if pcm_bytes != 2 * values:
        problems.append("reference holds %d bytes, frames give %d" % (pcm_bytes, 2 * values))
    if problems:
        raise SystemExit("%s: %s" % (fx.name, "; ".join(problems)))
    return values


def layer12_line(fx, s, values, peer):
    rate = ("free:%d" % s["bitrates"][0]) if s["free"] else str(s["bitrates"][0])
    bounds = ",".join(str(b) for b in s["bounds"]) if s["bounds"] else "-"
    encoder = {"twolame": "twolame", "mp2": "ffmpeg-mp2", "mp2fixed": "ffmpeg-mp2fixed"}
    return ("%-40s %-5d %-3s %-6d %-3d %-12s %-6d %-7d %-9s %-4s %-5s %-6d %-10s %-4d %-16s %-6s %s"
            % (fx.name + ".mp2", s["layer"], s["version"], s["rate"], s["channels"], s["mode"],
               s["frames"], values, rate, "yes" if s["crc"] else "no", s["tables"][0],
               s["padded"], bounds, s["intensity_frames"], encoder[fx.encoder],
               "-" if peer is None else "%.1f" % peer, fx.notes))


def check_walker_on_vectors():
    """Walk the ISO Layer I and II compliance streams, when they are beside the
    repository: a second check of mp12_walk.py's tables and CRC coverage."""
    vectors = os.path.join(HERE, "..", "..", "..", "shared", "vectors")
    names = ["l1-fl%d" % i for i in range(1, 7)] + ["l2-fl%d" % i for i in range(10, 15)]
    for name in names:
        path = os.path.join(vectors, name + ".bit")
        if not os.path.exists(path):
            continue
        with open(path, "rb") as fh:
            try:
                _frames, s = mp12_walk.walk(fh.read())
            except mp12_walk.WalkError as err:
                raise SystemExit("mp12_walk.py fails on %s: %s" % (name, err))
        print("%s: Layer %d, %d frames, tables %s, %d CRC words verified"
              % (name, s["layer"], s["frames"], "/".join(s["tables"]), s["crc_frames_ok"]))


def make_layer12():
    check_walker_on_vectors()
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for fx in LAYER12:
            stream = os.path.join(HERE, fx.name + ".mp2")
            pcm = os.path.join(HERE, fx.name + ".pcm")
            wav = synthesise(fx, tmp)
            encode_layer12(fx, wav, stream)
            source = free_format_twin(fx, wav, stream, tmp) if fx.free_kbps else stream
            pcm_bytes = decode(source, pcm)
            if fx.free_kbps:
                direct = os.path.join(tmp, fx.name + ".direct.pcm")
                decode(stream, direct)
                print("%s: mpg123 on the free-format frames themselves: %s against the reference"
                      % (fx.name, describe_match(pcm_values(direct), pcm_values(pcm))))
            with open(stream, "rb") as fh:
                _frames, summary = mp12_walk.walk(fh.read(), fx.free_kbps)
            values = check_layer12(fx, summary, pcm_bytes)
            peer = peer_psnr(source, pcm_values(pcm), fx, summary["samples_per_frame"])
            if peer is not None and peer < 90:
                raise SystemExit("%s: FFmpeg's decoder differs from mpg123's (%.1f dB)"
                                 % (fx.name, peer))
            lines.append(layer12_line(fx, summary, values, peer))
            print("%s: %d frames, %d bytes, reference %d bytes, FFmpeg decoder %s dB"
                  % (fx.name, summary["frames"], os.path.getsize(stream), pcm_bytes,
                     "-" if peer is None else "%.1f" % peer))
    header = [
        "# Layer I and II fixtures made by make_fixtures.py; checked by mp12_walk.py.",
        "# Tools: %s; mpg123 %s--no-gapless -e s16." % ("; ".join(tool_versions(("sox", "twolame", "ffmpeg", "mpg123"))),
                                                       " ".join(mpg123_cpu()) + " "),
        "# NAME.pcm beside each stream: mpg123's output, signed 16-bit little-endian,",
        "# interleaved, every sample of every frame from the first (sample 0 = first",
        "# sample of frame 0); values = frames x samples per frame (384 Layer I, 1152",
        "# Layer II) x channels. bitrate in kbit/s (free:N = free format encoded at N;",
        "# its reference is mpg123's output for the same frames with bitrate_index N).",
        "# mode joint+stereo = joint stereo frames among plain stereo ones (the encoder",
        "# writes mode stereo in the frames it codes without intensity stereo).",
        "# table = Layer II allocation table (A, B, C, D of ISO/IEC 11172-3, lsf of",
        "# ISO/IEC 13818-3); padded = frames with the padding bit; bounds = the",
        "# intensity bounds (first subband whose samples both channels share) of the",
        "# joint stereo frames, in isf frames (those with a bound below the table's",
        "# sblimit); peer = PSNR in dB of FFmpeg's decoder against the",
        "# reference over every sample (for free format, of the listed-bitrate twin:",
        "# FFmpeg decodes no free-format Layer II).",
        "# Notes run to the end of the line.",
        "# file                                     layer ver rate   ch  mode         frames values  bitrate"
        "   crc  table padded bounds     isf  encoder          peer   notes",
    ]
    with open(os.path.join(HERE, "fixtures_layer12.txt"), "w") as fh:
        fh.write("\n".join(header + lines) + "\n")


def make_layer3():
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        for fx in FIXTURES:
            mp3 = os.path.join(HERE, fx.name + ".mp3")
            pcm = os.path.join(HERE, fx.name + ".pcm")
            encode(fx, synthesise(fx, tmp), mp3)
            pcm_bytes = decode(mp3, pcm)
            with open(mp3, "rb") as fh:
                _frames, summary = mp3_walk.walk(fh.read(), fx.free_kbps)
            values = check(fx, summary, pcm_bytes)
            lines.append(manifest_line(fx, summary, values))
            print("%s: %d frames, %d bytes, reference %d bytes"
                  % (fx.name, summary["frames"], os.path.getsize(mp3), pcm_bytes))
    header = [
        "# Layer III fixtures made by make_fixtures.py; checked by mp3_walk.py.",
        "# Tools: %s; mpg123 %s--no-gapless -e s16." % ("; ".join(tool_versions()),
                                                       " ".join(mpg123_cpu()) + " "),
        "# NAME.pcm beside each stream: mpg123's output, signed 16-bit little-endian,",
        "# interleaved, every sample of every frame from the first (sample 0 = first",
        "# sample of frame 0); values = frames x samples per frame x channels.",
        "# bitrate in kbit/s (free:N = free format encoded at N); blocks = granule-channel count of block_type 0/1/2/3;",
        "# ms = frames using M/S stereo. Notes run to the end of the line.",
        "# file                          ver  rate   ch  mode    frames  values    bitrate"
        "    crc  blocks        ms   notes",
    ]
    with open(os.path.join(HERE, "fixtures.txt"), "w") as fh:
        fh.write("\n".join(header + lines) + "\n")
    gapless = []
    with tempfile.TemporaryDirectory() as tmp:
        for fx in GAPLESS:
            gapless.append(make_gapless(fx, tmp))
    header = [
        "# Gapless fixtures made by make_fixtures.py: lame files with an information frame",
        "# and a LAME tag. Tools: %s; mpg123 %s(gapless, the default)." % (
            "; ".join(tool_versions()), " ".join(mpg123_cpu()) + " "),
        "# frames = audio frames the tag counts (the information frame not included);",
        "# delay and padding from the tag; source = samples per channel that lame encoded;",
        "# lame and mpg123 = samples per channel of `lame --decode` and of mpg123.",
        "# file                                tag  rate   ch  frames delay  pad   source  lame    mpg123  notes",
    ]
    with open(os.path.join(HERE, "gapless.txt"), "w") as fh:
        fh.write("\n".join(header + gapless) + "\n")


def main(argv):
    ensure_tools()
    if "--layer12" not in argv:
        make_layer3()
    make_layer12()
    total = sum(os.path.getsize(os.path.join(HERE, f)) for f in os.listdir(HERE)
                if os.path.isfile(os.path.join(HERE, f)))
    print("tests/data holds %d bytes" % total)
    if total > SIZE_BUDGET:
        raise SystemExit("tests/data exceeds its %d-byte budget" % SIZE_BUDGET)


if __name__ == "__main__":
    main(sys.argv[1:])
