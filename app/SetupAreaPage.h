#pragma once
// The Setup Area page: a slider over the user space (left of the knob the
// Protected Area, right of it the Free Area), the two sizes it gives, and the
// Setup button that divides the drive anew through the setup dialog.
#include <cstdint>
#include <optional>
#include <variant>

#include "app/MainView.h"
#include "app/Outcomes.h"
#include "device/DeviceEntry.h"
#include "frontend/Prompter.h"
#include "operations/Divide.h"
#include "setup/SplitRule.h"

namespace qv {

class TFm_Main;
struct DriveRecord;

inline constexpr int kTrackLeft = 254;     // IMG2ResizeS1's left edge
inline constexpr int kTrackPixels = 256;   // IMG2ResizeS1's width: the split rule's scale
inline constexpr int kKnobHalfWidth = 15;  // IMG2ResizeS2's centre from its left edge
inline constexpr int kKnobDesignLeft = 354;
inline constexpr int kSetupEnabledTag = 99;  // ImageSetup's tag while Setup is ready (the page keeps that state)
static_assert(static_cast<std::uint32_t>(kTrackPixels) == kSplitScale, "one position of the knob per split step");

class SetupAreaPage {
public:
    SetupAreaPage(TFm_Main& main, Prompter& prompter);

    // Shows the page; refresh re-reads the drive's area map first.
    PageEntry setTSPartition(bool refresh);
    // The page's show event; tells whether the page can stay (otherwise the Status page is up).
    PageEntry TSSetupShow();

    // A size asked for one area: the split rule's position nearest to it
    // (see resolveSplit). When the request can be met
    // the knob goes there as if dragged, and Setup is enabled. nullopt when no
    // usable drive is selected or the drive is too small to be divided.
    std::optional<SizeRequest> requestSize(SizeTarget target, std::uint32_t sectors);

    // The knob dragged over the track or over itself, at x inside that control. Always accepted.
    bool IMG2ResizeS1DragOver(int x);
    bool IMG2ResizeS2DragOver(int x);
    void IMG2ResizeS1MouseMove(int x);
    void IMG2ResizeS1Click();
    void calSetupPartitionSize();

    SetupOutcome LabelSetupClick();
    SetupOutcome ImageSetupClick() { return LabelSetupClick(); }

    int knobLeft() const { return knobLeft_; }
    // The knob has reached a split the drive can take since the page was
    // shown: Setup runs it (the button shows it with kSetupEnabledTag).
    bool setupReady() const { return setupReady_; }
    // Sets that state and shows it on the button.
    void showSetupReady(bool ready);
    // The knob's centre from the track's left end, 0..256.
    int knobPosition() const;

private:
    void moveKnob(int left);
    // Puts the knob at position (0..256 on the track) and recomputes the sizes.
    void placeKnob(std::uint32_t position);
    // The click's checks (the divide operation's) and its question, inside the
    // drive's session: the split to run, or how the click ended (told).
    std::variant<AreaSplit, SetupOutcome> checkSetup(DriveRecord& drive);
    // The setup dialog, run modally on the drive (the caller then asks for the eject).
    SetupOutcome runSetupDialog(const DriveRecord& drive, std::uint32_t protectedSectors, std::uint32_t freeSectors);

    TFm_Main& main_;
    MainView& view_;
    Prompter& prompter_;
    bool setupReady_ = false;
    int knobLeft_ = kKnobDesignLeft;
    std::int32_t lastTrackPosition_ = kKnobDesignLeft;
};

}  // namespace qv
