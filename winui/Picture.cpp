/*
 * Turns encoded image bytes into a GDI bitmap whose pixels can also be read straight from memory.
 * decode does the work and fromResource feeds it bytes from the executable; both return null on
 * failure, so a Picture that exists holds a complete bitmap. draw and drawLeft both end in
 * drawColumns, which does the blending. The result is a shared pointer to const, and the bitmap
 * goes with its last holder.
 */
#include "winui/Picture.h"

#include <wincodec.h>

#include <string>

namespace qv::win {
namespace {

// Releases a COM interface at the end of a scope.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    // The pointer stays null until a creating call fills it through out(), so an early return in
    // decode releases just what was obtained.
    ~ComRef() {
        if (p_ != nullptr) p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// A top-down 32-bit DIB section of the given size; its bits through `bits`.
HBITMAP makeBitmap(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top one, the order in which CopyPixels writes and pixel()
    // reads.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

constexpr UINT kMaxSide = 4096;  // no artwork is larger; a bigger header is refused

}  // namespace

Picture::Picture(HBITMAP bitmap, const std::uint32_t* bits, int width, int height)
    : bitmap_(bitmap), bits_(bits), width_(width), height_(height) {}

Picture::~Picture() { DeleteObject(bitmap_); }

std::shared_ptr<const Picture> Picture::decode(std::span<const std::uint8_t> bytes) {
    // InitializeFromMemory takes the length as a DWORD; a longer span would be cut by the cast.
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return nullptr;
    ComRef<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out())))) {
        return nullptr;
    }
    // The stream reads the caller's bytes in place, so they must stay valid until CopyPixels below
    // has run.
    ComRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())))) {
        return nullptr;
    }
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICFormatConverter> converter;
    // Each step uses what an earlier one made, and || stops at the first failure. Frame 0 is taken
    // from a file with several. The converter delivers premultiplied BGRA, the form AlphaBlend
    // requires in drawColumns.
    if (FAILED(
            factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
        FAILED(decoder->GetFrame(0, frame.out())) || FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom))) {
        return nullptr;
    }
    UINT width = 0;
    UINT height = 0;
    // Tested before the bitmap is allocated, which keeps the sizes below in range: 4096 * 4 * 4096
    // is 67,108,864 bytes, well within a UINT.
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > kMaxSide ||
        height > kMaxSide) {
        return nullptr;
    }
    void* bits = nullptr;
    HBITMAP bitmap = makeBitmap(static_cast<int>(width), static_cast<int>(height), &bits);
    if (bitmap == nullptr) return nullptr;
    // Rows of four-byte pixels already meet the DIB's DWORD alignment, so there is no padding and
    // pixel() can index by width alone.
    const UINT stride = width * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return std::shared_ptr<const Picture>(new Picture(bitmap, static_cast<const std::uint32_t*>(bits),
                                                      static_cast<int>(width), static_cast<int>(height)));
}

std::shared_ptr<const Picture> Picture::fromResource(std::string_view name) {
    const std::wstring wideName(name.begin(), name.end());  // resource names are ASCII
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, wideName.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (resource == nullptr) return nullptr;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return nullptr;
    // Resource memory belongs to the loaded module and is not freed here.
    return decode({static_cast<const std::uint8_t*>(data), SizeofResource(module, resource)});
}

void Picture::draw(HDC target, const RECT& into) const { drawLeft(target, into, width_); }

void Picture::drawLeft(HDC target, const RECT& into, int sourceWidth) const {
    drawColumns(target, into, 0, sourceWidth);
}

void Picture::drawColumns(HDC target, const RECT& into, int sourceLeft, int sourceWidth) const {
    if (sourceLeft < 0 || sourceLeft >= width_) return;
    // AlphaBlend fails when the source rectangle leaves the bitmap, so the width is cut to the
    // columns that remain: with width_ 282, sourceLeft 200 and sourceWidth 100, 82 columns are
    // drawn, still stretched over the whole rectangle.
    if (sourceWidth > width_ - sourceLeft) sourceWidth = width_ - sourceLeft;
    if (sourceWidth <= 0 || into.right <= into.left || into.bottom <= into.top) return;
    HDC source = CreateCompatibleDC(target);
    HGDIOBJ previous = SelectObject(source, bitmap_);
    // The constant alpha of 255 leaves the blending to each pixel's own alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    SetStretchBltMode(target, HALFTONE);
    AlphaBlend(target, into.left, into.top, into.right - into.left, into.bottom - into.top, source, sourceLeft, 0,
               sourceWidth, height_, blend);
    // A bitmap can be selected into one DC at a time, so it is taken out before the DC goes.
    SelectObject(source, previous);
    DeleteDC(source);
}

std::uint32_t Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // In a picture 100 wide, x 3 and y 2 give index 203.
    return bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

}  // namespace qv::win
