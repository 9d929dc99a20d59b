#include "app/MenuPageEntry.h"

#include <optional>
#include <string>

#include "app/DriveSession.h"
#include "app/Pictures.h"

namespace qv {

void enterMenuPage(TFm_Main& main, Control menuLabel, Page page, Control button, bool refresh,
                   const std::function<void()>& show) {
    MainView& view = main.view();
    if (!view.isEnabled(menuLabel)) return;
    if (refresh) {
        DriveRecord* drive = main.selectedDrive();
        if (drive == nullptr) return;
        if (!refreshAreaMap(main.services(), drive->device, drive->areaMap) || drive->areaMap.allocationUnit == 0) {
            return main.setTSStatus();
        }
    }
    main.showTabStrip(page);
    if (view.currentPage() != page) {
        view.showPage(page);
        show();
    }
    view.setPicture(button, Picture::WideButtonNormal);
}

}  // namespace qv
