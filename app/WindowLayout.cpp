/*
 * Holds the main window's layout as one constant table and hands it to front ends as a read-only
 * view. Each entry ties a parent, a kind and a name to a rectangle, and may add a picture, a text
 * style and a hidden start. A name is either a Control, which the window logic can address, or a
 * plain string for a decoration. Captions among the decorations get their text from ownCaption,
 * since the translated texts are set by Control. The table itself does not change at run time.
 */
#include "app/WindowLayout.h"

#include <array>

namespace qv {
namespace {

using K = ControlKind;
using S = TextStyle;

// Entries with this parent are placed in window coordinates, the others relative to their page.
// With the page control at 12, 108, a page entry at 48, 26 lies at 60, 134 in the window. The tabs
// end at y 70 + 38 = 108, exactly where the pages begin.
constexpr int W = -1;       // the window
// Three status pictures share one rectangle on this page. Only status_none starts visible, so code
// that shows another one has to hide the current one as well.
constexpr int kStatus = 0;  // page numbers in the order of app/MainView.h
// The slider track is 256 pixels wide, the same as the default scale of driveShareWidth, so one
// pixel of track is one step of the share. Changing the width here alone would part the two.
constexpr int kSetup = 1;
// The drive pictures and the total size sit at the same coordinates as on the Setup page. Move
// both sets together if the drive is to stay in place from one page to the other.
constexpr int kFormat = 2;
// The picture and the captions are centred on the page: the captions span its full width of 774,
// and the picture's middle is 307 + 80 = 387, half of that. A new page width means new numbers
// here.
constexpr int kAbout = 3;
// The padlock on this page is a decoration with a string name, so the window logic has no Control
// with which to swap or hide it, unlike the pair on the Change Password page.
constexpr int kLogin = 4;
constexpr int kPassword = 5;

// Tab pairs: the normal picture (…0) and the highlighted one (…1) at one place,
// the menu label centred on them.
#define QV_TAB(n, x)                                                                                                  \
    ControlPlace{W, K::Picture, Control::TS##n##0, x, 70, 180, 38, "tab_normal"},                                     \
        ControlPlace{W, K::Picture, Control::TS##n##1, x, 70, 180, 38, "tab_active", S::Normal, true}, ControlPlace { \
        W, K::Caption, Control::LabelMenu##n, x + 8, 79, 164, 22, {}, S::Tab                                          \
    }

// Order is part of the data: an entry lies in front of earlier ones with the same parent. So
// drive_grey comes before the drive_red that covers its left part, a button's picture before the
// caption on the same rectangle, and the status panel before what lies on it. Fields are
// positional: a caption with a style writes {} for its picture, and a hidden picture spells out
// S::Normal to reach the last field. QV_TAB(1, 22) adds three entries: a visible picture, a hidden
// one and a label at x 30, 164 wide, with 8 pixels free on either side.
constexpr auto kLayout = std::to_array<ControlPlace>({
    // Header, device box and the hidden holders of the button pictures.
    {W, K::Picture, "ImageLogo", 22, 12, 48, 48, "logo"},
    {W, K::Caption, "LabelProduct", 80, 14, 300, 26, {}, S::Heading},
    {W, K::Caption, Control::LabelProductLine, 81, 40, 300, 18, {}, S::Small},
    {W, K::Caption, Control::LabelUSBDevice, 388, 26, 126, 20, {}, S::Small},
    {W, K::DeviceBox, Control::CBDevice, 518, 22, 258, 28},
    {W, K::Picture, Control::ImageBTNG, 0, 0, 115, 30, "button_normal", S::Normal, true},
    {W, K::Picture, Control::ImageBTNR, 0, 0, 115, 30, "button_hover", S::Normal, true},
    {W, K::Picture, "ImageBTNLG", 0, 0, 171, 30, "button_wide_normal", S::Normal, true},
    {W, K::Picture, "ImageBTNLR", 0, 0, 171, 30, "button_wide_hover", S::Normal, true},
    QV_TAB(1, 22),
    QV_TAB(2, 206),
    QV_TAB(3, 390),
    QV_TAB(4, 574),

    // Status.
    {kStatus, K::Caption, Control::Label0TotalSize, 48, 26, 420, 22, {}, S::Bold},
    {kStatus, K::Picture, Control::IMGS0USB2, 48, 62, 262, 116, "drive_grey"},
    {kStatus, K::Picture, Control::IMGS0USB1, 48, 62, 131, 116, "drive_red"},
    {kStatus, K::Picture, "Image0KeyPrivate", 48, 196, 9, 9, "key_red"},
    {kStatus, K::Caption, Control::Label0PrivateDesc, 62, 190, 120, 20},
    {kStatus, K::Picture, "Image0KeyPublic", 196, 196, 9, 9, "key_grey"},
    {kStatus, K::Caption, Control::Label0PublicDesc, 210, 190, 110, 20},
    {kStatus, K::Caption, Control::Label0PrivateSize, 62, 210, 120, 20, {}, S::Bold},
    {kStatus, K::Caption, Control::Label0PublicSize, 210, 210, 110, 20, {}, S::Bold},
    {kStatus, K::Picture, "ImageStatusPanel", 350, 26, 392, 190, "status_panel"},
    {kStatus, K::Caption, Control::LabelStatusPasswordDesc, 370, 70, 230, 40, {}, S::Wrapped},
    {kStatus, K::Caption, Control::LabelStatusPrivateZoneDesc, 370, 120, 230, 40, {}, S::Wrapped},
    {kStatus, K::Picture, Control::ImageStatusNon, 604, 34, 129, 175, "status_none"},
    {kStatus, K::Picture, Control::ImageStatusUnlock, 604, 34, 129, 175, "status_unlocked", S::Normal, true},
    {kStatus, K::Picture, Control::ImageStatusLock, 604, 34, 129, 175, "status_locked", S::Normal, true},
    {kStatus, K::Picture, Control::ImageStatusSetup, 350, 250, 115, 30, "button_normal"},
    {kStatus, K::Caption, Control::LabelStatusSetup, 350, 250, 115, 30, {}, S::Button},
    {kStatus, K::Picture, Control::ImageChangePassword, 488, 250, 115, 30, "button_normal"},
    {kStatus, K::Caption, Control::LabelChangePassword, 488, 250, 115, 30, {}, S::Button},
    {kStatus, K::Picture, Control::ImageStatusLockUnlock, 626, 250, 115, 30, "button_normal"},
    {kStatus, K::Caption, Control::LabelStatusLockUnlock, 626, 250, 115, 30, {}, S::Button},
    {kStatus, K::Picture, "ImageStatusRule", 32, 330, 710, 1, "rule"},
    {kStatus, K::Picture, "ImageLanguage", 48, 370, 24, 24, "globe"},
    {kStatus, K::Caption, Control::Label2SelectLanguage, 80, 372, 220, 22},
    {kStatus, K::LanguageBox, Control::CBLanguage, 250, 368, 180, 28},

    // Setup Area (places of the slider page as its logic expects them).
    {kSetup, K::Caption, Control::Label2ReSizeDesc, 56, 24, 660, 84, {}, S::Wrapped},
    {kSetup, K::Picture, Control::IMGT2USB2, 250, 108, 262, 116, "drive_grey"},
    {kSetup, K::Picture, Control::IMGT2USB1, 250, 108, 131, 116, "drive_red"},
    {kSetup, K::Caption, Control::Label2TotalSize, 250, 248, 300, 18, {}, S::Bold},
    // The track's picture is 5 pixels high at y 281; the control is taller so it is easy to click.
    {kSetup, K::Picture, Control::IMG2ResizeS1, 254, 274, 256, 19, "slider_track", S::Centred},
    {kSetup, K::Picture, Control::IMG2ResizeS2, 354, 270, 30, 26, "slider_knob"},
    {kSetup, K::Picture, "Image8", 235, 315, 9, 9, "key_red"},
    {kSetup, K::Picture, "Image9", 406, 314, 9, 9, "key_grey"},
    {kSetup, K::Caption, Control::Label2PrivateDesc, 250, 311, 160, 38, {}, S::Wrapped},
    {kSetup, K::Caption, Control::Label2PublicDesc, 431, 311, 298, 38, {}, S::Wrapped},
    {kSetup, K::Caption, Control::Label2PrivateSize, 250, 353, 150, 18, {}, S::Bold},
    {kSetup, K::Caption, Control::Label2PublicSize, 431, 353, 150, 18, {}, S::Bold},
    {kSetup, K::Picture, Control::ImageSetup, 296, 413, 171, 30, "button_wide_normal"},
    {kSetup, K::Caption, Control::LabelSetup, 296, 413, 171, 30, {}, S::Button},

    // Format Disk.
    {kFormat, K::Caption, Control::Label6FormatDesc, 56, 18, 660, 86, {}, S::Wrapped},
    {kFormat, K::Picture, Control::IMGT6USB2, 250, 108, 262, 116, "drive_grey"},
    {kFormat, K::Picture, Control::IMGT6USB1, 250, 108, 131, 116, "drive_red"},
    {kFormat, K::Caption, Control::Label6TotalSize, 250, 248, 300, 18, {}, S::Bold},
    {kFormat, K::Picture, "Image6KeyPrivate", 235, 297, 9, 9, "key_red"},
    {kFormat, K::Caption, Control::Label6PrivateDesc, 250, 292, 160, 20},
    {kFormat, K::Picture, "Image6KeyPublic", 406, 297, 9, 9, "key_grey"},
    {kFormat, K::Caption, Control::Label6PublicDesc, 421, 292, 200, 20},
    {kFormat, K::Caption, Control::Label6PrivateSize, 250, 316, 150, 18, {}, S::Bold},
    {kFormat, K::Caption, Control::Label6PublicSize, 421, 316, 150, 18, {}, S::Bold},
    {kFormat, K::Picture, Control::ImageFormat, 296, 390, 171, 30, "button_wide_normal"},
    {kFormat, K::Caption, Control::LabelFormat, 296, 390, 171, 30, {}, S::Button},

    // About.
    {kAbout, K::Picture, "ImageAbout", 307, 40, 160, 160, "about"},
    {kAbout, K::Caption, "LabelAbout1", 0, 230, 774, 24, {}, S::Centred},
    {kAbout, K::Caption, Control::LabelAbout2, 0, 258, 774, 24, {}, S::Centred},
    {kAbout, K::Caption, "LabelAbout3", 0, 286, 774, 24, {}, S::Centred},

    // Login.
    {kLogin, K::Picture, "ImageLoginPadlock", 90, 60, 129, 175, "status_locked"},
    {kLogin, K::Caption, Control::Label1InputPassword, 270, 78, 440, 22, {}, S::Bold},
    {kLogin, K::PasswordEdit, Control::Edit5Password, 270, 108, 260, 30},
    {kLogin, K::Picture, Control::ImageLogin, 545, 108, 115, 30, "button_normal"},
    {kLogin, K::Caption, Control::LabelLogin, 545, 108, 115, 30, {}, S::Button},
    {kLogin, K::Caption, Control::Label1ForgetPassword, 270, 156, 260, 20, {}, S::Link},
    {kLogin, K::Caption, Control::Label1PasswordHint, 270, 182, 440, 44, {}, S::Wrapped},

    // Change Password.
    {kPassword, K::Caption, Control::Label3T, 48, 18, 680, 86, {}, S::Wrapped},
    {kPassword, K::Caption, Control::Label3OldPassword, 48, 128, 210, 22},
    {kPassword, K::Edit, Control::Edit3OldPassword, 262, 124, 260, 28},
    {kPassword, K::Caption, Control::Label3NewPassword, 48, 172, 210, 22},
    {kPassword, K::PasswordEdit, Control::Edit3NewPassword, 262, 168, 260, 28},
    {kPassword, K::Caption, Control::Label3ConfirmPassword, 48, 216, 210, 22},
    {kPassword, K::PasswordEdit, Control::Edit3ConfirmPassword, 262, 212, 260, 28},
    {kPassword, K::Caption, Control::Label3Hint, 48, 260, 210, 22},
    {kPassword, K::Edit, Control::Edit3Hint, 262, 256, 260, 28},
    {kPassword, K::Picture, Control::ImageSetPassword, 262, 320, 115, 30, "button_normal"},
    {kPassword, K::Caption, Control::LabelSetPassword, 262, 320, 115, 30, {}, S::Button},
    {kPassword, K::Picture, Control::ImagePasswordLock, 600, 124, 129, 175, "status_locked"},
    {kPassword, K::Picture, Control::ImagePasswordUnlock, 600, 124, 129, 175, "status_unlocked", S::Normal, true},
});

#undef QV_TAB

}  // namespace

// The span points at the constant array, so it stays valid for the whole run and callers need not
// copy it. The array's length comes from to_array, so a new entry needs no count changed.
std::span<const ControlPlace> windowLayout() { return kLayout; }

// The names must match the string names in kLayout letter for letter; a renamed decoration would
// silently get an empty caption. LabelAbout2 is absent because it is a Control, and
// initialUILanguage writes the version into it.
std::string_view ownCaption(std::string_view name) {
    if (name == "LabelProduct") return "Dravik Quenvault";
    if (name == "LabelAbout1") return "Software : Dravik Quenvault";
    if (name == "LabelAbout3") return "Copyright \xC2\xA9 2026 Parvelin. All rights reserved.";
    return {};
}

}  // namespace qv
