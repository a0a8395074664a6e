// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/LineStore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tamsel {

// Writes a store's lines to a file exactly as stored: each line's bytes, LF between lines, no
// conversion. The bytes go to a temporary file in the target's folder, which is renamed over
// the target only once all of it is on disk: a failed or cancelled save leaves an existing file
// as it was.
//
// The text saved is the store's text when the save starts; text appended to the store later
// is left out. The store must not be edited or cleared until the last Step().
class SaveOutput {
public:
    using LinePrefix = std::function<std::string(std::size_t line)>;
    // Appends to `out` what a line is written as, in place of its bytes ("Save as shown").
    using LineText = std::function<void(std::string& out, std::string_view line)>;
    // Bytes a Step() writes by default, and the size of the write buffer.
    static constexpr std::size_t kSlice = 8 << 20;

    // Creates the temporary file; raises FileError.
    SaveOutput(const LineStore& store, std::string path, LinePrefix prefix = {});
    ~SaveOutput();
    SaveOutput(const SaveOutput&) = delete;
    SaveOutput& operator=(const SaveOutput&) = delete;

    // Each line from now on is written as `text` gives it; an empty one writes the bytes.
    void SetLineText(LineText text) { m_lineText = std::move(text); }

    // Writes about `budget` more bytes of the text, stopping inside a line that is longer;
    // returns false once all of it is written.
    // Raises FileError.
    bool Step(std::size_t budget = kSlice);
    // Share of the text written so far, 0..1.
    double Progress() const;
    // After the last Step: flushes the temporary file to disk and renames it over the target;
    // raises FileError.
    // It does not touch the store, so it may run on another thread.
    void Commit();
    // Drops the temporary file; the destructor does it too unless Commit() succeeded.
    void Discard();

    const std::string& Path() const { return m_path; }

private:
    void Put(std::string_view bytes);
    void WriteOut(const char* data, std::size_t size);
    void Flush();
    [[noreturn]] void Fail(int error);

    const LineStore& m_store;
    std::string m_path;
    std::string m_temporary;
    LinePrefix m_prefix;
    LineText m_lineText;
    std::string m_line; // a line as m_lineText gives it
    int m_fd = -1;
    std::size_t m_lines;      // lines to save
    std::size_t m_lastLength; // bytes of the last of them
    std::size_t m_next = 0;   // the next line to write
    std::size_t m_col = 0;    // bytes of it already written
    std::uint64_t m_total;    // bytes of the lines, without prefixes and separators
    std::uint64_t m_done = 0;
    std::unique_ptr<char[]> m_buffer; // kSlice bytes, filled up to m_used
    std::size_t m_used = 0;
};

struct SaveOptions {
    SaveOutput::LinePrefix linePrefix;
    std::function<void(double progress)> progress; // after each slice
    const std::atomic<bool>* cancel = nullptr;     // checked between slices
};

// A whole save in one call. Returns false when cancelled (nothing replaced); raises FileError.
bool SaveLines(const LineStore& store, const std::string& path, const SaveOptions& options = {});

} // namespace tamsel
