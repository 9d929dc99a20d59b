/*
 * Puts the checks shared by menu-reached pages in front of a callback that does the page's own
 * part, and hands the callback's result back unchanged.
 */
#include "app/MenuPageEntry.h"

#include <optional>
#include <string>

#include "app/Pictures.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"

namespace qv {

PageEntry enterMenuPage(TFm_Main& main, Control menuLabel, Page page, Control button, bool refresh,
                        const std::function<PageEntry()>& show) {
    MainView& view = main.view();
    if (!view.isEnabled(menuLabel)) return PageEntry::NotOffered;
    if (refresh) {
        DriveRecord* drive = main.selectedDrive();
        if (drive == nullptr) return PageEntry::NoDrive;
        // Held for the map read only: it ends with this block, before show runs.
        const DriveSessionLock lock(main.services(), drive->device);
        if (lock.inUse()) {
            main.driveInUse();
            return PageEntry::DriveInUse;
        }
        if (!refreshAreaMap(main.services(), drive->device, drive->areaMap) || drive->areaMap.allocationUnit == 0) {
            main.setTSStatus();
            return PageEntry::DeviceError;
        }
    }
    main.showTabStrip(page);
    PageEntry shown = PageEntry::Shown;
    if (view.currentPage() != page) {
        // The page goes up before show runs, so a show that refuses can still switch to another
        // page.
        view.showPage(page);
        shown = show();
    }
    view.setPicture(button, Picture::WideButtonNormal);
    return shown;
}

}  // namespace qv
