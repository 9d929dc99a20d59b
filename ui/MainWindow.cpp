/*
 * Builds the fixed-size window from the layout table, applies the logic's calls to its widgets and
 * reports what the user does through sink_. build() files each widget under its name, and also
 * under its Control where it has one; the setters and getters find it there and tell its kind by a
 * cast. Input comes in through onMouse(), the validators, eventFilter() and the two lists, and
 * each callback is tested before use. buildAccess() must follow build(), since it gives roles,
 * spoken names and keys to widgets that already exist.
 */
#include "ui/MainWindow.h"

#include <algorithm>

#include <QAccessible>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QValidator>

#include "app/WindowLayout.h"
#include "lang/Languages.h"
#include "ui/Artwork.h"
#include "ui/ControlAccess.h"
#include "util/Secret.h"

namespace qv::ui {

namespace {

// Runs the field's rules over its whole new content, however it arrived: a
// change they refuse leaves the box as it was.
class ContentRules : public QValidator {
public:
    // Keeps a reference to the window's sink_, not a copy, so callbacks filled in after the boxes
    // are built are the ones asked.
    ContentRules(const EventSink& sink, Control name, QObject* parent) : QValidator(parent), sink_(sink), name_(name) {}
    State validate(QString& input, int&) const override {
        if (!sink_.contentChanged) return Acceptable;
        // The rules get a UTF-8 copy of the content, which may be a password, so it is wiped
        // before the answer goes back. Invalid, unlike Intermediate, makes QLineEdit undo the
        // user's edit.
        std::string utf8 = input.toStdString();
        const bool allowed = sink_.contentChanged(name_, utf8);
        secureWipe(utf8);
        return allowed ? Acceptable : Invalid;
    }

private:
    const EventSink& sink_;
    Control name_;
};

// UTF-16 writes a character above U+FFFF as two surrogates, so finding one is enough: U+1F600 is
// D83D DE00, while U+00E9 is a single plain unit.
bool outsideBasicPlane(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

}  // namespace
namespace {

constexpr int kKnobHalf = 15;       // the knob's centre from its left edge
constexpr int kKnobDragSlack = 24;  // vertical room around the track where a dragged knob still counts as over it

const QColor kInk(0x22, 0x2b, 0x36);
const QColor kLinkBlue(0x1f, 0x5f, 0xbf);
const QColor kMuted(0x8a, 0x93, 0x9e);

// A string_view need not end in a zero byte, so its length is passed along.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Works on a copy of the label's font: the sizes and weights chosen in the switch take effect with
// the setFont() after it. A style sets just what differs from the defaults given first, which are
// 13 pixels, no wrapping, and left on the middle line.
void styleCaption(CaptionControl& label, TextStyle style) {
    QFont font = label.font();
    font.setPixelSize(13);
    label.setWordWrap(false);
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    switch (style) {
        case TextStyle::Bold: font.setBold(true); break;
        case TextStyle::Heading:
            font.setPixelSize(21);
            font.setBold(true);
            label.setTextColour(Qt::white);
            break;
        case TextStyle::Small:
            font.setPixelSize(12);
            label.setTextColour(QColor(0xd6, 0xe4, 0xf0));
            break;
        case TextStyle::Centred: label.setAlignment(Qt::AlignCenter); break;
        case TextStyle::Button:
            font.setPixelSize(12);
            font.setBold(true);
            label.setAlignment(Qt::AlignCenter);
            label.setTextColour(Qt::white);
            // An alpha of 140 out of 255 is about 55 percent, so the caption of a disabled button
            // lets the picture below it show through.
            label.setDisabledColour(QColor(255, 255, 255, 140));
            break;
        case TextStyle::Tab:
            font.setPixelSize(14);
            font.setBold(true);
            label.setAlignment(Qt::AlignCenter);
            label.setTextColour(QColor(0x1d, 0x3b, 0x57));
            break;
        case TextStyle::Link:
            font.setUnderline(true);
            label.setTextColour(kLinkBlue);
            label.setCursor(Qt::PointingHandCursor);
            break;
        case TextStyle::Wrapped:
            label.setWordWrap(true);
            label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
            break;
        case TextStyle::CentredWrapped:
            label.setWordWrap(true);
            label.setAlignment(Qt::AlignCenter);
            break;
        case TextStyle::Normal: break;
    }
    label.setFont(font);
    // Comes after setFont(), so that the fitting starts from the font this style has chosen.
    if (style == TextStyle::Button || style == TextStyle::Tab) label.shrinkToFit();
}

QColor colourOf(Colour colour) {
    switch (colour) {
        case Colour::Blue: return kLinkBlue;
        case Colour::Grey: return kMuted;
        case Colour::Black: return kInk;
        // Field states: not yet tested, accepted, rejected, not used.
        case Colour::Yellow: return QColor(0xff, 0xf5, 0x9d);
        case Colour::MoneyGreen: return QColor(192, 220, 192);
        case Colour::Red: return QColor(0xff, 0x9f, 0x9f);
        case Colour::Silver: return QColor(192, 192, 192);
        // A colour without a case of its own gets the normal ink, so a new Colour value needs a
        // case here to be told apart.
        default: return kInk;
    }
}

// The edit boxes' look; the background carries the field's state.
QString editStyle(const QColor& background) {
    return QStringLiteral(
               "QLineEdit { lineedit-password-character: 42; border: 1px solid #9aa7b4;"
               " border-radius: 4px; padding: 2px 6px; background: %1; color: #222b36; }"
               "QLineEdit:focus { border: 1px solid #2f6fb0; }"
               "QLineEdit:disabled { color: #5c6670; }")
        .arg(background.name());
}

// The Login page's "open the Protected Area after unlocking", under the password hint.
constexpr int kAreaOpeningLeft = 270;
constexpr int kAreaOpeningTop = 236;
constexpr int kAreaOpeningWidth = 440;
constexpr int kAreaOpeningHeight = 24;

}  // namespace

MainWindow::MainWindow() {
    setObjectName("Fm_Main");
    // Naming the title bar hints one by one replaces Qt's default set, so no minimise or maximise
    // button is asked for. The controls stand at fixed pixel positions and would not follow a
    // change of size.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kWindowWidth, kWindowHeight);
    setWindowIcon(programIcon());
    background_ = artwork("background");
    // Set before build(): the widgets made there inherit this font, and styleCaption() starts from
    // it.
    QFont base = font();
    base.setPixelSize(13);
    setFont(base);
    installControlAccess();
    build();
    buildAccess();
}

void MainWindow::build() {
    pages_ = new QStackedWidget(this);
    pages_->setObjectName("PCMain");
    pages_->setGeometry(kPagesLeft, kPagesTop, kPagesWidth, kPagesHeight);
    // The order must be that of the Page values: page(), showPage() and currentPage() use a Page
    // directly as the index in this stack, and the layout's page numbers index it too.
    static constexpr std::array<std::string_view, 6> kPageNames{"TSStatus", "TSSetup", "TSFormat",
                                                                "TSAbout",  "TSLogin", "TSChangePassword"};
    for (std::string_view name : kPageNames) {
        auto* sheet = new QWidget(pages_);
        sheet->setObjectName(qs(name));
        pages_->addWidget(sheet);
        named_.emplace(std::string(name), sheet);
    }

    // One listener serves the captions and pictures alike. The edit boxes report through
    // eventFilter() instead, the lists through their activated signal.
    auto listener = [this](Control control, MouseEvent event, int x) { onMouse(control, event, x); };
    for (const ControlPlace& place : windowLayout()) {
        // A negative page number puts the control on the window itself, where it stays in sight
        // whichever page is up.
        QWidget* parent = place.page < 0 ? static_cast<QWidget*>(this) : pages_->widget(place.page);
        QWidget* widget = nullptr;
        const std::string_view name = place.name.text();
        const std::optional<Control> id = place.name.control;
        switch (place.kind) {
            case ControlKind::Caption: {
                auto* label = new CaptionControl(name, id, parent, listener);
                styleCaption(*label, place.style);
                widget = label;
                break;
            }
            case ControlKind::Picture: {
                auto* picture = new PictureControl(name, id, parent, listener);
                if (!place.picture.empty()) picture->setPicture(artwork(place.picture), false);
                // A picture in a taller control sits on its middle line.
                if (place.style == TextStyle::Centred) picture->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                widget = picture;
                break;
            }
            case ControlKind::Edit:
            case ControlKind::PasswordEdit: {
                auto* box = new QLineEdit(parent);
                box->setObjectName(qs(name));
                // eventFilter() finds the Control of a box here. A box that is not entered keeps
                // Qt's plain handling, without the key filter and the paste block.
                if (id) editControls_.emplace(box, *id);
                box->setAlignment(Qt::AlignCenter);
                // Keeps Qt's edit menu, with its copy and paste, from opening. Right clicks still
                // arrive as mouse events, which eventFilter() reports as editRightClick.
                box->setContextMenuPolicy(Qt::PreventContextMenu);
                if (place.kind == ControlKind::PasswordEdit) box->setEchoMode(QLineEdit::Password);
                // No input-method history or suggestions, and nothing dropped in.
                box->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
                box->setAcceptDrops(false);
                if (place.kind == ControlKind::PasswordEdit) {
                    // No input method composes into a password, and nothing reaches it past the rules.
                    box->setAttribute(Qt::WA_InputMethodEnabled, false);
                    passwordBoxes_.insert(box);
                }
                if (id) box->setValidator(new ContentRules(sink_, *id, box));
                // The mask is an asterisk, whatever the style would pick.
                box->setStyleSheet(editStyle(Qt::white));
                box->installEventFilter(this);
                widget = box;
                break;
            }
            case ControlKind::DeviceBox:
            case ControlKind::LanguageBox: {
                auto* box = new QComboBox(parent);
                box->setObjectName(qs(name));
                if (place.kind == ControlKind::DeviceBox) {
                    deviceBox_ = box;
                    // activated comes when the user picks an item, even the current one, and not
                    // when the program sets the index, so the logic does not hear its own
                    // selections.
                    connect(box, &QComboBox::activated, this, [this](int) {
                        if (sink_.deviceChanged) sink_.deviceChanged();
                    });
                } else {
                    languageBox_ = box;
                    // The items stand in the order of kLanguages, so the number given to
                    // languageChanged is an index into that table, and so is the one
                    // selectLanguageItem() takes.
                    for (const auto& language : kLanguages) box->addItem(qs(language.itemText));
                    connect(box, &QComboBox::activated, this, [this](int item) {
                        if (sink_.languageChanged) sink_.languageChanged(item);
                    });
                }
                widget = box;
                break;
            }
        }
        widget->setGeometry(place.x, place.y, place.width, place.height);
        if (place.hidden) widget->hide();
        // emplace keeps the first entry for a name: if two controls in the layout shared one,
        // widgetNamed() would find the first. Names have to be unique.
        named_.emplace(std::string(name), widget);
        // This table is what the calls that take a Control work on. A control without one can be
        // reached by its name alone.
        if (id) widgets_[controlIndex(*id)] = widget;
    }
    for (const ControlPlace& place : windowLayout()) {
        // Captions the program brings itself are put in here; a label for which ownCaption() gives
        // nothing keeps its text until setCaption() brings some.
        const std::string_view text = ownCaption(place.name.text());
        if (auto* label = dynamic_cast<QLabel*>(widgetNamed(place.name.text())); label && !text.empty()) {
            label->setText(qs(text));
        }
    }
    // Under the hint, last in the Login page's reading order; hidden until offered.
    areaOpeningBox_ = new QCheckBox(page(Page::Login));
    areaOpeningBox_->setObjectName("CheckOpenAfterUnlock");
    areaOpeningBox_->setGeometry(kAreaOpeningLeft, kAreaOpeningTop, kAreaOpeningWidth, kAreaOpeningHeight);
    areaOpeningBox_->setFocusPolicy(Qt::StrongFocus);
    areaOpeningBox_->hide();
    connect(areaOpeningBox_, &QCheckBox::toggled, this, [this](bool open) {
        if (choseAreaOpening_) choseAreaOpening_(open);
    });
    named_.emplace("CheckOpenAfterUnlock", areaOpeningBox_);
    whitenPages();
}

void MainWindow::offerAreaOpening(bool chosen, std::function<void(bool open)> chose) {
    // Emptied first because setChecked() emits toggled when the state changes: with a callback
    // still in place, presetting the box would be reported as the user's choice.
    choseAreaOpening_ = {};
    areaOpeningBox_->setChecked(chosen);
    choseAreaOpening_ = std::move(chose);
    areaOpeningBox_->show();
}

void MainWindow::whitenPages() {
    // The stack and its six pages must fill their own background. Without that, the picture drawn
    // by paintEvent() would show through between the controls.
    for (QWidget* sheet : {static_cast<QWidget*>(pages_), pages_->widget(0), pages_->widget(1), pages_->widget(2),
                           pages_->widget(3), pages_->widget(4), pages_->widget(5)}) {
        QPalette p = sheet->palette();
        p.setColor(QPalette::Window, Qt::white);
        sheet->setPalette(p);
        sheet->setAutoFillBackground(true);
    }
}

QWidget* MainWindow::widgetNamed(std::string_view name) const {
    auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second;
}

QWidget* MainWindow::page(Page page) const { return pages_->widget(static_cast<int>(page)); }

// Gives null for edit boxes and lists as well as for a missing widget. The setters rely on this:
// they try the named control first and then go on to the plain widget.
NamedControl* MainWindow::named(Control c) const { return dynamic_cast<NamedControl*>(control(c)); }

QLineEdit* MainWindow::edit(Control c) const { return dynamic_cast<QLineEdit*>(control(c)); }

namespace {

// The field or box a caption names, for a screen reader.
std::optional<Control> namedField(Control label) {
    switch (label) {
        case Control::LabelUSBDevice: return Control::CBDevice;
        case Control::Label2SelectLanguage: return Control::CBLanguage;
        case Control::Label1InputPassword: return Control::Edit5Password;
        case Control::Label3OldPassword: return Control::Edit3OldPassword;
        case Control::Label3NewPassword: return Control::Edit3NewPassword;
        case Control::Label3ConfirmPassword: return Control::Edit3ConfirmPassword;
        case Control::Label3Hint: return Control::Edit3Hint;
        default: return std::nullopt;
    }
}

// A caption as a name is read: its first line, without the colon that leads to its field.
QString spoken(const QString& caption) {
    // U+FF1A is the full-width colon used in Chinese and Japanese texts. Trimming after each colon
    // removed also takes the space before it, so "Size :" on a first line becomes "Size", and a
    // text of colons alone becomes empty.
    QString line = caption.section(QLatin1Char('\n'), 0, 0).trimmed();
    while (line.endsWith(QLatin1Char(':')) || line.endsWith(QChar(0xFF1A))) line = line.chopped(1).trimmed();
    return line;
}

}  // namespace

// Setting LabelMenu1 doubles as the sign that the language has changed, so words_ must give the
// new language's texts by then. A caption that belongs to a field also becomes that field's
// accessible name, which keeps the two in step.
void MainWindow::setCaption(Control c, const std::string& text) {
    // The language's words came: the pages are named in them too, and the Login page's choice is told in them.
    if (c == Control::LabelMenu1) {
        namePages();
        const QString choice = word(msg::KLVS61);
        areaOpeningBox_->setText(choice);
        areaOpeningBox_->setAccessibleName(choice);
    }
    if (const std::optional<Control> field = namedField(c)) {
        if (QWidget* widget = control(*field)) widget->setAccessibleName(spoken(QString::fromStdString(text)));
    }
    const QString words = QString::fromStdString(text);
    // CaptionControl has a setCaption() of its own and so is tried before the general named
    // control. Lists match none of the three and are left alone.
    if (auto* caption = dynamic_cast<CaptionControl*>(control(c))) {
        caption->setCaption(words);
    } else if (auto* label = named(c)) {
        label->setText(words);
    } else if (auto* box = edit(c)) {
        box->setText(words);
    }
    // The size the knob gives is its value: a screen reader hears it change as the knob moves.
    if (c == Control::Label2PrivateSize) tellKnobValue();
}

void MainWindow::setEnabled(Control c, bool enabled) {
    // Named controls keep the logic's enabled state apart from QWidget's own. isEnabled() and
    // stepPage() ask for that same state, so it must be set here and not with
    // QWidget::setEnabled().
    if (auto* label = named(c)) return label->setLogicEnabled(enabled);
    if (QWidget* widget = control(c)) widget->setEnabled(enabled);
}

void MainWindow::setVisible(Control c, bool visible) {
    if (QWidget* widget = control(c)) widget->setVisible(visible);
    // A tab's lit picture marks its page tab as the selected one.
    static constexpr std::array<std::pair<Control, Control>, 4> kLit{{{Control::TS11, Control::LabelMenu1},
                                                                      {Control::TS21, Control::LabelMenu2},
                                                                      {Control::TS31, Control::LabelMenu3},
                                                                      {Control::TS41, Control::LabelMenu4}}};
    for (const auto& [picture, tab] : kLit) {
        // Showing TS21 selects LabelMenu2 and hiding it deselects the tab again. Nothing here
        // deselects the others, so the logic has to hide the old picture as well as show the new
        // one.
        if (picture == c) {
            if (NamedControl* label = named(tab)) label->setSelected(visible);
        }
    }
}

void MainWindow::setTag(Control c, int value) {
    if (auto* label = named(c)) return label->setTag(value);
    // Widgets that are no named controls have no tag of their own; theirs is kept in this table,
    // from which tag() reads it back.
    editTags_[controlIndex(c)] = value;
}

void MainWindow::setWidth(Control c, int pixels) {
    // The red drive pictures: the share of the scale becomes the same share of the drive's body.
    if (QWidget* widget = control(c)) widget->resize(driveShareWidth(pixels), widget->height());
}

void MainWindow::setColour(Control c, Colour colour) {
    if (auto* label = named(c)) return label->setTextColour(colourOf(colour));
    // The whole style is set anew with the other background, since a style sheet set on a box
    // replaces the one before it. Border, padding and mask character therefore come along each
    // time.
    if (auto* box = edit(c)) box->setStyleSheet(editStyle(colourOf(colour)));
}

void MainWindow::setPicture(Control c, Picture picture) {
    if (auto* image = dynamic_cast<PictureControl*>(control(c)))
        image->setPicture(artwork(pictureName(picture)), false);
}

void MainWindow::setFocus(Control c) {
    if (QWidget* widget = control(c)) widget->setFocus(Qt::OtherFocusReason);
}

void MainWindow::setLeft(Control c, int pixels) {
    if (QWidget* widget = control(c)) widget->move(pixels, widget->y());
}

void MainWindow::setPasswordMask(Control c, bool masked) {
    // Showing the characters does not take the box out of passwordBoxes_, so eventFilter() goes on
    // refusing composed text, drops and characters above U+FFFF while the password can be read.
    if (auto* box = edit(c)) box->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

bool MainWindow::isEnabled(Control c) const {
    if (auto* label = named(c)) return label->logicEnabled();
    // A control without a widget counts as disabled. For a plain widget the answer is also false
    // while a parent is disabled, as QWidget reports it.
    const QWidget* widget = control(c);
    return widget != nullptr && widget->isEnabled();
}

int MainWindow::tag(Control c) const {
    if (auto* label = named(c)) return label->tag();
    return editTags_[controlIndex(c)];
}

std::string MainWindow::text(Control c) const {
    if (auto* box = edit(c)) {
        // The working copy of a typed password is wiped; the caller wipes its own.
        QByteArray bytes = box->text().toUtf8();
        std::string typed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
        return typed;
    }
    if (auto* label = named(c)) return label->text().toStdString();
    // Lists end up here as well, being neither edit box nor named control; the chosen device's
    // text comes from selectedDeviceText().
    return {};
}

Page MainWindow::currentPage() const { return static_cast<Page>(pages_->currentIndex()); }

void MainWindow::showPage(Page page) {
    // A password typed on a page does not stay in its box once the page is left.
    const Page leaving = currentPage();
    // Asking for the page that is already up neither empties its boxes nor announces it, so a
    // password being typed survives such a call.
    if (leaving != page) {
        const auto clear = [this](Control c) {
            if (QLineEdit* box = edit(c)) box->clear();
        };
        if (leaving == Page::Login) clear(Control::Edit5Password);
        if (leaving == Page::ChangePassword) {
            // The hint is not among them: Edit3Hint keeps its text when the page is left.
            for (Control c : {Control::Edit3OldPassword, Control::Edit3NewPassword, Control::Edit3ConfirmPassword}) {
                clear(c);
            }
        }
    }
    pages_->setCurrentIndex(static_cast<int>(page));
    // Told after the stack has switched, so that a screen reader that looks at the page finds it
    // showing.
    if (leaving != page) announcePage(page);
}

// The value is read from the knob's accessible interface at the moment of the call, which is why
// setCaption() calls this after the size label has its new text. With no screen reader active it
// returns early.
void MainWindow::tellKnobValue() {
    QWidget* knob = control(Control::IMG2ResizeS2);
    if (knob == nullptr || !QAccessible::isActive()) return;
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(knob);
    if (told == nullptr || told->valueInterface() == nullptr) return;
    QAccessibleValueChangeEvent changed(knob, told->valueInterface()->currentValue());
    QAccessible::updateAccessibility(&changed);
}

QString MainWindow::pageName(Page page) const {
    switch (page) {
        case Page::Status: return word(msg::KLVUI02);
        case Page::Setup: return word(msg::KLVUI03);
        case Page::Format: return word(msg::KLVUI04);
        case Page::About: return word(msg::KLVUI05);
        case Page::Login: return word(msg::KLVS12);
        case Page::ChangePassword: return word(msg::KLVUI0B);
    }
    return {};
}

void MainWindow::namePages() {
    for (int i = 0; i < pages_->count(); ++i) {
        QWidget* sheet = pages_->widget(i);
        const QString name = pageName(static_cast<Page>(i));
        // Qt sends a name change event for each setAccessibleName(), so an unchanged name is not
        // set again and a screen reader is not told it twice.
        if (sheet->accessibleName() != name) sheet->setAccessibleName(name);
    }
}

void MainWindow::announcePage(Page page) {
    // A screen reader hears the page that came up by its name, whatever brought it up (a tab, a button, the
    // logic): the page's own container tells its name anew.
    namePages();
    // this-> is needed because the parameter has the same name as the page() method.
    QAccessibleEvent told(this->page(page), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&told);
}

void MainWindow::clearDevices() {
    // The blocker silences the box's signals until the method returns, so emptying the list is not
    // reported as a change of selection.
    QSignalBlocker quiet(deviceBox_);
    deviceBox_->clear();
}

void MainWindow::addDevice(const std::string& label) {
    QSignalBlocker quiet(deviceBox_);
    // Adding to an empty list makes Qt select the new item: after the first device
    // selectedDevice() gives 0 without a call of selectDevice().
    deviceBox_->addItem(QString::fromStdString(label));
}

int MainWindow::deviceCount() const { return deviceBox_->count(); }

// Gives -1 when nothing is selected, as in an empty list, so a caller has to check it before using
// it as an index.
int MainWindow::selectedDevice() const { return deviceBox_->currentIndex(); }

void MainWindow::selectDevice(int index) {
    QSignalBlocker quiet(deviceBox_);
    deviceBox_->setCurrentIndex(index);
}

std::string MainWindow::selectedDeviceText() const { return deviceBox_->currentText().toStdString(); }

void MainWindow::setWindowCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void MainWindow::selectLanguageItem(int item) {
    QSignalBlocker quiet(languageBox_);
    languageBox_->setCurrentIndex(item);
}

// Sorts the events of captions and pictures by control. The knob is taken out first: its moves
// become drags between press and release, and its clicks, enters and leaves go no further. Of the
// other controls, the track alone has its moves passed on.
void MainWindow::onMouse(Control name, MouseEvent event, int x) {
    if (name == Control::IMG2ResizeS2) {
        // The knob follows the mouse while it is held, as a drag over the track.
        if (event == MouseEvent::Press) knobHeld_ = true;
        if (event == MouseEvent::Release) knobHeld_ = false;
        // A move without a held button is mere hovering and must not change the size.
        if (event == MouseEvent::Move && knobHeld_) knobDragged(x);
        return;
    }
    switch (event) {
        case MouseEvent::Click:
            if (sink_.clicked) sink_.clicked(name);
            break;
        case MouseEvent::Enter:
            if (sink_.mouseEnter) sink_.mouseEnter(name);
            break;
        case MouseEvent::Leave:
            if (sink_.mouseLeave) sink_.mouseLeave(name);
            break;
        case MouseEvent::Move:
            if (name == Control::IMG2ResizeS1 && sink_.mouseMove) sink_.mouseMove(name, x);
            break;
        case MouseEvent::Press:
        case MouseEvent::Release: break;
    }
}

// Turns a position inside the knob into a drop on what lies there. While the button is held the
// mouse may be outside the knob, so xInKnob can be negative or larger than its width. The height
// is taken from the knob's middle, so moving up or down makes no difference.
void MainWindow::knobDragged(int xInKnob) {
    QWidget* knob = control(Control::IMG2ResizeS2);
    QWidget* track = control(Control::IMG2ResizeS1);
    if (knob == nullptr || track == nullptr || !sink_.dragOver) return;
    // In the parent's coordinates, to compare with geometry(); knob and track therefore need the
    // same parent. With the knob at 100, the track at 60 and xInKnob 40, the point is 140, which
    // is 80 on the track.
    const QPoint at = knob->mapTo(knob->parentWidget(), QPoint(xInKnob, knob->height() / 2));
    if (knob->geometry().contains(at)) return sink_.dragOver(Control::IMG2ResizeS2, xInKnob);
    const QRect over = track->geometry().adjusted(-kKnobHalf, -kKnobDragSlack, kKnobHalf, kKnobDragSlack);
    // The 15 pixels of room at the sides let the drag reach both ends of the scale, so the
    // position passed on can lie a little outside the track: from -15 up to 14 more than its
    // width. The receiver has to limit it.
    if (over.contains(at)) sink_.dragOver(Control::IMG2ResizeS1, at.x() - track->x());
}

void MainWindow::buildAccess() {
    const auto role = [this](Control c, ControlRole kind) {
        // A control that is missing or of another kind is passed over, so the lists below may name
        // controls the layout does not have.
        if (NamedControl* label = named(c)) label->setRole(kind);
    };
    for (Control tab : {Control::LabelMenu1, Control::LabelMenu2, Control::LabelMenu3, Control::LabelMenu4}) {
        role(tab, ControlRole::PageTab);
    }
    for (Control button : {Control::LabelStatusSetup, Control::LabelChangePassword, Control::LabelStatusLockUnlock,
                           Control::LabelSetup, Control::LabelFormat, Control::LabelLogin, Control::LabelSetPassword}) {
        role(button, ControlRole::Button);
    }
    role(Control::Label1ForgetPassword, ControlRole::Link);

    // The knob: a slider named by the area it sizes, reading out the size it gives.
    if (NamedControl* knob = named(Control::IMG2ResizeS2)) {
        knob->setRole(ControlRole::Slider);
        // The words are fetched when a screen reader asks, not stored, so a new language or size
        // needs no further call here.
        knob->setSpokenName([this] { return caption(Control::Label2PrivateDesc); });
        knob->setSpokenValue([this] { return caption(Control::Label2PrivateSize); });
        knob->setSpokenMaximum([this] { return caption(Control::Label2TotalSize); });
        // The knob is no edit box and has its own branch in eventFilter(), which turns arrow and
        // page keys into moves.
        knob->installEventFilter(this);
    }

    // The pictures that say something say it in words.
    const auto speak = [this](std::string_view name, std::function<QString()> words) {
        // Looked up by name, as a picture may have no Control of its own.
        if (auto* picture = dynamic_cast<NamedControl*>(widgetNamed(name))) {
            picture->setRole(ControlRole::Picture);
            picture->setSpokenName(std::move(words));
        }
    };
    const QString product = qs(ownCaption("LabelProduct"));
    speak("ImageLogo", [product] { return product; });
    speak("ImageAbout", [product] { return product; });
    speak("IMGS0USB2", [this] {
        return driveSummary(Control::Label0PrivateDesc, Control::Label0PrivateSize, Control::Label0PublicDesc,
                            Control::Label0PublicSize, true);
    });
    speak("IMGT2USB2", [this] {
        return driveSummary(Control::Label2PrivateDesc, Control::Label2PrivateSize, Control::Label2PublicDesc,
                            Control::Label2PublicSize, false);
    });
    speak("IMGT6USB2", [this] {
        return driveSummary(Control::Label6PrivateDesc, Control::Label6PrivateSize, Control::Label6PublicDesc,
                            Control::Label6PublicSize, false);
    });
    for (std::string_view padlock : {"ImageStatusNon", "ImageStatusUnlock", "ImageStatusLock"}) {
        // Each of the three speaks the status caption, so whichever is shown tells the state in
        // the words the page already uses.
        speak(padlock, [this] { return caption(Control::LabelStatusPrivateZoneDesc); });
    }
    speak("ImageLoginPadlock", [this] { return word(msg::KLVUI0H); });
    speak("ImagePasswordLock", [this] { return word(msg::KLVUI0H); });
    speak("ImagePasswordUnlock", [this] { return word(msg::KLVUI0I); });

    // Ctrl+Tab and Ctrl+PgDn go to the next page, with Shift or PgUp to the one before.
    const std::array<std::pair<QKeySequence, int>, 5> steps{{
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    }};
    // Shift+Tab arrives as Tab with Shift on some platforms and as Backtab on others, so both
    // forms are entered for the step back.
    for (const auto& [keys, step] : steps) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        // The step is copied under its own name, because a structured binding could not be
        // captured directly before C++20.
        connect(shortcut, &QShortcut::activated, this, [this, step = step] { stepPage(step); });
    }
}

QString MainWindow::caption(Control c) const {
    const NamedControl* label = named(c);
    return label == nullptr ? QString() : spoken(label->text());
}

// Before words_ is set there are no texts yet, and the answer is empty, not an error.
QString MainWindow::word(MessageKey key) const { return words_ ? qs(words_(key)) : QString(); }

// Joins captions already on the page into one sentence. With "Secure:", "3 GB", "Public:" and "5
// GB" and the state word "locked" it gives "Secure: 3 GB, locked; Public: 5 GB"; caption() has
// removed the colons, so they are put in again.
QString MainWindow::driveSummary(Control privateDesc, Control privateSize, Control publicDesc, Control publicSize,
                                 bool withState) const {
    QString state;
    if (withState) {
        const auto shown = [this](Control c) {
            const QWidget* widget = control(c);
            // isHidden() asks whether the picture itself was hidden. isVisible() would also be
            // false whenever another page is up, and the state would be lost.
            return widget != nullptr && !widget->isHidden();
        };
        if (shown(Control::ImageStatusLock)) state = word(msg::KLVUI0H);
        // With neither padlock shown the state stays empty and is left out of the sentence; if
        // both were, this later one would count.
        if (shown(Control::ImageStatusUnlock)) state = word(msg::KLVUI0I);
    }
    QString protectedPart = caption(privateDesc) + QStringLiteral(": ") + caption(privateSize);
    if (!state.isEmpty()) protectedPart += QStringLiteral(", ") + state;
    return protectedPart + QStringLiteral("; ") + caption(publicDesc) + QStringLiteral(": ") + caption(publicSize);
}

// Tries the other tabs in turn, in the direction of step, and presses the first one that is
// enabled. If the other three are off, nothing happens.
void MainWindow::stepPage(int step) {
    static constexpr std::array<Control, 4> kTabs{Control::LabelMenu1, Control::LabelMenu2, Control::LabelMenu3,
                                                  Control::LabelMenu4};
    const int count = static_cast<int>(kTabs.size());
    int at = 0;  // the Login and Change Password pages belong to the Status tab
    if (currentPage() == Page::Setup) at = 1;
    if (currentPage() == Page::Format) at = 2;
    if (currentPage() == Page::About) at = 3;
    for (int i = 1; i < count; ++i) {
        // In C++ the remainder of a negative number is negative, so count is added before the
        // second %. From tab 0 with step -1 the sum is -1, which becomes 3, the last tab.
        NamedControl* tab = named(kTabs[static_cast<std::size_t>(((at + step * i) % count + count) % count)]);
        if (tab == nullptr || !tab->logicEnabled()) continue;  // a tab the logic turned off is passed over
        tab->press();
        // Asked again after the press, since the logic may have turned off or hidden the tab in
        // answering it; the focus must not land on such a tab.
        if (tab->isVisible() && tab->logicEnabled()) tab->setFocus(Qt::TabFocusReason);
        return;
    }
}

// Moves the knob by keys, in the positions a drag reports: its centre, counted from the track's
// left edge. Returns false for a key it has no use for, so that the event takes its normal way.
bool MainWindow::knobKey(int key) {
    QWidget* knob = control(Control::IMG2ResizeS2);
    QWidget* track = control(Control::IMG2ResizeS1);
    if (knob == nullptr || track == nullptr || !sink_.dragOver) return false;
    constexpr int kPage = 16;
    const int scale = track->width();
    const int at = knob->x() - track->x() + kKnobHalf;  // the knob's centre on the track
    // With the track at 100, 300 wide, and the knob at 185, the centre is at 100: Left leads to
    // 99, Page Down to 84 and End to 300. From 10, Page Down gives -6, which is limited to 0.
    int to = at;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Down: to = at - 1; break;
        case Qt::Key_Right:
        case Qt::Key_Up: to = at + 1; break;
        case Qt::Key_PageDown: to = at - kPage; break;
        case Qt::Key_PageUp: to = at + kPage; break;
        case Qt::Key_Home: to = 0; break;
        case Qt::Key_End: to = scale; break;
        default: return false;
    }
    // The knob dropped there, as a drag over the track would leave it.
    sink_.dragOver(Control::IMG2ResizeS1, std::clamp(to, 0, scale));
    // Also true at an end of the scale, where the position does not change: the key counts as used
    // and does not go on to another widget.
    return true;
}

// Sees the events of the knob and the edit boxes before they do; returning true keeps an event
// from its widget. Reports to the logic, such as keyUp or editExit, let the event through, while
// the refusals stop it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control(Control::IMG2ResizeS2) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys on the keypad carry KeypadModifier, so it is let in. Other modifiers are not:
        // Ctrl with Page Up or Page Down belongs to the page shortcuts.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (knobKey(key->key())) return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    auto* box = qobject_cast<QLineEdit*>(watched);
    const auto known = editControls_.find(watched);
    if (box == nullptr || known == editControls_.end()) return QWidget::eventFilter(watched, event);
    const Control name = known->second;
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // A character outside the Basic Multilingual Plane never lands in a password.
            if (passwordBoxes_.contains(watched) && outsideBasicPlane(key->text())) return true;
            // Enter runs the field's check, as its button would.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
                sink_.keyPress) {
                // The answer is not used here and the key still goes on to the box. The filter
                // below does not report it a second time, since a carriage return is not
                // printable. A held Enter runs the check once, as repeats are left out.
                sink_.keyPress(name, u'\r');
            }
            // Copying and pasting into these boxes is not offered.
            if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Copy) ||
                key->matches(QKeySequence::Cut)) {
                // Caught here because QLineEdit would carry out these shortcuts in its own key
                // handling.
                return true;
            }
            // A character of one UTF-16 unit goes through the field's filter.
            if (key->text().size() == 1 && key->text().at(0).isPrint() && sink_.keyPress &&
                !sink_.keyPress(name, key->text().at(0).unicode())) {
                return true;
            }
            // What gets this far goes to the box, where ContentRules still judges the whole
            // resulting text. Key text of several units skips the filter above and meets its check
            // there.
            break;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Some platforms send a release for each repeat of a held key; without this the logic
            // would hear keyUp many times for one key.
            if (key->isAutoRepeat()) break;
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Tab moves the focus when pressed, so its release usually reaches the box just
            // entered: name is then the new field, not the one left.
            const Key released = enter ? Key::Enter : key->key() == Qt::Key_Tab ? Key::Tab : Key::Other;
            if (sink_.keyUp) sink_.keyUp(name, released);
            break;
        }
        case QEvent::FocusOut:
            // Qt also sends this when another window becomes active, so editExit does not prove
            // that the user went on to another field.
            if (sink_.editExit) sink_.editExit(name);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // The middle button would paste the primary selection.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) return true;
            if (event->type() == QEvent::MouseButtonPress &&
                static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && sink_.editRightClick) {
                // Reported on the press and not on the release, so one right click gives one call.
                sink_.editRightClick(name);
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            // Stopped whatever the box's current echo mode or attributes are, because the set and
            // not the box's state decides.
            if (passwordBoxes_.contains(watched)) return true;
            break;
        case QEvent::InputMethodQuery:
            if (passwordBoxes_.contains(watched)) {
                // The query is answered here and does not reach the box, so an input method learns
                // that it is off and gets no surrounding text.
                static_cast<QInputMethodQueryEvent*>(event)->setValue(Qt::ImEnabled, false);
                return true;
            }
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window closes by itself just when closing_ is set. Until then each close is refused and
    // handed to the logic as a request, and without a callback the window simply stays open.
    if (closing_) return event->accept();
    event->ignore();
    if (sink_.closeRequested) sink_.closeRequested();
}

void MainWindow::paintEvent(QPaintEvent*) {
    // Drawn at its own size from the top left corner. The pages fill their own background and
    // cover it, so it shows around them.
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

}  // namespace qv::ui
