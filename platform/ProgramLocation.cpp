/*
 * Finds the running program's own path and, from its folder or a named override, a Windows program
 * file. The findWindowsProgramFile without arguments gathers the environment value and the folder
 * and passes them to the other one, which judges a candidate by its leading bytes. Paths change
 * between UTF-8 strings and fs::path through the Utf8Path helpers.
 */
#include "platform/ProgramLocation.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/Utf8Path.h"
#include "util/Bytes.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// No more than this is read, so a file whose PE signature lies further in is refused.
constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kPeOffsetField = 0x3C;

bool isWindowsProgramFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::uint8_t> head(kHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return looksLikeWindowsProgram(head);
}

}  // namespace

std::string runningProgramPath() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut, so the buffer doubles (260,
        // 520, up to 33280) and the call is repeated.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
    return utf8OfPath(fs::path(buffer));
#else
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : utf8OfPath(exe);
#endif
}

std::string runningProgramFolder() {
    const std::string path = runningProgramPath();
    return path.empty() ? std::string() : utf8OfPath(pathFromUtf8(path).parent_path());
}

bool looksLikeWindowsProgram(std::span<const std::uint8_t> head) {
    // At least 64 bytes, so that the offset field at 60 to 63 can be read and head.size() - 4
    // below cannot wrap.
    if (head.size() < kPeOffsetField + 4 || head[0] != 'M' || head[1] != 'Z') return false;
    const std::uint32_t pe = get_le32(head, kPeOffsetField);
    // With 4096 bytes the largest offset accepted is 4092, its signature filling bytes 4092 to
    // 4095. Testing pe + 4 instead could wrap in 32 bits.
    if (pe > head.size() - 4) return false;
    return head[pe] == 'P' && head[pe + 1] == 'E' && head[pe + 2] == 0 && head[pe + 3] == 0;
}

std::optional<std::string> findWindowsProgramFile(const std::optional<std::string>& named,
                                                  const std::string& ownFolder) {
    if (named) {
        return isWindowsProgramFile(pathFromUtf8(*named)) ? named : std::nullopt;
    }
    if (ownFolder.empty()) return std::nullopt;
    const fs::path folder = pathFromUtf8(ownFolder);
    std::vector<fs::path> candidates;
#ifdef _WIN32
    candidates.push_back(folder / kWindowsProgramFileName);
#endif
    candidates.push_back(folder / ".." / "share" / "quenvault" / kWindowsProgramFileName);
    for (const fs::path& candidate : candidates) {
        if (isWindowsProgramFile(candidate)) return utf8OfPath(candidate.lexically_normal());
    }
    return std::nullopt;
}

std::optional<std::string> findWindowsProgramFile() {
    std::optional<std::string> named;
    // An empty value counts as unset; taken as a name it would end the search at once.
    if (const char* value = std::getenv(kProgramFileVariable); value != nullptr && *value != '\0') named = value;
    return findWindowsProgramFile(named, runningProgramFolder());
}

}  // namespace qv
