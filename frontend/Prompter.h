#pragma once
// Modal message boxes. Every box carries a text from the language table and
// the main window's caption as its title.
#include <string>

namespace qv {

enum class Buttons : unsigned char { Ok, OkCancel };
enum class Answer : unsigned char { Ok, Cancel };

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows the box and returns the user's answer (Ok for a box with one button).
    virtual Answer ask(const std::string& text, const std::string& caption, Buttons buttons) = 0;
};

}  // namespace qv
