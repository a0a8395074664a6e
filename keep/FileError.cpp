// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep/FileError.h"

#include <cstring>

namespace tamsel {

// The base is initialized before the members, so the message reads `path` before it is moved into
// m_path.
FileError::FileError(const std::string& doing, std::string path, int error, std::string hint)
    : std::runtime_error(doing + " " + path + ": " + std::strerror(error) + " (error " +
                         std::to_string(error) + ")"),
      m_path(std::move(path)), m_errno(error), m_hint(std::move(hint)) {}

} // namespace tamsel
