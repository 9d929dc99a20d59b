#pragma once
// Stand-ins for the system's mount service, file manager and settings store,
// for the window logic's tests.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderOpener.h"
#include "platform/Settings.h"
#include "platform/VolumeMounter.h"

namespace qv::testing {

// A mount service for the tests: mounts every volume at /media/user/<volume>
// unless told to fail, and records what it was asked.
class FakeMounter final : public VolumeMounter {
public:
    std::string mechanism() const override { return "test"; }
    bool available() const override { return runs; }
    MountOutcome mount(const std::string& volume) override {
        mounted.push_back(volume);
        if (refusal != MountError::None) return {refusal, {}, "refused", {}};
        return {MountError::None, "/media/user/" + volume, {}, {}};
    }
    // Unmounts with the answer given (a volume listed in mountedAt), recording the drive's state then.
    MountOutcome unmount(const std::string& volume) override {
        unmounted.push_back(volume);
        if (beforeUnmount) beforeUnmount();
        MountOutcome answer = unmountAnswer;
        answer.mountPoint = mountedAt.count(volume) ? mountedAt[volume] : std::string();
        if (answer.ok()) mountedAt.erase(volume);
        return answer;
    }
    std::vector<std::string> mountPoints(const std::string& volume) override {
        if (!mountedAt.count(volume)) return {};
        return {mountedAt[volume]};
    }
    std::vector<ProcessHolder> holdersOf(const std::string&) override { return {}; }

    bool runs = true;
    MountError refusal = MountError::None;
    std::vector<std::string> mounted;
    std::map<std::string, std::string> mountedAt;  // volume -> mount point
    MountOutcome unmountAnswer;                    // what unmount answers for a mounted volume
    std::vector<std::string> unmounted;
    std::function<void()> beforeUnmount;
};

class FakeFolderOpener final : public FolderOpener {
public:
    bool openFolder(const std::string& path) override {
        opened.push_back(path);
        return starts;
    }
    bool starts = true;
    std::vector<std::string> opened;
};

class MemorySettings final : public SettingsStore {
public:
    std::optional<std::string> readUserValue(std::string_view name) override {
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool writeUserValue(std::string_view name, std::string_view value) override {
        values[std::string(name)] = std::string(value);
        return true;
    }
    std::string systemLanguageCode() override { return "0409"; }
    std::map<std::string, std::string> values;
};

}  // namespace qv::testing
