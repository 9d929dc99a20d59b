#include "app/MenuPageEntry.h"

#include <optional>
#include <string>

#include "app/DriveLocks.h"
#include "app/DriveSession.h"
#include "app/Pictures.h"

namespace qv {

void enterMenuPage(TFm_Main& main, std::string_view menuLabel, Page page, std::string_view button, bool refresh,
                   const std::function<void()>& show) {
    MainView& view = main.view();
    if (!view.isEnabled(menuLabel)) return;
    if (refresh) {
        const std::optional<std::size_t> slot = main.selectedSlot();
        if (!slot) return;
        const DriveSessionLock lock(main.services(), main.devices()[*slot]);
        if (lock.inUse()) return main.driveInUse();
        AreaMap& map = main.areaMaps()[*slot];
        if (!refreshAreaMap(main.services(), main.devices()[*slot], map) || map.allocationUnit == 0) {
            return main.setTSStatus();
        }
    }
    main.showTabStrip(page);
    if (view.currentPage() != page) {
        view.showPage(page);
        show();
    }
    view.setPicture(button, picture::WideButtonNormal);
}

}  // namespace qv
