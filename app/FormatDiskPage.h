#pragma once
// The Format Disk page: how the drive is divided, and the Format button that
// hands the drive to the format dialog. Formatting keeps the split and the
// password.
#include "app/MainView.h"
#include "setup/Prompter.h"

namespace qv {

class TFm_Main;

class FormatDiskPage {
public:
    FormatDiskPage(TFm_Main& main, Prompter& prompter);

    void setTSFormat(bool refresh);
    void TSFormatShow();
    void LabelFormatClick();
    void ImageFormatClick() { LabelFormatClick(); }

private:
    TFm_Main& main_;
    MainView& view_;
    Prompter& prompter_;
};

}  // namespace qv
