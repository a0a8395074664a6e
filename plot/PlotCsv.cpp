// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/PlotCsv.h"

#include "keep/SaveOutput.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tamsel {

namespace {

// Rows written per line of the save: the save writes the store's lines, and each of its lines
// stands for this many rows, so the store stays a few bytes however many rows there are.
constexpr std::size_t kRowsPerPiece = 4096;

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string LocalDateTimeText(std::int64_t micros) {
    std::int64_t seconds = micros / 1000000, fraction = micros % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(fraction));
    return text;
}

std::string CsvHeader(const SampleStore& store) {
    std::string header = "time";
    for (std::size_t s = 0; s < store.SeriesCount(); ++s)
        header += ',' + Field(store.Name(s));
    return header + '\n';
}

std::string CsvRow(const SampleStore& store, std::size_t row) {
    std::string text = LocalDateTimeText(store.TimeOf(row));
    for (std::size_t s = 0; s < store.SeriesCount(); ++s) {
        text += ',';
        const double value = store.Values(s)[row];
        if (std::isnan(value)) continue;
        char number[32];
        const auto result = std::to_chars(number, number + sizeof number, value);
        text.append(number, result.ptr);
    }
    return text + '\n';
}

void SaveCsv(const SampleStore& store, const std::string& path) {
    // The save writes a prefix per line and LF between lines; each line here is empty and its
    // prefix is a piece of the CSV text without its last LF, which the save puts back.
    const std::size_t pieces = (store.Rows() + kRowsPerPiece - 1) / kRowsPerPiece;
    LineStore lines;
    for (std::size_t i = 0; i < pieces + 2; ++i)
        lines.AppendLine({});
    auto piece = [&](std::size_t line) {
        std::string text;
        if (line == 0) {
            text = CsvHeader(store);
        } else {
            const std::size_t first = (line - 1) * kRowsPerPiece;
            for (std::size_t row = first; row < std::min(first + kRowsPerPiece, store.Rows()); ++row)
                text += CsvRow(store, row);
        }
        text.pop_back();
        return text;
    };
    SaveOptions options;
    options.linePrefix = piece;
    SaveLines(lines, path, options);
}

} // namespace tamsel
