// The Linux platform layer; its pieces live in the other files of this folder.
