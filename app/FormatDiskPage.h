#pragma once
// The Format Disk page: how the drive is divided, and the Format button that
// hands the drive to the format dialog. Formatting keeps the split and the
// password.
#include "app/MainView.h"
#include "app/Outcomes.h"
#include "frontend/Prompter.h"

namespace qv {

class TFm_Main;

class FormatDiskPage {
public:
    FormatDiskPage(TFm_Main& main, Prompter& prompter);

    PageEntry setTSFormat(bool refresh);
    // The page's show event; tells whether the page can stay (otherwise the Status page is up).
    PageEntry TSFormatShow();
    FormatOutcome LabelFormatClick();
    FormatOutcome ImageFormatClick() { return LabelFormatClick(); }

private:
    TFm_Main& main_;
    MainView& view_;
    Prompter& prompter_;
};

}  // namespace qv
