#pragma once
// The main window as the command line holds it: every control the window
// logic sets is kept by name, so a command can read the Status page's lines,
// the lock button's state or the hint after it drove a handler. Nothing is
// drawn; the commands print what they need.
#include <map>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "lang/LanguageView.h"

namespace qv::cli {

class CliView final : public MainView, public LanguageView {
public:
    CliView() = default;
    CliView(const CliView&) = delete;
    CliView& operator=(const CliView&) = delete;
    ~CliView() override;  // wipes the password boxes

    void setCaption(std::string_view control, const std::string& text) override;
    void setEnabled(std::string_view control, bool enabled) override { at(control).enabled = enabled; }
    void setVisible(std::string_view control, bool visible) override { at(control).visible = visible; }
    void setTag(std::string_view control, int tag) override { at(control).tag = tag; }
    void setWidth(std::string_view, int) override {}
    void setColour(std::string_view, Colour) override {}
    void setPicture(std::string_view, std::string_view) override {}
    void setFocus(std::string_view) override {}
    bool isEnabled(std::string_view control) const override;
    int tag(std::string_view control) const override;
    std::string text(std::string_view control) const override;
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
    struct Control {
        std::string caption;
        bool enabled = true;
        bool visible = true;
        int tag = 0;
    };
    Control& at(std::string_view control);
    const Control* find(std::string_view control) const;

    std::map<std::string, Control, std::less<>> controls_;
    std::vector<std::string> devices_;
    int selected_ = -1;
    int languageItem_ = 0;
    Page page_ = Page::Status;
};

}  // namespace qv::cli
