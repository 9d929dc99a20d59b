#pragma once
// The program's message boxes: modal, with the caption the logic gives, OK
// or OK and Cancel.
#include <functional>

#include <QWidget>

#include "setup/Prompter.h"

namespace qv::ui {

class MessageBoxPrompter final : public Prompter {
public:
    explicit MessageBoxPrompter(QWidget* owner) : owner_(owner) {}
    Answer ask(const std::string& text, const std::string& caption, Buttons buttons) override;

    // Tests answer the boxes themselves: called instead of showing a box.
    using Answerer = std::function<Answer(const std::string& text, const std::string& caption, Buttons buttons)>;
    void answerWith(Answerer answerer) { answerer_ = std::move(answerer); }

private:
    QWidget* owner_;
    Answerer answerer_;
};

}  // namespace qv::ui
