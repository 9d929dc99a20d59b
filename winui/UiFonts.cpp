#include "winui/UiFonts.h"

#include <array>
#include <span>

#include "winui/Dpi.h"

namespace qv::win {
namespace {

constexpr std::array<const wchar_t*, 4> kEnglish{L"Segoe UI", L"Tahoma", L"Noto Sans", L"DejaVu Sans"};
constexpr std::array<const wchar_t*, 5> kTraditionalChinese{L"Microsoft JhengHei UI", L"Microsoft JhengHei",
                                                            L"PMingLiU", L"Noto Sans CJK TC", L"Noto Sans TC"};
constexpr std::array<const wchar_t*, 5> kSimplifiedChinese{L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun",
                                                           L"Noto Sans CJK SC", L"Noto Sans SC"};
constexpr std::array<const wchar_t*, 5> kJapanese{L"Meiryo UI", L"Meiryo", L"MS UI Gothic", L"Noto Sans CJK JP",
                                                  L"Noto Sans JP"};

std::span<const wchar_t* const> facesFor(LANGID language) {
    switch (language) {
        case 0x0404: return kTraditionalChinese;
        case 0x0804: return kSimplifiedChinese;
        case 0x0411: return kJapanese;
        default: return kEnglish;
    }
}

// A character of the language's own script that its face must draw.
wchar_t sampleOf(LANGID language) {
    switch (language) {
        case 0x0404: return L'\x9AD4';  // 體
        case 0x0804: return L'\x4F53';  // 体
        case 0x0411: return L'\x30B9';  // ス
        default: return L'A';
    }
}

// Whether the face draws the character itself: a name the system only
// substitutes by a face of another script does not count.
bool draws(HDC dc, const wchar_t* face, wchar_t character) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfHeight = -16;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&wanted);
    if (font == nullptr) return false;
    HGDIOBJ previous = SelectObject(dc, font);
    WORD glyph = 0xFFFF;
    const bool known = GetGlyphIndicesW(dc, &character, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1;
    SelectObject(dc, previous);
    DeleteObject(font);
    return known && glyph != 0xFFFF;
}

int CALLBACK noteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;  // one is enough
}

bool installed(HDC dc, const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(dc, &wanted, &noteFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

}  // namespace

std::wstring uiFontFace(LANGID language) {
    HDC dc = GetDC(nullptr);
    std::wstring chosen;
    for (const wchar_t* face : facesFor(language)) {
        if (installed(dc, face) && draws(dc, face, sampleOf(language))) {
            chosen = face;
            break;
        }
    }
    ReleaseDC(nullptr, dc);
    return chosen;
}

namespace {

constexpr int kLargestCrispBold = 16;  // pixels at 96 DPI

// Whether the face is one of the lists' Noto CJK families: their bold, drawn
// smoothed at small sizes, greys out to the look of the regular weight.
bool isNotoCjk(const std::wstring& face) { return face.rfind(L"Noto Sans CJK", 0) == 0; }

}  // namespace

HFONT createUiFont(LANGID language, int logicalHeight, UINT dpi, bool bold) {
    LOGFONTW font{};
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) font = metrics.lfMessageFont;
    const std::wstring face = uiFontFace(language);
    if (!face.empty()) lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
    font.lfHeight = -scaled(logicalHeight, dpi);
    font.lfWidth = 0;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    // A Chinese or Japanese bold of the fallback faces stays bold at the
    // captions' sizes when drawn without smoothing (crisp dark strokes, as
    // the systems' own CJK faces draw at those sizes).
    if (bold && logicalHeight <= kLargestCrispBold && isNotoCjk(face)) font.lfQuality = NONANTIALIASED_QUALITY;
    return CreateFontIndirectW(&font);
}

}  // namespace qv::win
