// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace tamsel {

// A failed file operation: what was being done, the file, and the system's error number,
// e.g. "Could not save /home/me/out.txt: No space left on device (error 28)".
class FileError : public std::runtime_error {
public:
    FileError(const std::string& doing, std::string path, int error);

    const std::string& Path() const { return m_path; }
    int Errno() const { return m_errno; }

private:
    std::string m_path;
    int m_errno;
};

} // namespace tamsel
