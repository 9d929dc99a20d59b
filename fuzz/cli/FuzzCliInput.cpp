// What the command line reads from outside: password files (split into
// lines), sizes, and argument vectors (split at zero bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/SecretInput.h"
#include "cli/SizeChoice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    std::string copy = text;
    qv::cli::SecretLines lines = qv::cli::SecretLines::fromText(copy);
    while (lines.next()) {}

    (void)qv::cli::parseSizeSectors(text);  // util/SizeText underneath

    std::vector<std::string> args;
    std::size_t start = 0;
    while (start <= text.size() && args.size() < 16) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    (void)qv::cli::parseCommandLine(args);
    return 0;
}
