/*
 * Draws a window through one paint function, on screen or into another DC. WM_PAINT goes through
 * an off-screen bitmap, while WM_PRINTCLIENT paints straight into the DC it carries.
 * paintParentBackground sends that second message, so a parent that answers it with
 * answerPaintMessage draws itself behind its child. The mark set by markDrawnByParent decides
 * which visible children excludeSelfPaintingChildren leaves unclipped.
 */
#include "winui/Painting.h"

namespace qv::win {
namespace {

// Runs paint into an off-screen bitmap of the window's client size and copies the result to target.
void paintBuffered(HWND window, HDC target, const PaintFunction& paint) {
    RECT client{};
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    HDC buffer = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ previous = SelectObject(buffer, bitmap);
    paint(buffer);
    BitBlt(target, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while a DC holds it, so the previous one goes back first.
    SelectObject(buffer, previous);
    DeleteObject(bitmap);
    DeleteDC(buffer);
}

}  // namespace

std::optional<LRESULT> answerPaintMessage(HWND window, UINT message, WPARAM wParam, const PaintFunction& paint,
                                          const PaintFunction& clipScreen) {
    switch (message) {
        case WM_ERASEBKGND: return 1;  // painted whole in WM_PAINT
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(window, &ps);
            // Limits only the final copy; paint still fills the whole buffer.
            if (clipScreen) clipScreen(dc);
            paintBuffered(window, dc, paint);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: paint(reinterpret_cast<HDC>(wParam)); return 0;
        default: return std::nullopt;
    }
}

namespace {
constexpr wchar_t kDrawnByParent[] = L"QvDrawnByParent";
}  // namespace

void markDrawnByParent(HWND child) { SetPropW(child, kDrawnByParent, reinterpret_cast<HANDLE>(1)); }

bool isDrawnByParent(HWND child) { return GetPropW(child, kDrawnByParent) != nullptr; }

void excludeSelfPaintingChildren(HWND parent, HDC dc) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child) || isDrawnByParent(child)) continue;
        RECT r{};
        GetWindowRect(child, &r);
        // Converts both corners from screen to parent client coordinates, as the clipping expects.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
}

void paintParentBackground(HWND child, HDC dc) {
    HWND parent = GetParent(child);
    if (parent == nullptr) return;
    POINT origin{0, 0};
    MapWindowPoints(child, parent, &origin, 1);
    POINT previous{};
    // For a child at (30, 40) in its parent the origin moves by (-30, -40), so the parent's point
    // (30, 40) lands on the child's (0, 0). SendMessageW returns after the painting, so the origin
    // can then be restored.
    OffsetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
    SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
}

}  // namespace qv::win
