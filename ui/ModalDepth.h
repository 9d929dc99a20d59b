#pragma once
// How many modal loops (message boxes, progress dialogs) the program is inside.
// While one runs, events from outside (a drive arriving, the device timer) wait:
// the handler that opened the loop is still at work on the drives.
namespace qv::ui {

int modalDepth();

class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

}  // namespace qv::ui
