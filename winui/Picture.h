#pragma once
// A picture of the program's artwork: a PNG decoded through the Windows
// Imaging Component into a 32-bit top-down bitmap with premultiplied alpha,
// drawn with its transparency. The PNGs are RCDATA resources of the program,
// named after their files without ".png" ("button_normal", "background").
// Loading needs COM initialised on the calling thread.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qv::win {

class Picture {
public:
    // Decodes PNG (or any format WIC knows) bytes; null when they are not a picture.
    static std::shared_ptr<const Picture> decode(std::span<const std::uint8_t> bytes);
    // The RCDATA resource of that name in the running program; null when missing.
    static std::shared_ptr<const Picture> fromResource(std::string_view name);

    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Draws the whole picture into the target rectangle, scaled to it, blended by its alpha.
    void draw(HDC target, const RECT& into) const;
    // Draws the left part of the picture unscaled in width ratio: the first
    // `sourceWidth` columns into the rectangle (a drive's red share).
    void drawLeft(HDC target, const RECT& into, int sourceWidth) const;
    // Draws `sourceWidth` columns from `sourceLeft` on, scaled into the rectangle.
    void drawColumns(HDC target, const RECT& into, int sourceLeft, int sourceWidth) const;
    // The pixel as 0xAARRGGBB with premultiplied colour; 0 outside the picture.
    std::uint32_t pixel(int x, int y) const;

private:
    Picture(HBITMAP bitmap, const std::uint32_t* bits, int width, int height);

    HBITMAP bitmap_;
    const std::uint32_t* bits_;  // owned by bitmap_
    int width_;
    int height_;
};

using PictureRef = std::shared_ptr<const Picture>;

}  // namespace qv::win
