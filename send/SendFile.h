// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace tamsel {

// Files larger than this are refused: a send holds the whole file, and at serial rates a bigger
// one would take hours.
inline constexpr std::size_t kSendFileLimit = std::size_t{64} << 20;

// The bytes of the file at `path`, exactly as they are, for a send. Raises std::runtime_error
// with a plain sentence naming the file when it is missing, a folder, a FIFO or anything else
// that is not a regular file, too large, or cannot be read.
std::string ReadFileToSend(const std::string& path);

} // namespace tamsel
