#pragma once
// What a screen reader learns of the window's own controls: each NamedControl
// is reported with the role it plays (button, page tab, link, slider, static
// text, picture), the name it carries in the current language, and its state
// as the window logic set it. Pictures that only adorn, or repeat a caption
// lying over them, are left out of what is read.
namespace qv::ui {

// Installs the interfaces once per process; later calls do nothing.
void installControlAccess();

}  // namespace qv::ui
