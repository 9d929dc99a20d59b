// The load configuration of a Windows program file: linked into each program
// itself (not through a library, whose unreferenced parts the linker leaves
// out). Its DependentLoadFlags (the field the older headers call Reserved1)
// hold the DLLs the program imports to the system folder, so that the loader
// never takes one from the program's own folder, even before the program's
// first instruction. The linker does not point the file's directory entry at
// it; the build does that after linking (scripts/pe-load-config.py), and the
// tests read the entry back from the built file.
#include <windows.h>

namespace {

constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 programLoadConfig() {
    IMAGE_LOAD_CONFIG_DIRECTORY64 config{};
    config.Size = sizeof config;
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags
    return config;
}

}  // namespace

// The name the loader's directory entry and the build's post-link step look for.
extern "C" {
extern const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used;
constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = programLoadConfig();
}
