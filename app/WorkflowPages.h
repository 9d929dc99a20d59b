#pragma once
// Entries of the pages whose workflows live outside the main window's own
// logic: Setup Area, Format Disk and Change Password. The main window calls
// them from its tabs, menus and buttons; until an implementation is attached
// it just shows the page.
#include <string_view>

namespace qv {

class WorkflowPages {
public:
    virtual ~WorkflowPages() = default;
    virtual void setTSPartition() = 0;
    virtual void setTSFormat() = 0;
    // refresh: re-read the area map first; changeMode: change (true) or set (false) the password.
    virtual void setTSChangePassword(bool refresh, bool changeMode) = 0;
    // The Status page's "Change Password" button (ImageChangePassword, LabelChangePassword).
    virtual void LabelChangePasswordClick() = 0;
    // A click on a control of those pages; false when the name is not theirs.
    virtual bool controlClicked(std::string_view control) = 0;
};

}  // namespace qv
