// The supported-drive test and the secured-unit name rule.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FakeDiscovery.h"
#include "device/Discovery.h"

namespace qv::test {
namespace {

// Builds an entry that counts as supported as it stands, so that in the cases below a refusal
// comes from the one thing a case changes. The model is written to ControllerModel as well as into
// the reply, because nothing parses the reply here.
DeviceEntry supportedEntry(const Config& config) {
    DeviceEntry entry;
    entry.DriveName = "sdb";
    entry.DiskInterfacePath = "/usb/5/unit0";
    entry.BusType = kBusTypeUsb;
    entry.InquiryOk = true;
    entry.InquiryReply = supportedReply(config);
    std::memcpy(entry.ControllerModel.data(), "QM517", 5);
    entry.ParentInstanceId = "USB\\VID_3F1A&PID_51C7\\000000000001";
    return entry;
}

struct SupportCase {
    const char* name;
    // Applied to a newly built baseline entry, so changes from different cases do not add up.
    std::function<void(DeviceEntry&)> change;
    bool supported;
};

void setModel(DeviceEntry& e, const char* model) {
    // Without clearing, the baseline's "QM517" would show through: an empty model copies no bytes
    // at all and would leave it whole.
    e.ControllerModel.fill(0);
    std::memcpy(e.ControllerModel.data(), model, std::strlen(model));
}
// Patches the raw reply at the two bytes where inquiryReply puts the version.
void setVersion(DeviceEntry& e, std::uint8_t major, std::uint8_t minor) {
    e.InquiryReply[1] = major;
    e.InquiryReply[2] = minor;
}

class SupportedDriveTest : public ::testing::TestWithParam<SupportCase> {};

TEST_P(SupportedDriveTest, DecidesByEveryCondition) {
    const Config config = discoveryConfig();
    DeviceEntry entry = supportedEntry(config);
    GetParam().change(entry);
    EXPECT_EQ(isSupportedDrive(entry, config), GetParam().supported);
}

// The version counts as a pair with 1.2 as the lowest accepted: 2.0 passes although its minor is
// 0, and 0.9 fails although its minor is 9. The model must match exactly, letter case included,
// while the parent ID ignores case and may end right after the product ID, at 21 characters. In
// the first flash status byte just bit 7 refuses a drive, so 0x7F passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupportedDriveTest,
    ::testing::Values(
        SupportCase{"Baseline", [](DeviceEntry&) {}, true},
        SupportCase{"OnSystemDisk", [](DeviceEntry& e) { e.OnSystemDisk = true; }, false},
        SupportCase{"NotUsb", [](DeviceEntry& e) { e.BusType = 11; }, false},
        SupportCase{"InquiryFailed", [](DeviceEntry& e) { e.InquiryOk = false; }, false},
        SupportCase{"OtherModel", [](DeviceEntry& e) { setModel(e, "QM528XT"); }, false},
        SupportCase{"ModelInLowerCase", [](DeviceEntry& e) { setModel(e, "qm517"); }, false},
        SupportCase{"ModelWithSuffix", [](DeviceEntry& e) { setModel(e, "QM5170"); }, false},
        SupportCase{"NoModel", [](DeviceEntry& e) { setModel(e, ""); }, false},
        SupportCase{"Version1_1", [](DeviceEntry& e) { setVersion(e, 1, 1); }, false},
        SupportCase{"Version1_2", [](DeviceEntry& e) { setVersion(e, 1, 2); }, true},
        SupportCase{"Version2_0", [](DeviceEntry& e) { setVersion(e, 2, 0); }, true},
        SupportCase{"Version0_9", [](DeviceEntry& e) { setVersion(e, 0, 9); }, false},
        SupportCase{"ParentIdInLowerCase",
                    [](DeviceEntry& e) { e.ParentInstanceId = "usb\\vid_3f1a&pid_51c7\\000000000001"; }, true},
        SupportCase{"ParentIdWithoutSerial", [](DeviceEntry& e) { e.ParentInstanceId = "USB\\VID_3F1A&PID_51C7"; },
                    true},
        SupportCase{"ParentIdTooShort", [](DeviceEntry& e) { e.ParentInstanceId = "USB\\VID_3F1A&PID_51C"; }, false},
        SupportCase{"OtherVendor", [](DeviceEntry& e) { e.ParentInstanceId = "USB\\VID_3F1B&PID_51C7\\1"; }, false},
        SupportCase{"OtherProduct", [](DeviceEntry& e) { e.ParentInstanceId = "USB\\VID_3F1A&PID_51C8\\1"; }, false},
        SupportCase{"NotUsbParent", [](DeviceEntry& e) { e.ParentInstanceId = "PCI\\VEN_8086&DEV_A102&SUBSYS"; },
                    false},
        SupportCase{"FlashStatusBit7", [](DeviceEntry& e) { e.FlashStatus[0] = 0x80; }, false},
        SupportCase{"FlashStatusOtherBits", [](DeviceEntry& e) { e.FlashStatus[0] = 0x7F; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Appends the whole byte sequence each time, so a two-byte UTF-8 character is not split.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The name must end in the suffix exactly and have something before it, which makes 25 characters
// the shortest accepted length; the longest is 247. The limit counts characters: 223 two-byte
// characters and the suffix pass, though a limit on bytes would refuse them, and one more
// character fails.
TEST(SecuredUnitName, NeedsAPrefixBeforeTheSuffix) {
    const std::string suffix = "Secured Drive USB Device";
    struct Case {
        std::string name;
        bool secured;
    } cases[] = {
        {"Parvelin Secured Drive USB Device", true},
        {"XSecured Drive USB Device", true},            // 25 characters
        {suffix, false},                                // 24: no maker prefix
        {"Parvelin Secured Drive USB Device ", false},  // trailing blank
        {"Parvelin secured drive usb device", false},   // case counts
        {"Parvelin USB Flash Disk USB Device", false},
        {std::string(223, 'P') + suffix, true},    // 247
        {std::string(224, 'P') + suffix, false},   // 248
        {repeat("\xC3\xA9", 223) + suffix, true},  // 247 characters, 470 bytes
        {repeat("\xC3\xA9", 224) + suffix, false},
        {"\xC3\xA9" + suffix, true},  // one non-ASCII character as prefix
        {"", false},
    };
    for (const Case& c : cases) {
        // Some names run to hundreds of bytes, so a failure is labelled with the byte length
        // instead of the text.
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(isSecuredUnitName(c.name), c.secured);
    }
}

}  // namespace
}  // namespace qv::test
