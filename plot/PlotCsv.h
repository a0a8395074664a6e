// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plot/SampleStore.h"

#include <cstdint>
#include <string>

namespace tamsel {

// A time as the local date and time to the microsecond, "2026-12-25 17:50:01.123456": the form
// spreadsheets read as a date.
std::string LocalDateTimeText(std::int64_t micros);

// The CSV text of the samples: a header "time,<series names>", then one row per line that held
// a number, an empty field where that line had no value for a series. Values are written in the
// shortest form that reads back as the same double; rows end in LF.
std::string CsvHeader(const SampleStore& store);
std::string CsvRow(const SampleStore& store, std::size_t row);

// Writes all of it to `path` the way "Save output as..." saves: into a temporary file renamed
// over the target once complete, so a failure leaves an existing file as it was. Raises
// FileError.
void SaveCsv(const SampleStore& store, const std::string& path);

} // namespace tamsel
