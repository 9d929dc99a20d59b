/*
 * Keeps control captions and the device list for the command line, wiping each caption before it
 * is replaced or destroyed.
 */
#include "cli/CliView.h"

#include "util/Secret.h"

namespace qv::cli {

CliView::~CliView() {
    for (ControlState& control : controls_) secureWipe(control.caption);
}

void CliView::setCaption(Control control, const std::string& text) {
    ControlState& c = at(control);
    secureWipe(c.caption);  // an edit box may have held a password
    c.caption = text;
}

void CliView::clearDevices() {
    devices_.clear();
    selected_ = -1;
}

std::string CliView::selectedDeviceText() const {
    // selectDevice stores its index unchecked, so the range is tested here.
    if (selected_ < 0 || selected_ >= deviceCount()) return {};
    return devices_[static_cast<std::size_t>(selected_)];
}

}  // namespace qv::cli
