#include "LineStore.h"

#include <vector>

namespace tamsel {

void LineStore::ExtendLastLine(std::string_view run) {
    m_bytes.Append(run.data(), run.size());
}

void LineStore::AppendLine(std::string_view line) {
    m_starts.push_back(m_bytes.size());
    m_bytes.Append(line.data(), line.size());
}

void LineStore::Clear() {
    m_bytes.Clear();
    m_starts.Clear();
}

LineStore::Pos LineStore::End() const {
    if (m_starts.empty()) return {};
    return {m_starts.size() - 1, LineLength(m_starts.size() - 1)};
}

LineStore::Pos LineStore::Insert(Pos at, std::string_view text) {
    if (m_starts.empty()) AppendLine({});
    // The text's line breaks become new line starts; the bytes go in without them.
    std::string bytes;
    std::vector<std::uint64_t> newStarts;
    const std::uint64_t base = Offset(at);
    for (char c : text) {
        if (c == '\n')
            newStarts.push_back(base + bytes.size());
        else
            bytes += c;
    }
    m_bytes.Insert(static_cast<std::size_t>(base), bytes.data(), bytes.size());
    for (std::size_t i = at.line + 1; i < m_starts.size(); ++i)
        m_starts[i] += bytes.size();
    m_starts.Insert(at.line + 1, newStarts.data(), newStarts.size());

    if (newStarts.empty()) return {at.line, at.col + bytes.size()};
    const std::size_t line = at.line + newStarts.size();
    return {line, static_cast<std::size_t>(base + bytes.size() - newStarts.back())};
}

void LineStore::Erase(Pos from, Pos to) {
    if (from >= to) return;
    const std::uint64_t a = Offset(from), b = Offset(to);
    m_bytes.Erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    m_starts.Erase(from.line + 1, to.line - from.line);
    for (std::size_t i = from.line + 1; i < m_starts.size(); ++i)
        m_starts[i] -= b - a;
}

std::string LineStore::Text(Pos from, Pos to) const {
    std::string out;
    for (std::size_t line = from.line; line <= to.line && line < m_starts.size(); ++line) {
        const std::string_view text = Line(line);
        const std::size_t begin = line == from.line ? from.col : 0;
        const std::size_t end = line == to.line ? to.col : text.size();
        out.append(text.substr(begin, end - begin));
        if (line != to.line) out += '\n';
    }
    return out;
}

} // namespace tamsel
