/*
 * Gives the workflow tests fixed texts, a password encoder that refuses non-ASCII input, and the
 * steps that bring the window to a selected drive.
 */
#include "tests/workflows/WorkflowFixture.h"

namespace qv::testing {

std::string EnglishTexts::text(MessageKey key) const {
    if (key == msg::KLVUI01) return "Dravik Quenvault";
    if (key == msg::KLVUI07) return "Device Capacity in total: ";
    return "<" + key.utf8Name() + ">";
}

std::optional<std::string> AsciiPasswordEncoder::toStoredForm(std::string_view utf8) const {
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    return std::string(utf8);
}

WorkflowTest::WorkflowTest() = default;

void WorkflowTest::listAndSelect() {
    window.USBDeviceChange();
    view.selectDevice(0);
    window.CBDeviceChange();
    // Prompts from listing and selecting are dropped, so a test sees just its own.
    prompter.asked.clear();
}

SecurityRecord& WorkflowTest::selectedRecord() { return window.selectedDrive()->security; }

}  // namespace qv::testing
