#pragma once
// Shell completion: what may follow the words typed so far. The bash, zsh and
// fish scripts ask "quenvault-cli __complete WORD... CURRENT" and offer the
// lines it prints; the drives' names come from the drives plugged in.
#include <string>
#include <vector>

namespace qv::cli {

enum class CompletionKind {
    Words,    // the words listed
    Files,    // a file name (the shell's own completion), or "-"
    Folders,  // a folder name (the shell's own completion)
    Drives,   // the labels and unit names of the plugged-in drives
};

struct Completion {
    CompletionKind kind = CompletionKind::Words;
    std::vector<std::string> words;
};

// typed: the words after the program's name, the last one being completed
// (empty when a new word is begun).
Completion completeCommandLine(const std::vector<std::string>& typed);

// The emulated drives' folder the typed words name with --emulator, if any.
std::string emulatorFolderTyped(const std::vector<std::string>& typed);

}  // namespace qv::cli
