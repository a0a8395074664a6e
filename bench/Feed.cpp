// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feed.h"

namespace tamsel::bench {

std::string LineText(std::size_t i, std::size_t length) {
    std::string number = std::to_string(i);
    const std::size_t text = length - 1;
    if (number.size() > text) number = number.substr(number.size() - text);
    return number + std::string(text - number.size(), '.');
}

std::string EspLogLine(std::size_t i) {
    struct Level {
        const char* start;
        char letter;
        const char* end;
    };
    static const Level levels[] = {{"\x1B[0;32m", 'I', "\x1B[0m"}, {"\x1B[0;32m", 'I', "\x1B[0m"},
                                   {"\x1B[0;32m", 'I', "\x1B[0m"}, {"\x1B[0;33m", 'W', "\x1B[0m"},
                                   {"\x1B[0;31m", 'E', "\x1B[0m"}, {"", 'D', ""}};
    static const char* tags[] = {"wifi",      "main",      "esp_netif", "sensor",
                                 "spi_flash", "heap_init", "app_start"};
    static const char* messages[] = {"connected to ap, rssi -67 dBm", "free heap 214532 bytes",
                                     "reading 1023 of 4096 done", "task watchdog got triggered",
                                     "mounted partition 'storage' at 0x310000"};
    static const char* special[] = {"temperature 23.5 \xC2\xB0"
                                    "C, humidity 41 %",
                                    "loop time 125 \xC2\xB5s",
                                    "\xE6\xB8\xA9\xE5\xBA\xA6\xE3\x82\xBB\xE3\x83\xB3\xE3\x82\xB5 ok"};
    const Level& level = levels[i % 6];
    std::string line = level.start;
    line += level.letter;
    line += " (" + std::to_string(i * 7 + 312) + ") ";
    line += tags[i % 7];
    line += ": ";
    line += i % 10 == 3 ? special[i / 10 % 3] : messages[i % 5];
    line += level.end;
    line += "\r\n";
    return line;
}

std::string EspLogStream(std::size_t lines) {
    std::string stream;
    stream.reserve(lines * 64);
    for (std::size_t i = 0; i < lines; ++i)
        stream += EspLogLine(i);
    return stream;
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
