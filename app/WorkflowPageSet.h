#pragma once
// The Setup Area, Format Disk and Change Password pages, attached to the main
// window as its workflow pages. The front end forwards the pages' own events
// (slider, key presses, field exits) to the page objects.
#include <string_view>

#include "app/ChangePasswordPage.h"
#include "app/FormatDiskPage.h"
#include "app/SetupAreaPage.h"
#include "app/TFm_Main.h"
#include "app/WorkflowPages.h"
#include "app/WorkflowServices.h"

namespace qv {

class WorkflowPageSet final : public WorkflowPages {
public:
    // Attaches itself to main; main, prompter and workflow must outlive it.
    WorkflowPageSet(TFm_Main& main, Prompter& prompter, const WorkflowServices& workflow);
    ~WorkflowPageSet() override;
    WorkflowPageSet(const WorkflowPageSet&) = delete;
    WorkflowPageSet& operator=(const WorkflowPageSet&) = delete;

    void setTSPartition() override { setup_.setTSPartition(true); }
    void setTSFormat() override { format_.setTSFormat(true); }
    void setTSChangePassword(bool refresh, bool changeMode) override {
        password_.setTSChangePassword(refresh, changeMode);
    }
    void LabelChangePasswordClick() override { password_.LabelChangePasswordClick(); }
    bool controlClicked(std::string_view control) override;

    SetupAreaPage& setupPage() { return setup_; }
    FormatDiskPage& formatPage() { return format_; }
    ChangePasswordPage& passwordPage() { return password_; }

private:
    TFm_Main& main_;
    SetupAreaPage setup_;
    FormatDiskPage format_;
    ChangePasswordPage password_;
};

}  // namespace qv
