#pragma once
// Runs the built quenvault-cli on a folder of emulated drives, with its own
// settings folder, standard input from a string and no terminal.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/Config.h"

namespace qv::cli::testing {

struct CliResult {
    int code = -1;
    std::string out;
    std::string err;
};

// A quenvault-cli that runs beside the test (and beside others).
struct RunningCli {
    pid_t pid = -1;
    std::filesystem::path out;
    std::filesystem::path err;
};

// JSON-ish field lookup for the flat objects the command line prints:
// the text after "name": up to the next comma or closing brace.
std::string field(const std::string& json, const std::string& name);

class CliEndToEnd : public ::testing::Test {
protected:
    CliEndToEnd();
    ~CliEndToEnd() override;

    // quenvault-cli --emulator <drives> args...
    CliResult cli(const std::vector<std::string>& args, const std::string& input = "");
    // The same, started without waiting for it; tag names its files (one per run that overlaps others).
    RunningCli startCli(const std::vector<std::string>& args, const std::string& input, const std::string& tag);
    // The same on a terminal of its own (a pseudo-terminal), on which typedAhead was typed before the run
    // started; out holds everything the terminal showed.
    CliResult cliOnTerminal(const std::vector<std::string>& args, const std::string& typedAhead);
    static bool exited(const RunningCli& run);  // true once it has ended (it is then reaped by waitCli)
    static CliResult waitCli(const RunningCli& run);
    // quenvault-emu args... (in process); fails the test on a non-zero status.
    void emu(const std::vector<std::string>& args);
    // A fresh drive of the given size in the folder.
    void plug(const std::string& name, const std::string& size = "1G");
    std::string image(const std::string& name) const { return (drives_ / (name + ".img")).string(); }
    // A file with the given text, for the password options.
    std::string file(const std::string& name, const std::string& text);
    // The drive divided (half and half when possible), a password set, its area left as the password save leaves it
    // (open).
    void prepare(const std::string& name, const std::string& password, const std::string& hint = "hint");
    const std::filesystem::path& drives() const { return drives_; }
    // The runs' XDG_RUNTIME_DIR, where they keep the failed password attempts of each plugged drive.
    const std::filesystem::path& runtime() const { return runtime_; }

    Config config_;
    // The file QUENVAULT_PROGRAM_FILE names: a small file with Windows
    // program headers, made for the test.
    std::string programFile_;

private:
    // The runs' environment: this one's, with their own settings and runtime folders.
    std::vector<std::string> environment() const;
    std::filesystem::path root_;
    std::filesystem::path drives_;
    std::filesystem::path runtime_;
};

}  // namespace qv::cli::testing
