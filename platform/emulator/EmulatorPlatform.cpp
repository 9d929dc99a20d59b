// The emulator-backed platform layer; its pieces live in the other files of this folder.
