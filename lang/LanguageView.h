#pragma once
// What the language logic needs of the main window: captions of controls
// addressed by their names ("LabelMenu1", "Label0TotalSize", ...), the window
// caption, visibility, a control's tag, and the language box. Texts are UTF-8.
// The main window's view implements this next to its other duties.
#include <string>
#include <string_view>

namespace qv {

class LanguageView {
public:
    virtual ~LanguageView() = default;
    virtual void setWindowCaption(const std::string& text) = 0;
    virtual void setCaption(std::string_view control, const std::string& text) = 0;
    virtual void setVisible(std::string_view control, bool visible) = 0;
    virtual int tag(std::string_view control) const = 0;
    // Selects item 0..3 of the language box CBLanguage.
    virtual void selectLanguageItem(int item) = 0;
};

}  // namespace qv
