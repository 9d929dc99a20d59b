#pragma once
// The Setup Area, Format Disk and Change Password pages attached to the main
// window's logic, and the window events only those pages listen to (the
// slider, the password fields' keys, exits and right clicks).
#include <cstdint>
#include <memory>
#include <string>

#include "app/Prompter.h"
#include "app/TFm_Main.h"
#include "platform/Clock.h"

namespace qv {
class DialogHost;
class DeviceEjector;
class ProgramFileInstaller;
namespace format {
class ProgramFileSource;
}
}  // namespace qv

namespace qv::ui {

// What the pages reach beyond the window: none of it is required.
struct WorkflowExtras {
    DeviceEjector* ejector = nullptr;                  // asks for the drive's removal after a setup
    format::ProgramFileSource* programFile = nullptr;  // placed on each Free Area the setup formats
    ProgramFileInstaller* installer = nullptr;         // places it on each Free Area the Format Disk run formats
    std::int32_t utcOffsetSeconds = 0;                 // the local zone of the file systems' time stamps
};

class WorkflowWiring {
public:
    WorkflowWiring(TFm_Main& main, Prompter& prompter, DialogHost& dialogs, const WorkflowExtras& extras);
    ~WorkflowWiring();

    // False when the pages do not take the click themselves (the main window's logic routes it).
    bool clicked(const std::string& control);
    void keyUp(const std::string& control, int key);
    // False drops the typed character.
    bool keyPress(const std::string& control, const std::string& character);
    void editExit(const std::string& control);
    void rightClick(const std::string& control);
    void dragOver(const std::string& target, int x);
    void mouseMove(const std::string& control, int x);

    // Whether the pages are part of this build.
    static bool available();

private:
    struct Pages;
    std::unique_ptr<Pages> pages_;
};

}  // namespace qv::ui
