/*
 * Turns a drive's status record into the Status page's display strings, drawing every label from
 * the TextTable passed in, so the same record can be rendered again in another language. Nothing
 * is kept between calls.
 */
#include "app/StatusText.h"

#include "operations/StatusSizes.h"

namespace qv {

namespace {

std::string passwordValue(const DriveStatus& status, const TextTable& texts) {
    // An empty passwordSet means the state is not known; this test must come before the
    // dereference below, which then tells set from not set.
    if (!status.passwordSet) return kNotAvailable;
    return texts.text(*status.passwordSet ? msg::KLVUI0F : msg::KLVUI0G);
}

std::string areaValue(AreaAccess access, const TextTable& texts) {
    switch (access) {
        case AreaAccess::Locked: return texts.text(msg::KLVUI0H);
        case AreaAccess::Unlocked: return texts.text(msg::KLVUI0I);
        // Unknown and Absent look the same to the user: both leave the switch and show
        // kNotAvailable.
        case AreaAccess::Unknown:
        case AreaAccess::Absent: break;
    }
    return kNotAvailable;
}

}  // namespace

AreaNames areaNames(const TextTable& texts) {
    return AreaNames{texts.text(msg::KLVS05), texts.text(msg::KLVS02), texts.text(msg::KLVS10)};
}

StatusText statusText(const DriveStatus& status, const TextTable& texts) {
    const AreaNames names = areaNames(texts);
    StatusText text;
    text.capacityLine = texts.text(msg::KLVUI07) + sizeText(status.capacitySectors);
    text.protectedName = names.protectedArea;
    text.protectedSize = sizeText(status.protectedSectors);
    text.freeName = names.freeArea;
    text.freeSize = sizeText(status.freeSectors);
    text.passwordLine = texts.text(msg::KLVUI0D) + passwordValue(status, texts);
    text.areaLine = texts.text(msg::KLVUI0E) + areaValue(status.protectedArea, texts);
    // In other states noticeLine stays empty, which marks a healthy drive.
    if (status.state == StatusState::NeedsSetup) text.noticeLine = texts.text(msg::KLVS51);
    return text;
}

}  // namespace qv
