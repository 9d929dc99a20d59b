#pragma once
// The two small progress dialogs ("Format", "Setup Partition") as Qt
// windows: a background, a heading and a progress picture that grows with the
// job's progress up to 282 pixels. The host runs the dialog modally and starts
// the job when its one-shot timer comes due.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QDialog>

#include "frontend/ProgressDialog.h"
#include "ui/ControlWidgets.h"

namespace qv::ui {

class ProgressDialogWindow final : public QDialog, public DialogView {
public:
    ProgressDialogWindow(QWidget* owner, const std::string& formName);

    void setHeading(const std::string& text) override;
    void setProgress(std::uint32_t done, std::uint32_t total) override;
    void placeBesideOwner(int dx, int dy) override;
    void processEvents() override;

    // The dialog's pictures and heading by name: IMGFG, LabelFormating, IMGFR.
    QWidget* control(std::string_view name) const;
    // Lets the dialog close (the job set its result).
    void finish(int result);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* owner_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    bool finished_ = false;
};

class QtDialogHost final : public DialogHost {
public:
    explicit QtDialogHost(QWidget* owner) : owner_(owner) {}

    std::unique_ptr<DialogView> createDialogView(std::string_view formName) override;
    ModalResult showModal(ProgressDialog& dialog) override;

    // How the host waits for the dialog's timer: by default a Qt timer of that
    // many milliseconds; tests advance their clock instead. `then` runs once
    // the time has passed.
    using Waiter = std::function<void(std::uint64_t ms, std::function<void()> then)>;
    void setWaiter(Waiter waiter) { waiter_ = std::move(waiter); }
    // Called with each dialog once it shows (tests look at it).
    void onShown(std::function<void(ProgressDialogWindow&)> hook) { shown_ = std::move(hook); }
    // Called with each dialog once its job has run, before it closes.
    void onJobDone(std::function<void(ProgressDialogWindow&)> hook) { jobDone_ = std::move(hook); }
    // The drive the job works on, as the device box shows it: named in each dialog's title.
    void setDriveName(std::function<std::string()> driveName) { driveName_ = std::move(driveName); }

private:
    QWidget* owner_;
    Waiter waiter_;
    std::function<void(ProgressDialogWindow&)> shown_;
    std::function<void(ProgressDialogWindow&)> jobDone_;
    std::function<std::string()> driveName_;
};

}  // namespace qv::ui
