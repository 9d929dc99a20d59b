#pragma once
// The program's pictures, kept as Qt resources under :/artwork. A picture is
// asked for by the role the window logic names (app/Pictures.h) or by the
// name of the static picture a control shows.
#include <string_view>

#include <QIcon>
#include <QPixmap>

namespace qv::ui {

// The picture of a role or static name; a null pixmap when there is none.
QPixmap artwork(std::string_view name);
// The program's icon (window, notification area).
QIcon programIcon();

}  // namespace qv::ui
