#pragma once
// Painting shared by the windows of this folder: each draws itself whole
// through one paint(dc) function, on screen without flicker (through an
// off-screen bitmap) and into any DC that asks with WM_PRINTCLIENT, which is
// how a child control shows its parent's background through its
// transparent parts.
#include <windows.h>

#include <functional>
#include <optional>

namespace qv::win {

using PaintFunction = std::function<void(HDC dc)>;

// Answers WM_ERASEBKGND (nothing to erase), WM_PAINT and WM_PRINTCLIENT with
// paint; nullopt for any other message. clipScreen, when given, narrows the
// screen's DC of WM_PAINT before the painting is copied onto it.
std::optional<LRESULT> answerPaintMessage(HWND window, UINT message, WPARAM wParam, const PaintFunction& paint,
                                          const PaintFunction& clipScreen = {});

// A child window the parent draws itself: it paints nothing and lets the
// mouse through to the parent (the main window's stand-ins for keyboard focus
// and screen readers over the pictures it draws).
void markDrawnByParent(HWND child);
bool isDrawnByParent(HWND child);
// Leaves out of dc every shown child of parent that paints itself (an edit,
// a drop-down list), so that a parent drawing over its children spares them.
void excludeSelfPaintingChildren(HWND parent, HDC dc);

// Paints the parent's client area behind the child into dc (the parent draws
// itself on WM_PRINTCLIENT). The child's own drawing follows on top.
void paintParentBackground(HWND child, HDC dc);

}  // namespace qv::win
