/*
 * Builds the table of callbacks through which a window reaches its logic. Each entry captures the
 * logic by reference and passes its arguments on unchanged, so the sink holds no state of its own.
 */
#include "app/LogicSink.h"

namespace qv {

EventSink logicSink(TFm_Main& logic) {
    EventSink sink;
    sink.clicked = [&logic](Control control) { logic.controlClicked(control); };
    sink.mouseEnter = [&logic](Control control) { logic.mouseEnter(control); };
    sink.mouseLeave = [&logic](Control control) { logic.mouseLeave(control); };
    sink.keyUp = [&logic](Control control, Key key) { logic.editKeyUp(control, key); };
    // The one entry with a result: the logic's answer to the key press goes back to the window.
    sink.keyPress = [&logic](Control control, char16_t character) { return logic.editKeyPress(control, character); };
    sink.editExit = [&logic](Control control) { logic.editExit(control); };
    sink.editRightClick = [&logic](Control control) { logic.editRightClick(control); };
    sink.dragOver = [&logic](Control target, int x) { logic.dragOver(target, x); };
    sink.mouseMove = [&logic](Control control, int x) { logic.mouseMove(control, x); };
    sink.deviceChanged = [&logic] { logic.CBDeviceChange(); };
    return sink;
}

}  // namespace qv
