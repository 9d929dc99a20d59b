; Loader of the FAT32 boot sector: bytes 90-509. The sector's jump (EB 5A)
; lands on byte 92, so the first two bytes of this block are padding.
%define LOADER_BYTES 420
        org     0x7C00 + 90
        db      0, 0
%include "NonSystemDisk.inc"
