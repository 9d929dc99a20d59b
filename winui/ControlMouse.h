#pragma once
// What the picture controls of this folder report of the mouse, and the
// shared drawing helper that lets a child control show its parent's
// background through its transparent parts.
#include <windows.h>

#include <functional>

namespace qv::win {

enum class MouseEvent { Click, Enter, Leave, Press, Move, Release };

// One mouse event of a control; x is the position inside it in logical (96 DPI) pixels.
using MouseListener = std::function<void(MouseEvent event, int x)>;

// Paints the parent's client area behind the child into dc (the parent draws
// itself on WM_PRINTCLIENT). The child's own drawing follows on top.
void paintParentBackground(HWND child, HDC dc);

// Runs paint(dc) into an off-screen bitmap of the window's client size and
// copies the result to target, so a control never flickers.
void paintBuffered(HWND window, HDC target, const std::function<void(HDC)>& paint);

}  // namespace qv::win
