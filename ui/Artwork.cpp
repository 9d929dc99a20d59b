#include "ui/Artwork.h"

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

// The picture roles of the window logic (app/Pictures.h) are named as their files.
QString resourcePath(std::string_view name) {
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
