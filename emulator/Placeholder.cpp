// The drive emulator; its pieces live in the other files of this folder.
