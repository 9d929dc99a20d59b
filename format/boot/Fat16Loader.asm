; Loader of the FAT16 boot sector: bytes 62-509. The sector's jump (EB 3C)
; lands on byte 62, the first byte of this block.
%define LOADER_BYTES 448
        org     0x7C00 + 62
%include "NonSystemDisk.inc"
