#pragma once
// The common entry of the pages reached through a menu label (Setup Area,
// Format Disk).
#include <functional>

#include "app/TFm_Main.h"

namespace qv {

// Does nothing while the menu label is disabled. With refresh, re-reads the
// selected drive's area map first; a drive that cannot be read or gives no
// allocation unit goes back to the Status page. Then shows the tab strip and
// the page, running show only when the page was not already up (show tells
// whether the page could stay), and resets the page's button picture.
PageEntry enterMenuPage(TFm_Main& main, Control menuLabel, Page page, Control button, bool refresh,
                        const std::function<PageEntry()>& show);

}  // namespace qv
