// Which Windows executable the tests check: $NUBERAPONUKA_EXE, else the one the CMake cache
// variable NUBERAPONUKA_EXE names (the windows preset's output by default).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace wine {

inline std::filesystem::path ExecutablePath() {
    if (const char* path = std::getenv("NUBERAPONUKA_EXE"); path && *path) return path;
    return NUBERAPONUKA_EXE;
}

// Why the executable cannot be checked (for a skip), or "" when it is there.
inline std::string MissingExecutable() {
    const std::filesystem::path path = ExecutablePath();
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return "";
    return "no Windows executable at " + path.string() +
           " (build it with: cmake --preset windows && cmake --build --preset windows; or set "
           "NUBERAPONUKA_EXE)";
}

} // namespace wine
