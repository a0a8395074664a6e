// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/LineValues.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace tamsel {

namespace {

// Cuts a received line into fields at blanks, tabs and commas and collects the numbers among them.
// ParseLineValues walks the line, Number accepts a field only as a whole, and LabelEnd finds a
// label in front of a value. A label that ends its field waits for the next field.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// The whole field as a finite number, or nothing.
std::optional<double> Number(std::string_view field) {
    // "+-5" keeps its plus, so from_chars refuses it instead of reading -5.
    if (field.size() > 1 && field[0] == '+' && field[1] != '-')
        field.remove_prefix(1); // from_chars takes no '+'
    if (field.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Stopping early means trailing text, as in "12V"; such a field is no number.
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Where the label ends in `label:value` or `label=value`, or npos.
std::size_t LabelEnd(std::string_view field) {
    const std::size_t at = field.find_first_of(":=");
    // ":5" has no label in front, so it is passed over.
    return at == 0 ? std::string_view::npos : at;
}

} // namespace

bool ParseLineValues(std::string_view line, std::vector<LineValue>& out) {
    out.clear();
    // "t:21 5 h= 40" gives t 21, unlabelled number 1 as 5, and h 40.
    int unlabelled = 0;
    std::string_view pendingLabel; // "label:" as a field of its own, waiting for its number
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsSeparator(line[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !IsSeparator(line[end]))
            ++end;
        const std::string_view field = line.substr(i, end - i);
        i = end;
        if (const std::optional<double> value = Number(field)) {
            if (!pendingLabel.empty())
                out.push_back({pendingLabel, 0, *value});
            else
                out.push_back({{}, ++unlabelled, *value});
            pendingLabel = {};
            continue;
        }
        // Any field that is no number ends the wait: in "a: x 5" the 5 is unlabelled.
        pendingLabel = {};
        const std::size_t labelEnd = LabelEnd(field);
        if (labelEnd == std::string_view::npos) continue;
        if (labelEnd + 1 == field.size()) {
            pendingLabel = field.substr(0, labelEnd);
        } else if (const std::optional<double> value = Number(field.substr(labelEnd + 1))) {
            out.push_back({field.substr(0, labelEnd), 0, *value});
        }
    }
    return !out.empty();
}

} // namespace tamsel
