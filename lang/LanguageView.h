#pragma once
// What the start-up and the language switch need of the main window besides
// its controls: the window caption and the language box. Texts are UTF-8.
// The main window's view implements this next to its other duties.
#include <string>

namespace qv {

class LanguageView {
public:
    virtual ~LanguageView() = default;
    virtual void setWindowCaption(const std::string& text) = 0;
    // Selects item 0..3 of the language box CBLanguage.
    virtual void selectLanguageItem(int item) = 0;
};

}  // namespace qv
