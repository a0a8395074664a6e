// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace tamsel::bench {

// The value after `name` on the command line, or `fallback`.
inline std::string ArgText(int argc, char** argv, const char* name, const std::string& fallback) {
    // The bound keeps argv[i + 1] a real argument, so a name given last with no value after it
    // yields the fallback.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

inline double Arg(int argc, char** argv, const char* name, double fallback) {
    const std::string text = ArgText(argc, argv, name, {});
    // An absent name and an empty value both give the fallback, while text that is not a number
    // gives 0.
    return text.empty() ? fallback : std::atof(text.c_str());
}

inline bool HasFlag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

} // namespace tamsel::bench
