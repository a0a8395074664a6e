// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/Preferences.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsel {

namespace {

// Far more than any set of preferences needs; a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::string ErrnoText(int error) {
    return std::string(std::strerror(error)) + " (error " + std::to_string(error) + ")";
}

// `a/b` gives `a` and a bare name gives `.`; a file directly under the root gives an empty string,
// for which MakeFolders has nothing to make.
std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// mkdir -p, the last folder private to the user. Returns 0 or the errno of the failure.
int MakeFolders(const std::string& folder) {
    // Starting at 1 keeps the leading slash of an absolute path from being cut off as an empty
    // part, and going up to size() takes in the last folder: `/a/b` makes `/a` at 2 and `/a/b` at
    // 4.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// write() may take fewer bytes than asked, so this goes on from `done` until all are out. Returns
// 0 or the errno of the failure.
int WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes `bytes` to a new file beside `path`, then renames it over `path`.
int ReplaceFile(const std::string& path, const std::string& bytes) {
    // The temporary file has to be in the same folder, because rename() can't cross file systems.
    // mkstemp fills in the X's in place, so `temp` then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    int error = WriteAll(fd, bytes);
    // The data must be on disk before the rename, or a crash could leave the final name on a file
    // whose content never got there.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // The descriptor is closed whatever happened before, but an earlier error is the one reported.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

// The file's bytes; `error` is set (ENOENT for no file) when it can't be read.
std::string Slurp(const std::string& path, int& error) {
    error = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = errno;
        return {};
    }
    std::string bytes;
    char buffer[4096];
    std::size_t n = 0;
    // Reading stops once the limit is passed, so a huge file costs at most 64 KiB plus one buffer;
    // Read() takes a result above the limit as damage.
    while (bytes.size() <= kMaxFileBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    if (std::ferror(f)) error = errno != 0 ? errno : EIO;
    std::fclose(f);
    return bytes;
}

} // namespace

std::string Preferences::DefaultPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/tamsel/preferences";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/tamsel/preferences";
    return {};
}

// Read() may call `warn`, so the callback can run before the constructor returns.
Preferences::Preferences(std::string path, Warn warn) : m_path(std::move(path)), m_warn(std::move(warn)) {
    if (!m_path.empty()) Read();
}

bool Preferences::IsName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

bool Preferences::IsValue(std::string_view value) {
    return value.find_first_of("\r\n") == std::string_view::npos &&
           value.find('\0') == std::string_view::npos;
}

std::string Preferences::Get(std::string_view name, std::string_view fallback) const {
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::string(fallback) : it->second;
}

std::string Preferences::GetChoice(std::string_view name, std::initializer_list<std::string_view> choices,
                                   std::string_view fallback) const {
    const std::string value = Get(name, fallback);
    // `fallback` itself is not checked against `choices`: it comes back as given.
    return std::find(choices.begin(), choices.end(), value) != choices.end() ? value : std::string(fallback);
}

bool Preferences::GetBool(std::string_view name, bool fallback) const {
    // The match is exact, so a stored `On` or `1` counts as no choice and gives the fallback.
    return GetChoice(name, {"on", "off"}, fallback ? "on" : "off") == "on";
}

void Preferences::Set(std::string_view name, std::string_view value) {
    if (!IsName(name) || !IsValue(value)) throw std::invalid_argument("bad preference name or value");
    const auto it = m_values.find(name);
    if (it != m_values.end() && it->second == value) return;
    // The value is stored before the write, so it holds for this run even when the file can't be
    // saved.
    m_values[std::string(name)] = std::string(value);
    if (!m_path.empty()) Write();
}

void Preferences::Report(const std::string& sentence) {
    if (m_reported) return;
    // Set before the call, so trouble met while the callback runs is not reported a second time.
    m_reported = true;
    if (m_warn) m_warn(sentence);
}

void Preferences::Read() {
    int error = 0;
    const std::string bytes = Slurp(m_path, error);
    if (error == ENOENT || error == ENOTDIR) return; // a first start; a write will say what is wrong
    if (error != 0) {
        Report("Could not read the preferences file " + m_path + ": " + ErrnoText(error) +
               "; the defaults are used.");
        return;
    }
    std::size_t lineNumber = 0, bad = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        // find() gives npos for a last line without a newline; min() turns that into the end of
        // the text, and `at` then passes the size and ends the loop.
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        const std::string_view line(bytes.data() + at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        // The first `=` splits the line, so a value may hold more of them: `a=b=c` is the name `a`
        // with the value `b=c`.
        const auto equals = line.find('=');
        const std::string_view name = line.substr(0, std::min(equals, line.size()));
        if (equals == std::string_view::npos || !IsName(name) || !IsValue(line.substr(equals + 1))) {
            // Only the first bad line is remembered for the report; the lines after it are still
            // read.
            if (bad == 0) bad = lineNumber;
            continue;
        }
        // When a name occurs twice, the later line wins.
        m_values[std::string(name)] = std::string(line.substr(equals + 1));
    }
    if (bytes.size() > kMaxFileBytes && bad == 0) bad = lineNumber;
    if (bad == 0) return;
    // Nothing is moved yet: a run that changes no preference leaves the damaged file where it is,
    // and the first Write() moves it.
    m_moveAsideFirst = true;
    Report("The preferences file " + m_path + " is damaged at line " + std::to_string(bad) +
           "; the defaults are used for what it could not give, and it will be kept as " + m_path + ".bad.");
}

void Preferences::Write() {
    std::string bytes;
    for (const auto& [name, value] : m_values)
        bytes += name + '=' + value + '\n';
    int error = MakeFolders(Folder(m_path));
    if (error == 0 && m_moveAsideFirst) {
        // ENOENT means there is nothing left to keep. On another failure the flag stays set and
        // ReplaceFile is skipped, so the damaged file is not overwritten and the next Write()
        // tries the move again.
        if (::rename(m_path.c_str(), (m_path + ".bad").c_str()) != 0 && errno != ENOENT)
            error = errno;
        else
            m_moveAsideFirst = false;
    }
    if (error == 0) error = ReplaceFile(m_path, bytes);
    if (error != 0)
        Report("Could not save the preferences to " + m_path + ": " + ErrnoText(error) +
               "; changes last until the program ends.");
}

} // namespace tamsel
