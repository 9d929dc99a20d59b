/*
 * Looks up a program file's size and time stamp and hands out readers that each own a separate
 * open file, with an empty path or an unusable file giving an empty result.
 */
#include "ui/RunningProgramFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace qv::ui {
namespace {

class FileReader final : public format::ProgramFileReader {
public:
    explicit FileReader(const QString& path) : file_(path) {}
    bool open() { return file_.open(QIODevice::ReadOnly); }
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override {
        const qint64 got = file_.read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(buffer.size()));
        // QFile::read returns -1 on an error but 0 at the end of the file, so 0 is passed on.
        if (got < 0) return std::nullopt;
        return static_cast<std::size_t>(got);
    }

private:
    QFile file_;
};

}  // namespace

std::optional<format::ProgramFileInfo> RunningProgramFile::query() {
    const QFileInfo info(QString::fromStdString(path_));
    if (path_.empty() || !info.isFile()) return std::nullopt;
    const QDateTime read = info.lastRead();
    // Some mounts keep no access time; the modification time then stands in.
    return format::ProgramFileInfo{static_cast<std::uint64_t>(info.size()),
                                   read.isValid() ? read.toSecsSinceEpoch() : info.lastModified().toSecsSinceEpoch()};
}

std::unique_ptr<format::ProgramFileReader> RunningProgramFile::open() {
    if (path_.empty()) return nullptr;
    auto reader = std::make_unique<FileReader>(QString::fromStdString(path_));
    if (!reader->open()) return nullptr;
    return reader;
}

}  // namespace qv::ui
