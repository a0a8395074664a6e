// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace tamsel {

// A failed file operation: what was being done, the file, and the system's error number,
// e.g. "Could not save /home/me/out.txt: No space left on device (error 28)".
class FileError : public std::runtime_error {
public:
    // `hint`: a plain sentence on what to do about it, shown below the message; may be empty.
    FileError(const std::string& doing, std::string path, int error, std::string hint = {});

    const std::string& Path() const { return m_path; }
    int Errno() const { return m_errno; }
    const std::string& Hint() const { return m_hint; }

private:
    std::string m_path;
    int m_errno;
    std::string m_hint;
};

} // namespace tamsel
