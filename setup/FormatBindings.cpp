#include "setup/FormatBindings.h"

#include "setup/SectorWriters.h"

namespace qv::format {
namespace {

FormatResult formatArea(CommandContext& ctx, const DeviceEntry& device, FatType type, std::string_view label,
                        std::uint32_t startSector, std::uint64_t areaSectors, std::uint8_t areaSelector,
                        const FormatOptions& options) {
    // Only the two data areas are formatted; the area table and the security
    // area must never receive a file system.
    if (areaSelector != kProtectedAreaSelector && areaSelector != kFreeAreaSelector) {
        return {FormatError::BadArgument};
    }
    AreaSectorWriter area(ctx, device.CommandSetIndex, areaSelector);
    // The Free Area is read back through the drive's own unit, which presents
    // it from its first sector: standard reads, which do not wait after each
    // command as the vendor read does. The Protected Area, locked after a
    // setup, is read back with the vendor read.
    AreaSectorReader vendorBack(ctx, device.CommandSetIndex, areaSelector);
    VolumeSectorReader unitBack(ctx);
    SectorReader& back = areaSelector == kFreeAreaSelector ? static_cast<SectorReader&>(unitBack) : vendorBack;
    // Every write is read back, the zeros beyond the system area too: a lost
    // one would leave old data where the new volume's clusters begin.
    VerifiedSectorWriter writer(area, back);
    FormatRequest request;
    request.type = type;
    request.binding = Binding::Area;
    request.areaSectors = areaSectors;
    request.startSector = startSector;
    request.label = label;
    request.placeProgramFile = areaSelector == kFreeAreaSelector;
    const FormatResult result = buildFatVolume(writer, request, ctx.clock, options);
    return writer.mismatched() ? FormatResult{FormatError::Verify} : result;
}

FormatResult formatVolume(CommandContext& ctx, FatType type, std::string_view label, std::uint32_t areaSectors,
                          std::int32_t utcOffsetSeconds) {
    VolumeSectorWriter unit(ctx);
    VolumeSectorReader back(ctx);
    VerifiedSectorWriter writer(unit, back);
    FormatRequest request;
    request.type = type;
    request.binding = Binding::Volume;
    request.areaSectors = areaSectors;
    request.label = label;
    FormatOptions options;
    options.utcOffsetSeconds = utcOffsetSeconds;
    const FormatResult result = buildFatVolume(writer, request, ctx.clock, options);
    return writer.mismatched() ? FormatResult{FormatError::Verify} : result;
}

}  // namespace

namespace TFm_Partition {

FormatResult doFormatFAT32(CommandContext& ctx, const DeviceEntry& device, std::string_view label,
                           std::uint32_t startSector, std::uint64_t areaSectors, std::uint8_t areaSelector,
                           const FormatOptions& options) {
    return formatArea(ctx, device, FatType::Fat32, label, startSector, areaSectors, areaSelector, options);
}

FormatResult doFormatFAT16(CommandContext& ctx, const DeviceEntry& device, std::string_view label,
                           std::uint64_t areaSectors, std::uint8_t areaSelector, const FormatOptions& options) {
    return formatArea(ctx, device, FatType::Fat16, label, 0, areaSectors, areaSelector, options);
}

}  // namespace TFm_Partition

namespace TFm_Format {

FormatResult doFormatFAT32SCSIWRITE(CommandContext& ctx, std::string_view label, std::uint32_t areaSectors,
                                    std::int32_t utcOffsetSeconds) {
    return formatVolume(ctx, FatType::Fat32, label, areaSectors, utcOffsetSeconds);
}

FormatResult doFormatFAT16SCSIWRITE(CommandContext& ctx, std::string_view label, std::uint32_t areaSectors,
                                    std::int32_t utcOffsetSeconds) {
    return formatVolume(ctx, FatType::Fat16, label, areaSectors, utcOffsetSeconds);
}

}  // namespace TFm_Format

}  // namespace qv::format
