/*
 * Fills a drive's record in one pass over an open session. The stages share that session and the
 * sector it read: the area map comes first, then the two security blocks, the area state and the
 * decoding of the password data. Only a busy lock or a drive that does not open ends the pass
 * early; later shortfalls are gathered in readout.answered, which status() checks before it tells
 * a password or lock state.
 */
#include "operations/Selection.h"

#include <array>
#include <memory>

#include "device/VendorCommands.h"
#include "operations/DriveLocks.h"
#include "operations/DriveSession.h"
#include "security/SecurityBlockCodec.h"
#include "security/SecurityStore.h"

namespace qv {

namespace {
constexpr std::size_t kSelectionEntriesScanned = 5;  // entries searched for the Protected Area's attribute
constexpr std::size_t kAuxiliaryFlagOffset = 32;
constexpr std::uint8_t kAuxiliaryFlagValue = 0x11;
}  // namespace

Outcome<Done> readDrive(const DriveServices& services, DriveRecord& drive) {
    const DeviceEntry& device = drive.device;
    AreaMap& map = drive.areaMap;
    SecurityRecord& record = drive.security;
    SelectionReadout& readout = drive.readout;
    // Cleared before anything can fail, so a failed read leaves no values of an earlier one
    // behind.
    map = AreaMap{};
    record.clearKeepingAttempts();
    readout = SelectionReadout{};

    // Declared before the session, so it is destroyed after it: the drive stays locked until the
    // session object is gone.
    const DriveSessionLock lock(services, device);
    if (lock.inUse()) return Failure::DriveInUse;
    std::unique_ptr<DriveSession> session = DriveSession::open(services, device);
    if (!session) return DriveFailure::device(kStepOpen);
    session->openHandshake();
    std::array<std::uint8_t, 512> capacityReply{};
    std::array<std::uint8_t, 512> tableSector{};
    const bool areasRead = session->readAreaReplies(capacityReply, tableSector);
    takeAreaReplies(map, areasRead, capacityReply, tableSector, services.config.vendorSignature);

    // The first Protected Area entry wins; entries that do not decode are passed over.
    for (std::size_t i = 0; i < kSelectionEntriesScanned; ++i) {
        const auto entry = AreaEntry::decode(
            std::span<const std::uint8_t>(tableSector).subspan(kFirstAreaEntry + i * kAreaEntryBytes, kAreaEntryBytes));
        if (entry && entry->type == kProtectedArea) {
            readout.protectedAttribute = entry->attributes[0];
            break;
        }
    }
    const std::size_t tagged = FindTaggedRecord(tableSector);
    // An offset at or past the sector's end (512) means that no tagged record was found.
    if (tagged < tableSector.size()) {
        readout.taggedRecord = TaggedRecord::decode(std::span<const std::uint8_t>(tableSector).subspan(tagged),
                                                    services.config.tagConstant);
    }

    CommandContext& ctx = session->context();
    const BlockSearch block = searchSecurityBlock(ctx, kSecurityBlockTag, record.securityBlock, session->commandSet());
    record.slotIndex = block.slot;
    FindSecurityBlock(ctx, kAuxiliaryBlockTag, record.auxiliaryBlock, session->commandSet());
    if (device.HandshakeLevel() < 2) {
        Authenticate(ctx, std::span<const std::uint8_t, 12>(record.responseBuffer.data(), 12), session->commandSet());
    }
    std::array<std::uint8_t, 32> state{};
    const bool stateRead = QueryAreaState(ctx, state, state.size(), session->commandSet());

    // The flag byte counts only in a block that carries the auxiliary tag.
    if (record.auxiliaryBlock[0] == kAuxiliaryBlockTag &&
        record.auxiliaryBlock[kAuxiliaryFlagOffset] == kAuxiliaryFlagValue) {
        readout.flagByte = 0;
    }
    DecodeSecurityBlock(record, services.config.aesKey.span());
    record.forgetPassword();  // the selection needs only whether one is set
    if (record.blockTag == 0) record.blockTag = kSecurityBlockTag;
    // status() takes any non-zero value as unlocked.
    record.areaState = state[0];
    readout.statusByte = 0;
    // The auxiliary block and the authentication do not count here: their results are not looked
    // at.
    readout.answered = areasRead && block.read && stateRead;

    session->closeHandshake();
    return Done{};
}

}  // namespace qv
