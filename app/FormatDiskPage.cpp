#include "app/FormatDiskPage.h"

#include "app/MenuPageEntry.h"
#include "app/Pictures.h"
#include "app/TFm_Format.h"
#include "app/TFm_Main.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "operations/Format.h"
#include "operations/StatusSizes.h"

namespace qv {

FormatDiskPage::FormatDiskPage(TFm_Main& main, Prompter& prompter)
    : main_(main), view_(main.view()), prompter_(prompter) {}

PageEntry FormatDiskPage::setTSFormat(bool refresh) {
    return enterMenuPage(main_, Control::LabelMenu3, Page::Format, Control::ImageFormat, refresh,
                         [this] { return TSFormatShow(); });
}

PageEntry FormatDiskPage::TSFormatShow() {
    view_.setCaption(Control::Label6TotalSize, main_.text(msg::KLVUI07) + kNotAvailable);
    view_.setCaption(Control::Label6PrivateSize, kNotAvailable);
    view_.setCaption(Control::Label6PublicSize, kNotAvailable);
    const DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) {
        main_.setTSStatus();
        return PageEntry::NoDrive;
    }
    const AreaMap& map = drive->areaMap;
    if (map.allocationUnit == 0 || map.type5.start == 0) {
        // A table without a user space to show: the Status page tells whether only Setup applies.
        const DriveStatus status = main_.setTSStatus();
        return status.state == StatusState::NeedsSetup ? PageEntry::NeedsSetup : PageEntry::DeviceError;
    }
    // The same numbers as the Status page: a drive of fewer sectors than the
    // picture has pixels keeps "N/A" and an empty picture.
    const StatusSizes sizes = computeStatusSizes(map.type5.start, map.type3.start, map.type3.size);
    if (sizes.pictureWidth) view_.setWidth(Control::IMGT6USB1, *sizes.pictureWidth);
    view_.setCaption(Control::Label6PrivateSize, sizeText(sizes.protectedSectors));
    view_.setCaption(Control::Label6PublicSize, sizeText(sizes.freeSectors));
    view_.setCaption(Control::Label6TotalSize, main_.text(msg::KLVUI07) + sizeText(sizes.capacitySectors));
    return PageEntry::Shown;
}

FormatOutcome FormatDiskPage::LabelFormatClick() {
    DriveRecord* drive = main_.selectedDrive();
    if (drive == nullptr) return {FormatEnd::NoDrive};
    // Held from the check through the question to the end of the run: the
    // sizes the run formats are those just read.
    const DriveSessionLock lock(main_.services(), drive->device);
    if (lock.inUse()) {
        main_.driveInUse();
        return {FormatEnd::DriveInUse};
    }
    const Outcome<FormatPlan> plan = planFormat(main_.services(), *drive);
    if (!plan) {
        switch (plan.kind()) {
            case Failure::NeedsSetup: main_.showMessage(msg::KLVS51); return {FormatEnd::NeedsSetup};
            case Failure::DriveInUse: main_.driveInUse(); return {FormatEnd::DriveInUse};
            default:  // the drive did not open or gave no allocation unit: the Status page tells which
                main_.setTSStatus();
                return {FormatEnd::DeviceError};
        }
    }
    if (main_.confirmOnDrive(msg::KLVS38, *drive) != Answer::Ok) return {FormatEnd::Cancelled};

    const AppServices& services = main_.services();
    std::unique_ptr<DialogView> dialogView = services.dialogs.createDialogView("Fm_Format");
    TFm_Format dialog(*dialogView, prompter_, services);
    dialogView->placeBesideOwner(kDialogOffsetLeft, kDialogOffsetTop);
    dialog.initialData(drive->device, drive->security, drive->areaMap, plan->protectedSectors, plan->freeSectors);
    dialog.setHeading(main_.text(msg::KLVS24));
    dialog.setTexts(main_.text(msg::KLVUI0C), main_.text(msg::KLVS31), main_.text(msg::KLVUI0J));
    dialog.setNeedsSetupText(main_.text(msg::KLVS51));
    dialog.setProgramFileNote(main_.text(msg::KLVS44), services.programFileNoteOnCompletion);
    dialog.setGoneText(main_.text(msg::KLVUI0R));
    dialog.setFailureText([this](const DriveFailure& failure) { return main_.deviceErrorText(failure); });
    services.dialogs.showModal(dialog);
    dialog.FormClose();
    return dialog.result();
}

}  // namespace qv
