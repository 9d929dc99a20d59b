// The Setup Area page: knob placement, the slider and the Setup button.
#include "tests/workflows/WorkflowFixture.h"

namespace qv::testing {
namespace {

constexpr std::uint64_t kLargeDriveBytes = 7'738'192ull * 512;  // user space 7,730,000 sectors

// page() reaches the live page for calls that a plain control click can't carry, such as a drag
// with its coordinate; caption() reads back the text a control shows.
class SetupPageTest : public WorkflowTest {
protected:
    SetupAreaPage& page() { return window.setupPage(); }
    std::string caption(Control control) const { return view.get(control).caption; }
};

// The 7,730,000 sectors spread over 256 knob positions give about 30,195 sectors each, so a
// Protected Area of 1,000,000 lands on 33. Captions are whole MB of 2,048 sectors, rounded down:
// 1,000,000 / 2,048 = 488.3 and 6,730,000 / 2,048 = 3,286.1. Opening the page must leave Setup
// disabled, as the knob hasn't been moved yet.
TEST_F(SetupPageTest, OpensWithTheKnobAtTheCurrentSplitAndSetupDisabled) {
    drives.plug("sdb", kLargeDriveBytes);
    drives.setUp("sdb", 1'000'000, "", false);
    listAndSelect();

    window.controlClicked(Control::LabelMenu2);

    EXPECT_EQ(view.page, Page::Setup);
    EXPECT_EQ(page().knobPosition(), 33);  // 1,000,000 / 30,195 leaves less than half a pixel
    // 254 is the left end of the track and 15 the distance from the knob's left edge to its
    // centre, so position 33 puts that edge at 272.
    EXPECT_EQ(view.get(Control::IMG2ResizeS2).left, 33 + 254 - 15);
    EXPECT_EQ(view.get(Control::IMGT2USB1).width, 33);
    EXPECT_EQ(caption(Control::Label2PrivateSize), "488 MB");
    EXPECT_EQ(caption(Control::Label2PublicSize), "3286 MB");
    EXPECT_EQ(caption(Control::Label2TotalSize), "Device Capacity in total: 3774 MB");
    EXPECT_EQ(view.tag(Control::ImageSetup), 0);
    EXPECT_FALSE(view.isEnabled(Control::LabelSetup));
    EXPECT_TRUE(view.get(Control::TS21).visible);
    EXPECT_FALSE(view.get(Control::TS20).visible);
}

TEST_F(SetupPageTest, ARequestedSizeMovesTheKnobAsADragWouldOrIsRefused) {
    drives.plug("sdb", kLargeDriveBytes);
    listAndSelect();
    window.controlClicked(Control::LabelMenu2);

    // A refusal is a filled optional whose choice is empty, so both levels are checked. This drive
    // has no Protected Area yet, which is why the knob still stands at 0.
    const std::optional<SizeRequest> refused = page().requestSize(SizeTarget::Protected, 2'048);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->choice);
    EXPECT_EQ(page().knobPosition(), 0) << "a refused request leaves the knob alone";
    EXPECT_FALSE(view.isEnabled(Control::LabelSetup));

    // Sizes are in sectors. 3,866,624 is 472 times 8,192 and just what position 128 leaves free;
    // the other 3,863,376 sectors show as 1886 MB.
    const std::optional<SizeRequest> half = page().requestSize(SizeTarget::Free, 3'866'624);
    ASSERT_TRUE(half && half->choice);
    EXPECT_EQ(half->choice->position, 128u);
    EXPECT_EQ(page().knobPosition(), 128);
    EXPECT_EQ(view.get(Control::IMG2ResizeS2).left, 128 + 254 - 15);
    EXPECT_EQ(caption(Control::Label2PrivateSize), "1886 MB");
    EXPECT_EQ(caption(Control::Label2PublicSize), "1888 MB");
    EXPECT_TRUE(view.isEnabled(Control::LabelSetup));
    EXPECT_EQ(view.tag(Control::ImageSetup), kSetupEnabledTag);
}

TEST_F(SetupPageTest, SliderMovesTheKnobWithinTheTrackAndEnablesSetup) {
    drives.plug("sdb", kLargeDriveBytes);
    listAndSelect();
    window.controlClicked(Control::LabelMenu2);

    struct Move {
        const char* how;
        int x;
        int position;
        const char* protectedText;
        const char* freeText;
    };
    // The moves run in order on one page, and the last depends on the one before it: its x counts
    // from the knob's left edge, and the knob stands at 0 by then, so 0 + 18 - 15 = 3. Position 1
    // alone would be about 14 MB, but the Protected Area has a minimum of 65,536 sectors; with the
    // Free Area in units of 8,192 that becomes 70,480 sectors, or 34 MB.
    const Move moves[] = {
        {"click", 128, 128, "1886 MB", "1888 MB"},  // the knob's centre goes under the mouse
        {"drag over track", 1, 1, "34 MB", "3740 MB"},
        {"drag over track", 400, 256, "3742 MB", "32 MB"},  // limited to the right end
        {"drag over track", -50, 0, "0 MB", "3774 MB"},     // and to the left end
        {"drag over knob", 15 + 3, 3, "42 MB", "3732 MB"},  // 3 pixels right of the knob's centre
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(std::string(m.how) + " at " + std::to_string(m.x));
        if (std::string_view(m.how) == "click") {
            // The click itself carries no coordinate, so the page has to be told the mouse
            // position first.
            page().IMG2ResizeS1MouseMove(m.x);
            window.controlClicked(Control::IMG2ResizeS1);
        } else if (std::string_view(m.how) == "drag over track") {
            EXPECT_TRUE(page().IMG2ResizeS1DragOver(m.x));
        } else {
            EXPECT_TRUE(page().IMG2ResizeS2DragOver(m.x));
        }
        EXPECT_EQ(page().knobPosition(), m.position);
        EXPECT_EQ(page().knobLeft(), 254 + m.position - 15);
        EXPECT_EQ(view.get(Control::IMGT2USB1).width, m.position);
        EXPECT_EQ(caption(Control::Label2PrivateSize), m.protectedText);
        EXPECT_EQ(caption(Control::Label2PublicSize), m.freeText);
        EXPECT_EQ(view.tag(Control::ImageSetup), kSetupEnabledTag);
        EXPECT_TRUE(view.isEnabled(Control::LabelSetup));
    }
}

TEST_F(SetupPageTest, PageIsNotShownWhileItsMenuEntryIsDisabledOrTheDriveDoesNotOpen) {
    drives.plug("sdb");
    listAndSelect();
    view.setEnabled(Control::LabelMenu2, false);
    window.controlClicked(Control::TS20);
    EXPECT_EQ(view.page, Page::Status);

    view.setEnabled(Control::LabelMenu2, true);
    drives.blockOpen("sdb");
    // Another page is set first, so that finding Status afterwards proves the click switched there
    // and isn't left over from the check above.
    view.page = Page::About;
    window.controlClicked(Control::TS20);
    EXPECT_EQ(view.page, Page::Status);
}

TEST_F(SetupPageTest, DriveTooSmallForTheMinimumFreeAreaCannotBeSetUp) {
    drives.plug("sdb", (0x10000ull + 8192) * 512);  // user space of exactly 32 MiB
    listAndSelect();
    window.controlClicked(Control::LabelMenu2);
    ASSERT_EQ(view.page, Page::Setup);

    // The 65,536 sectors of user space equal the minimum Free Area, so nothing remains for a
    // Protected Area and the drag can't enable Setup.
    page().IMG2ResizeS1DragOver(128);
    EXPECT_EQ(caption(Control::Label2PrivateSize), "N/A");
    EXPECT_EQ(caption(Control::Label2PublicSize), "N/A");
    EXPECT_EQ(view.tag(Control::ImageSetup), 0);
    EXPECT_FALSE(view.isEnabled(Control::LabelSetup));

    // Forcing the button on takes the click past its disabled state, so the size check behind it
    // has to refuse: the error is the only text, with no confirmation before it.
    page().showSetupReady(true);  // as if the button had been left enabled
    drives.clearLog("sdb");
    window.controlClicked(Control::ImageSetup);
    EXPECT_EQ(prompter.texts(), std::vector<std::string>{"<KLVS31>"});
    EXPECT_TRUE(host.dialogs.empty());
    for (const std::string& op : drives.commands("sdb")) EXPECT_NE(op, "write-sectors");
}

}  // namespace
}  // namespace qv::testing
