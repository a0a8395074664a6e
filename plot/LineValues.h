// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>
#include <vector>

namespace tamsel {

// One number of a received line. An unlabelled number has an empty label and is the
// `position`-th unlabelled number of its line (1, 2, ...).
struct LineValue {
    std::string_view label;
    int position = 0;
    double value = 0;
    friend bool operator==(const LineValue&, const LineValue&) = default;
};

// The numbers of one line: fields are separated by spaces, tabs or commas; a field is a number,
// or `label:number` / `label=number` (also `label:` or `label=` followed by the number as the
// next field). Fields that are no number are passed over. Numbers are read exactly as decimal
// floating point with an optional sign and exponent; "inf" and "nan" are not numbers here.
// Returns false when the line holds no number. `out` is cleared first; labels point into `line`.
bool ParseLineValues(std::string_view line, std::vector<LineValue>& out);

} // namespace tamsel
