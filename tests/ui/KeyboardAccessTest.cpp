// The window without a mouse and through a screen reader's eyes: every
// workflow driven by key events alone on an emulated drive, and the
// accessible tree of every page in every language.
#include <cmath>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/ui/UiHarness.h"
#include "ui/ControlWidgets.h"
#include "ui/MessageBoxPrompter.h"

namespace qv::ui::testing {
namespace {

class KeyboardOnly : public ::testing::Test {
protected:
    void plug(const std::string& name) {
        emu::CreateOptions drive;
        drive.sizeBytes = 4ull << 30;
        ui.drives.plug(name, drive);
    }
    void start() {
        ui.start();
        ui.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ui.window()));
    }
    std::string focusName() const {
        QWidget* focus = QApplication::focusWidget();
        return focus == nullptr ? std::string("(none)") : focus->objectName().toStdString();
    }
    // A key pressed and released where the focus is, as the keyboard delivers it.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        refocus();
        QTest::keyClick(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key), modifiers);
        ui.settle();
    }
    // A closed dialog hands the activation back to the window, as a window manager does.
    void refocus() {
        if (QApplication::focusWidget() != nullptr) return;
        ui.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&ui.window()));
        ASSERT_NE(QApplication::focusWidget(), nullptr) << "the window keeps no focus";
    }
    void typeHere(const std::string& text) {
        refocus();
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromStdString(text));
        ui.settle();
    }
    // Tab until the focus is on `name`; fails when a whole round misses it.
    void tabTo(std::string_view name) {
        for (int i = 0; i < 30; ++i) {
            if (focusName() == name) return;
            key(Qt::Key_Tab);
        }
        FAIL() << "Tab never reaches " << name << "; the focus is on " << focusName();
    }
    // Every control Tab visits from the one focused now, in order, once round.
    std::vector<std::string> tabRound(bool backwards = false) {
        std::vector<std::string> seen{focusName()};
        for (int i = 0; i < 30; ++i) {
            key(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
            if (focusName() == seen.front()) break;
            seen.push_back(focusName());
        }
        return seen;
    }
    int knobPosition() {
        return ui.window().control(Control::IMG2ResizeS2)->x() + 15 - ui.window().control(Control::IMG2ResizeS1)->x();
    }

    UiHarness ui;
};

TEST_F(KeyboardOnly, TabVisitsTheEnabledControlsInReadingOrderAndShiftTabGoesBack) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "Quenvault21", true);
    start();
    ui.window().control(Control::CBDevice)->setFocus(Qt::TabFocusReason);
    const std::vector<std::string> status{
        "CBDevice",   "LabelMenu1",       "LabelMenu2",          "LabelMenu3",
        "LabelMenu4", "LabelStatusSetup", "LabelChangePassword", "LabelStatusLockUnlock",
        "CBLanguage"};
    EXPECT_EQ(tabRound(), status);
    std::vector<std::string> back{status.front()};
    back.insert(back.end(), status.rbegin(), status.rend() - 1);
    EXPECT_EQ(tabRound(true), back);

    // The Setup Area page: its knob, then its button once the knob has moved.
    key(Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    ui.window().control(Control::CBDevice)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tabRound(), (std::vector<std::string>{"CBDevice", "LabelMenu1", "LabelMenu2", "LabelMenu3", "LabelMenu4",
                                                    "IMG2ResizeS2"}));
}

TEST_F(KeyboardOnly, DisabledControlsArePassedOver) {
    start();  // no drive: only the device box, the Status and About tabs and the language box take input
    ui.window().control(Control::CBDevice)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tabRound(), (std::vector<std::string>{"CBDevice", "LabelMenu1", "LabelMenu4", "CBLanguage"}));
    // Ctrl+Tab passes over the Setup Area and Format Disk pages the logic turned off.
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(ui.window().currentPage(), Page::About);
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);
    EXPECT_EQ(focusName(), "LabelMenu1");
}

// Set a password, lock, unlock, format and divide the drive: key events only,
// each step checked on the drive itself.
TEST_F(KeyboardOnly, EveryWorkflowRunsFromTheKeyboardAlone) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "", false);  // divided, no password yet
    start();
    ui.window().control(Control::CBDevice)->setFocus(Qt::TabFocusReason);

    // Set a password: the lock button opens the page in set mode.
    tabTo("LabelStatusLockUnlock");
    key(Qt::Key_Return);
    ASSERT_EQ(ui.window().currentPage(), Page::ChangePassword);
    tabTo("Edit3NewPassword");
    typeHere("Fresh2026");
    key(Qt::Key_Tab);
    ASSERT_EQ(focusName(), "Edit3ConfirmPassword");
    typeHere("Fresh2026");
    key(Qt::Key_Tab);
    ASSERT_EQ(focusName(), "Edit3Hint");
    typeHere("the year");
    tabTo("LabelSetPassword");
    key(Qt::Key_Space);
    std::vector<std::string> texts;
    for (const Box& box : ui.boxes) texts.push_back(box.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Password changed."), texts.end());
    ASSERT_EQ(ui.window().currentPage(), Page::Status);

    // Lock (the question answered OK), then unlock with the new password and Enter.
    ui.answers = {Answer::Ok};
    if (ui.drives.state("drive1").lockState == 3) {
        tabTo("LabelStatusLockUnlock");
        key(Qt::Key_Return);
    }
    ASSERT_EQ(ui.drives.state("drive1").lockState, 0);
    tabTo("LabelStatusLockUnlock");
    key(Qt::Key_Return);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);
    tabTo("Edit5Password");
    typeHere("Fresh2026");
    key(Qt::Key_Return);
    EXPECT_EQ(ui.drives.state("drive1").lockState, 3);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);

    // Format: Ctrl+Tab twice, then the Format button.
    const std::string freeArea = "'" + ui.imageOf("drive1") + "@@0'";
    const std::string listFreeArea = "MTOOLS_SKIP_CHECK=1 mdir -i " + freeArea + " ::/ >/dev/null 2>&1";
    ASSERT_NE(std::system(listFreeArea.c_str()), 0) << "the divided drive holds no file system yet";
    key(Qt::Key_Tab, Qt::ControlModifier);
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(ui.window().currentPage(), Page::Format);
    EXPECT_EQ(focusName(), "LabelMenu3");
    tabTo("LabelFormat");
    ui.answers = {Answer::Ok};
    key(Qt::Key_Return);
    // The Free Area now holds a file system.
    EXPECT_EQ(std::system(listFreeArea.c_str()), 0);
    EXPECT_EQ(ui.drives.state("drive1").protectedArea.size, kHalf);

    // Divide: Ctrl+PgUp back to the Setup Area page, the knob moved by keys.
    key(Qt::Key_PageUp, Qt::ControlModifier);
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    tabTo("IMG2ResizeS2");
    key(Qt::Key_Home);
    EXPECT_EQ(knobPosition(), 0);
    key(Qt::Key_End);
    EXPECT_EQ(knobPosition(), 256);
    key(Qt::Key_PageDown);
    EXPECT_EQ(knobPosition(), 240);
    key(Qt::Key_Left);
    key(Qt::Key_Down);
    EXPECT_EQ(knobPosition(), 238);
    key(Qt::Key_Right);
    EXPECT_EQ(knobPosition(), 239);
    for (int i = 0; i < 8; ++i) key(Qt::Key_PageDown);
    key(Qt::Key_PageUp);
    key(Qt::Key_Up);
    EXPECT_EQ(knobPosition(), 239 - 8 * 16 + 16 + 1);
    EXPECT_EQ(ui.width(Control::IMGT2USB1) > 0, true);
    const std::string shown = ui.caption(Control::Label2PrivateSize);

    // The same sizes as a drag to that position: the window logic's own drag.
    const int position = knobPosition();
    ui.logic().dragOver(Control::IMG2ResizeS1, 0);
    ui.logic().dragOver(Control::IMG2ResizeS1, position);
    EXPECT_EQ(ui.caption(Control::Label2PrivateSize), shown);

    tabTo("LabelSetup");
    ui.answers = {Answer::Ok};  // "All data and Password will be erased!! Continue?"
    key(Qt::Key_Return);
    const emu::DriveState after = ui.drives.state("drive1");
    EXPECT_EQ(std::to_string(after.protectedArea.size / 2048) + " MB", shown);
}

double luminance(QRgb colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ring over a control, on each of its four sides: the strongest contrast
// between a pixel of the ring and what the same pixel shows without it.
std::vector<double> ringContrast(QWidget& window, QWidget* control) {
    const QRect area(control->mapTo(&window, QPoint(0, 0)), control->size());
    window.repaint();
    const QImage focused = window.grab(area).toImage();
    control->clearFocus();
    window.repaint();
    const QImage plain = window.grab(area).toImage();
    control->setFocus(Qt::TabFocusReason);
    const int w = focused.width();
    const int h = focused.height();
    std::vector<double> sides(4, 1.0);
    for (int i = 0; i < 6; ++i) {
        const std::array<QPoint, 4> at{QPoint(i, h / 2), QPoint(w - 1 - i, h / 2), QPoint(w / 2, i),
                                       QPoint(w / 2, h - 1 - i)};
        for (std::size_t side = 0; side < at.size(); ++side) {
            sides[side] = std::max(sides[side], contrast(focused.pixel(at[side]), plain.pixel(at[side])));
        }
    }
    return sides;
}

TEST_F(KeyboardOnly, TheFocusRingStandsOutOnEveryKindOfControl) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "Quenvault21", false);
    start();
    const auto check = [&](Control which) {
        SCOPED_TRACE(std::string(controlName(which)));
        QWidget* control = ui.window().control(which);
        control->setFocus(Qt::TabFocusReason);
        ui.settle();
        ASSERT_TRUE(control->hasFocus());
        for (double side : ringContrast(ui.window(), control)) EXPECT_GE(side, 3.0);
    };
    check(Control::LabelStatusLockUnlock);  // a picture button
    check(Control::LabelMenu2);             // a page tab
    // The button under the mouse, in its red picture.
    QTest::mouseMove(ui.window().control(Control::LabelStatusSetup));
    ui.settle();
    check(Control::LabelStatusSetup);
    key(Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    check(Control::IMG2ResizeS2);  // the knob
}

TEST_F(KeyboardOnly, EscapeAnswersCancelInAQuestion) {
    start();
    for (const int pressed : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        QString defaultButton;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            if (box->defaultButton() != nullptr) defaultButton = box->defaultButton()->text();
            QTest::keyClick(box, static_cast<Qt::Key>(pressed));
        });
        MessageBoxPrompter prompter(&ui.window());
        prompter.setButtonWords("OK", "Cancel");
        EXPECT_EQ(prompter.ask("All data will be erased!! Continue?", "Dravik Quenvault", Buttons::OkCancel),
                  Answer::Cancel);
        EXPECT_EQ(defaultButton.toStdString(), "Cancel");  // Enter too leaves the drive as it is
    }
}

TEST_F(KeyboardOnly, TheQuestionsButtonsSpeakTheChosenLanguage) {
    start();
    struct Case {
        int item;
        const char* ok;
        const char* cancel;
    };
    for (const Case& c :
         {Case{1, "確定", "取消"}, Case{2, "确定", "取消"}, Case{3, "OK", "キャンセル"}, Case{0, "OK", "Cancel"}}) {
        SCOPED_TRACE(c.item);
        QComboBox* languages = ui.window().languageBox();
        languages->setCurrentIndex(c.item);
        emit languages->activated(c.item);
        ui.settle();
        ui.program().prompter().answerWith({});  // a real box this time
        std::vector<std::string> words;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            for (QMessageBox::StandardButton which : {QMessageBox::Ok, QMessageBox::Cancel}) {
                words.push_back(box->button(which)->text().toStdString());
            }
            QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(ui.program().prompter().ask("?", "Dravik Quenvault", Buttons::OkCancel), Answer::Cancel);
        EXPECT_EQ(words, (std::vector<std::string>{c.ok, c.cancel}));
    }
}

// Every node a screen reader would read: a control role with its name.
struct Node {
    std::string objectName;
    QAccessible::Role role;
    std::string name;
    QAccessible::State state;
};

void collect(QAccessibleInterface* node, std::vector<Node>& into) {
    if (node == nullptr || node->state().invisible) return;
    QObject* object = node->object();
    into.push_back({object ? object->objectName().toStdString() : std::string(), node->role(),
                    node->text(QAccessible::Name).toStdString(), node->state()});
    if (node->role() == QAccessible::ComboBox) return;  // its list is its own
    for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), into);
}

TEST_F(KeyboardOnly, EveryControlOfEveryPageHasARoleAndANameInEachLanguage) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "Quenvault21", false);
    start();
    const std::set<QAccessible::Role> containers{QAccessible::Window, QAccessible::Client, QAccessible::Pane,
                                                 QAccessible::LayeredPane, QAccessible::PropertyPage};
    for (int language = 0; language < 4; ++language) {
        QComboBox* languages = ui.window().languageBox();
        languages->setCurrentIndex(language);
        emit languages->activated(language);
        ui.settle();
        for (Page page : {Page::Status, Page::Setup, Page::Format, Page::About, Page::Login, Page::ChangePassword}) {
            ui.window().showPage(page);
            ui.settle();
            SCOPED_TRACE("language item " + std::to_string(language) + ", page " +
                         std::to_string(static_cast<int>(page)));
            std::vector<Node> nodes;
            collect(QAccessible::queryAccessibleInterface(&ui.window()), nodes);
            std::map<std::string, Node> byName;
            for (const Node& node : nodes) {
                byName[node.objectName] = node;
                if (containers.contains(node.role)) continue;
                EXPECT_FALSE(node.name.empty()) << node.objectName << " (role " << node.role << ") has no name";
            }
            const auto roleOf = [&](std::string_view name) {
                const auto it = byName.find(std::string(name));
                return it == byName.end() ? QAccessible::NoRole : it->second.role;
            };
            const auto nameOf = [&](Control control) { return byName[std::string(controlName(control))].name; };
            // The page tabs, in the current language; the lit one is selected.
            EXPECT_EQ(roleOf("LabelMenu1"), QAccessible::PageTab);
            EXPECT_EQ(nameOf(Control::LabelMenu1), ui.caption(Control::LabelMenu1));
            EXPECT_EQ(roleOf("CBDevice"), QAccessible::ComboBox);
            EXPECT_EQ(nameOf(Control::CBDevice).empty(), false);
            const std::string protectedWord = ui.caption(Control::Label0PrivateDesc);
            // The page's container carries the page's name (told as the page comes up), in the language chosen.
            const std::string pageName =
                QAccessible::queryAccessibleInterface(ui.window().page(page))->text(QAccessible::Name).toStdString();
            switch (page) {
                case Page::Status: EXPECT_EQ(pageName, ui.caption(Control::LabelMenu1)); break;
                case Page::Setup: EXPECT_EQ(pageName, ui.caption(Control::LabelMenu2)); break;
                case Page::Format: EXPECT_EQ(pageName, ui.caption(Control::LabelMenu3)); break;
                case Page::About: EXPECT_EQ(pageName, ui.caption(Control::LabelMenu4)); break;
                case Page::Login: EXPECT_EQ(pageName, ui.caption(Control::LabelLogin)); break;
                case Page::ChangePassword: EXPECT_EQ(pageName, ui.caption(Control::LabelChangePassword)); break;
            }
            switch (page) {
                case Page::Status:
                    EXPECT_TRUE(byName["LabelMenu1"].state.selected);
                    EXPECT_EQ(roleOf("LabelStatusLockUnlock"), QAccessible::Button);
                    EXPECT_EQ(nameOf(Control::LabelStatusLockUnlock), ui.caption(Control::LabelStatusLockUnlock));
                    EXPECT_EQ(roleOf("CBLanguage"), QAccessible::ComboBox);
                    // The drive picture says what it shows: the Protected Area, its size and its state.
                    EXPECT_EQ(roleOf("IMGS0USB2"), QAccessible::Graphic);
                    EXPECT_EQ(nameOf(Control::IMGS0USB2)
                                  .rfind(protectedWord + ": " + ui.caption(Control::Label0PrivateSize) + ", ", 0),
                              0u)
                        << nameOf(Control::IMGS0USB2);
                    EXPECT_EQ(byName.count("IMGS0USB1"), 0u);  // the red share is read with the whole picture
                    break;
                case Page::Setup:
                    EXPECT_EQ(roleOf("IMG2ResizeS2"), QAccessible::Slider);
                    EXPECT_EQ(roleOf("LabelSetup"), QAccessible::Button);
                    break;
                case Page::Login:
                    EXPECT_EQ(roleOf("Edit5Password"), QAccessible::EditableText);
                    EXPECT_TRUE(byName["Edit5Password"].state.passwordEdit);
                    EXPECT_EQ(roleOf("Label1ForgetPassword"), QAccessible::Link);
                    break;
                case Page::ChangePassword:
                    EXPECT_EQ(nameOf(Control::Edit3NewPassword).empty(), false);
                    EXPECT_EQ(roleOf("LabelSetPassword"), QAccessible::Button);
                    break;
                case Page::Format: EXPECT_EQ(roleOf("LabelFormat"), QAccessible::Button); break;
                case Page::About: EXPECT_EQ(roleOf("ImageAbout"), QAccessible::Graphic); break;
            }
        }
    }
}

// Where the system mounts the area for the user, the Login page offers to
// open it after unlocking: a check box reached by Tab after the page's other
// controls, named in each language, that tells each change. Elsewhere (these
// emulated drives) it is not there.
TEST_F(KeyboardOnly, TheChoiceToOpenTheAreaAfterUnlockingIsReachedByTabAndNamedInEachLanguage) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "Quenvault21", false);
    start();
    QCheckBox* box = ui.window().areaOpeningBox();
    ASSERT_NE(box, nullptr);
    ui.window().control(Control::CBDevice)->setFocus(Qt::TabFocusReason);
    tabTo("LabelStatusLockUnlock");
    key(Qt::Key_Return);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);
    EXPECT_FALSE(box->isVisible()) << "emulated drives are not mounted by the window";

    std::vector<bool> heard;
    ui.window().offerAreaOpening(true, [&heard](bool open) { heard.push_back(open); });
    ui.settle();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(heard.empty()) << "showing the stored choice is no change";
    ui.window().control(Control::Edit5Password)->setFocus(Qt::TabFocusReason);
    const std::vector<std::string> round = tabRound();
    const auto at = [&round](std::string_view name) { return std::find(round.begin(), round.end(), name); };
    ASSERT_NE(at("CheckOpenAfterUnlock"), round.end());
    EXPECT_LT(at("Label1ForgetPassword"), at("CheckOpenAfterUnlock"));
    tabTo("CheckOpenAfterUnlock");
    key(Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
    key(Qt::Key_Space);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));

    std::set<std::string> names;
    for (int language = 0; language < 4; ++language) {
        QComboBox* languages = ui.window().languageBox();
        languages->setCurrentIndex(language);
        emit languages->activated(language);
        ui.settle();
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::CheckBox);
        const std::string name = node->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name, box->text().toStdString());
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 4u) << "each language has its own words for it";
}

TEST_F(KeyboardOnly, TheKnobReadsOutTheSizeItGivesAndAButtonIsPressedByItsAction) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "Quenvault21", false);
    start();
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(ui.window().control(Control::LabelMenu2));
    ASSERT_NE(tab->actionInterface(), nullptr);
    tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ui.settle();
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    ui.window().control(Control::IMG2ResizeS2)->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Home);
    key(Qt::Key_PageUp);
    QAccessibleInterface* knob = QAccessible::queryAccessibleInterface(ui.window().control(Control::IMG2ResizeS2));
    EXPECT_EQ(knob->text(QAccessible::Name).toStdString(), "Protected Area");
    EXPECT_EQ(knob->text(QAccessible::Value).toStdString(), ui.caption(Control::Label2PrivateSize));
    EXPECT_NE(ui.caption(Control::Label2PrivateSize), "N/A");
    // The same value as a number, the megabytes (what screen readers read of a slider), up to the drive's size.
    ASSERT_NE(knob->valueInterface(), nullptr);
    EXPECT_EQ(std::to_string(knob->valueInterface()->currentValue().toLongLong()) + " MB",
              ui.caption(Control::Label2PrivateSize));
    EXPECT_EQ(knob->valueInterface()->minimumValue().toLongLong(), 0);
    EXPECT_EQ(
        "Device Capacity in total: " + std::to_string(knob->valueInterface()->maximumValue().toLongLong()) + " MB",
        ui.caption(Control::Label2TotalSize));
    // Only the knob has a value; a button has none.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ui.window().control(Control::LabelSetup))->valueInterface(),
              nullptr);
}

}  // namespace
}  // namespace qv::ui::testing
