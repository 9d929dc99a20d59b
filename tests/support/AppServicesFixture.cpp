/*
 * Gives each progress dialog in a test a record of its own: creating a view appends a fresh record
 * to dialogs, the view writes heading, steps and offsets straight into it, and showModal runs the
 * loop on the test's clock and stores the result in the newest record. So a view must be created
 * before showModal, and the host must outlive its views. The constructor at the end hands a test's
 * services on to AppServices.
 */
#include "tests/support/AppServicesFixture.h"

#include <gtest/gtest.h>

namespace qv::testing {

namespace {

class RecordingDialogView final : public DialogView {
public:
    explicit RecordingDialogView(DialogRecord& record) : record_(record) {}
    void setHeading(const std::string& text) override { record_.heading = text; }
    void setProgress(std::uint32_t done, std::uint32_t total) override {
        EXPECT_EQ(total, kProgressSteps);
        // A report with nothing done is dropped: reports of 0, 1 and 2 leave {1, 2}.
        if (done != 0) record_.progress.push_back(static_cast<int>(done));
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
    // The view keeps a reference into the deque; push_back leaves references to its elements
    // valid, so an earlier view still writes to its own record.
    return std::make_unique<RecordingDialogView>(dialogs.back());
}

ModalResult RecordingDialogHost::showModal(ProgressDialog& dialog) {
    const ModalResult result = runModalLoop(dialog, clock_);
    dialogs.back().result = result;
    return result;
}

TestServices::TestServices(DeviceOpener& opener, DriveScanner& scanner, Clock& clock, const Config& config,
                           const TextTable& texts, const PasswordEncoder& encoder, Shell& shell, DialogHost& dialogs,
                           OptionalServices optional)
    : AppServices{.opener = opener,
                  .scanner = scanner,
                  .clock = clock,
                  .config = config,
                  .texts = texts,
                  .passwordEncoder = encoder,
                  .shell = shell,
                  .dialogs = dialogs,
                  .clipboard = optional.clipboard,
                  .ejector = optional.ejector,
                  .programFile = optional.programFile,
                  .configFile = optional.configFile,
                  .installer = optional.installer,
                  .driveLocks = optional.driveLocks,
                  .loginAttempts = optional.loginAttempts} {}

}  // namespace qv::testing
