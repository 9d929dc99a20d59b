// The desktop program end to end: the real window on the offscreen platform,
// clicked and typed into like a user would, against emulated drives. Every
// test checks the widgets and the drive's own state.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "app/WindowLayout.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "tests/ui/UiHarness.h"
#include "ui/Artwork.h"
#include "ui/DesktopShell.h"
#include "ui/DeviceWatch.h"
#include "ui/DriveWaitBox.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/ProgressDialogWindow.h"
#include "ui/SessionEnd.h"

namespace qv::ui::testing {
namespace {

const std::string kPassword = "Quenvault21";

// Common ground of the tests: the harness with its emulated drives, window and recorded message
// boxes, and shortcuts for plugging drives. A drive plugged before ui.start() is in the window's
// list from the beginning; one plugged later has to be noticed by the running program.
class EndToEnd : public ::testing::Test {
protected:
    void plug(const std::string& name) {
        emu::CreateOptions drive;
        // 4 GiB, that is 4,294,967,296 bytes; the ull matters, since the value does not fit a
        // 32-bit int.
        drive.sizeBytes = 4ull << 30;
        ui.drives.plug(name, drive);
    }
    // Leaves a drive split at kHalf with kPassword set; unlocked decides whether its lock state
    // starts at 3 or at 0.
    void plugWithPassword(const std::string& name, bool unlocked) {
        plug(name);
        ui.drives.setUp(name, kHalf, kPassword, unlocked);
    }
    // Asks the emulated drive itself, not the window, so a test sees whether a click really
    // reached the drive: 0 is locked, 3 is unlocked.
    std::uint8_t lockState(const std::string& name) { return ui.drives.state(name).lockState; }
    // The texts in the order the boxes came up; comparing the whole list also proves that no
    // further box was shown.
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const Box& box : ui.boxes) texts.push_back(box.text);
        return texts;
    }

    UiHarness ui;
};

TEST(WindowLayoutTest, EveryControlOfTheLogicHasExactlyOnePlace) {
    // A control without a place is not in the map, and places[control] then yields 0, so the check
    // for 1 catches a forgotten control as well as one placed twice.
    std::map<Control, int> places;
    for (const ControlPlace& place : windowLayout()) {
        if (place.name.control) ++places[*place.name.control];
        // An entry that is not tied to a control goes by its own name, which must not be the name
        // of a control; otherwise the control would look placed but not be counted above.
        EXPECT_FALSE(!place.name.control && controlNamed(place.name.own)) << place.name.own << " is a control";
    }
    for (const Control control : allControls()) EXPECT_EQ(places[control], 1) << controlName(control);
}

// The red drive picture's width for a share runs over the body that the
// pictures draw: found in the pictures themselves, where red and grey differ.
TEST(WindowLayoutTest, TheRedShareRunsOverTheDrivesBody) {
    // Pixmaps need the application object, so it has to exist before the artwork is loaded.
    application();
    const QImage red = artwork("drive_red").toImage();
    const QImage grey = artwork("drive_grey").toImage();
    // The scan below reads both pictures at the same coordinates, so it may only run when their
    // sizes agree.
    ASSERT_EQ(red.size(), grey.size());
    const int middle = red.height() / 2;
    int first = -1;
    int last = -1;
    // Walks the middle row and passes over columns where both pictures agree; first and last end
    // as the outermost columns that differ, whatever lies between them.
    for (int x = 0; x < red.width(); ++x) {
        if (red.pixel(x, middle) == grey.pixel(x, middle)) continue;
        if (first < 0) first = x;
        last = x;
    }
    EXPECT_NEAR(first, kDriveBodyLeft, 1);
    // last is the final differing column itself, so the body's right edge, counted as a width from
    // the picture's left, is last + 1.
    EXPECT_NEAR(last + 1, kDriveBodyLeft + kDriveBodyWidth, 1);
    // Shares count in 256ths, and the width includes the margin left of the body. Zero and below
    // give no width at all, 1 already gives the margin plus about a pixel, 128 reaches the middle,
    // and 400 is held at the width of 256.
    for (const auto& [share, width] : std::vector<std::pair<int, int>>{
             {0, 0}, {-5, 0}, {1, kDriveBodyLeft + 1}, {128, kDriveBodyLeft + 106}, {256, last + 1}, {400, last + 1}}) {
        EXPECT_NEAR(driveShareWidth(share), width, 1) << share;
    }
    // A larger share may never draw a narrower red part, or the picture would jump back while the
    // knob moves on.
    for (int share = 1; share <= 256; ++share) EXPECT_GE(driveShareWidth(share), driveShareWidth(share - 1));
}

TEST_F(EndToEnd, SelectingADriveShowsItsStateAndItsProtectedShare) {
    plug("drive1");
    plugWithPassword("drive2", false);
    ui.start();
    QComboBox* box = ui.window().deviceBox();
    ASSERT_EQ(box->count(), 2);

    // The user picks the second drive in the device box.
    box->setCurrentIndex(1);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user,
    // so the test sends it itself.
    emit box->activated(1);
    ui.settle();
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Set");
    EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Locked");
    EXPECT_TRUE(ui.shown(Control::ImageStatusLock));
    EXPECT_FALSE(ui.shown(Control::ImageStatusNon));
    EXPECT_EQ(ui.caption(Control::LabelStatusLockUnlock), "Unlock");
    // The red part covers the Protected Area's share of the drive's body.
    const double protectedMb = std::stod(ui.caption(Control::Label0PrivateSize));
    // stod stops at the first character that is not part of the number, so a caption such as "1920
    // MB" would read as 1920.
    const double freeMb = std::stod(ui.caption(Control::Label0PublicSize));
    // The picture's width is counted from its left edge, so the margin before the body is taken
    // off first. With equal sizes in both captions, half of kDriveBodyWidth should remain; the
    // tolerance takes up the rounding to whole pixels and megabytes.
    EXPECT_NEAR(ui.width(Control::IMGS0USB1) - kDriveBodyLeft, kDriveBodyWidth * protectedMb / (protectedMb + freeMb),
                1.5);

    // Back to the factory-fresh drive: no share, no password.
    box->setCurrentIndex(0);
    emit box->activated(0);
    ui.settle();
    EXPECT_EQ(ui.width(Control::IMGS0USB1), 0);
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Not Set");
    // Looking at a drive and leaving it again must not have changed its lock.
    EXPECT_EQ(lockState("drive2"), 0);
}

TEST_F(EndToEnd, LoginWithTheRightPasswordOpensTheAreaAndLockClosesIt) {
    plugWithPassword("drive1", false);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);

    // The last argument makes the typing itself submit the password: there is no click on
    // LabelLogin here, yet the drive must open.
    ui.type(Control::Edit5Password, kPassword, true);
    EXPECT_EQ(lockState("drive1"), 3);
    EXPECT_EQ(ui.window().currentPage(), Page::Status);
    EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Unlocked");
    EXPECT_TRUE(ui.shown(Control::ImageStatusUnlock));
    EXPECT_EQ(ui.caption(Control::LabelStatusLockUnlock), "Lock");
    EXPECT_EQ(ui.caption(Control::Edit5Password), "");  // the typed password does not stay behind

    // The answer has to be laid out before the click, because the question comes up while the
    // click is being handled.
    ui.answers = {Answer::Ok};  // "Protect area will be closed and locked. Continue?"
    ui.click(Control::LabelStatusLockUnlock);
    EXPECT_EQ(lockState("drive1"), 0);
    EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Locked");
    // back() on an empty list is undefined, so the test stops here if no question was asked.
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().buttons, Buttons::OkCancel);
    EXPECT_EQ(ui.boxes.back().caption, "Dravik Quenvault");
}

TEST_F(EndToEnd, AWrongPasswordIsRefusedAndTheAreaStaysLocked) {
    plugWithPassword("drive1", false);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);
    ui.type(Control::Edit5Password, "quenvault21");  // one letter in the other case
    // Submits through the button, where the test above submits from the field, so both ways in are
    // covered.
    ui.click(Control::LabelLogin);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Incorrect password!!"});
    EXPECT_EQ(ui.window().currentPage(), Page::Login);
    // A refused password is cleared too, and the page stays on Login for another try.
    EXPECT_EQ(ui.caption(Control::Edit5Password), "");
    EXPECT_EQ(lockState("drive1"), 0);
}

// A hint is whatever the drive holds: markup in it is shown as it is, not
// rendered (a picture source could make the window read any file).
TEST_F(EndToEnd, TheHintAndEveryLabelShowPlainTextNeverMarkup) {
    plug("drive1");
    const std::string hint = "<b>x</b><img src=y>";
    ui.drives.setUp("drive1", kHalf, kPassword, false, hint);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);
    ui.click(Control::Label1ForgetPassword);
    auto* shown = qobject_cast<QLabel*>(ui.window().control(Control::Label1PasswordHint));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), hint);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    // findChildren() searches the whole widget tree and includes hidden widgets, so labels on
    // pages that are not showing are checked as well.
    for (const QLabel* label : ui.window().findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST_F(EndToEnd, MessageBoxesShowPlainText) {
    ui.start();
    // Starts at the value that must not come out: if the timer never finds a message box, the
    // checks below fail instead of passing by accident.
    Qt::TextFormat format = Qt::RichText;
    QString text;
    // Queued before ask(), which does not return until the box closes: the timer fires in the
    // box's own event loop, reads it and accepts it. Queued afterwards, nothing would close the
    // box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        format = box->textFormat();
        text = box->text();
        box->accept();
    });
    // Uses the real prompter, since the harness answers questions from ui.answers without a
    // QMessageBox. Qt's default text format guesses, and would take this text for markup.
    MessageBoxPrompter(&ui.window()).ask("<img src=y> on the drive", "Dravik Quenvault", Buttons::Ok);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(text.toStdString(), "<img src=y> on the drive");
}

TEST_F(EndToEnd, TheLoginButtonStaysHighlightedWhileThereIsAPassword) {
    plugWithPassword("drive1", false);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);
    ui.type(Control::Edit5Password, "x");
    EXPECT_EQ(ui.window().tag(Control::ImageLogin), 99);
    // Onto the button's label and off again, which runs both halves of the hover. With a character
    // in the field, the leaving half must not take the highlight away, so the tag has to be the
    // same before and after.
    QTest::mouseMove(ui.window().control(Control::LabelLogin));
    QTest::mouseMove(ui.window().control(Control::Label1InputPassword));
    ui.settle();
    EXPECT_EQ(ui.window().tag(Control::ImageLogin), 99);
}

TEST_F(EndToEnd, HoveringAnEnabledButtonSwapsItsPicture) {
    plugWithPassword("drive1", false);
    ui.start();
    // The cast is unchecked, so this may be called for picture controls only. The picture is
    // turned into an image because QImage compares by pixels.
    auto pictureOf = [&](Control control) {
        return static_cast<PictureControl*>(ui.window().control(control))->picture().toImage();
    };
    const QImage normal = artwork("button_normal").toImage();
    const QImage hover = artwork("button_hover").toImage();
    // If both pictures were equal, the comparisons below could not tell a swap from no swap.
    ASSERT_NE(normal, hover);
    ASSERT_EQ(pictureOf(Control::ImageStatusSetup), normal);

    // The mouse goes to the label, but it is the picture belonging to the button that has to
    // change.
    QTest::mouseMove(ui.window().control(Control::LabelStatusSetup));
    ui.settle();
    EXPECT_EQ(pictureOf(Control::ImageStatusSetup), hover);
    // Any control outside the button would do; the move is there to make the mouse leave it.
    QTest::mouseMove(ui.window().control(Control::Label0TotalSize));
    ui.settle();
    EXPECT_EQ(pictureOf(Control::ImageStatusSetup), normal);
}

TEST_F(EndToEnd, APluggedDriveShowsTwoSecondsLater) {
    plug("drive1");
    ui.start();
    ASSERT_EQ(ui.window().deviceCount(), 1);

    plug("drive2");
    ui.program().emulatorWatch()->look();  // what the folder watch does once the copy settles
    // Tests the edge of the two seconds on the virtual clock: at 1999 ms the list is still the old
    // one, and one more millisecond brings the drive in.
    ui.advance(1999);
    EXPECT_EQ(ui.window().deviceCount(), 1);
    ui.advance(1);
    EXPECT_EQ(ui.window().deviceCount(), 2);

    // A removal rebuilds the list at once.
    ui.drives.unplug("drive2");
    std::filesystem::remove(ui.imageOf("drive2"));
    ui.program().emulatorWatch()->look();
    // No advance() here, unlike for the arrival: settling alone must be enough for a removal.
    ui.settle();
    EXPECT_EQ(ui.window().deviceCount(), 1);
}

TEST_F(EndToEnd, TheFolderWatchNoticesADroppedImageByItself) {
    plug("drive1");
    ui.start();
    plug("drive2");
    // The watch reacts to the folder's change notice; only the two seconds are virtual.
    QTRY_VERIFY_WITH_TIMEOUT((ui.advance(2000), ui.window().deviceCount() == 2), 5000);
}

TEST_F(EndToEnd, AnotherProgramsLockShowsOnceThatProgramHasLetTheDriveGo) {
    plugWithPassword("drive1", true);
    ui.start();
    ASSERT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Unlocked");
    // A second platform on the same folder plays the other program, with a locker of its own
    // competing for the same drive.
    EmulatorPlatform other(ui.folder(), ui.config);
    {
        // held lives until the end of this block, and the lock with it; the check after the block
        // relies on the drive being free again.
        const DriveLockAttempt held = other.locker().tryLock(LockTarget::Volume, "drive1");
        ASSERT_TRUE(held.taken());
        ui.drives.inject("drive1", [](emu::DriveState& s) { s.lockState = 0; });  // the other program locked it
        ui.program().emulatorWatch()->look();  // the medium went: the list is rebuilt at once
        ui.settle();
        // The drive is already locked, but it cannot be read while it is held, so the window keeps
        // the last state it knew and shows no box about it.
        EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Unlocked");
        ui.advance(2000);  // the device timer: still held
        EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Unlocked");
        EXPECT_TRUE(ui.boxes.empty());
    }
    // The next round of the device timer finds the drive free and picks up the change without a
    // click.
    ui.advance(2000);
    EXPECT_EQ(ui.caption(Control::LabelStatusPrivateZoneDesc), "Protected Area Status : Locked");
}

TEST_F(EndToEnd, AClickWhileAnotherProgramHoldsTheDriveShowsTheWaitThenTellsItIsInUse) {
    plugWithPassword("drive1", true);
    ui.start();
    EmulatorPlatform other(ui.folder(), ui.config);
    // Unlike in the test above, the lock is held to the end of the test, so the wait cannot
    // succeed and has to run out.
    const DriveLockAttempt held = other.locker().tryLock(LockTarget::Volume, "drive1");
    ASSERT_TRUE(held.taken());
    ui.answers = {Answer::Ok};  // "Protect area will be closed and locked, Continue?"
    ui.click(Control::LabelStatusLockUnlock);
    ui.settle();
    const DriveWaitBox* wait = ui.program().driveWaitBox();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->timesShown(), 1);  // a second into the wait
    EXPECT_FALSE(wait->showing());     // and gone once it ended
    // boxes[0] is the question before locking and boxes[1] the message after the wait. The size is
    // asserted first because the index below is not checked.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, "Another program is using this drive. Please try again when it has finished.");
    // The user agreed to lock, but the drive was never obtained, so it must still be open.
    EXPECT_EQ(lockState("drive1"), 3);
}

TEST_F(EndToEnd, SwitchingTheLanguageRewritesTheWindowAndKeepsTheChoice) {
    plugWithPassword("drive1", false);
    ui.start();
    QComboBox* box = ui.window().languageBox();
    // Index 3 is the Japanese entry, as the captions below show. The signal is sent by hand, since
    // setting the index alone does not count as a user's choice.
    box->setCurrentIndex(3);
    emit box->activated(3);
    ui.settle();
    EXPECT_EQ(ui.caption(Control::LabelMenu1), "ステータス");
    EXPECT_NE(ui.caption(Control::LabelStatusPasswordDesc).find("設定"), std::string::npos);
    EXPECT_EQ(ui.window().windowTitle().toStdString(), "Dravik Quenvault");

    // XDG_CONFIG_HOME must be set by now, since a std::string cannot be built from a null pointer.
    // Reading the file shows that the choice was stored and not just applied to the window.
    std::ifstream stored(std::string(::getenv("XDG_CONFIG_HOME")) + "/Parvelin/KLVHollowmark.conf");
    std::stringstream content;
    content << stored.rdbuf();
    EXPECT_NE(content.str().find("0411"), std::string::npos);
    EXPECT_EQ(lockState("drive1"), 0);
}

TEST_F(EndToEnd, LockAndExitFromTheTrayMenuLocksEveryDriveAndEnds) {
    plugWithPassword("drive1", true);
    plugWithPassword("drive2", true);
    ui.start();
    ui.answers = {Answer::Ok};  // "Unlocked protected area will all be closed. Continue?"
    // In Qt menu texts "&&" stands for one visible ampersand, while a single one would mark a
    // shortcut letter. The action keeps the doubled form, so the check below compares with that.
    ui.program().shell().openTrayMenu({10, 10}, "Lock && Exit");
    QMenu* menu = ui.program().shell().trayMenu();
    ASSERT_NE(menu, nullptr);
    // Checked before front(), which needs at least one action.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text().toStdString(), "Lock && Exit");
    // The keyboard picks it: the item is the active one, and Enter runs it.
    EXPECT_EQ(menu->activeAction(), menu->actions().front());
    QTest::keyClick(menu, Qt::Key_Return);
    ui.settle();
    EXPECT_TRUE(ui.program().ended());
    EXPECT_EQ(lockState("drive1"), 0);
    // The window shows one drive at a time, but the exit must lock the other one as well.
    EXPECT_EQ(lockState("drive2"), 0);
}

// Closes the same window twice, first cancelled and then confirmed, so the second round also shows
// that a cancelled close leaves the program able to ask again.
TEST_F(EndToEnd, WithoutANotificationAreaClosingTheWindowLeavesThroughLockAndExit) {
    // With a notification area, closing the window need not end the program, so this path cannot
    // be tested there.
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a notification area";
    plugWithPassword("drive1", true);
    ui.start();

    // Cancelled: the program stays, the window stays visible, the area open.
    ui.answers = {Answer::Cancel};
    ui.window().close();
    ui.settle();
    EXPECT_FALSE(ui.program().ended());
    EXPECT_TRUE(ui.window().isVisible());
    EXPECT_EQ(lockState("drive1"), 3);

    ui.answers = {Answer::Ok};
    ui.window().close();
    ui.settle();
    EXPECT_TRUE(ui.program().ended());
    EXPECT_EQ(lockState("drive1"), 0);
}

TEST_F(EndToEnd, SessionEndLocksEveryListedDriveWithoutAsking) {
    plugWithPassword("drive1", true);
    ui.start();
    // Calls the logic directly, with no answer laid out: at the end of a session nobody may be
    // there to reply, so the empty box list is as much the point as the lock.
    ui.logic().QueryendSession();
    ui.settle();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(ui.program().ended());
    EXPECT_EQ(lockState("drive1"), 0);
}

TEST_F(EndToEnd, SigtermLocksEveryListedDriveAndEnds) {
    plugWithPassword("drive1", true);
    // Set before start(), so that the watch is in place when the program comes up; the other tests
    // leave it off and do not touch the process's signals.
    ui.startWatchingSessionEnd = true;
    ui.start();
    SessionEnd* end = ui.program().sessionEnd();
    ASSERT_NE(end, nullptr);
    // Without a catcher, SIGTERM would by default end the whole test process, so the signal is
    // raised only once one is known to be installed.
    if (!end->catchesSignals()) GTEST_SKIP() << "the signal catchers are taken";
    ::raise(SIGTERM);
    // raise() returns before the program has necessarily ended; the wait keeps the event loop
    // turning so that the locking and the exit can run.
    QTRY_VERIFY_WITH_TIMEOUT(ui.program().ended(), 5000);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(lockState("drive1"), 0);
}

TEST_F(EndToEnd, ADisabledButtonLabelLetsTheClickThroughToItsPicture) {
    plug("drive1");
    ui.start();
    // A fresh drive has no Protected Area: "Change Password" is disabled, and its label
    // does not take the mouse, so the picture under it does.
    EXPECT_FALSE(ui.window().isEnabled(Control::LabelChangePassword));
    QWidget* label = ui.window().control(Control::LabelChangePassword);
    // childAt() passes over widgets that are transparent to the mouse, so asking at the label's
    // centre gives the widget a real click would reach.
    QWidget* under = label->parentWidget()->childAt(label->geometry().center());
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under, ui.window().control(Control::ImageChangePassword));
    // The Setup button's label is enabled; the click opens the Setup Area page.
    ASSERT_TRUE(ui.window().isEnabled(Control::LabelStatusSetup));
    ui.click(Control::LabelStatusSetup);
    EXPECT_EQ(ui.window().currentPage(), Page::Setup);
    EXPECT_TRUE(ui.shown(Control::TS21));
    EXPECT_FALSE(ui.shown(Control::TS20));
}

// Adds dragging the knob on the Setup page, for the tests that take a setup, a password change or
// a format through to its result on the drive.
class EndToEndWorkflows : public EndToEnd {
protected:
    // Drags the knob so that its centre lands at `position` on the track.
    void dragKnobTo(int position) {
        QWidget* knob = ui.window().control(Control::IMG2ResizeS2);
        QWidget* track = ui.window().control(Control::IMG2ResizeS1);
        // Pressing 15 pixels from the knob's left edge grips it at its centre, so the centre
        // follows the mouse.
        const QPoint grip(15, knob->height() / 2);
        QTest::mousePress(knob, Qt::LeftButton, {}, grip);
        // Turns a place on the track into the parent's coordinates, which knob and track share.
        // With the track at x 254, position 128 becomes 382, and the gripped knob should end at
        // 382 - 15 = 367.
        const QPoint target = track->mapTo(knob->parentWidget(), QPoint(position, 2));
        // Built by hand so that it looks like a drag: no button changes during the move
        // (NoButton), while the left one is held down (LeftButton).
        QMouseEvent move(QEvent::MouseMove, QPointF(knob->mapFrom(knob->parentWidget(), target)),
                         QPointF(knob->mapToGlobal(knob->mapFrom(knob->parentWidget(), target))), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(knob, &move);
        // The target is mapped again here because the knob has moved in the meantime: the same
        // spot now has other coordinates within the knob.
        QTest::mouseRelease(knob, Qt::LeftButton, {}, knob->mapFrom(knob->parentWidget(), target));
        ui.settle();
    }
};

TEST_F(EndToEndWorkflows, DraggingTheKnobDividesTheDriveAndTheSetupRunsIt) {
    plugWithPassword("drive1", false);
    ui.start();
    ui.click(Control::LabelMenu2);
    ASSERT_EQ(ui.window().currentPage(), Page::Setup);
    // Until the knob is moved there is no new division to carry out, so the button stays disabled.
    EXPECT_FALSE(ui.window().isEnabled(Control::LabelSetup));

    dragKnobTo(128);
    EXPECT_EQ(ui.window().control(Control::IMG2ResizeS2)->x(), 254 + 128 - 15);
    EXPECT_EQ(ui.width(Control::IMGT2USB1), driveShareWidth(128));
    EXPECT_TRUE(ui.window().isEnabled(Control::LabelSetup));
    // Kept now, because the check after the job compares the drive with what the page promised
    // before it.
    const std::string shownProtected = ui.caption(Control::Label2PrivateSize);

    std::string title;
    int progress = -1;
    std::string percent;
    // Registered before the click, since the dialog opens and finishes within it. The values are
    // copied out because the dialog is handed over for the length of the callback; the title and
    // the -1 show if it never ran.
    ui.program().dialogs().onJobDone([&](ProgressDialogWindow& dialog) {
        title = dialog.windowTitle().toStdString();
        progress = dialog.control("IMGFR")->width();
        percent = static_cast<QLabel*>(dialog.control("LabelPercent"))->text().toStdString();
    });
    ui.answers = {Answer::Ok};  // "All data and Password will be erased!! Continue?"
    ui.click(Control::LabelSetup);
    // rfind with position 0 can match at the very start only, so this tests the beginning of the
    // title and leaves its ending open.
    EXPECT_EQ(title.rfind("Setup Partition \xE2\x80\x94 Disk (drive1)", 0), 0u) << title;  // names the drive
    EXPECT_EQ(progress, 282);
    EXPECT_EQ(percent, "100%");

    // The drive holds the split the page showed, and no password any more.
    const emu::DriveState after = ui.drives.state("drive1");
    // The drive counts in 512-byte sectors, 2048 to a megabyte: a size of 2,048,000 reads as "1000
    // MB". The division drops any remainder.
    EXPECT_EQ(std::to_string(after.protectedArea.size / 2048) + " MB", shownProtected);
    ASSERT_GE(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes.front().buttons, Buttons::OkCancel);
    EXPECT_EQ(ui.boxes.back().caption, "Setup Partition");
}

TEST_F(EndToEndWorkflows, ClickingTheTrackPutsTheKnobUnderTheMouse) {
    plug("drive1");
    ui.start();
    ui.click(Control::LabelMenu2);
    QWidget* track = ui.window().control(Control::IMG2ResizeS1);
    // Covers both ends and a point in each half; the knob stays where the last round left it, so
    // every round also tests a jump from another position.
    for (int x : {64, 0, 200, 256}) {
        SCOPED_TRACE(x);
        // The last pixel of a track is its width minus one: on a track 256 wide, 256 becomes 255,
        // since a click beyond the edge would miss the widget.
        const QPoint at(std::min(x, track->width() - 1), track->height() / 2);
        // The neighbour is taken towards the middle, so that it lies on the track as well: from 1
        // for 0, and from the left at the far end.
        QTest::mouseMove(track, at + QPoint(x < 128 ? 1 : -1, 0));  // the mouse comes from a neighbouring pixel
        QTest::mouseMove(track, at);
        QTest::mouseClick(track, Qt::LeftButton, {}, at);
        ui.settle();
        QWidget* knob = ui.window().control(Control::IMG2ResizeS2);
        // 15 is half the knob, so its centre has to sit exactly on the clicked pixel.
        EXPECT_EQ(knob->x() + 15, track->x() + at.x());
        EXPECT_EQ(ui.width(Control::IMGT2USB1), driveShareWidth(at.x()));
    }
    EXPECT_TRUE(ui.window().isEnabled(Control::LabelSetup));
}

TEST_F(EndToEndWorkflows, TheSetupPutsTheProgramFileOnTheFreeArea) {
    // A small stand-in for the program file, with bytes that show any misplaced cluster.
    const std::string program = ui.folder() + "/program.bin";
    std::string bytes;
    // i * 7 alone repeats every 256 bytes and would look the same in each cluster; i / 251 shifts
    // the pattern by one every 251 bytes. Byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1, so
    // swapped clusters show.
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the program reads it.
    std::ofstream(program, std::ios::binary) << bytes;
    ui.programFile = program;
    plug("drive1");
    ui.start();
    ui.click(Control::LabelMenu2);
    dragKnobTo(200);
    ui.answers = {Answer::Ok};
    ui.click(Control::LabelSetup);
    // Makes sure that the setup really ran; otherwise a failing copy below would point to the
    // wrong cause.
    ASSERT_GT(ui.drives.state("drive1").protectedArea.size, 0u);

    // The Free Area starts at the medium's first sector: copy the file back out with mtools.
    const std::string copy = ui.folder() + "/copied.bin";
    // The number after "@@" is the byte offset at which mtools looks for the file system. The
    // single quotes keep the space in the file's name within one argument.
    const std::string command = "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + ui.imageOf("drive1") +
                                "@@0' '::/Dravik Quenvault.exe' '" + copy + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(copy, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 70,000 binary bytes; the size
    // check before it already tells a short copy.
    EXPECT_TRUE(back == bytes);
}

TEST_F(EndToEndWorkflows, TheSetupRunsNothingWhenTheQuestionIsCancelled) {
    plugWithPassword("drive1", false);
    ui.start();
    ui.click(Control::LabelMenu2);
    dragKnobTo(40);
    ui.answers = {Answer::Cancel};
    ui.click(Control::LabelSetup);
    // The knob stood at 40, but cancelling must leave the division on the drive as it was.
    EXPECT_EQ(ui.drives.state("drive1").protectedArea.size, kHalf);
    // The password is still there: the area opens with it.
    ui.click(Control::LabelMenu1);
    ui.click(Control::LabelStatusLockUnlock);
    ui.type(Control::Edit5Password, kPassword, true);
    EXPECT_EQ(lockState("drive1"), 3);
}

// Every route that bypasses the key filter: the field keeps what the rules let in.
TEST_F(EndToEndWorkflows, NothingReachesAPasswordFieldPastItsRules) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "", false);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);  // set mode
    ASSERT_EQ(ui.window().currentPage(), Page::ChangePassword);
    auto* box = qobject_cast<QLineEdit*>(ui.window().control(Control::Edit3NewPassword));
    // The starting content: each route below has to leave exactly these three letters.
    ui.type(Control::Edit3NewPassword, "abc");
    const QString tooLong(27, QChar('x'));
    QMimeData dropped;
    dropped.setText(tooLong);
    // The routes run one after another on the same field, so text let in by one would make the
    // later ones fail too; the first route reported is the one to look at.
    const struct {
        const char* route;
        std::function<void()> act;
    } routes[] = {
        {"middle click",
         [&] {
             QGuiApplication::clipboard()->setText(tooLong, QClipboard::Selection);
             QTest::mouseClick(box, Qt::MiddleButton);
         }},
        {"drop",
         [&] {
             QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(box, &drop);
         }},
        {"input method",
         [&] {
             QInputMethodEvent commit;
             // Three plain letters that would fit the rules when typed: here it is the route
             // itself that is refused.
             commit.setCommitString("xyz");
             QCoreApplication::sendEvent(box, &commit);
         }},
        {"character outside the BMP",
         [&] {
             // One key press whose text takes two QChars, so a filter that looks at a single unit
             // could misjudge it.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x98\x80"));
             QCoreApplication::sendEvent(box, &key);
         }},
        {"paste of too many characters",
         [&] {
             QGuiApplication::clipboard()->setText(tooLong);
             box->paste();
         }},
        {"paste of a character outside the rules",
         [&] {
             // A permitted letter comes first on purpose: the paste is refused as a whole, and not
             // even the "d" may land.
             QGuiApplication::clipboard()->setText(QString::fromUtf8("d\xC3\xA9"));
             box->paste();
         }},
    };
    for (const auto& route : routes) {
        route.act();
        ui.settle();
        EXPECT_EQ(ui.caption(Control::Edit3NewPassword), "abc") << route.route;
    }
    // Asks the field as the platform would; a field that answers no is not offered to input
    // methods in the first place.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(box, &query);
    EXPECT_FALSE(query.value(Qt::ImEnabled).toBool());
    // Content within the rules still lands, whatever the route.
    QGuiApplication::clipboard()->setText("de");
    // The counter-check: a field that refused everything would have passed all the routes above.
    box->paste();
    EXPECT_EQ(ui.caption(Control::Edit3NewPassword), "abcde");
}

TEST_F(EndToEndWorkflows, EnterRunsThePasswordFieldsCheck) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "", false);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(ui.window().currentPage(), Page::ChangePassword);
    auto* box = qobject_cast<QLineEdit*>(ui.window().control(Control::Edit3NewPassword));
    ui.type(Control::Edit3NewPassword, "Fresh2026");
    // Taken after the typing, so that a difference below can come only from the Enter that
    // follows.
    const QString untouched = box->styleSheet();
    // Types nothing and just submits, so the content being checked is still "Fresh2026".
    ui.type(Control::Edit3NewPassword, "", true);
    EXPECT_NE(box->styleSheet(), untouched);  // coloured as the focus leaving would
}

TEST_F(EndToEndWorkflows, APasswordSetOnThePageOpensTheAreaAtTheNextLogin) {
    plug("drive1");
    ui.drives.setUp("drive1", kHalf, "", false);
    ui.start();
    ui.click(Control::LabelStatusLockUnlock);  // no password yet: the page opens in set mode
    ASSERT_EQ(ui.window().currentPage(), Page::ChangePassword);
    auto* newBox = qobject_cast<QLineEdit*>(ui.window().control(Control::Edit3NewPassword));
    EXPECT_EQ(newBox->echoMode(), QLineEdit::Password);
    ui.type(Control::Edit3NewPassword, "Fresh2026");
    ui.type(Control::Edit3ConfirmPassword, "Fresh2026");
    ui.type(Control::Edit3Hint, "the year");
    ui.click(Control::LabelSetPassword);
    const std::vector<std::string> texts = boxTexts();
    // Searches the list instead of comparing it whole, since other boxes may come up along the
    // way.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Password changed."), texts.end());
    EXPECT_EQ(ui.caption(Control::LabelStatusPasswordDesc), "Password Status : Set");

    // Lock, then log in again with the new password.
    ui.answers = {Answer::Ok};
    // Setting the password may leave the area open. The button locks only then; on a locked drive
    // the same click would lead to the Login page, and the next click would no longer find it on
    // the Status page.
    if (lockState("drive1") == 3) ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(lockState("drive1"), 0);
    ui.click(Control::LabelStatusLockUnlock);
    ASSERT_EQ(ui.window().currentPage(), Page::Login);
    ui.type(Control::Edit5Password, "Fresh2026", true);
    EXPECT_EQ(lockState("drive1"), 3);
}

TEST_F(EndToEndWorkflows, ADriveArrivingDuringAFormatWaitsForTheDialogToClose) {
    plugWithPassword("drive1", true);
    ui.start();
    ui.click(Control::LabelMenu3);
    int countDuringJob = -1;
    // Runs while the job's dialog is up, which is the one moment a drive can arrive during a
    // format. countDuringJob stays -1 if the dialog never showed, so the 1 below also proves that
    // this ran.
    ui.program().dialogs().onShown([&](ProgressDialogWindow&) {
        plug("drive2");
        ui.program().deviceEvent(DeviceChange::VolumeArrived);
        // Two seconds would normally bring the drive into the list; here they must not, as the
        // list may not be rebuilt under a running job.
        ui.advance(2000);
        countDuringJob = ui.window().deviceCount();
    });
    ui.answers = {Answer::Ok};
    ui.click(Control::LabelFormat);
    EXPECT_EQ(countDuringJob, 1);
    // Delivered once the dialog has closed, then the usual two seconds.
    QTRY_VERIFY_WITH_TIMEOUT((ui.advance(500), ui.window().deviceCount() == 2), 5000);
}

TEST_F(EndToEndWorkflows, FormatKeepsTheSplitAndThePassword) {
    plugWithPassword("drive1", true);
    ui.start();
    ui.click(Control::LabelMenu3);
    ASSERT_EQ(ui.window().currentPage(), Page::Format);
    std::string title;
    int progress = -1;
    std::string percent;
    // Read while the dialog still exists, as in the setup test above; the checks follow once the
    // click has returned.
    ui.program().dialogs().onJobDone([&](ProgressDialogWindow& dialog) {
        title = dialog.windowTitle().toStdString();
        progress = dialog.control("IMGFR")->width();
        percent = static_cast<QLabel*>(dialog.control("LabelPercent"))->text().toStdString();
    });
    ui.answers = {Answer::Ok};  // "All data will be erased!! Continue?"
    ui.click(Control::LabelFormat);
    EXPECT_EQ(title, "Format \xE2\x80\x94 Disk (drive1) (drive1.secured)");
    EXPECT_EQ(progress, 282);
    EXPECT_EQ(percent, "100%");
    // No Windows program is at hand in this run: the format completes, and its
    // closing message (one box, right after the question) says none was placed.
    ASSERT_GE(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[ui.boxes.size() - 2].buttons, Buttons::OkCancel);
    EXPECT_EQ(ui.boxes.back().text,
              "Format has been completed successfully.\n\n"
              "No Windows program is at hand: \"Dravik Quenvault.exe\" was not placed on the Free Area.");
    // A setup moves the border between the two areas; a format must leave it where it was.
    EXPECT_EQ(ui.drives.state("drive1").protectedArea.size, kHalf);

    // Meant for the question before locking; logging in again asks nothing.
    ui.answers = {Answer::Ok};
    ui.click(Control::LabelMenu1);
    ui.click(Control::LabelStatusLockUnlock);  // lock
    ui.click(Control::LabelStatusLockUnlock);  // and log in again
    // The old password has to open the area again, which shows that the format erased the data but
    // not the password.
    ui.type(Control::Edit5Password, kPassword, true);
    EXPECT_EQ(lockState("drive1"), 3);
}

}  // namespace
}  // namespace qv::ui::testing
