/*
 * Passes window events to the Change Password and Setup Area pages by comparing the control's
 * name, or does nothing when QV_UI_WORKFLOWS is not defined. The constructor builds the pages into
 * pages_, and each event method fetches its page from there. A name without a branch falls
 * through: it has no effect, and keyPress then keeps the character.
 */
#include "ui/WorkflowWiring.h"

#include <QString>

#ifdef QV_UI_WORKFLOWS
#include "app/WorkflowPageSet.h"
#endif

namespace qv::ui {

#ifdef QV_UI_WORKFLOWS

// The order of the members matters: services is initialised first because the constructor of set
// receives it.
struct WorkflowWiring::Pages {
    Pages(TFm_Main& main, Prompter& prompter, DialogHost& dialogs, const WorkflowExtras& extras)
        : services{dialogs, extras.ejector, extras.programFile, extras.installer, extras.utcOffsetSeconds},
          set(main, prompter, services) {}
    WorkflowServices services;
    WorkflowPageSet set;
};

WorkflowWiring::WorkflowWiring(TFm_Main& main, Prompter& prompter, DialogHost& dialogs, const WorkflowExtras& extras)
    : pages_(std::make_unique<Pages>(main, prompter, dialogs, extras)) {}

bool WorkflowWiring::available() { return true; }

bool WorkflowWiring::clicked(const std::string&) { return false; }

void WorkflowWiring::keyUp(const std::string& control, int key) {
    ChangePasswordPage& page = pages_->set.passwordPage();
    if (control == "Edit3OldPassword") page.Edit3OldPasswordKeyUp(key);
    if (control == "Edit3NewPassword") page.Edit3NewPasswordKeyUp(key);
    if (control == "Edit3ConfirmPassword") page.Edit3ConfirmPasswordKeyUp(key);
    if (control == "Edit3Hint") page.Edit3HintKeyUp(key);
}

bool WorkflowWiring::keyPress(const std::string& control, const std::string& character) {
    const QString typed = QString::fromStdString(character);
    // The page handlers take a single UTF-16 unit. Empty text, or a character outside the basic
    // plane such as an emoji, which takes two units, is let through without asking them.
    if (typed.size() != 1) return true;
    const char16_t key = typed.at(0).unicode();
    ChangePasswordPage& page = pages_->set.passwordPage();
    if (control == "Edit3OldPassword") return page.Edit3OldPasswordKeyPress(key);
    if (control == "Edit3NewPassword") return page.Edit3NewPasswordKeyPress(key);
    if (control == "Edit3ConfirmPassword") return page.Edit3ConfirmPasswordKeyPress(key);
    return true;
}

void WorkflowWiring::editExit(const std::string& control) {
    ChangePasswordPage& page = pages_->set.passwordPage();
    if (control == "Edit3OldPassword") page.Edit3OldPasswordExit();
    if (control == "Edit3NewPassword") page.Edit3NewPasswordExit();
    if (control == "Edit3ConfirmPassword") page.Edit3ConfirmPasswordExit();
    if (control == "Edit3Hint") page.Edit3HintExit();
}

// Edit3Hint has no branch here or in keyPress, so right clicks on it do nothing and its characters
// are kept.
void WorkflowWiring::rightClick(const std::string& control) {
    ChangePasswordPage& page = pages_->set.passwordPage();
    if (control == "Edit3OldPassword") page.Edit3OldPasswordMouseDown(MouseButton::Right);
    if (control == "Edit3NewPassword") page.Edit3NewPasswordMouseDown(MouseButton::Right);
    if (control == "Edit3ConfirmPassword") page.Edit3ConfirmPasswordMouseDown(MouseButton::Right);
}

void WorkflowWiring::dragOver(const std::string& target, int x) {
    SetupAreaPage& page = pages_->set.setupPage();
    if (target == "IMG2ResizeS1") page.IMG2ResizeS1DragOver(x);
    if (target == "IMG2ResizeS2") page.IMG2ResizeS2DragOver(x);
}

// Unlike dragOver, this serves IMG2ResizeS1 alone; moves over IMG2ResizeS2 are dropped.
void WorkflowWiring::mouseMove(const std::string& control, int x) {
    if (control == "IMG2ResizeS1") pages_->set.setupPage().IMG2ResizeS1MouseMove(x);
}

#else  // the pages are not part of this build: their controls do nothing

// Empty but still defined, since the unique_ptr in the class needs a complete type to destroy.
struct WorkflowWiring::Pages {};

WorkflowWiring::WorkflowWiring(TFm_Main&, Prompter&, DialogHost&, const WorkflowExtras&) {}
bool WorkflowWiring::available() { return false; }
bool WorkflowWiring::clicked(const std::string&) { return false; }
void WorkflowWiring::keyUp(const std::string&, int) {}
// True keeps the typed character, so the edit fields still accept input without the pages.
bool WorkflowWiring::keyPress(const std::string&, const std::string&) { return true; }
void WorkflowWiring::editExit(const std::string&) {}
void WorkflowWiring::rightClick(const std::string&) {}
void WorkflowWiring::dragOver(const std::string&, int) {}
void WorkflowWiring::mouseMove(const std::string&, int) {}

#endif

// Placed after both branches, where Pages is complete in either build.
WorkflowWiring::~WorkflowWiring() = default;

}  // namespace qv::ui
