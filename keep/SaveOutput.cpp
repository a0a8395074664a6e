// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep/SaveOutput.h"

#include "keep/FileError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsel {

namespace {

// A line at least this long is written to the file straight from the store, without copying
// it into the buffer first.
constexpr std::size_t kDirect = 1 << 20;

// The process's umask, read without changing it (umask() can only be read by setting it).
mode_t CurrentUmask() {
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
    }
    return mask;
}

// Saving to a symbolic link replaces the file the link points to, in that file's folder, so
// the link stays a link.
std::string ResolveLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return; // the file is already renamed; only a power cut now could undo the rename
    ::fsync(fd);
    ::close(fd);
}

} // namespace

SaveOutput::SaveOutput(const LineStore& store, std::string path, LinePrefix prefix)
    : m_store(store), m_path(std::move(path)), m_prefix(std::move(prefix)), m_lines(store.LineCount()),
      m_lastLength(m_lines ? store.LineLength(m_lines - 1) : 0), m_total(store.ByteCount()),
      m_buffer(new char[kSlice]) {
    const std::string target = ResolveLink(m_path);
    const std::size_t slash = target.rfind('/');
    const std::string folder = FolderOf(target);
    std::string pattern =
        folder + "/." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0 && errno == ENAMETOOLONG) { // no room for a dot and a suffix: use a short name
        pattern = folder + "/.tamsel-save.XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    }
    if (m_fd < 0) throw FileError("Could not save", m_path, errno);
    m_temporary = std::move(pattern);
    // The saved file gets the mode the file it replaces had, or the one a new file gets.
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (::fchmod(m_fd, mode) != 0) Fail(errno);
}

SaveOutput::~SaveOutput() {
    Discard();
}

bool SaveOutput::Step(std::size_t budget) {
    // Never read past what the store holds, even if it was cleared during the save, which callers
    // must not do.
    const std::size_t lines = std::min(m_lines, m_store.LineCount());
    std::size_t produced = 0;
    while (m_next < lines && produced < budget) {
        std::string_view line = m_store.Line(m_next);
        const bool last = m_next + 1 == m_lines;
        if (last) line = line.substr(0, std::min(line.size(), m_lastLength));
        // The store's last line is the open line, the one still receiving bytes. While it is
        // empty it is not a line of the file, so it gets no prefix.
        if (m_col == 0 && m_prefix && !(last && line.empty())) Put(m_prefix(m_next));
        // What the file gets for this line: its bytes, or what m_lineText makes of them, made
        // once at the line's start.
        std::string_view text = line;
        if (m_lineText) {
            if (m_col == 0) {
                m_line.clear();
                m_lineText(m_line, line);
            }
            text = m_line;
        }
        // A long line is written over several steps, so that no step takes much longer than
        // the budget allows.
        const std::string_view part = text.substr(std::min(m_col, text.size()), budget - produced);
        Put(part);
        m_col += part.size();
        produced += part.size();
        m_done += part.size();
        if (m_col < text.size()) break;
        if (m_next + 1 < m_lines) Put("\n");
        ++produced;
        m_col = 0;
        ++m_next;
    }
    Flush();
    if (m_next < m_lines && m_next >= lines) m_next = m_lines; // the store was cut short: stop here
    return m_next < m_lines;
}

double SaveOutput::Progress() const {
    if (m_total == 0) return m_next >= m_lines ? 1.0 : 0.0;
    // Text written as a line text may be longer than the bytes it stands for.
    return std::min(1.0, static_cast<double>(m_done) / static_cast<double>(m_total));
}

void SaveOutput::Commit() {
    Flush();
    if (::fsync(m_fd) != 0) Fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) Fail(errno);
    const std::string target = ResolveLink(m_path);
    if (::rename(m_temporary.c_str(), target.c_str()) != 0) Fail(errno);
    m_temporary.clear();
    SyncFolder(FolderOf(target));
}

void SaveOutput::Discard() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

void SaveOutput::Put(std::string_view bytes) {
    if (bytes.empty()) return;     // an empty store has no memory yet: data() may be null
    if (bytes.size() >= kDirect) { // a long line is written straight from the store
        Flush();
        WriteOut(bytes.data(), bytes.size());
        return;
    }
    if (m_used + bytes.size() > kSlice) Flush();
    std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
}

void SaveOutput::Flush() {
    WriteOut(m_buffer.get(), m_used);
    m_used = 0;
}

void SaveOutput::WriteOut(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void SaveOutput::Fail(int error) {
    Discard();
    throw FileError("Could not save", m_path, error);
}

bool SaveLines(const LineStore& store, const std::string& path, const SaveOptions& options) {
    SaveOutput save(store, path, options.linePrefix);
    auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    bool more = true;
    while (more) {
        if (cancelled()) return false;
        more = save.Step();
        if (options.progress) options.progress(save.Progress());
    }
    if (cancelled()) return false;
    save.Commit();
    return true;
}

} // namespace tamsel
