#include "winui/MainWindow.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "app/SetupAreaPage.h"
#include "app/WindowLayout.h"
#include "lang/Languages.h"
#include "platform/windows/WideText.h"
#include "util/Secret.h"
#include "winui/ControlMouse.h"
#include "winui/Dpi.h"
#include "winui/Painting.h"
#include "winui/UiFonts.h"

namespace qv::win {
namespace {

constexpr int kKnobDragSlack = 24;  // vertical room around the track where a dragged knob still counts as over it
constexpr int kFirstEditId = 1000;  // an edit's identifier: this plus its control's index
constexpr int kDeviceBoxId = 900;
constexpr int kLanguageBoxId = 901;
constexpr int kSmallestPixels = 9;  // a shrinking caption gets no smaller
constexpr int kFitMargin = 6;       // keeps a button's caption off its rounded edges
constexpr int kEditPixels = 13;
constexpr int kButtonEdge = 12;  // a button picture's rounded end, kept unstretched

const COLORREF kInk = RGB(0x22, 0x2b, 0x36);
const COLORREF kLinkBlue = RGB(0x1f, 0x5f, 0xbf);
const COLORREF kMuted = RGB(0x8a, 0x93, 0x9e);
const COLORREF kDisabled = RGB(0xa4, 0xab, 0xb3);
const COLORREF kButtonDisabled = RGB(0xb4, 0xc8, 0xdc);  // white, half seen over the button's blue

COLORREF colourOf(Colour colour) {
    switch (colour) {
        case Colour::Blue: return kLinkBlue;
        case Colour::Grey: return kMuted;
        // Field states: not yet tested, accepted, rejected, not used.
        case Colour::Yellow: return RGB(0xff, 0xf5, 0x9d);
        case Colour::MoneyGreen: return RGB(192, 220, 192);
        case Colour::Red: return RGB(0xff, 0x9f, 0x9f);
        case Colour::Silver: return RGB(192, 192, 192);
        case Colour::Black:
        default: return kInk;
    }
}

// How a caption is drawn. The defaults are those of the Normal style, and lookOf changes what
// another style needs. The pixels are logical ones, scaled when the font is made. With shrink set,
// drawCaption tries smaller fonts until the text fits the control's width.
struct CaptionLook {
    int pixels = 13;
    bool bold = false;
    bool underline = false;
    COLORREF colour = kInk;
    COLORREF disabled = kDisabled;
    UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    bool shrink = false;
};

CaptionLook lookOf(TextStyle style) {
    CaptionLook look;
    constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    switch (style) {
        case TextStyle::Bold: look.bold = true; break;
        case TextStyle::Heading:
            look.pixels = 21;
            look.bold = true;
            look.colour = RGB(255, 255, 255);
            break;
        case TextStyle::Small:
            look.pixels = 12;
            look.colour = RGB(0xd6, 0xe4, 0xf0);
            break;
        case TextStyle::Centred: look.format = kCentred; break;
        // The values follow the order of CaptionLook's fields, so a field added or moved there has
        // to be matched here and in the Tab case.
        case TextStyle::Button: look = {12, true, false, RGB(255, 255, 255), kButtonDisabled, kCentred, true}; break;
        case TextStyle::Tab: look = {14, true, false, RGB(0x1d, 0x3b, 0x57), kDisabled, kCentred, true}; break;
        case TextStyle::Link:
            look.underline = true;
            look.colour = kLinkBlue;
            break;
        case TextStyle::Wrapped: look.format = DT_LEFT | DT_TOP | DT_WORDBREAK; break;
        case TextStyle::CentredWrapped: look.format = DT_CENTER | DT_TOP | DT_WORDBREAK; break;
        case TextStyle::Normal: break;
    }
    // Added after the switch, so that the styles that replace format get it too. An ampersand in a
    // caption is then drawn as it is, not taken as the mark of a shortcut letter.
    look.format |= DT_NOPREFIX;
    return look;
}

// Captions and pictures are painted and hit-tested by this window; a control of another kind is
// left to a child window, and itemAt passes over it.
bool isNativeKind(ControlKind kind) { return kind != ControlKind::Caption && kind != ControlKind::Picture; }

// The origin of a control's parent in logical pixels of the client area.
POINT parentOrigin(const ControlPlace& place) { return place.page < 0 ? POINT{0, 0} : POINT{kPagesLeft, kPagesTop}; }

LANGID languageOfItem(int item) {
    // The code is read as a hexadecimal number, so "0409" gives 0x0409, which also serves an item
    // without a code. A code has to begin with a hexadecimal digit, since std::stoi throws on text
    // it cannot read.
    const auto code = languageCodeForItem(item);
    return code ? static_cast<LANGID>(std::stoi(std::string(*code), nullptr, 16)) : 0x0409;
}

// A button picture drawn wider than it is: its two rounded ends as they are, the middle stretched.
void drawWidened(HDC dc, const Picture& picture, const RECT& into, UINT dpi) {
    // In a picture narrower than two edges the edge is half its width, so the ends do not overlap.
    // A picture 100 wide keeps its columns 0 to 11 and 88 to 99, and the 76 between them are
    // stretched. At 144 DPI each end takes 18 device pixels.
    const int edge = std::min(kButtonEdge, picture.width() / 2);
    const int deviceEdge = scaled(edge, dpi);
    picture.drawColumns(dc, {into.left, into.top, into.left + deviceEdge, into.bottom}, 0, edge);
    picture.drawColumns(dc, {into.left + deviceEdge, into.top, into.right - deviceEdge, into.bottom}, edge,
                        picture.width() - 2 * edge);
    picture.drawColumns(dc, {into.right - deviceEdge, into.top, into.right, into.bottom}, picture.width() - edge, edge);
}

}  // namespace

MainWindow::MainWindow() {
    // -1 marks a control the layout does not hold. item() turns it into a null pointer, on which
    // the setters do nothing.
    index_.fill(-1);
    const auto layout = windowLayout();
    items_.reserve(layout.size());
    for (const ControlPlace& place : layout) {
        Item entry;
        // The item keeps a pointer to its layout entry, so the entries must outlive the window.
        entry.place = &place;
        entry.visible = !place.hidden;
        // The left edge and the width are copied because setLeft and setWidth change them; top and
        // height are read from the layout entry throughout.
        entry.left = place.x;
        entry.width = place.width;
        entry.pictureName = std::string(place.picture);
        entry.caption = widen(ownCaption(place.name.text()));
        // An entry without a control name is still drawn, but the setters cannot reach it and
        // report() passes it over.
        if (place.name.control) index_[controlIndex(*place.name.control)] = static_cast<int>(items_.size());
        items_.push_back(std::move(entry));
    }
}

MainWindow::~MainWindow() {
    // The frame forgets this client first, so the messages sent while the windows are destroyed do
    // not reach an object that is half gone.
    frame_.setClient(nullptr);
    // With the client unset, no WM_CTLCOLOREDIT can hand out a brush any more, so the brushes can
    // go while the edits still stand.
    for (auto& [control, field] : edits_) {
        if (field.brush != nullptr) DeleteObject(field.brush);
    }
    // The fields wipe themselves before their windows go.
    edits_.clear();
    if (frame_.handle() != nullptr) DestroyWindow(frame_.handle());
    // The fonts go last: a control given a font by WM_SETFONT uses that handle and makes no copy
    // of it.
    for (auto& [key, handle] : fonts_) DeleteObject(handle);
}

bool MainWindow::create() {
    // The common control classes have to be registered before a child window of one of them can be
    // created.
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (!frame_.create()) return false;
    // The client is set after the frame has taken its first DPI, so dpiChanged is not called for
    // it; the controls below are created at that DPI directly.
    frame_.setClient(this);
    // In layout order, so that each label comes before the field it names.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& entry = items_[i];
        if (!entry.pictureName.empty()) entry.picture = artwork(entry.pictureName);
        if (isNativeKind(entry.place->kind)) createNative(entry);
        createAccess(entry, static_cast<int>(i));
    }
    applyFonts();
    refreshAccessNames();
    syncSlider();
    // Showing waits until the controls have their places and fonts; those of pages not in view
    // stay hidden.
    for (const Item& entry : items_) showNative(entry);
    return true;
}

// Looks only among the pictures already loaded and loads none, so it can be used from const code
// while drawing. Null means not loaded so far, or loaded without success.
PictureRef MainWindow::artworkIfLoaded(const std::string& name) const {
    auto known = artwork_.find(name);
    return known == artwork_.end() ? nullptr : known->second;
}

PictureRef MainWindow::artwork(const std::string& name) {
    auto known = artwork_.find(name);
    if (known != artwork_.end()) return known->second;
    PictureRef picture = Picture::fromResource(name);
    // The result is kept even when it is null, so a picture that cannot be had is looked for once
    // and not at each change.
    artwork_.emplace(name, picture);
    return picture;
}

void MainWindow::createNative(Item& entry) {
    const ControlPlace& place = *entry.place;
    const RECT bounds = deviceRect(entry);
    // A layout entry of a native kind has to name its control, because the events set up below are
    // reported under that name.
    const Control control = *place.name.control;
    switch (place.kind) {
        case ControlKind::Edit:
        case ControlKind::PasswordEdit: {
            // The identifier carries the control's index: command() subtracts kFirstEditId again
            // to tell which edit lost the focus.
            const int id = kFirstEditId + static_cast<int>(controlIndex(control));
            auto field =
                std::make_unique<PasswordEdit>(frame_.handle(), id, bounds, [this, control](wchar_t character) {
                    // Without a keyPress handler the answer is true. The sink is read when the key
                    // arrives, not when the field is made, so it may be set after create.
                    return !sink_.keyPress || sink_.keyPress(control, static_cast<char16_t>(character));
                });
            field->setMasked(place.kind == ControlKind::PasswordEdit);
            EditEvents events;
            events.keyReleased = [this, control](WPARAM key) {
                const Key released = key == VK_RETURN ? Key::Enter : key == VK_TAB ? Key::Tab : Key::Other;
                if (sink_.keyUp) sink_.keyUp(control, released);
            };
            events.rightButton = [this, control] {
                if (sink_.editRightClick) sink_.editRightClick(control);
            };
            field->setEvents(std::move(events));
            entry.native = field->handle();
            Edit& slot = edits_[control];
            slot.field = std::move(field);
            slot.brush = CreateSolidBrush(slot.background);
            break;
        }
        case ControlKind::DeviceBox:
        case ControlKind::LanguageBox: {
            const bool devices = place.kind == ControlKind::DeviceBox;
            // The list drops below the box; its height is the box plus the list.
            entry.native =
                CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, bounds.left,
                                bounds.top, bounds.right - bounds.left, scaled(200, frame_.dpi()), frame_.handle(),
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(devices ? kDeviceBoxId : kLanguageBoxId)),
                                GetModuleHandleW(nullptr), nullptr);
            if (devices) {
                deviceBox_ = entry.native;
            } else {
                languageBox_ = entry.native;
                // The box has no CBS_SORT, so its items keep the order of kLanguages and the
                // selected index serves as the item number.
                for (const auto& language : kLanguages) {
                    SendMessageW(languageBox_, CB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(widen(language.itemText).c_str()));
                }
            }
            break;
        }
        default: break;
    }
}

RECT MainWindow::logicalRect(const Item& entry) const {
    const POINT origin = parentOrigin(*entry.place);
    const int left = origin.x + entry.left;
    const int top = origin.y + entry.place->y;
    // A negative width counts as 0, so the right edge never lies left of the left one.
    return {left, top, left + std::max(0, entry.width), top + entry.place->height};
}

// The edges are scaled, not the width, so controls that touch in the design touch at another DPI
// too. At 120 DPI the edges 10 and 21 become 13 and 26, a width of 13, where the width of 11 alone
// would scale to 14.
RECT MainWindow::deviceRect(const Item& entry) const { return scaledRect(logicalRect(entry), frame_.dpi()); }

void MainWindow::placeNative(const Item& entry) {
    if (entry.native == nullptr) return;
    const RECT r = deviceRect(entry);
    // The height of a drop-down box takes in its list, so it gets the same 200 logical pixels as
    // in createNative and not the layout's height.
    const bool box = entry.place->kind == ControlKind::DeviceBox || entry.place->kind == ControlKind::LanguageBox;
    const int height = box ? scaled(200, frame_.dpi()) : r.bottom - r.top;
    SetWindowPos(entry.native, nullptr, r.left, r.top, r.right - r.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// An entry with a negative page belongs to the window itself and shows whichever page is in view.
bool MainWindow::isShown(const Item& entry) const {
    return entry.visible && (entry.place->page < 0 || entry.place->page == static_cast<int>(page_));
}

void MainWindow::showNative(const Item& entry) {
    showAccess(entry);
    if (entry.native == nullptr) return;
    // Done before the control is hidden, so that the focus does not stay with something the user
    // cannot see.
    if (!isShown(entry)) giveUpFocus(entry.native);
    ShowWindow(entry.native, isShown(entry) ? SW_SHOWNA : SW_HIDE);
}

// Gives a font from the cache, which holds fonts of one language and one DPI by size, weight and
// underline. The handle belongs to the cache: a caller must not delete it, nor keep it past a
// change of language or DPI, when the cache is emptied.
HFONT MainWindow::font(int pixels, bool bold, bool underline, UINT dpi) {
    if (fontsDpi_ != dpi) {
        for (auto& [key, handle] : fonts_) DeleteObject(handle);
        fonts_.clear();
        fontsDpi_ = dpi;
    }
    const auto key = std::make_tuple(pixels, bold, underline);
    auto known = fonts_.find(key);
    if (known != fonts_.end()) return known->second;
    HFONT made = createUiFont(language_, pixels, dpi, bold);
    // The underlined font is made from the description of the plain one, which keeps its face and
    // size. The plain handle is not in the cache yet, so it has to be deleted here.
    if (underline && made != nullptr) {
        LOGFONTW description{};
        GetObjectW(made, sizeof description, &description);
        DeleteObject(made);
        description.lfUnderline = TRUE;
        made = CreateFontIndirectW(&description);
    }
    fonts_.emplace(key, made);
    return made;
}

void MainWindow::applyFonts() {
    // The fonts of another language or DPI are made anew as they are needed.
    for (auto& [key, handle] : fonts_) DeleteObject(handle);
    fonts_.clear();
    // The native controls still name a deleted font until WM_SETFONT gives them this one, so the
    // emptying above and the loop below belong together.
    HFONT boxFont = font(kEditPixels, false, false, frame_.dpi());
    for (const Item& entry : items_) {
        if (entry.native != nullptr) SendMessageW(entry.native, WM_SETFONT, reinterpret_cast<WPARAM>(boxFont), TRUE);
    }
    if (frame_.handle() != nullptr) InvalidateRect(frame_.handle(), nullptr, FALSE);
}

// The frame has stored the new DPI before it calls this, and the placing reads it from there; the
// argument is not needed.
void MainWindow::dpiChanged(UINT) {
    for (const Item& entry : items_) {
        placeNative(entry);
        placeAccess(entry);
    }
    applyFonts();
}

// Painting.

void MainWindow::paintClient(HDC dc, UINT dpi) {
    // PCMain and its pages are white.
    const RECT pages = scaledRect({kPagesLeft, kPagesTop, kPagesLeft + kPagesWidth, kPagesTop + kPagesHeight}, dpi);
    FillRect(dc, &pages, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    for (const Item& entry : items_) {
        if (!isShown(entry)) continue;
        if (entry.place->kind == ControlKind::Picture) drawPicture(dc, entry, dpi);
        if (entry.place->kind == ControlKind::Caption) drawCaption(dc, entry, dpi);
    }
    drawFocusRing(dc, dpi);
}

void MainWindow::drawPicture(HDC dc, const Item& entry, UINT dpi) const {
    if (entry.picture == nullptr || entry.width <= 0) return;
    // The picture at its own size from the control's top left (on its middle
    // line in a taller control); a narrower control shows its left part.
    const RECT control = logicalRect(entry);
    // A picture is not stretched to its control: one 60 wide in a control 200 wide covers 60, and
    // in a control 25 wide its left 25 columns are shown. This is how setWidth uncovers part of a
    // picture.
    const int shownWidth = std::min(entry.width, entry.picture->width());
    const int shownHeight = std::min(entry.place->height, entry.picture->height());
    // A picture taller than a Centred control reaches out above and below it alike: 40 high in a
    // control 30 high at 100, it starts at 95. The clip below is left out for that style so that
    // these parts show.
    const int top = entry.place->style == TextStyle::Centred
                        ? control.top + (entry.place->height - entry.picture->height()) / 2
                        : control.top;
    const RECT into = scaledRect({control.left, top, control.left + shownWidth, top + entry.picture->height()}, dpi);
    if (entry.place->name.control == Control::ImageFormat && entry.pictureName == "button_wide_normal") {
        // The Format button is always enabled: it looks like the other enabled
        // buttons (the wide grey picture is the disabled look of Setup).
        if (const PictureRef& enabled = artworkIfLoaded("button_normal")) {
            drawWidened(dc, *enabled, scaledRect(control, dpi), dpi);
            return;
        }
    }
    // The clip must end with this picture, or the items drawn after it would be cut by it as well;
    // RestoreDC takes it back.
    const int saved = SaveDC(dc);
    const RECT clip =
        scaledRect({control.left, control.top, control.left + shownWidth, control.top + std::max(shownHeight, 1)}, dpi);
    if (entry.place->style != TextStyle::Centred) {
        IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    }
    entry.picture->drawLeft(dc, into, shownWidth);
    RestoreDC(dc, saved);
}

void MainWindow::drawCaption(HDC dc, const Item& entry, UINT dpi) {
    if (entry.caption.empty()) return;
    const CaptionLook look = lookOf(entry.place->style);
    RECT area = deviceRect(entry);
    int pixels = look.pixels;
    HFONT chosen = font(pixels, look.bold, look.underline, dpi);
    // The text is measured in device pixels, so the room is scaled too. A button 100 wide leaves
    // 94 at 96 DPI; a caption too wide at 12 pixels is tried at 11 and 10, and 9 is then taken
    // without measuring, even if the text is still too wide.
    const int room = scaled(entry.width - kFitMargin, dpi);
    while (look.shrink && pixels > kSmallestPixels) {
        HGDIOBJ previous = SelectObject(dc, chosen);
        SIZE extent{};
        GetTextExtentPoint32W(dc, entry.caption.c_str(), static_cast<int>(entry.caption.size()), &extent);
        SelectObject(dc, previous);
        if (extent.cx <= room) break;
        chosen = font(--pixels, look.bold, look.underline, dpi);
    }
    HGDIOBJ previous = SelectObject(dc, chosen);
    SetBkMode(dc, TRANSPARENT);
    // A colour from setColour goes before the style's own, but a disabled item takes the style's
    // disabled colour in either case.
    const COLORREF colour = entry.colour.value_or(look.colour);
    SetTextColor(dc, entry.enabled ? colour : look.disabled);
    // DT_VCENTER works for single lines only, so wrapped text is measured first and moved down by
    // half the spare height. Text 36 high in an area of 60 moves down by 12; text higher than the
    // area starts at its top.
    if (entry.place->style == TextStyle::CentredWrapped) {
        RECT measured = area;
        DrawTextW(dc, entry.caption.c_str(), static_cast<int>(entry.caption.size()), &measured,
                  look.format | DT_CALCRECT);
        const int spare = (area.bottom - area.top) - (measured.bottom - measured.top);
        if (spare > 0) area.top += spare / 2;
    }
    DrawTextW(dc, entry.caption.c_str(), static_cast<int>(entry.caption.size()), &area, look.format);
    SelectObject(dc, previous);
}

// MainView.

MainWindow::Item* MainWindow::item(Control control) {
    const int at = index_[controlIndex(control)];
    return at < 0 ? nullptr : &items_[static_cast<std::size_t>(at)];
}

const MainWindow::Item* MainWindow::item(Control control) const {
    const int at = index_[controlIndex(control)];
    return at < 0 ? nullptr : &items_[static_cast<std::size_t>(at)];
}

// Null for a control that is not a text field, by which the setters and getters tell fields from
// the items drawn here.
MainWindow::Edit* MainWindow::edit(Control control) {
    auto found = edits_.find(control);
    return found == edits_.end() ? nullptr : &found->second;
}

const MainWindow::Edit* MainWindow::edit(Control control) const {
    auto found = edits_.find(control);
    return found == edits_.end() ? nullptr : &found->second;
}

void MainWindow::setCaption(Control control, const std::string& text) {
    // A field's text goes to the edit alone and the item's caption stays as it was, which is why
    // text() and caption() look for an edit first.
    if (Edit* field = edit(control)) return field->field->setText(widen(text));
    Item* entry = item(control);
    if (entry == nullptr) return;
    entry->caption = widen(text);
    // A picture's or slider's accessible name is not taken from its caption, so a new caption
    // leaves it alone.
    if (entry->role != AccessRole::Picture && entry->role != AccessRole::Slider) setAccessName(*entry, entry->caption);
    if (entry->role == AccessRole::Text) showAccess(*entry);
    refreshAccessNames();
    InvalidateRect(frame_.handle(), nullptr, FALSE);
}

void MainWindow::setEnabled(Control control, bool enabled) {
    Item* entry = item(control);
    if (entry == nullptr) return;
    entry->enabled = enabled;
    for (HWND window : {entry->native, entry->access}) {
        if (window == nullptr) continue;
        if (!enabled) giveUpFocus(window);
        EnableWindow(window, enabled);
    }
    InvalidateRect(frame_.handle(), nullptr, FALSE);
}

void MainWindow::setVisible(Control control, bool visible) {
    Item* entry = item(control);
    if (entry == nullptr) return;
    entry->visible = visible;
    showNative(*entry);
    selectTabs();
    InvalidateRect(frame_.handle(), nullptr, FALSE);
}

void MainWindow::setTag(Control control, int value) {
    if (Item* entry = item(control)) entry->tag = value;
}

void MainWindow::setWidth(Control control, int pixels) {
    Item* entry = item(control);
    if (entry == nullptr) return;
    // The red drive pictures: the share of the scale becomes the same share of the drive's body.
    entry->width = driveShareWidth(pixels);
    placeNative(*entry);
    InvalidateRect(frame_.handle(), nullptr, FALSE);
}

void MainWindow::setColour(Control control, Colour colour) {
    if (Edit* field = edit(control)) {
        // The background and the brush are handed out together while the edit paints, so they have
        // to change together; the old brush is deleted here because the field owns it.
        field->background = colourOf(colour);
        if (field->brush != nullptr) DeleteObject(field->brush);
        field->brush = CreateSolidBrush(field->background);
        InvalidateRect(field->field->handle(), nullptr, TRUE);
        return;
    }
    if (Item* entry = item(control)) {
        entry->colour = colourOf(colour);
        InvalidateRect(frame_.handle(), nullptr, FALSE);
    }
}

void MainWindow::setPicture(Control control, qv::Picture picture) {
    Item* entry = item(control);
    if (entry == nullptr || entry->place->kind != ControlKind::Picture) return;
    // The name is kept beside the picture because drawPicture decides by it how the Format button
    // looks.
    entry->pictureName = std::string(qv::pictureName(picture));
    entry->picture = artwork(entry->pictureName);
    InvalidateRect(frame_.handle(), nullptr, FALSE);
}

void MainWindow::setFocus(Control control) {
    const Item* entry = item(control);
    if (entry != nullptr && entry->native != nullptr) SetFocus(entry->native);
}

void MainWindow::setLeft(Control control, int pixels) {
    Item* entry = item(control);
    if (entry == nullptr) return;
    entry->left = pixels;
    placeNative(*entry);
    if (control == Control::IMG2ResizeS2) syncSlider();
    InvalidateRect(frame_.handle(), nullptr, FALSE);
}

void MainWindow::setPasswordMask(Control control, bool masked) {
    if (Edit* field = edit(control)) field->field->setMasked(masked);
}

bool MainWindow::isEnabled(Control control) const {
    const Item* entry = item(control);
    // A control the layout does not hold counts as disabled.
    return entry != nullptr && entry->enabled;
}

int MainWindow::tag(Control control) const {
    const Item* entry = item(control);
    return entry == nullptr ? 0 : entry->tag;
}

std::string MainWindow::text(Control control) const {
    if (const Edit* field = edit(control)) {
        // The working copy of a typed password is wiped; the caller wipes its own.
        std::wstring typed = field->field->text();
        std::string utf8 = narrow(typed);
        secureWipe(typed.data(), typed.size() * sizeof(wchar_t));
        return utf8;
    }
    const Item* entry = item(control);
    return entry == nullptr ? std::string() : narrow(entry->caption);
}

void MainWindow::showPage(Page page) {
    // A password typed on a page does not stay in its box once the page is left.
    if (page_ != page) {
        // The wiping comes before page_ changes, since the page being left decides which fields
        // are emptied. Showing the current page again wipes nothing.
        const auto wipe = [this](Control control) {
            if (Edit* field = edit(control)) field->field->wipe();
        };
        if (page_ == Page::Login) wipe(Control::Edit5Password);
        if (page_ == Page::ChangePassword) {
            for (Control c : {Control::Edit3OldPassword, Control::Edit3NewPassword, Control::Edit3ConfirmPassword}) {
                wipe(c);
            }
        }
    }
    page_ = page;
    for (const Item& entry : items_) showNative(entry);
    // An item that has gone from view is forgotten without a Leave event; the next mouse move
    // enters whatever then lies under the pointer.
    if (hovered_ >= 0 && !isShown(items_[static_cast<std::size_t>(hovered_)])) hovered_ = -1;
    InvalidateRect(frame_.handle(), nullptr, FALSE);
}

void MainWindow::clearDevices() { SendMessageW(deviceBox_, CB_RESETCONTENT, 0, 0); }

void MainWindow::addDevice(const std::string& label) {
    SendMessageW(deviceBox_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(label).c_str()));
}

int MainWindow::deviceCount() const { return static_cast<int>(SendMessageW(deviceBox_, CB_GETCOUNT, 0, 0)); }

// CB_ERR, which is -1, when nothing is selected; selectDevice(-1) in turn clears the selection.
int MainWindow::selectedDevice() const { return static_cast<int>(SendMessageW(deviceBox_, CB_GETCURSEL, 0, 0)); }

void MainWindow::selectDevice(int index) { SendMessageW(deviceBox_, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

std::string MainWindow::selectedDeviceText() const {
    const int selected = selectedDevice();
    if (selected < 0) return {};
    const LRESULT length = SendMessageW(deviceBox_, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
    if (length <= 0) return {};
    // One character more than the length, because CB_GETLBTEXT writes a terminating null as well;
    // the resize below cuts it off.
    std::wstring label(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(deviceBox_, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(label.data()));
    label.resize(static_cast<std::size_t>(length));
    return narrow(label);
}

void MainWindow::setWindowCaption(const std::string& text) { SetWindowTextW(frame_.handle(), widen(text).c_str()); }

void MainWindow::selectLanguageItem(int item) {
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the sink hears nothing of this choice and the fonts
    // have to be changed here.
    SendMessageW(languageBox_, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    useFontsOf(item);
}

void MainWindow::useFontsOf(int item) {
    const LANGID language = languageOfItem(item);
    if (language == language_) return;
    // Stored before applyFonts, which makes the new fonts from it.
    language_ = language;
    applyFonts();
}

// What the tests look at.

bool MainWindow::shown(Control control) const {
    const Item* entry = item(control);
    return entry != nullptr && isShown(*entry);
}

std::wstring MainWindow::caption(Control control) const {
    if (const Edit* field = edit(control)) return field->field->text();
    const Item* entry = item(control);
    return entry == nullptr ? std::wstring() : entry->caption;
}

std::string MainWindow::pictureName(Control control) const {
    const Item* entry = item(control);
    return entry == nullptr ? std::string() : entry->pictureName;
}

// In logical pixels of the client area, whatever the DPI.
RECT MainWindow::bounds(Control control) const {
    const Item* entry = item(control);
    return entry == nullptr ? RECT{} : logicalRect(*entry);
}

HWND MainWindow::nativeControl(Control control) const {
    const Item* entry = item(control);
    return entry == nullptr ? nullptr : entry->native;
}

HWND MainWindow::accessControl(Control control) const {
    const Item* entry = item(control);
    return entry == nullptr ? nullptr : entry->access;
}

// The mouse.

int MainWindow::itemAt(POINT logical) const {
    // From last to first: items are painted in layout order, so the later of two that overlap lies
    // on top and has to be found first.
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
        const Item& entry = items_[static_cast<std::size_t>(i)];
        if (!isShown(entry) || isNativeKind(entry.place->kind)) continue;
        // A disabled label lets the mouse through to what lies under it.
        if (entry.place->name.control && isLabel(*entry.place->name.control) && !entry.enabled) continue;
        const RECT r = logicalRect(entry);
        // PtInRect leaves out the right and bottom edges, so of two controls side by side only one
        // claims the point where they meet.
        if (PtInRect(&r, logical)) return i;
    }
    return -1;
}

// Turns an item's index into a call of the sink. An index of -1, an item without a control name
// and an event without a handler are passed over, so callers need not check for them. Positions
// are counted from the item's left edge.
void MainWindow::report(int index, MouseEvent event, POINT logical) {
    if (index < 0) return;
    const Item& entry = items_[static_cast<std::size_t>(index)];
    if (!entry.place->name.control) return;
    const Control control = *entry.place->name.control;
    const int x = logical.x - logicalRect(entry).left;
    switch (event) {
        case MouseEvent::Click:
            if (sink_.clicked) sink_.clicked(control);
            break;
        case MouseEvent::Enter:
            if (sink_.mouseEnter) sink_.mouseEnter(control);
            break;
        case MouseEvent::Leave:
            if (sink_.mouseLeave) sink_.mouseLeave(control);
            break;
        case MouseEvent::Move:
            if (control == Control::IMG2ResizeS1 && sink_.mouseMove) sink_.mouseMove(control, x);
            break;
        case MouseEvent::Press:
        case MouseEvent::Release: break;
    }
}

void MainWindow::mouseMoved(POINT logical) {
    // TME_LEAVE is good for one WM_MOUSELEAVE, so it is asked for again on the first move after
    // mouseLeft. If the call fails the flag stays false and the next move tries again.
    if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, frame_.handle(), 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
    }
    if (knobHeld_) return knobDragged(logical);
    const int under = itemAt(logical);
    if (under != hovered_) {
        // The new hover is stored before either event is sent, because a handler may change the
        // page, and showPage reads and clears hovered_. Leave goes before Enter.
        const int left = hovered_;
        hovered_ = under;
        report(left, MouseEvent::Leave, logical);
        report(under, MouseEvent::Enter, logical);
    }
    report(under, MouseEvent::Move, logical);
}

void MainWindow::mouseLeft() {
    trackingLeave_ = false;
    // During a press the hover is left as it is; mouseReleased settles it when the button comes
    // up.
    if (knobHeld_ || pressed_ >= 0) return;
    const int left = hovered_;
    hovered_ = -1;
    report(left, MouseEvent::Leave, {});
}

void MainWindow::mousePressed(POINT logical) {
    pressed_ = itemAt(logical);
    if (pressed_ < 0) return;
    // With the capture the release arrives here even when the mouse has left the window; without
    // it pressed_ and knobHeld_ could stay set.
    SetCapture(frame_.handle());
    const auto& place = *items_[static_cast<std::size_t>(pressed_)].place;
    knobHeld_ = place.name.control == Control::IMG2ResizeS2;
}

void MainWindow::mouseReleased(POINT logical) {
    // Copied before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED, whose
    // answer sets pressed_ to -1.
    const int was = pressed_;
    pressed_ = -1;
    knobHeld_ = false;
    if (GetCapture() == frame_.handle()) ReleaseCapture();
    if (was < 0) return;
    const RECT r = logicalRect(items_[static_cast<std::size_t>(was)]);
    // A click needs the release within the item that was pressed, so moving off it first cancels
    // the click. The mouseMoved below brings the hover up to date after a knob drag, during which
    // it was not followed.
    if (PtInRect(&r, logical)) report(was, MouseEvent::Click, logical);
    mouseMoved(logical);
}

void MainWindow::knobDragged(POINT logical) {
    const Item* knob = item(Control::IMG2ResizeS2);
    const Item* track = item(Control::IMG2ResizeS1);
    if (knob == nullptr || track == nullptr || !sink_.dragOver) return;
    // The knob is held at its middle line: only the horizontal position counts over it.
    const RECT knobRect = logicalRect(*knob);
    const POINT at{logical.x, (knobRect.top + knobRect.bottom) / 2};
    // Over the knob the offset counts from the knob's own left edge, and over the track from the
    // track's; the control passed along tells the receiver which one it gets.
    if (logical.x >= knobRect.left && logical.x < knobRect.right) {
        return sink_.dragOver(Control::IMG2ResizeS2, logical.x - knobRect.left);
    }
    RECT over = logicalRect(*track);
    // The widened area lets the drag run past the track's ends by half a knob, so the offset
    // reported can be negative or exceed the track's width. Farther out nothing is reported and
    // the knob stays where it was last put.
    InflateRect(&over, kKnobHalfWidth, kKnobDragSlack);
    if (PtInRect(&over, at)) sink_.dragOver(Control::IMG2ResizeS1, logical.x - logicalRect(*track).left);
}

std::optional<LRESULT> MainWindow::command(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // BN_CLICKED is 0, the same as the code of a menu command. A menu sends a null lParam, by
    // which the test below tells the two apart.
    const int code = HIWORD(wParam);
    // A stand-in button pressed another way than by its keys (a screen reader's default action).
    if (code == BN_CLICKED && lParam != 0) {
        const int index = itemOfAccess(reinterpret_cast<HWND>(lParam));
        if (index >= 0 && pressable(items_[static_cast<std::size_t>(index)].role)) {
            press(index);
            return 0;
        }
    }
    if (id == kDeviceBoxId && code == CBN_SELCHANGE) {
        if (sink_.deviceChanged) sink_.deviceChanged();
        return 0;
    }
    if (id == kLanguageBoxId && code == CBN_SELCHANGE) {
        const int chosen = static_cast<int>(SendMessageW(languageBox_, CB_GETCURSEL, 0, 0));
        if (chosen < 0) return 0;
        // The texts of the chosen language come in its fonts.
        useFontsOf(chosen);
        if (sink_.languageChanged) sink_.languageChanged(chosen);
        return 0;
    }
    // The range holds one identifier per control index and lies above those of the two boxes. An
    // edit with index 5 has the identifier 1005, and the subtraction gives 5 back.
    if (id >= kFirstEditId && id < kFirstEditId + static_cast<int>(kControlCount) && code == EN_KILLFOCUS) {
        if (sink_.editExit) sink_.editExit(static_cast<Control>(id - kFirstEditId));
        return 0;
    }
    return std::nullopt;
}

std::optional<LRESULT> MainWindow::frameMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    // The hook sees each message first, and an answer from it keeps the message from the window
    // and the frame.
    if (hook_) {
        if (auto answered = hook_(message, wParam, lParam)) return answered;
    }
    const auto logical = [this, lParam] {
        // GET_X_LPARAM and GET_Y_LPARAM keep the sign: under capture the mouse may be left of or
        // above the client area, where LOWORD would turn -1 into 65535.
        return POINT{unscaled(GET_X_LPARAM(lParam), frame_.dpi()), unscaled(GET_Y_LPARAM(lParam), frame_.dpi())};
    };
    switch (message) {
        case WM_MOUSEMOVE: mouseMoved(logical()); return 0;
        case WM_MOUSELEAVE: mouseLeft(); return 0;
        case WM_LBUTTONDOWN: mousePressed(logical()); return 0;
        case WM_LBUTTONUP: mouseReleased(logical()); return 0;
        // Another window may take the capture in the middle of a press; the press is then dropped
        // without a click.
        case WM_CAPTURECHANGED:
            pressed_ = -1;
            knobHeld_ = false;
            return 0;
        case WM_COMMAND: return command(wParam, lParam);
        case WM_KEYDOWN:
            if (keyDown(frame_.handle(), wParam)) return 0;
            return std::nullopt;
        case WM_HSCROLL: {
            const Item* track = item(Control::IMG2ResizeS1);
            if (track == nullptr || track->access == nullptr || reinterpret_cast<HWND>(lParam) != track->access) {
                return std::nullopt;
            }
            // TB_ENDTRACK only marks the end of a movement whose steps have been reported already,
            // so it is answered without another report.
            if (LOWORD(wParam) != TB_ENDTRACK) sliderMoved();
            return 0;
        }
        case WM_DRAWITEM: {
            // The frame draws the stand-ins itself.
            const auto* drawing = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (drawing != nullptr && isDrawnByParent(drawing->hwndItem)) return TRUE;
            return std::nullopt;
        }
        case WM_CTLCOLORBTN:
            if (isDrawnByParent(reinterpret_cast<HWND>(lParam))) {
                return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            }
            return std::nullopt;
        // A disabled or read-only edit asks by WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT, so
        // the fields are looked up for both.
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC: {
            if (isDrawnByParent(reinterpret_cast<HWND>(lParam))) {
                SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
                return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            }
            for (auto& [control, field] : edits_) {
                if (field.field->handle() != reinterpret_cast<HWND>(lParam)) continue;
                auto* dc = reinterpret_cast<HDC>(wParam);
                // This colour fills the ground behind the letters and the returned brush the rest
                // of the field. The brush stays the field's own; the system does not delete it.
                SetBkColor(dc, field.background);
                SetTextColor(dc, kInk);
                return reinterpret_cast<LRESULT>(field.brush);
            }
            return std::nullopt;
        }
        case WM_CLOSE:
            // The sink decides; the window never closes itself.
            if (sink_.closeRequested) {
                sink_.closeRequested();
                return 0;
            }
            // Without a handler the message goes on to the frame, whose default answer destroys
            // the window.
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace qv::win
