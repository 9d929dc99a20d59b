#include "ui/Artwork.h"

#include <array>
#include <utility>

#include "app/Pictures.h"

// The pictures are compiled into a static library; this registers them.
static void registerArtwork() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(quenvault);
        return true;
    }();
    (void)registered;
}

namespace qv::ui {
namespace {

// Roles of the window logic to the file of their picture.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRoles{{
    {picture::ButtonNormal, "button_normal"},
    {picture::ButtonHover, "button_hover"},
    {picture::WideButtonNormal, "button_wide_normal"},
    {picture::WideButtonHover, "button_wide_hover"},
}};

QString resourcePath(std::string_view name) {
    for (const auto& [role, file] : kRoles) {
        if (role == name) return QStringLiteral(":/artwork/") + QString::fromLatin1(file.data(), qsizetype(file.size())) + ".png";
    }
    return QStringLiteral(":/artwork/") + QString::fromLatin1(name.data(), qsizetype(name.size())) + ".png";
}

}  // namespace

QPixmap artwork(std::string_view name) {
    registerArtwork();
    return QPixmap(resourcePath(name));
}

QIcon programIcon() {
    registerArtwork();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QStringLiteral(":/artwork/icon.png"), QSize(size, size));
    return icon;
}

}  // namespace qv::ui
