/*
 * Turns a recording of volumes, interfaces and hubs into lists of facts by filtering and copying;
 * the recording is only read. Disk, CD-ROM and USB interfaces all go through the same detail check
 * before a fact is built from them, and within each source list the recorded order is kept. USB
 * devices are then tied to a hub by instance number and to a port by driver key.
 */
#include "platform/windows/DeviceTreeRecording.h"

#include <algorithm>
#include <cctype>

namespace qv::win {

namespace {

bool passesDetailRule(const RecordedInterface& item) {
    return item.detailRead && item.detailBytes > 0 && item.detailBytes <= kMaxInterfaceDetailBytes;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts matter too: toupper is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

void appendStorage(const std::vector<RecordedInterface>& items, std::int32_t kind,
                   std::vector<StorageDeviceFacts>& out) {
    for (const RecordedInterface& item : items) {
        if (!passesDetailRule(item) || !item.opened || !item.deviceNumber) continue;
        StorageDeviceFacts facts;
        facts.interfacePath = item.path;
        facts.deviceNumber = item.deviceNumber.value_or(0);
        facts.kind = kind;
        facts.friendlyName = item.friendlyName;
        facts.deviceInstance = item.deviceInstance;
        facts.parentInstance = item.parentInstance;
        // Keeps at most 256 characters; a shorter or empty id is copied whole.
        facts.parentInstanceId = item.parentInstanceId.substr(0, 256);
        out.push_back(std::move(facts));
    }
}

}  // namespace

std::vector<VolumeFacts> volumeFacts(const DeviceTreeRecording& recording) {
    std::vector<VolumeFacts> out;
    for (const RecordedVolume& volume : recording.volumes) {
        // The length test keeps root[1] in range. "E:\" gives "E:", while a root without a colon
        // in second place is skipped.
        if (volume.root.size() < 2 || volume.root[1] != ':') continue;
        VolumeFacts facts;
        facts.name = volume.root.substr(0, 2);
        facts.driveType = volume.driveType;
        facts.deviceName = volume.dosDevice.value_or("");
        out.push_back(std::move(facts));
    }
    return out;
}

std::string systemVolumeName(const DeviceTreeRecording& recording) {
    const std::string& folder = recording.systemFolder;
    if (folder.size() < 2 || folder[1] != ':' || std::isalpha(static_cast<unsigned char>(folder[0])) == 0) return {};
    return folder.substr(0, 2);
}

std::vector<StorageDeviceFacts> storageFacts(const DeviceTreeRecording& recording) {
    std::vector<StorageDeviceFacts> out;
    appendStorage(recording.disks, kDriveFixed, out);
    appendStorage(recording.cdroms, kDriveCdrom, out);
    return out;
}

std::vector<UsbDeviceFacts> usbFacts(const DeviceTreeRecording& recording) {
    std::vector<UsbDeviceFacts> out;
    for (const RecordedInterface& usb : recording.usbDevices) {
        if (!passesDetailRule(usb)) continue;
        UsbDeviceFacts facts;
        facts.interfacePath = usb.path;
        facts.deviceInstance = usb.deviceInstance;
        facts.hubInstance = usb.parentInstance;
        const auto hub = std::find_if(recording.hubs.begin(), recording.hubs.end(),
                                      [&](const RecordedHub& h) { return h.deviceInstance == usb.parentInstance; });
        // Connections whose query failed are recorded as empty keys, so a device with an empty key
        // would match the first of them and get a wrong port.
        if (hub != recording.hubs.end() && !usb.driverKey.empty()) {
            for (std::size_t port = 0; port < hub->connectionDriverKeys.size(); ++port) {
                if (!equalsIgnoringCase(hub->connectionDriverKeys[port], usb.driverKey)) continue;
                // The index is stored unshifted: a match at index 3 gives port 3. It is at most 7,
                // so the cast loses nothing.
                facts.hubPort = static_cast<std::uint8_t>(port);
                facts.hubInterfacePath = hub->path;
                break;
            }
        }
        out.push_back(std::move(facts));
    }
    return out;
}

}  // namespace qv::win
