#pragma once
// The program's message boxes: modal, with the caption the logic gives, OK
// or OK and Cancel.
#include <functional>
#include <string>

#include <QWidget>

#include "frontend/Prompter.h"

namespace qv::ui {

class MessageBoxPrompter final : public Prompter {
public:
    explicit MessageBoxPrompter(QWidget* owner) : owner_(owner) {}
    Answer ask(const std::string& text, const std::string& caption, Buttons buttons) override;
    // The buttons' words in the chosen language, read as each box opens; an empty word keeps Qt's own.
    struct ButtonWords {
        std::string ok;
        std::string cancel;
    };
    void setButtonWords(std::function<ButtonWords()> source) { words_ = std::move(source); }
    void setButtonWords(std::string ok, std::string cancel) {
        setButtonWords([words = ButtonWords{std::move(ok), std::move(cancel)}] { return words; });
    }

    // Tests answer the boxes themselves: called instead of showing a box.
    using Answerer = std::function<Answer(const std::string& text, const std::string& caption, Buttons buttons)>;
    void answerWith(Answerer answerer) { answerer_ = std::move(answerer); }

private:
    QWidget* owner_;
    Answerer answerer_;
    std::function<ButtonWords()> words_;
};

}  // namespace qv::ui
