// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feed.h"

namespace tamsel::bench {

std::string LineText(std::size_t i, std::size_t length) {
    std::string number = std::to_string(i);
    const std::size_t text = length - 1;
    if (number.size() > text) number = number.substr(number.size() - text);
    return number + std::string(text - number.size(), '.');
}

std::string NumberedLines(std::size_t lines, std::size_t length) {
    std::string stream;
    stream.reserve(lines * length);
    for (std::size_t i = 0; i < lines; ++i) {
        stream += LineText(i, length);
        stream += '\n';
    }
    return stream;
}

} // namespace tamsel::bench
