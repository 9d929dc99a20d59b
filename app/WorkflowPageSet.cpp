/*
 * Ties the three page objects to the main window and sends each clicked control, by its name, to
 * the page that handles it.
 */
#include "app/WorkflowPageSet.h"

namespace qv {

// password_ is handed setup_, so setup_ has to be declared before it in the class.
WorkflowPageSet::WorkflowPageSet(TFm_Main& main, Prompter& prompter, const WorkflowServices& workflow)
    : main_(main), setup_(main, prompter, workflow), format_(main, prompter, workflow), password_(main, setup_) {
    main_.setWorkflowPages(this);
}

WorkflowPageSet::~WorkflowPageSet() { main_.setWorkflowPages(nullptr); }

bool WorkflowPageSet::controlClicked(std::string_view control) {
    const MainView& view = main_.view();
    if (control == "ImageSetup" || control == "LabelSetup") {
        setup_.LabelSetupClick();
    } else if (control == "IMG2ResizeS1") {
        setup_.IMG2ResizeS1Click();
    } else if (control == "ImageFormat" || control == "LabelFormat") {
        format_.LabelFormatClick();
    } else if (control == "ImageSetPassword" || control == "LabelSetPassword") {
        // The save button is a picture under a label; both go dark together.
        if (view.isEnabled("ImageSetPassword")) password_.LabelSetPasswordClick();
    } else {
        // Only an unknown name gives false; a click on the disabled save button does nothing but
        // still counts as handled.
        return false;
    }
    return true;
}

}  // namespace qv
