/*
 * Puts the desktop program together on Linux: it supplies the system services, the drives, the
 * window and the prompter, shell and dialogs around it, then feeds timers and device events to the
 * logic. Ownership of the window and its pieces goes to the caller, while raw pointers stay here
 * for later calls, so makeWindow has to run before the methods that use the window unchecked.
 * Timer ticks and device events do not reach the logic while a modal loop runs. Ending stops the
 * timer, hides the window and leaves the event loop.
 */
#include "ui/DesktopProgram.h"

#include <QApplication>

#include "lang/Languages.h"
#include "platform/ProgramLocation.h"
#include "platform/emulator/EmulatorPlatform.h"
#include "platform/linux/DesktopFolderOpener.h"
#include "platform/linux/HelperClient.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxSettings.h"
#include "platform/linux/LinuxVolumeMounter.h"
#include "platform/linux/SharedLoginAttempts.h"
#include "platform/linux/UdevDeviceTree.h"
#include "ui/DesktopShell.h"
#include "ui/DeviceWatch.h"
#include "ui/DriveWaitBox.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/ModalDepth.h"
#include "ui/ProgressDialogWindow.h"
#include "ui/SessionEnd.h"

namespace qv::ui {

namespace {

constexpr int kPollMs = 100;  // how often the logic's timers are looked at

DesktopSystem linuxSystem() {
    DesktopSystem system;
    system.files = std::make_unique<LinuxFileSystem>();
    system.settings = std::make_unique<LinuxSettings>(LinuxSettings::forCurrentUser());
    system.processes = std::make_unique<LinuxProcessTable>();
    system.diskProbe = std::make_unique<LinuxDiskAccessProbe>();
    return system;
}

// The Linux drives: the tree from udev, the units through the privileged helper.
struct LinuxDrives {
    linuxudev::UdevDeviceTree tree;
    std::shared_ptr<linuxhelper::HelperClient> helper;
    linuxblk::LinuxVolumeMounter mounter;  // reaches the mount service on first use
    linuxblk::DesktopFolderOpener folders;
};

}  // namespace

DesktopProgram::DesktopProgram(ProgramOptions options, Config config)
    : options_(std::move(options)),
      assembly_(static_cast<const DesktopOptions&>(options_), std::move(config), linuxSystem()) {}

DesktopProgram::~DesktopProgram() {
    // No tick may call into the logic while it is being taken down.
    poll_.stop();
    // The window, hidden on its way out, hands no more events to the logic,
    // which goes before the window it draws on (the assembly's order).
    if (window_ != nullptr) window_->setEventSink({});
}

void DesktopProgram::tellAnotherInstance(const std::string& message, std::string_view caption) {
    // With no parent the box does not depend on makeWindow having run.
    MessageBoxPrompter(nullptr).ask(message, std::string(caption), Buttons::Ok);
}

std::unique_ptr<MainView> DesktopProgram::makeWindow() {
    auto window = std::make_unique<MainWindow>();
    // The caller becomes the owner; this pointer is valid only as long as the caller keeps the
    // window.
    window_ = window.get();
    return window;
}

SystemDrives DesktopProgram::systemDrives() {
    auto drives = std::make_shared<LinuxDrives>();
    // A helper handed in through the options is used as it is; otherwise the installed one is
    // started.
    drives->helper = options_.helper
                         ? options_.helper
                         : linuxhelper::HelperClient::start(linuxhelper::HelperClient::installedHelperCommand());
    SystemDrives reached;
    reached.tree = &drives->tree;
    // Without the helper the drives cannot be reached: every open fails.
    reached.opener = drives->helper.get();
    reached.locker = drives->helper.get();
    reached.ejector = drives->helper.get();
    reached.plugKey = [](std::string_view name) { return usbPlugKey(name); };
    reached.mounter = &drives->mounter;
    reached.folderOpener = &drives->folders;
    // The raw pointers above point into this object or to the helper it holds. Moving the
    // shared_ptr does not move the object, so they stay valid as long as the owner is kept.
    reached.owner = std::move(drives);
    return reached;
}

std::unique_ptr<LoginAttempts> DesktopProgram::sharedLoginAttempts(DrivePlugKeyOf keyOf) {
    return makeRuntimeLoginAttempts(std::move(keyOf));
}

void DesktopProgram::textsLoaded(const TextTable& texts) {
    // The table is captured by reference and read when the window asks for a word, so it must
    // outlive that use.
    window_->setWords([&texts](MessageKey key) { return texts.text(key); });
}

WindowPieces DesktopProgram::makeWindowPieces(const TextTable& texts, bool withDriveWaitBox, ShellActions actions) {
    WindowPieces pieces;
    if (withDriveWaitBox) {
        auto waitBox = std::make_unique<DriveWaitBox>(window_, texts);
        waitBox_ = waitBox.get();
        pieces.driveWaitBox = std::move(waitBox);
    }
    auto prompter = std::make_unique<MessageBoxPrompter>(window_);
    if (options_.answerer) prompter->answerWith(options_.answerer);
    // Runs when the prompter asks for the words, so the language code is read then and not now.
    // The texts are held by reference and must still exist at that time.
    prompter->setButtonWords([this, &texts] {
        const std::optional<std::string_view> code =
            languageCodeForItem(languageItemForCode(assembly_.startup().languageCode));
        std::string cancel;
        for (const LanguageInfo& language : kLanguages) {
            // With no matching language the cancel word stays empty.
            if (code && language.code == *code) cancel = std::string(language.cancelWord);
        }
        return MessageBoxPrompter::ButtonWords{texts.text(msg::KLVS16), cancel};
    });
    prompter_ = prompter.get();
    pieces.prompter = std::move(prompter);
    DesktopShell::Hooks shellHooks;
    shellHooks.trayClick = std::move(actions.trayClick);
    shellHooks.exitItem = std::move(actions.exitItem);
    shellHooks.closeRequest = std::move(actions.closeRequest);
    shellHooks.terminate = std::move(actions.terminate);
    auto shell = std::make_unique<DesktopShell>(*window_, shellHooks);
    shell_ = shell.get();
    pieces.shell = std::move(shell);
    auto dialogs = std::make_unique<QtDialogHost>(window_);
    // Read from the window at each call, so the name follows the selection.
    dialogs->setDriveName([this] { return window_->selectedDeviceText(); });
    if (options_.dialogWaiter) dialogs->setWaiter(options_.dialogWaiter);
    dialogs_ = dialogs.get();
    pieces.dialogs = std::move(dialogs);
    return pieces;
}

std::optional<std::string> DesktopProgram::programFileToPlace() {
    // Free Areas receive the Windows desktop program, never this Linux one.
    return findWindowsProgramFile();
}

bool DesktopProgram::trayAvailable() const { return shell_->trayAvailable(); }

void DesktopProgram::setEventSink(EventSink sink) { window_->setEventSink(std::move(sink)); }

void DesktopProgram::startWatching() {
    DeviceEvents events;
    events.arrival = [this] { deviceEvent(DeviceChange::VolumeArrived); };
    events.removal = [this] { deviceEvent(DeviceChange::VolumeRemoved); };
    // One of the two watches is created: the emulator's folder, or udev for real drives. Both
    // report through deviceEvent, which can postpone an event.
    if (EmulatorPlatform* emulator = assembly_.emulator()) {
        emulatorWatch_ = std::make_unique<EmulatorFolderWatch>(emulator->folder(), emulator->emulatedTree(), events);
    } else {
        udevWatch_ = std::make_unique<UdevWatch>(events);
    }
    // The logic must exist before this point; unlike pollTimers, this method does not ask hasLogic
    // first.
    UnlockedAreaOpener& areaOpener = logic().areaOpener();
    if (areaOpener.offered()) {
        // The choice is passed back through logic() when it is made, so no reference to the local
        // variable is kept.
        window_->offerAreaOpening(areaOpener.chosen(), [this](bool open) { logic().areaOpener().choose(open); });
    }
    if (options_.watchSessionEnd) {
        sessionEnd_ = std::make_unique<SessionEnd>([this] { logic().QueryendSession(); });
        sessionEnd_->onSleep([this] { logic().PrepareForSleep(); }, [this] { logic().ResumeFromSleep(); });
    }
    // The lambda holds this object, but its sender poll_ is a member, so the connection ends with
    // it.
    QObject::connect(&poll_, &QTimer::timeout, [this] { pollTimers(); });
    poll_.start(kPollMs);
}

void DesktopProgram::showWindow() { window_->show(); }

void DesktopProgram::whitenPages() { window_->whitenPages(); }

void DesktopProgram::pollTimers() {
    // A due timer stays due: it runs once the modal loop has ended.
    if (assembly_.hasLogic() && modalDepth() == 0) logic().pollTimers();
}

void DesktopProgram::deviceEvent(DeviceChange event) {
    // A postponed event checks again every 100 ms: if the loop ends after 250 ms, the event runs
    // at about 300 ms. With window_ as the timer's context, a waiting event is dropped when the
    // window is destroyed.
    if (modalDepth() > 0) {
        // A drive is being worked on inside the loop: the event waits for its end.
        QTimer::singleShot(kPollMs, window_, [this, event] { deviceEvent(event); });
        return;
    }
    logic().OnDeviceChange(event);
}

void DesktopProgram::endLoop(int code) {
    // Stopped first, so that no further tick reaches the logic while the program is leaving.
    poll_.stop();
    // The window is missing when the program ends before makeWindow has run.
    if (window_ != nullptr) {
        window_->allowClose();
        window_->hide();
    }
    // A given exitLoop takes the place of Qt's exit and receives the same code. Qt's exit only
    // asks the loop to end; the caller still runs on until it returns there.
    if (options_.exitLoop) return options_.exitLoop(code);
    QCoreApplication::exit(code);
}

}  // namespace qv::ui
