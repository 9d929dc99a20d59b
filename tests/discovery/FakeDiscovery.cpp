/*
 * Stands in for a machine's volumes, device paths and USB units, so that discovery runs against
 * in-memory tables. A test fills a FakeSystem through addSystemDisk and addUsbDevice; opening a
 * volume or path then looks up a FakeTarget and wraps a copy of it in a FakeHandle. The units of
 * one USB device point at the same FakeController, so replies set on it reach the handles that
 * take commands, and the counts they leave there can be read back by the test. The Config is held
 * by reference and must outlive the system and its handles.
 */
#include "FakeDiscovery.h"

#include <algorithm>
#include <cstring>

namespace qv::test {
namespace {

// Copies exactly four bytes and no terminator, so the text needs at least four characters.
Tag4 tag(const char* text) {
    Tag4 t{};
    std::memcpy(t.data(), text, 4);
    return t;
}

std::string text(const Tag4& t) { return std::string(t.begin(), t.end()); }

class FakeHandle final : public DeviceHandle {
public:
    FakeHandle(FakeTarget target, const Config& config) : target_(std::move(target)), config_(config) {}

    // A command is recognised by the signature in CDB bytes 12 to 15 together with the code in
    // byte 2. A target without a controller, or a CDB that is not 16 bytes starting with 0xFC,
    // fails as a call; a well-formed CDB with an unknown pair gets a check condition instead. The
    // size is tested before a byte is read.
    ScsiOutcome execute(const ScsiRequest& request) override {
        auto& c = target_.controller;
        if (!c || request.cdb.size() != 16 || request.cdb[0] != 0xFC) return ScsiOutcome::failedCall(5);
        const Tag4 signature{request.cdb[12], request.cdb[13], request.cdb[14], request.cdb[15]};
        if (signature == config_.inquirySignature && request.cdb[2] == 0x00) {
            // Counted before the refusal below, so a test also sees attempts that got no answer.
            ++c->inquiries;
            if (!c->answersInquiry) return ScsiOutcome{ResultCategory::CheckCondition, 2, 0, 0, {}};
            copyOut(c->inquiry, request);
        } else if (signature == config_.vendorSignature && request.cdb[2] == 0x07) {
            c->deviceInfoSets.push_back(request.cdb[1]);
            copyOut(c->deviceInfo, request);
        } else if (signature == config_.flashStatusSignature && request.cdb[2] == 0xFE) {
            c->flashStatusSets.push_back(request.cdb[1]);
            copyOut(c->flashStatus, request);
        } else {
            return ScsiOutcome{ResultCategory::CheckCondition, 2, 0, 0, {}};
        }
        return ScsiOutcome::ok();
    }
    std::optional<std::uint32_t> queryBusType() override { return target_.busType; }
    std::optional<std::array<std::uint8_t, 8>> queryScsiAddress() override { return std::array<std::uint8_t, 8>{8}; }
    std::optional<std::uint32_t> queryDeviceNumber() override { return target_.deviceNumber; }
    std::optional<std::int64_t> queryLength() override { return target_.length; }
    OpResult lockVolume() override { return OpResult::failure(1); }
    OpResult dismountVolume() override { return OpResult::failure(1); }
    OpResult unlockVolume() override { return OpResult::failure(1); }

private:
    template <std::size_t N>
    static void copyOut(const std::array<std::uint8_t, N>& reply, const ScsiRequest& request) {
        // The smaller size wins: a 16-byte reply into a 4-byte buffer copies 4 bytes, and a larger
        // buffer keeps its old bytes past the reply.
        std::copy_n(reply.begin(), std::min(N, request.data.size()), request.data.begin());
    }

    FakeTarget target_;
    const Config& config_;
};

}  // namespace

Config discoveryConfig() {
    Config config;
    config.vendorSignature = tag("DQVC");
    config.inquirySignature = tag("DQVI");
    config.flashStatusSignature = tag("DQVF");
    config.inquiryTagA = tag("DQVA");
    config.inquiryTagB = tag("DQVB");
    config.usbVendorId = "3F1A";
    config.usbProductId = "51C7";
    return config;
}

std::array<std::uint8_t, kInquiryReplySize> inquiryReply(std::uint8_t major, std::uint8_t minor,
                                                         const std::vector<std::string>& tags, const std::string& model,
                                                         std::uint8_t byte3, std::uint8_t byte4) {
    std::array<std::uint8_t, kInquiryReplySize> reply{};
    reply[0] = 0x01;
    reply[1] = major;
    reply[2] = minor;
    reply[3] = byte3;
    reply[4] = byte4;
    reply[5] = static_cast<std::uint8_t>(tags.size());
    // Tags start at byte 6 and take four bytes each. With six tags the list ends at 30, the length
    // byte lands at 38 after the eight skipped bytes, and the model starts at 39.
    std::size_t at = 6;
    for (const std::string& t : tags) {
        std::copy_n(t.begin(), 4, reply.begin() + static_cast<std::ptrdiff_t>(at));
        at += 4;
    }
    at += 8;
    reply.at(at) = static_cast<std::uint8_t>(model.size());
    std::copy(model.begin(), model.end(), reply.begin() + static_cast<std::ptrdiff_t>(at + 1));
    return reply;
}

std::array<std::uint8_t, kInquiryReplySize> supportedReply(const Config& config) {
    return inquiryReply(1, 2,
                        {text(config.inquirySignature), "ZZZZ", text(config.vendorSignature), text(config.inquiryTagA),
                         text(config.flashStatusSignature), text(config.inquiryTagB)},
                        "QM517");
}

void FakeSystem::addSystemDisk() {
    systemVolume = "sda";
    volumeList.push_back({"sda", kDriveFixed, "/dev/sda"});
    volumeTargets["sda"] = FakeTarget{0u, 11u, 1'000'000, nullptr};
    devices.push_back({"/sys/block/sda", 0, kDriveFixed, "Internal SSD", 100, 99, "PCI\\VEN_1234"});
}

std::shared_ptr<FakeController> FakeSystem::addUsbDevice(std::uint32_t parentInstance, const std::string& parentId,
                                                         const std::vector<std::string>& friendlyNames,
                                                         const std::vector<std::string>& volumeNames,
                                                         std::uint32_t number) {
    auto controller = std::make_shared<FakeController>();
    for (std::size_t i = 0; i < friendlyNames.size(); ++i) {
        const std::string path = "/usb/" + std::to_string(parentInstance) + "/unit" + std::to_string(i);
        const std::string& volume = i < volumeNames.size() ? volumeNames[i] : std::string();
        // A unit without a volume gets a number from its parent and index and does not use up one
        // of the caller's: parent 5 with volumes "" and "sdb" and number 1 gives 940 and 1.
        const std::uint32_t unitNumber =
            volume.empty() ? 900 + parentInstance * 8 + static_cast<std::uint32_t>(i) : number++;
        devices.push_back({path, unitNumber, kDriveRemovable, friendlyNames[i],
                           parentInstance * 10 + static_cast<std::uint32_t>(i) + 1, parentInstance, parentId});
        pathTargets[path] = FakeTarget{unitNumber, 7u, 0, controller};
        if (!volume.empty()) {
            volumeList.push_back({volume, kDriveRemovable, "/dev/" + volume});
            volumeTargets[volume] = FakeTarget{unitNumber, 7u, 64 << 20, controller};
        }
    }
    usb.push_back({"/usb/" + std::to_string(parentInstance), "/usb/hub1", parentInstance, 1, 2});
    return controller;
}

std::unique_ptr<DeviceHandle> FakeSystem::openVolume(std::string_view driveName, OpenMode mode) {
    // Recorded before the lookup, so failed attempts appear in the list as well.
    opened.push_back("volume:" + std::string(driveName) + (mode == OpenMode::Commands ? ":cmd" : ":query"));
    auto it = volumeTargets.find(std::string(driveName));
    if (it == volumeTargets.end()) return nullptr;
    // A copy, so clearing the controller for a query handle leaves the stored target able to take
    // commands later.
    FakeTarget target = it->second;
    if (mode == OpenMode::Query) target.controller = nullptr;  // no access rights: no commands
    return std::make_unique<FakeHandle>(target, config_);
}

std::unique_ptr<DeviceHandle> FakeSystem::openDevicePath(std::string_view interfacePath) {
    opened.push_back("path:" + std::string(interfacePath));
    auto it = pathTargets.find(std::string(interfacePath));
    if (it == pathTargets.end()) return nullptr;
    return std::make_unique<FakeHandle>(it->second, config_);
}

}  // namespace qv::test
