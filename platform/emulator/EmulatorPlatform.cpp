/*
 * Chooses the emulator's folder and ties device tree, opener and locker together, so that both
 * find a drive by asking the same tree.
 */
#include "platform/emulator/EmulatorPlatform.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace qv {

std::optional<std::string> emulatorFolder(std::optional<std::string_view> optionValue) {
    if (optionValue && !optionValue->empty()) return std::string(*optionValue);
    // A variable that is set but empty counts as not set.
    const char* fromEnvironment = std::getenv(kEmulatorDirVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return std::string(fromEnvironment);
    return std::nullopt;
}

void passEmulatorFolderOn(const std::string& folder) {
#ifdef _WIN32
    SetEnvironmentVariableA(kEmulatorDirVariable, folder.c_str());
#else
    ::setenv(kEmulatorDirVariable, folder.c_str(), 1);
#endif
}

// Both resolvers capture this and ask tree_ at each call, so the object must stay at its address.
// The locker drops the unit and keeps the image path, which gives both units one lock.
EmulatorPlatform::EmulatorPlatform(std::string folder, const Config& config)
    : tree_(std::move(folder), config),
      opener_(config,
              [this](std::string_view name) -> std::optional<EmulatedDeviceOpener::Target> {
                  auto ref = tree_.resolve(name);
                  if (!ref) return std::nullopt;
                  return EmulatedDeviceOpener::Target{ref->imagePath, ref->unit};
              }),
      locker_([this](LockTarget, std::string_view name) -> std::optional<std::string> {
          auto ref = tree_.resolve(name);  // a volume name or a device path, of either unit
          if (!ref) return std::nullopt;
          return ref->imagePath;
      }) {}

}  // namespace qv
