#include "cli/CliView.h"

#include "util/Secret.h"

namespace qv::cli {

CliView::~CliView() {
    for (auto& [name, control] : controls_) secureWipe(control.caption);
}

CliView::Control& CliView::at(std::string_view control) {
    auto it = controls_.find(control);
    if (it == controls_.end()) it = controls_.emplace(std::string(control), Control{}).first;
    return it->second;
}

const CliView::Control* CliView::find(std::string_view control) const {
    auto it = controls_.find(control);
    return it == controls_.end() ? nullptr : &it->second;
}

void CliView::setCaption(std::string_view control, const std::string& text) {
    Control& c = at(control);
    secureWipe(c.caption);  // an edit box may have held a password
    c.caption = text;
}

bool CliView::isEnabled(std::string_view control) const {
    const Control* c = find(control);
    return c == nullptr || c->enabled;
}

int CliView::tag(std::string_view control) const {
    const Control* c = find(control);
    return c == nullptr ? 0 : c->tag;
}

std::string CliView::text(std::string_view control) const {
    const Control* c = find(control);
    return c == nullptr ? std::string() : c->caption;
}

void CliView::clearDevices() {
    devices_.clear();
    selected_ = -1;
}

std::string CliView::selectedDeviceText() const {
    if (selected_ < 0 || selected_ >= deviceCount()) return {};
    return devices_[static_cast<std::size_t>(selected_)];
}

}  // namespace qv::cli
