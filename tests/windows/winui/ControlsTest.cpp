// The artwork through the imaging component, the picture button's hover swap
// and clicks, and the slider's knob, under a real message loop.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/windows/winui/WinUiHarness.h"
#include "winui/Picture.h"
#include "winui/PictureButton.h"
#include "winui/Slider.h"

namespace qv::win {
namespace {

using test::ParentWindow;
using test::postMouse;
using test::pumpMessages;
using test::Rendering;

// Drives the picture loader and two controls from outside and judges them by what they show and
// report. Pictures come from resources by name, and the controls are built from them on a real
// parent window. Mouse messages are then posted to a control, and the tests compare its state, the
// events its callback recorded and pixels of a fresh rendering. The base fixture holds the OLE
// scope, so it is constructed before and destroyed after the windows of the derived fixtures.
class WinUiTest : public ::testing::Test {
    test::OleScope ole_;
};

struct ArtworkCase {
    const char* name;
    int width;
    int height;
};

TEST_F(WinUiTest, ArtworkResourcesDecodeAtTheirDesignSizes) {
    const std::array<ArtworkCase, 6> cases{{{"background", 798, 601},
                                            {"button_normal", 115, 30},
                                            {"button_wide_hover", 171, 30},
                                            {"slider_knob", 30, 26},
                                            {"slider_track", 256, 5},
                                            {"drive_red", 262, 116}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRef picture = Picture::fromResource(c.name);
        // A fatal check, because the next lines dereference the picture.
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width(), c.width);
        EXPECT_EQ(picture->height(), c.height);
    }
    EXPECT_EQ(Picture::fromResource("no_such_picture"), nullptr);
}

TEST_F(WinUiTest, BytesThatAreNoPictureDecodeToNothing) {
    // The start looks like a PNG, but the data breaks off after 14 bytes. A decoder that judged by
    // the first bytes alone would wrongly return a picture.
    const std::vector<std::uint8_t> notPng{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H'};
    EXPECT_EQ(Picture::decode(notPng), nullptr);
    EXPECT_EQ(Picture::decode({}), nullptr);
}

// A point where the two pictures are opaque and differ in colour.
POINT differingPoint(const Picture& a, const Picture& b) {
    // Scans row by row and returns the first match. The bounds are those of a, so b must be at
    // least as wide and as high.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const std::uint32_t pa = a.pixel(x, y);
            const std::uint32_t pb = b.pixel(x, y);
            // The top byte is alpha. Both pixels must be fully opaque, since a translucent one
            // would be blended with the background and the rendered colour would match neither
            // picture. 0xFF102030 against 0xFF102031 qualifies, 0x80102030 against anything does
            // not.
            if ((pa >> 24) == 0xFF && (pb >> 24) == 0xFF && (pa & 0xFFFFFF) != (pb & 0xFFFFFF)) return {x, y};
        }
    }
    // No pixel has negative coordinates, so SetUp can recognise this result by x alone.
    return {-1, -1};
}

class PictureButtonTest : public WinUiTest {
protected:
    // The order matters: both pictures must be loaded before the probe point can be found, and
    // without such a point shows() could not tell one picture from the other.
    void SetUp() override {
        normal_ = Picture::fromResource("button_normal");
        hover_ = Picture::fromResource("button_hover");
        ASSERT_NE(normal_, nullptr);
        ASSERT_NE(hover_, nullptr);
        probe_ = differingPoint(*normal_, *hover_);
        ASSERT_GE(probe_.x, 0) << "the hover picture differs nowhere from the normal one";
        // The rectangle is 115 by 30, the design size of the normal picture, so a point in the
        // picture is the same point in the button.
        button_ =
            std::make_unique<PictureButton>(parent_.handle(), RECT{20, 20, 135, 50},
                                            PictureButton::Pictures{normal_, hover_}, [this](MouseEvent event, int x) {
                                                events_.push_back({event, x});
                                            });
        ASSERT_NE(button_->handle(), nullptr);
    }

    // The colour the button shows at the probe point, against each picture's.
    bool shows(const PictureRef& picture) {
        // Rendered anew on each call, so the answer reflects the button's state at that moment.
        const Rendering rendering(button_->handle());
        return rendering.at(probe_.x, probe_.y) == (picture->pixel(probe_.x, probe_.y) & 0xFFFFFF);
    }

    int count(MouseEvent event) const {
        int n = 0;
        for (const auto& e : events_) n += e.first == event ? 1 : 0;
        return n;
    }

    // Declared before the button, so it is destroyed after it and the button never outlives its
    // parent window.
    ParentWindow parent_{400, 200};
    PictureRef normal_;
    PictureRef hover_;
    POINT probe_{};
    std::unique_ptr<PictureButton> button_;
    std::vector<std::pair<MouseEvent, int>> events_;
};

TEST_F(PictureButtonTest, MouseEnteringShowsTheHoverPictureAndLeavingTheNormalOne) {
    // The starting state is checked first, so that the later change can be credited to the mouse.
    EXPECT_TRUE(shows(normal_));
    postMouse(button_->handle(), WM_MOUSEMOVE, 10, 10);
    EXPECT_TRUE(button_->showingHover());
    EXPECT_TRUE(shows(hover_));
    // Windows sends this message only to a window that asked for tracking. Posting it makes the
    // test independent of where the real pointer is.
    postMouse(button_->handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(button_->showingHover());
    EXPECT_TRUE(shows(normal_));
    EXPECT_EQ(count(MouseEvent::Enter), 1);
    EXPECT_EQ(count(MouseEvent::Leave), 1);
}

TEST_F(PictureButtonTest, DisabledCaptionKeepsTheNormalPictureButStillReportsClicks) {
    button_->setCaption(L"Setting");
    // Must precede the mouse move, because the move is what would swap the picture.
    button_->setCaptionEnabled(false);
    postMouse(button_->handle(), WM_MOUSEMOVE, 10, 10);
    EXPECT_FALSE(button_->showingHover());
    EXPECT_TRUE(shows(normal_));
    postMouse(button_->handle(), WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    postMouse(button_->handle(), WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(count(MouseEvent::Click), 1);
}

TEST_F(PictureButtonTest, ClickNeedsPressAndReleaseInside) {
    postMouse(button_->handle(), WM_LBUTTONDOWN, 30, 10, MK_LBUTTON);
    // The button is 115 wide, so x = 300 lies well outside it.
    postMouse(button_->handle(), WM_LBUTTONUP, 300, 10);  // released outside: no click
    postMouse(button_->handle(), WM_LBUTTONUP, 30, 10);   // a release without a press: no click
    EXPECT_EQ(count(MouseEvent::Click), 0);
    postMouse(button_->handle(), WM_LBUTTONDOWN, 30, 10, MK_LBUTTON);
    postMouse(button_->handle(), WM_LBUTTONUP, 40, 12);
    // Fatal, because back() on an empty list would be undefined.
    ASSERT_EQ(count(MouseEvent::Click), 1);
    // The click carries the x of the release, 40, and not that of the press, 30.
    EXPECT_EQ(events_.back(), std::make_pair(MouseEvent::Click, 40));
}

class SliderTest : public WinUiTest {
protected:
    void SetUp() override {
        slider_ = std::make_unique<Slider>(parent_.handle(), POINT{10, 10}, 256, Picture::fromResource("slider_track"),
                                           Picture::fromResource("slider_knob"),
                                           [this](int position) { moves_.push_back(position); });
        ASSERT_NE(slider_->handle(), nullptr);
    }
    // The knob has no window of its own. Mouse positions in these tests are therefore client
    // coordinates of the whole slider.
    HWND knob() const { return slider_->handle(); }

    ParentWindow parent_{400, 100};
    std::unique_ptr<Slider> slider_;
    std::vector<int> moves_;
};

TEST_F(SliderTest, SpansTheTrackAndHalfAKnobEachSide) {
    RECT client{};
    GetClientRect(slider_->handle(), &client);
    // Half of the 30 pixel knob, 15, is added at each end. At position p the knob's left edge is
    // at x = p and its centre at p + 15.
    EXPECT_EQ(client.right, 256 + 30);
    EXPECT_EQ(client.bottom, 26);
}

TEST_F(SliderTest, DraggingTheKnobMovesItWithTheMouseWithinTheTrack) {
    slider_->setPosition(100);
    // A position set by the program is not reported; the callback is for moves made with the
    // mouse.
    EXPECT_TRUE(moves_.empty());
    postMouse(knob(), WM_LBUTTONDOWN, 110, 13, MK_LBUTTON);  // taken 10 pixels from its left edge
    EXPECT_TRUE(slider_->dragging());
    EXPECT_EQ(GetCapture(), knob());
    // The grip of 10 pixels is kept during the drag: 150 - 10 = 140.
    postMouse(knob(), WM_MOUSEMOVE, 150, 13, MK_LBUTTON);
    EXPECT_EQ(slider_->position(), 140);
    // 1000 - 10 = 990 is held to the track's end at 256, and below -500 - 10 = -510 is held to 0.
    postMouse(knob(), WM_MOUSEMOVE, 1000, 13, MK_LBUTTON);
    EXPECT_EQ(slider_->position(), 256);
    postMouse(knob(), WM_MOUSEMOVE, -500, 13, MK_LBUTTON);
    EXPECT_EQ(slider_->position(), 0);
    postMouse(knob(), WM_LBUTTONUP, -500, 13);
    EXPECT_FALSE(slider_->dragging());
    postMouse(knob(), WM_MOUSEMOVE, 150, 13);  // no longer dragged
    EXPECT_EQ(slider_->position(), 0);
    // One entry for each change. The release and the move after it leave the position at 0 and add
    // nothing.
    EXPECT_EQ(moves_, (std::vector<int>{140, 256, 0}));
}

TEST_F(SliderTest, PressingTheTrackPutsTheKnobCentreUnderTheMouse) {
    // Away from the knob the press itself moves it: 215 - 15 = 200. The drag then goes on from the
    // centre, so 79 gives 64.
    postMouse(knob(), WM_LBUTTONDOWN, 15 + 200, 13, MK_LBUTTON);
    EXPECT_EQ(slider_->position(), 200);
    postMouse(knob(), WM_MOUSEMOVE, 15 + 64, 13, MK_LBUTTON);
    EXPECT_EQ(slider_->position(), 64);
    postMouse(knob(), WM_LBUTTONUP, 15 + 64, 13);
    EXPECT_EQ(moves_, (std::vector<int>{200, 64}));
}

TEST_F(SliderTest, KnobIsDrawnAtItsPosition) {
    const PictureRef knobPicture = Picture::fromResource("slider_knob");
    ASSERT_NE(knobPicture, nullptr);
    // An opaque pixel of the knob picture, away from the track's rows.
    POINT probe{-1, -1};
    // The break below leaves only the inner loop; the test of probe.x ends the outer one.
    for (int y = 0; y < 8 && probe.x < 0; ++y) {
        for (int x = 0; x < knobPicture->width(); ++x) {
            const std::uint32_t p = knobPicture->pixel(x, y);
            // White is excluded because the bare parent is white too, and the last check could
            // then not tell knob from background.
            if ((p >> 24) == 0xFF && (p & 0xFFFFFF) != 0xFFFFFF) {
                probe = {x, y};
                break;
            }
        }
    }
    ASSERT_GE(probe.x, 0);
    const std::uint32_t knobColour = knobPicture->pixel(probe.x, probe.y) & 0xFFFFFF;
    slider_->setPosition(200);
    const Rendering at200(slider_->handle());
    // At position 200 the knob begins at x = 200, so its pixel appears shifted by that much. The
    // unshifted point is below 30 and must be bare.
    EXPECT_EQ(at200.at(200 + probe.x, probe.y), knobColour);
    EXPECT_EQ(at200.at(probe.x, probe.y), 0xFFFFFFu);  // the parent's white where the knob is not
}

}  // namespace
}  // namespace qv::win
