#pragma once
// What the picture controls of this folder report of the mouse.
#include <functional>

namespace qv::win {

enum class MouseEvent { Click, Enter, Leave, Press, Move, Release };

// One mouse event of a control; x is the position inside it in logical (96 DPI) pixels.
using MouseListener = std::function<void(MouseEvent event, int x)>;

}  // namespace qv::win
