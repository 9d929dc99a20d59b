#include "app/SetupAreaPage.h"

#include <algorithm>
#include <variant>

#include "app/MenuPageEntry.h"
#include "app/Pictures.h"
#include "app/TFm_Main.h"
#include "operations/Divide.h"
#include "operations/DriveLocks.h"
#include "operations/StatusSizes.h"
#include "setup/SplitRule.h"
#include "setup/TFm_Partition.h"

namespace qv {

namespace {
constexpr int kKnobMinLeft = kTrackLeft - kKnobHalfWidth;
constexpr int kKnobMaxLeft = kTrackLeft + kTrackPixels - kKnobHalfWidth;
}  // namespace

SetupAreaPage::SetupAreaPage(TFm_Main& main, Prompter& prompter)
    : main_(main), view_(main.view()), prompter_(prompter) {}

int SetupAreaPage::knobPosition() const { return std::clamp(knobLeft_ - kTrackLeft + kKnobHalfWidth, 0, kTrackPixels); }

void SetupAreaPage::moveKnob(int left) {
    knobLeft_ = left;
    view_.setLeft(Control::IMG2ResizeS2, left);
}

PageEntry SetupAreaPage::setTSPartition(bool refresh) {
    return enterMenuPage(main_, Control::LabelMenu2, Page::Setup, Control::ImageSetup, refresh,
                         [this] { return TSSetupShow(); });
}

PageEntry SetupAreaPage::TSSetupShow() {
    view_.setCaption(Control::Label2TotalSize, main_.text(msg::KLVUI07) + kNotAvailable);
    view_.setCaption(Control::Label2PrivateSize, kNotAvailable);
    view_.setCaption(Control::Label2PublicSize, kNotAvailable);
    DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) {
        main_.setTSStatus();
        return PageEntry::NoDrive;
    }
    AreaMap& map = drive->areaMap;
    // A drive with a damaged table is divided over the space its controller gives.
    TakeSetupUserSpace(map, main_.services().config.vendorSignature);
    const std::uint64_t total = map.type5.start;
    if (map.allocationUnit == 0 || total == 0) {
        main_.setTSStatus();
        return PageEntry::DeviceError;
    }

    const std::uint64_t perPixel = total / kTrackPixels;
    const std::uint64_t current = map.type3.size;
    const std::uint64_t shown = (current != 0 && map.type3.start == 0) ? total : current;
    // A user space below one sector per pixel puts the knob at the left end.
    std::uint64_t pos = perPixel == 0 ? 0 : std::min<std::uint64_t>(current / perPixel, kTrackPixels);
    if (pos * perPixel < shown && pos < kTrackPixels && shown - pos * perPixel > perPixel / 2) ++pos;

    moveKnob(static_cast<int>(pos) + kTrackLeft - kKnobHalfWidth);
    view_.setWidth(Control::IMGT2USB1, static_cast<int>(pos));
    view_.setCaption(Control::Label2PrivateSize, megabytesText(shown));
    view_.setCaption(Control::Label2PublicSize, megabytesText(total - std::min(shown, total)));
    view_.setCaption(Control::Label2TotalSize, main_.text(msg::KLVUI07) + megabytesText(total));
    showSetupReady(false);
    return PageEntry::Shown;
}

bool SetupAreaPage::IMG2ResizeS1DragOver(int x) {
    moveKnob(std::clamp(kTrackLeft + x - kKnobHalfWidth, kKnobMinLeft, kKnobMaxLeft));
    calSetupPartitionSize();
    return true;
}

bool SetupAreaPage::IMG2ResizeS2DragOver(int x) {
    // Positions are 16-bit in the form; a wrapped value is limited like any other.
    const auto left = static_cast<std::int16_t>(knobLeft_ + x - kKnobHalfWidth);
    moveKnob(std::clamp<int>(left, kKnobMinLeft, kKnobMaxLeft));
    calSetupPartitionSize();
    return true;
}

void SetupAreaPage::showSetupReady(bool ready) {
    setupReady_ = ready;
    view_.setTag(Control::ImageSetup, ready ? kSetupEnabledTag : 0);
    view_.setEnabled(Control::LabelSetup, ready);
}

void SetupAreaPage::placeKnob(std::uint32_t position) {
    moveKnob(static_cast<int>(std::min<std::uint32_t>(position, kTrackPixels)) + kTrackLeft - kKnobHalfWidth);
    calSetupPartitionSize();
}

std::optional<SizeRequest> SetupAreaPage::requestSize(SizeTarget target, std::uint32_t sectors) {
    const DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr || drive->areaMap.allocationUnit == 0 || drive->areaMap.type5.start == 0) return std::nullopt;
    std::optional<SizeRequest> request =
        resolveSplit(drive->areaMap.type5.start, drive->areaMap.allocationUnit, SplitRequest::size(target, sectors));
    if (request && request->choice) placeKnob(request->choice->position);
    return request;
}

void SetupAreaPage::IMG2ResizeS1MouseMove(int x) { lastTrackPosition_ = kTrackLeft + x - kKnobHalfWidth; }

void SetupAreaPage::IMG2ResizeS1Click() {
    moveKnob(lastTrackPosition_);
    calSetupPartitionSize();
}

void SetupAreaPage::calSetupPartitionSize() {
    const DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) return;
    const AreaMap& map = drive->areaMap;
    if (map.allocationUnit == 0 || map.type5.start == 0) return;
    const int pos = knobPosition();
    const std::optional<SizeRequest> resolved =
        resolveSplit(map.type5.start, map.allocationUnit, SplitRequest::at(static_cast<std::uint32_t>(pos)));
    const std::optional<AreaSplit> split =
        resolved && resolved->choice ? std::optional<AreaSplit>(resolved->choice->split) : std::nullopt;
    view_.setWidth(Control::IMGT2USB1, pos);
    moveKnob(pos + kTrackLeft - kKnobHalfWidth);
    // A user space that cannot keep the minimum Free Area cannot be divided:
    // no sizes to offer, and Setup stays off.
    if (!split) {
        view_.setCaption(Control::Label2PrivateSize, kNotAvailable);
        view_.setCaption(Control::Label2PublicSize, kNotAvailable);
        return;
    }
    view_.setPicture(Control::ImageSetup, Picture::WideButtonHover);
    showSetupReady(true);
    view_.setCaption(Control::Label2PrivateSize, megabytesText(split->protectedSectors));
    view_.setCaption(Control::Label2PublicSize, megabytesText(split->freeSectors));
}

SetupOutcome SetupAreaPage::LabelSetupClick() {
    if (view_.deviceCount() <= 0 || !setupReady_) return SetupOutcome::NotReady;
    DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) return SetupOutcome::NotReady;
    // The dialog lets events run; the device table may be rebuilt meanwhile, so the eject target is taken now.
    const std::uint32_t parentInstance = drive->device.ParentInstance;
    SetupOutcome outcome = SetupOutcome::Failed;
    {
        // Held from the refresh through the question to the end of the run;
        // given back before the eject request, which is no drive command.
        const DriveSessionLock lock(main_.services(), drive->device);
        if (lock.inUse()) {
            main_.driveInUse();
            return SetupOutcome::DriveInUse;
        }
        const std::variant<AreaSplit, SetupOutcome> checked = checkSetup(*drive);
        if (const SetupOutcome* stop = std::get_if<SetupOutcome>(&checked)) return *stop;
        const AreaSplit& split = std::get<AreaSplit>(checked);
        outcome = runSetupDialog(*drive, split.protectedSectors, split.freeSectors);
    }
    const AppServices& services = main_.services();
    if (services.ejector != nullptr) services.ejector->ejectUsbDevice(parentInstance);
    return outcome;
}

std::variant<AreaSplit, SetupOutcome> SetupAreaPage::checkSetup(DriveRecord& drive) {
    const Outcome<DividePlan> plan =
        planDivide(main_.services(), drive, SplitRequest::at(static_cast<std::uint32_t>(knobPosition())));
    if (!plan) {
        switch (plan.kind()) {
            case Failure::DriveInUse: main_.driveInUse(); return SetupOutcome::DriveInUse;
            case Failure::VolumeInUse: main_.showMessage(msg::KLVUI0C); return SetupOutcome::InUse;
            case Failure::TooSmall:
            case Failure::SizeRefused:
                main_.showMessage(msg::KLVS31);  // too small to keep the minimum Free Area: nothing is written
                return SetupOutcome::TooSmall;
            default:
                // The area map was not read: the Status page tells why; any other step is told as failed.
                if (plan.failure().step == kStepDivideReadAreas) {
                    main_.setTSStatus();
                } else {
                    main_.tellDeviceFailure(drive.device, plan.failure());
                }
                return SetupOutcome::DeviceError;
        }
    }
    if (main_.confirmOnDrive(msg::KLVS18, drive) != Answer::Ok) return SetupOutcome::Cancelled;
    return plan->split;
}

SetupOutcome SetupAreaPage::runSetupDialog(const DriveRecord& drive, std::uint32_t protectedSectors,
                                           std::uint32_t freeSectors) {
    const AppServices& services = main_.services();
    std::unique_ptr<DialogView> dialogView = services.dialogs.createDialogView("Fm_Partition");
    TFm_Partition dialog(*dialogView, prompter_, services.driveAccess(), services.programFile,
                         services.utcOffsetSeconds);
    dialogView->placeBesideOwner(kDialogOffsetLeft, kDialogOffsetTop);
    dialog.initialData(drive.device, drive.security, drive.areaMap, protectedSectors, freeSectors);
    dialog.setHeading(main_.text(msg::KLVS24));
    dialog.setTexts(main_.text(msg::KLVS19), main_.text(msg::KLVS31), main_.text(msg::KLVS37),
                    main_.text(msg::KLVUI0C));
    dialog.setProgramFileNote(main_.text(msg::KLVS44), services.programFileNoteOnCompletion);
    dialog.setConfigFile(services.configFile);
    // The run is the drive operation's; the dialog shows its progress and tells how it ended.
    dialog.setJob([this, &services, &dialog](const DivisionJob& job, const StepProgress& progress) {
        const Outcome<Divided> divided = runDivide(services, job, progress);
        // A failure is told with what failed below "Device error!!".
        if (!divided) dialog.setFailedText(main_.deviceErrorText(divided.failure()));
        if (divided) {
            return DivisionResult{divided->withProtectedArea() ? SetupRun::Done : SetupRun::DoneWithoutProtectedArea,
                                  divided->programFilePlaced};
        }
        // Nothing was sent when the drive did not open: the run told nothing.
        const bool started = divided.failure().step != kStepDivideOpen && !divided.failedWith(Failure::DriveInUse);
        return DivisionResult{started ? SetupRun::Failed : SetupRun::NotStarted, false};
    });
    services.dialogs.showModal(dialog);
    dialog.FormClose();
    switch (dialog.result()) {
        case SetupRun::Done: return SetupOutcome::Done;
        case SetupRun::DoneWithoutProtectedArea: return SetupOutcome::DoneWithoutProtectedArea;
        case SetupRun::NotStarted:  // the run told nothing: the drive did not open
            main_.tellDeviceFailure(drive.device);
            break;
        case SetupRun::Failed: break;
    }
    return SetupOutcome::Failed;
}

}  // namespace qv
