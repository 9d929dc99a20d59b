// Each language's font has the glyphs of its own script: a character of the
// language's texts maps to a real glyph, not to the missing-glyph box.
#include <gtest/gtest.h>

#include <array>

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

}  // namespace
}  // namespace qv::win
