#pragma once
// The processes that hold a mounted file system, found the way fuser finds
// them: a descriptor, the working folder, the root folder or a mapped file of
// the process lies on the mount. Only what the caller may read is seen (a
// user sees their own processes; root sees all).
#include <string>
#include <string_view>
#include <vector>

#include "platform/VolumeMounter.h"

namespace qv::linuxblk {

// True when path is mountPoint or lies below it ("/media/u/A" holds
// "/media/u/A/x" but not "/media/u/AB").
bool liesOnMount(std::string_view path, std::string_view mountPoint);

// The file paths a line of /proc/<pid>/maps names (the sixth field, spaces
// kept); empty for anonymous mappings and lines without one.
std::string mappedPath(std::string_view mapsLine);

// Every process under procRoot ("/proc" but for tests) that holds
// mountPoint, by pid, each once. Processes that end or cannot be read while
// the table is walked are left out.
std::vector<ProcessHolder> processesHolding(const std::string& procRoot, const std::string& mountPoint);

}  // namespace qv::linuxblk
