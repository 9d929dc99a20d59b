// Each language's font has the glyphs of its own script: a character of the
// language's texts maps to a real glyph, not to the missing-glyph box.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "winui/UiFonts.h"

namespace qv::win {
namespace {

struct FontCase {
    LANGID language;
    const wchar_t* sample;  // characters of that language's texts
};

TEST(UiFontsTest, EachLanguagesFontDrawsItsOwnScript) {
    const std::array<FontCase, 4> cases{{{0x0409, L"Status"},
                                         {0x0404, L"\u72c0\u614b\u8a2d\u5b9a"},          // 狀態設定
                                         {0x0804, L"\u72b6\u6001\u8bbe\u7f6e"},          // 状态设置
                                         {0x0411, L"\u30b9\u30c6\u30fc\u30bf\u30b9"}}};  // ステータス
    HDC dc = CreateCompatibleDC(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_FALSE(uiFontFace(c.language).empty()) << "no face of the list is installed";
        HFONT font = createUiFont(c.language, 12, 96);
        ASSERT_NE(font, nullptr);
        HGDIOBJ previous = SelectObject(dc, font);
        const int length = lstrlenW(c.sample);
        std::array<WORD, 8> glyphs{};
        ASSERT_EQ(GetGlyphIndicesW(dc, c.sample, length, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS),
                  static_cast<DWORD>(length));
        for (int i = 0; i < length; ++i) EXPECT_NE(glyphs[i], 0xFFFF) << "character " << i << " has no glyph";
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    DeleteDC(dc);
}

struct Ink {
    int dark = 0;   // pixels under a third of the white's light: full-strength stroke
    int drawn = 0;  // pixels the text touched at all
};

// How the sample is drawn in that font, dark blue on white.
Ink inkOf(HFONT font, const wchar_t* sample) {
    constexpr int kWidth = 160;
    constexpr int kHeight = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ previousFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x1d, 0x3b, 0x57));
    TextOutW(dc, 2, 2, sample, lstrlenW(sample));
    GdiFlush();
    Ink ink;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::uint32_t p = pixels[i];
        const int light = static_cast<int>(((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
        if (light < 85) ++ink.dark;
        if (light < 230) ++ink.drawn;
    }
    SelectObject(dc, previousFont);
    SelectObject(dc, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
}

// The Chinese and Japanese tabs (14 pixels), capacity line and dialog
// heading (13) and buttons (12) are bold: their strokes are drawn at full
// strength, not greyed out by smoothing to the look of the regular weight.
TEST(UiFontsTest, TheChineseAndJapaneseBoldKeepsFullStrengthStrokesAtTheCaptionSizes) {
    const std::array<FontCase, 3> cases{{{0x0404, L"\u5340\u57df\u8a2d\u5b9a"},          // 區域設定
                                         {0x0804, L"\u533a\u57df\u8bbe\u7f6e"},          // 区域设置
                                         {0x0411, L"\u30b9\u30c6\u30fc\u30bf\u30b9"}}};  // ステータス
    for (const auto& c : cases) {
        for (int pixels : {12, 13, 14}) {
            SCOPED_TRACE(std::to_string(c.language) + " at " + std::to_string(pixels));
            HFONT bold = createUiFont(c.language, pixels, 96, true);
            const Ink ink = inkOf(bold, c.sample);
            ASSERT_GT(ink.drawn, 0);
            EXPECT_GE(ink.dark * 4, ink.drawn * 3) << ink.dark << " of " << ink.drawn << " drawn pixels dark";
            DeleteObject(bold);
        }
    }
}

}  // namespace
}  // namespace qv::win
