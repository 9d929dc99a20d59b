#include "tests/workflows/WorkflowFixture.h"

namespace qv::testing {

std::string EnglishTexts::text(std::string_view key) const {
    if (key == "KLVUI01") return "Dravik Quenvault";
    if (key == "KLVUI07") return "Device Capacity in total: ";
    return "<" + std::string(key) + ">";
}

std::optional<std::string> AsciiPasswordEncoder::toStoredForm(std::string_view utf8) const {
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return std::string(utf8);
}

namespace {

class RecordingDialogView final : public DialogView {
public:
    explicit RecordingDialogView(DialogRecord& record) : record_(record) {}
    void setCaption(std::string_view control, const std::string& text) override {
        if (control == "LabelFormating") record_.heading = text;
    }
    void setPosition(std::string_view, int, int) override {}
    void setWidth(std::string_view control, int pixels) override {
        if (control == "IMGFR" && pixels != 0) record_.progress.push_back(pixels);
    }
    void placeBesideOwner(int dx, int dy) override {
        record_.offsetLeft = dx;
        record_.offsetTop = dy;
    }
    void processEvents() override { ++record_.eventsProcessed; }

private:
    DialogRecord& record_;
};

}  // namespace

std::unique_ptr<DialogView> RecordingDialogHost::createDialogView(std::string_view formName) {
    DialogRecord record;
    record.form = std::string(formName);
    dialogs.push_back(std::move(record));
    return std::make_unique<RecordingDialogView>(dialogs.back());
}

ModalResult RecordingDialogHost::showModal(ProgressDialog& dialog) {
    const ModalResult result = runModalLoop(dialog, clock_);
    dialogs.back().result = result;
    return result;
}

WorkflowTest::WorkflowTest() = default;

void WorkflowTest::listAndSelect() {
    window.USBDeviceChange();
    view.selectDevice(0);
    window.CBDeviceChange();
    prompter.asked.clear();
}

SecurityRecord& WorkflowTest::selectedRecord() { return window.securityRecords()[*window.selectedSlot()]; }

}  // namespace qv::testing
