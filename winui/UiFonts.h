#pragma once
// The window's fonts for each of the four languages, by the language's
// number (0x0409 English, 0x0404 Traditional Chinese, 0x0804 Simplified
// Chinese, 0x0411 Japanese): the system's own face for that script where it
// is installed (Segoe UI, Microsoft JhengHei, Microsoft YaHei, Meiryo), else
// the next of a short list that ends in faces found on other systems (the
// Noto CJK families), else the system's message font.
#include <windows.h>

#include <string>

namespace qv::win {

// The first installed face of the language's list that draws the
// language's script; empty when none does.
std::wstring uiFontFace(LANGID language);

// A font of that face, logicalHeight pixels high at 96 DPI, scaled to dpi.
// A bold of the Noto CJK faces up to 16 pixels high is drawn unsmoothed:
// smoothed, its strokes grey out to the look of the regular weight.
// The caller deletes it (DeleteObject).
HFONT createUiFont(LANGID language, int logicalHeight, UINT dpi, bool bold = false);

}  // namespace qv::win
