#pragma once
// The main window as the command line holds it: the state the window logic
// sets on each control is kept (enabled flags and tags decide what its
// handlers do; the edit boxes hold what the command types). Nothing is drawn;
// the commands print what the handlers give back.
#include <array>
#include <string>
#include <vector>

#include "app/MainView.h"

namespace qv::cli {

class CliView final : public MainView {
public:
    CliView() = default;
    CliView(const CliView&) = delete;
    CliView& operator=(const CliView&) = delete;
    ~CliView() override;  // wipes the edit boxes

    void setCaption(Control control, const std::string& text) override;
    void setEnabled(Control control, bool enabled) override { at(control).enabled = enabled; }
    void setVisible(Control, bool) override {}
    void setTag(Control control, int tag) override { at(control).tag = tag; }
    void setWidth(Control, int) override {}
    void setColour(Control, Colour) override {}
    void setPicture(Control, Picture) override {}
    void setFocus(Control) override {}
    void setLeft(Control, int) override {}
    void setPasswordMask(Control, bool) override {}
    bool isEnabled(Control control) const override { return at(control).enabled; }
    int tag(Control control) const override { return at(control).tag; }
    std::string text(Control control) const override { return at(control).caption; }
    Page currentPage() const override { return page_; }
    void showPage(Page page) override { page_ = page; }

    void clearDevices() override;
    void addDevice(const std::string& label) override { devices_.push_back(label); }
    int deviceCount() const override { return static_cast<int>(devices_.size()); }
    int selectedDevice() const override { return selected_; }
    void selectDevice(int index) override { selected_ = index; }
    std::string selectedDeviceText() const override;

    void setWindowCaption(const std::string&) override {}
    void selectLanguageItem(int item) override { languageItem_ = item; }

    const std::vector<std::string>& devices() const { return devices_; }
    int languageItem() const { return languageItem_; }

private:
    struct ControlState {
        std::string caption;
        bool enabled = true;
        int tag = 0;
    };
    ControlState& at(Control control) { return controls_[controlIndex(control)]; }
    const ControlState& at(Control control) const { return controls_[controlIndex(control)]; }

    std::array<ControlState, kControlCount> controls_{};
    std::vector<std::string> devices_;
    int selected_ = -1;
    int languageItem_ = 0;
    Page page_ = Page::Status;
};

}  // namespace qv::cli
