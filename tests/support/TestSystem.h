#pragma once
// What the tests need of the system, the same on Linux and under wine:
// a fresh temporary folder, environment variables, this process's number.
#ifdef _WIN32
#include <windows.h>
#include <process.h>
#include <stdlib.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace qv::testing {

inline unsigned processNumber() {
#ifdef _WIN32
    return static_cast<unsigned>(GetCurrentProcessId());
#else
    return static_cast<unsigned>(::getpid());
#endif
}

// A new, empty folder under the system's temporary folder, its name starting
// with prefix; throws when none can be made.
inline std::string makeTempFolder(const std::string& prefix) {
#ifdef _WIN32
    std::mt19937 random(std::random_device{}() ^ processNumber());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = std::filesystem::temp_directory_path() /
                          (prefix + "-" + std::to_string(processNumber()) + "-" + std::to_string(random() % 1000000));
        std::error_code ec;
        if (std::filesystem::create_directory(path, ec)) return path.string();
    }
    throw std::runtime_error("cannot make a temporary folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
#endif
}

inline void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");  // an empty value removes the variable
#else
    ::unsetenv(name);
#endif
}

}  // namespace qv::testing
