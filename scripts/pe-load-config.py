#!/usr/bin/env python3
"""Points a Windows program file's load-configuration directory entry at the
program's own _load_config_used (platform/windows/loadconfig), which this
linker leaves unset, and checks that the structure keeps the program's imports
to the system folder (DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32).

    pe-load-config.py PROGRAM.exe NM

NM is the cross build's nm, which gives the symbol's address. A file whose
entry already points there is left as it is; any other entry is an error.
"""
import struct
import subprocess
import sys

LOAD_CONFIG_ENTRY = 10
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DEPENDENT_LOAD_FLAGS_OFFSET = 78


def fail(message):
    sys.exit(f"pe-load-config: {sys.argv[1]}: {message}")


def main():
    path, nm = sys.argv[1], sys.argv[2]
    symbols = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    addresses = [int(line.split()[0], 16) for line in symbols.splitlines()
                 if line.split()[-1:] == ["_load_config_used"]]
    if len(addresses) != 1:
        fail("no _load_config_used in the program (is loadconfig/ProgramLoadConfig.cpp linked in?)")

    with open(path, "r+b") as f:
        data = bytearray(f.read())
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            fail("not a PE file")
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            fail("not a 64-bit program")
        image_base = struct.unpack_from("<Q", data, optional + 24)[0]
        if struct.unpack_from("<I", data, optional + 108)[0] <= LOAD_CONFIG_ENTRY:
            fail("too few data directory entries")
        entry = optional + 112 + 8 * LOAD_CONFIG_ENTRY
        rva = addresses[0] - image_base

        offset = None
        table = optional + optional_size
        for i in range(sections):
            header = table + 40 * i
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from("<IIII", data, header + 8)
            if virtual_address <= rva < virtual_address + min(virtual_size, raw_size):
                offset = raw_offset + rva - virtual_address
        if offset is None:
            fail("_load_config_used lies in no section of the file")
        size = struct.unpack_from("<I", data, offset)[0]
        flags = struct.unpack_from("<H", data, offset + DEPENDENT_LOAD_FLAGS_OFFSET)[0]
        if size < DEPENDENT_LOAD_FLAGS_OFFSET + 2 or flags != LOAD_LIBRARY_SEARCH_SYSTEM32:
            fail(f"_load_config_used (size {size}, flags {flags:#x}) does not hold the imports to the system folder")

        present = struct.unpack_from("<II", data, entry)
        if present == (rva, size):
            return
        if present != (0, 0):
            fail(f"the load configuration entry already points elsewhere ({present[0]:#x}, {present[1]})")
        struct.pack_into("<II", data, entry, rva, size)
        f.seek(entry)
        f.write(data[entry:entry + 8])


if __name__ == "__main__":
    main()
