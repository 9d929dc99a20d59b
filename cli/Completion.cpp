/*
 * Works out what can follow a half-typed command line. The words before the last are walked once
 * to learn the command and whether the last word is an option's value; that decides between value
 * hints, option names, command names and language codes. An empty list of words means nothing is
 * offered.
 */
#include "cli/Completion.h"

#include <algorithm>

#include "cli/CliOptions.h"

namespace qv::cli {

namespace {

// A size: a number followed by each unit (the shell keeps those that go on
// from what was typed), a few sizes before a number is begun.
std::vector<std::string> sizes(const std::string& current) {
    // For 12G the number is 12, which gives 12K, 12M and so on; for 12 alone find_first_not_of
    // returns npos and substr takes it whole.
    const std::size_t digits = current.find_first_not_of("0123456789.");
    const std::string number = current.substr(0, digits);
    if (number.empty()) return {"0", "512M", "1G", "2G", "4G", "8G"};
    std::vector<std::string> out;
    for (const char* unit : {"K", "M", "G", "T", "KiB", "MiB", "GiB", "TiB", "KB", "MB", "GB", "TB", "s"}) {
        out.push_back(number + unit);
    }
    return out;
}

}  // namespace

Completion completeCommandLine(const std::vector<std::string>& typed) {
    const std::string current = typed.empty() ? std::string() : typed.back();
    const std::size_t before = typed.empty() ? 0 : typed.size() - 1;  // the words before the current one
    std::optional<Command> command;
    std::size_t arguments = 0;  // words after the command that are not options
    bool valueNext = false;
    std::string lastOption;
    for (std::size_t i = 0; i < before; ++i) {
        const std::string& word = typed[i];
        if (valueNext) {
            valueNext = false;
            continue;
        }
        // A lone - has no second character, so it counts as an ordinary word and not as an option.
        if (word.size() > 1 && word.front() == '-') {
            lastOption = word;
            // With --emulator=x the value is already in the word, so the next one is not skipped.
            valueNext = word.find('=') == std::string::npos && optionValueName(word).has_value();
            continue;
        }
        if (!command) {
            command = commandFromName(word);
            continue;
        }
        ++arguments;
    }
    // Tested before the dash below, so a value that starts with - is still completed as a value.
    if (valueNext) {
        const std::string value = optionValueName(lastOption).value_or("");
        if (value == "NAME") return {CompletionKind::Drives, {}};
        if (value == "DIR") return {CompletionKind::Folders, {}};
        if (value == "FILE") return {CompletionKind::Files, {"-"}};
        if (value == "SIZE") return {CompletionKind::Words, sizes(current)};
        if (value == "SECONDS") return {CompletionKind::Words, {"0", "60"}};
        return {};  // free text
    }
    if (current.starts_with("-")) return {CompletionKind::Words, optionNames(command)};
    if (!command) return {CompletionKind::Words, commandNames()};
    if (*command == Command::Language && arguments == 0)
        return {CompletionKind::Words, {"0409", "0404", "0804", "0411"}};
    return {};
}

std::string emulatorFolderTyped(const std::vector<std::string>& typed) {
    std::string folder;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        // A later --emulator replaces an earlier one.
        if (typed[i] == "--emulator" && i + 1 < typed.size()) folder = typed[i + 1];
        // 11 is the length of --emulator= with its equals sign.
        if (typed[i].starts_with("--emulator=")) folder = typed[i].substr(11);
    }
    return folder;
}

}  // namespace qv::cli
