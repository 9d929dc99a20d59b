#pragma once
// Where every named control of the main window lies: the window's own
// controls (header, tab strip, device box) and the controls of each page.
// Positions are in pixels within the window or within the page.
#include <span>
#include <string_view>

namespace qv::ui {

inline constexpr int kWindowWidth = 798;
inline constexpr int kWindowHeight = 601;
// The page control PCMain inside the window.
inline constexpr int kPagesLeft = 12;
inline constexpr int kPagesTop = 108;
inline constexpr int kPagesWidth = 774;
inline constexpr int kPagesHeight = 481;

enum class ControlKind { Caption, Picture, Edit, PasswordEdit, DeviceBox, LanguageBox };

// Text styles of captions.
enum class TextStyle { Normal, Bold, Heading, Small, Centred, Button, Tab, Link, Wrapped, CentredWrapped };

struct ControlPlace {
    int page;  // -1: the window itself; otherwise the index of the page (app/MainView.h Page order)
    ControlKind kind;
    std::string_view name;
    int x, y, width, height;
    std::string_view picture = {};  // static picture of a Picture control; empty for none
    TextStyle style = TextStyle::Normal;
    bool hidden = false;
};

// Every control, back to front within each parent.
std::span<const ControlPlace> windowLayout();

}  // namespace qv::ui
