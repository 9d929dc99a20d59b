/*
 * Painting helpers for child controls: one lets the parent draw its background into the child, the
 * other paints through a memory bitmap so that half-drawn states never show.
 */
#include "winui/ControlMouse.h"

namespace qv::win {

void paintParentBackground(HWND child, HDC dc) {
    HWND parent = GetParent(child);
    if (parent == nullptr) return;
    POINT origin{0, 0};
    MapWindowPoints(child, parent, &origin, 1);
    POINT previous{};
    // For a child at (30, 20) the origin moves by (-30, -20), so the parent's pixel there lands on
    // the child's (0, 0).
    OffsetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
    SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
}

void paintBuffered(HWND window, HDC target, const std::function<void(HDC)>& paint) {
    RECT client{};
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    HDC buffer = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ previous = SelectObject(buffer, bitmap);
    paint(buffer);
    BitBlt(target, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC.
    SelectObject(buffer, previous);
    DeleteObject(bitmap);
    DeleteDC(buffer);
}

}  // namespace qv::win
