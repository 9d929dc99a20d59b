/*
 * Answers file calls from containers that a test fills and inspects directly, so nothing reaches
 * the disk. Reads, writes, copies and folder calls are logged before anything is checked, so a
 * refused one appears in the log too. exists and the two work-root calls leave no entry. A file
 * can be stored without its folder being known.
 */
#pragma once
// An in-memory FileSystem for tests: files by path, folders by path, and a log
// of every call in order.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace qv::test {

class MemoryFileSystem : public FileSystem {
public:
    std::string workRoot = "/home/u/.local/share/quenvault";
    std::string fallback;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::set<std::string> folders;
    std::vector<std::string> log;  // "read <path>", "write <path>", "copy <from> -> <to>", ...
    bool readOnly = false;         // writes, copies and deletions fail (and change nothing)

    std::string userWorkRoot() override { return workRoot; }
    std::string fallbackWorkRoot() override { return fallback; }

    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t maxBytes) override {
        log.push_back("read " + path);
        auto it = files.find(path);
        // A file larger than maxBytes looks the same as a missing one; one of exactly maxBytes is
        // returned.
        if (it == files.end() || it->second.size() > maxBytes) return std::nullopt;
        return it->second;
    }
    bool exists(const std::string& path) override { return files.count(path) != 0 || folders.count(path) != 0; }
    bool writeFile(const std::string& path, std::span<const std::uint8_t> bytes) override {
        log.push_back("write " + path);
        if (readOnly) return false;
        files[path] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        return true;
    }
    // The access kind shows only in the log entry; the stored copy does not keep it.
    bool copyFile(const std::string& from, const std::string& to, CopyAccess access) override {
        log.push_back("copy " + from + " -> " + to +
                      (access == CopyAccess::Executable  ? " (x)"
                       : access == CopyAccess::OwnerOnly ? " (owner only)"
                                                         : ""));
        auto it = files.find(from);
        if (readOnly || it == files.end()) return false;
        files[to] = it->second;
        return true;
    }
    // Records the given path alone, not its parents, and succeeds even when readOnly is set.
    bool createFolders(const std::string& path) override {
        log.push_back("mkdir " + path);
        folders.insert(path);
        return true;
    }
    void emptyFolder(const std::string& path) override {
        log.push_back("empty " + path);
        if (readOnly) return;
        std::string prefix = path + "/";
        for (auto it = files.begin(); it != files.end();) {
            // With "/w" the prefix is "/w/": "/w/a.DAT" goes, "/w/sub/b.DAT" stays for its further
            // slash, and "/work/a" does not match at all.
            bool direct = it->first.rfind(prefix, 0) == 0 && it->first.find('/', prefix.size()) == std::string::npos;
            // erase returns the next valid iterator; stepping on from the erased one would be
            // undefined.
            it = direct ? files.erase(it) : std::next(it);
        }
    }

    // Seeds a file without a log entry and regardless of readOnly.
    void put(const std::string& path, std::string_view text) { files[path] = {text.begin(), text.end()}; }
};

}  // namespace qv::test
