#!/usr/bin/env python3
"""Writes a copy of 32-bit PowerPC libm whose ISA 3.0 floating-point status reads run under qemu-ppc.

glibc's libm saves and sets the rounding mode with mffscrn/mffscrni (and reads the status with mffsl),
relying on processors before POWER9 executing them as a plain mffs (they ignore the extra fields) and
setting the rounding mode itself afterwards when the hardware capability bits say so. qemu-ppc 7.2
emulates only 32-bit processors before POWER9 and raises SIGILL for these encodings instead, so every
exp2 or cos of a test would crash. The copy has them rewritten to that plain mffs, which is what the
emulated processor would do.

Usage: qemu_ppc_libm.py SOURCE DESTINATION
"""
import struct
import sys


def executable_ranges(image):
    """File ranges of the ELF32 big-endian sections that hold instructions."""
    assert image[:4] == b"\x7fELF" and image[4] == 1 and image[5] == 2, "not a 32-bit big-endian ELF file"
    shoff, = struct.unpack_from(">I", image, 0x20)
    shentsize, shnum = struct.unpack_from(">HH", image, 0x2E)
    for i in range(shnum):
        _, kind, flags, _, offset, size = struct.unpack_from(">IIIIII", image, shoff + i * shentsize)
        if kind == 1 and flags & 0x4:  # SHT_PROGBITS, SHF_EXECINSTR
            yield offset, size


def main(source, destination):
    image = bytearray(open(source, "rb").read())
    rewritten = 0
    for offset, size in executable_ranges(image):
        for at in range(offset, offset + size - 3, 4):
            word, = struct.unpack_from(">I", image, at)
            # Primary opcode 63, extended opcode 583 (mffs and its ISA 3.0 forms, told apart by bits 11..15):
            # 1 mffsce, 20 mffscdrn, 21 mffscdrni, 22 mffscrn, 23 mffscrni, 24 mffsl.
            if word >> 26 == 63 and (word >> 1) & 0x3FF == 583 and (word >> 16) & 0x1F in (1, 20, 21, 22, 23, 24):
                struct.pack_into(">I", image, at, word & ~(0x1F << 16 | 0x1F << 11))
                rewritten += 1
    open(destination, "wb").write(image)
    print(f"{destination}: {rewritten} status reads rewritten to mffs")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
