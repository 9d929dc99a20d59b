#pragma once
// Where every named control of the main window lies, for every front end
// that draws it: the window's own controls (header, tab strip, device box)
// and the controls of each page.
// Positions are in pixels within the window or within the page. Every control
// of the window logic (app/Control.h) has exactly one place here; the other
// places are this window's own decorations.
#include <optional>
#include <span>
#include <string_view>

#include "app/Control.h"

namespace qv {

inline constexpr int kWindowWidth = 798;
inline constexpr int kWindowHeight = 601;
// The page control PCMain inside the window.
inline constexpr int kPagesLeft = 12;
inline constexpr int kPagesTop = 108;
inline constexpr int kPagesWidth = 774;
inline constexpr int kPagesHeight = 481;

// The drive picture (262 pixels wide): its body, the part the red share
// covers, starts 3 pixels in and is 211 pixels wide; the plug stays grey.
inline constexpr int kDriveBodyLeft = 3;
inline constexpr int kDriveBodyWidth = 211;

// The width a front end gives the red drive picture for a share of the
// slider's 256-pixel scale (MainView::setWidth): the same share of the body,
// so the red part tells the truth at every position. Nothing is red at 0,
// the whole body at 256.
constexpr int driveShareWidth(int share, int scale = 256) {
    if (share <= 0 || scale <= 0) return 0;
    if (share >= scale) return kDriveBodyLeft + kDriveBodyWidth;
    return kDriveBodyLeft + (share * kDriveBodyWidth + scale / 2) / scale;
}

enum class ControlKind { Caption, Picture, Edit, PasswordEdit, DeviceBox, LanguageBox };

// Text styles of captions.
enum class TextStyle { Normal, Bold, Heading, Small, Centred, Button, Tab, Link, Wrapped, CentredWrapped };

// A control of the window logic, or a decoration of this window by its own name.
struct PlaceName {
    constexpr PlaceName(Control c) : control(c) {}
    constexpr PlaceName(const char* decoration) : own(decoration) {}
    constexpr std::string_view text() const { return control ? controlName(*control) : own; }
    std::optional<Control> control;
    std::string_view own;
};

struct ControlPlace {
    int page;  // -1: the window itself; otherwise the index of the page (app/MainView.h Page order)
    ControlKind kind;
    PlaceName name;
    int x, y, width, height;
    std::string_view picture = {};  // static picture of a Picture control; empty for none
    TextStyle style = TextStyle::Normal;
    bool hidden = false;
};

// Every control, back to front within each parent.
std::span<const ControlPlace> windowLayout();

// The fixed text of a decoration caption of the window's own (the header and
// the About page); empty for any other name. Not translated.
std::string_view ownCaption(std::string_view name);

}  // namespace qv
