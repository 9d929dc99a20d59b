#include "tests/ui/UiHarness.h"

#include <cstdlib>
#include <filesystem>

#include <QLineEdit>
#include <QTest>

#include "ui/MessageBoxPrompter.h"
#include "ui/ProgressDialogWindow.h"

// The font library keeps caches the Qt application hands it until the
// process ends; they are not the program's to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace qv::ui::testing {

QApplication& application() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // never a real display, whatever the desktop
    // Kept until the process ends: Qt's own statics must not outlive it.
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return *app;
}

ScratchHome::ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-ui-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch home");
    path_ = pattern;
    ::setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);  // the program's instance count starts empty
    ::setenv("LC_ALL", "C", 1);
}

ScratchHome::~ScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

UiHarness::UiHarness() {
    application();
    folder_ = std::filesystem::path(drives.imagePath("x")).parent_path().string();
}

UiHarness::~UiHarness() {
    program_.reset();
    settle();
}

void UiHarness::start() {
    ProgramOptions options;
    options.emulatorFolder = folder_;
    options.arguments = {"DEBUG"};
    options.clock = &clock;
    options.watchSessionEnd = startWatchingSessionEnd;
    // The tests' application outlives each program: its end is recorded, not acted on.
    options.exitLoop = [](int) {};
    options.placeProgramFile = !programFile.empty();
    options.programFile = programFile;
    options.answerer = [this](const std::string& text, const std::string& caption, Buttons buttons) {
        boxes.push_back({text, caption, buttons});
        if (answers.empty()) return Answer::Ok;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    };
    // The dialogs' timers run on the virtual clock.
    options.dialogWaiter = [this](std::uint64_t ms, std::function<void()> then) {
        clock.advance(ms);
        then();
    };
    program_ = std::make_unique<DesktopProgram>(options, config);
    if (program_->start()) throw std::runtime_error("the program ended at start");
    settle();
}

void UiHarness::click(Control control, int x) {
    QWidget* widget = window().control(control);
    if (widget == nullptr) throw std::runtime_error("no control " + std::string(controlName(control)));
    const QPoint at(x < 0 ? widget->width() / 2 : x, widget->height() / 2);
    // The click lands on whatever is on top at that place, as a user's would.
    QWidget* parent = widget->parentWidget();
    QWidget* target = parent->childAt(widget->mapTo(parent, at));
    if (target == nullptr) target = widget;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(parent, widget->mapTo(parent, at)));
    settle();
}

std::string UiHarness::caption(Control control) const { return program_->window().text(control); }

bool UiHarness::shown(Control control) const {
    QWidget* widget = program_->window().control(control);
    return widget != nullptr && widget->isVisibleTo(widget->parentWidget());
}

int UiHarness::width(Control control) const { return program_->window().control(control)->width(); }

void UiHarness::type(Control control, const std::string& text, bool enter) {
    auto* box = qobject_cast<QLineEdit*>(window().control(control));
    if (box == nullptr) throw std::runtime_error("no edit " + std::string(controlName(control)));
    box->setFocus();
    QTest::keyClicks(box, QString::fromStdString(text));
    if (enter) QTest::keyClick(box, Qt::Key_Return);
    settle();
}

void UiHarness::settle() { QCoreApplication::processEvents(); }

void UiHarness::advance(std::uint64_t ms) {
    clock.advance(ms);
    program_->pollTimers();
    settle();
}

}  // namespace qv::ui::testing
