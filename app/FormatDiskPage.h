#pragma once
// The Format Disk page: how the drive is divided, and the Format button that
// hands the drive to the format dialog. Formatting keeps the split and the
// password.
#include "app/Prompter.h"
#include "app/TFm_Main.h"
#include "app/WorkflowServices.h"

namespace qv {

class FormatDiskPage {
public:
    FormatDiskPage(TFm_Main& main, Prompter& prompter, const WorkflowServices& workflow);

    void setTSFormat(bool refresh);
    void TSFormatShow();
    void LabelFormatClick();
    void ImageFormatClick() { LabelFormatClick(); }

private:
    TFm_Main& main_;
    MainView& view_;
    Prompter& prompter_;
    const WorkflowServices& workflow_;
};

}  // namespace qv
