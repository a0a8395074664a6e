// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Sgr.h"

#include <cstring>
#include <vector>

namespace tamsel {

namespace {

// The parameters of "ESC [ p ; p : p m": empty ones are 0; ':' and ';' both separate.
std::vector<std::uint32_t> Parameters(std::string_view body) {
    // Starting with one zero makes the empty body of ESC[m a single parameter 0, which is a reset.
    std::vector<std::uint32_t> out(1, 0);
    // Digits are dropped once a value reaches 100000, so it stays below a million and cannot
    // overflow. "1;;31" gives 1, 0, 31.
    for (const char c : body) {
        if (c == ';' || c == ':')
            out.push_back(0);
        else if (c >= '0' && c <= '9' && out.back() < 100000)
            out.back() = out.back() * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return out;
}

// "38;5;n" and "38;2;r;g;b" (and 48 for the background): the colour, and how many parameters
// after the 38 it took.
std::uint32_t ExtendedColour(const std::vector<std::uint32_t>& p, std::size_t at, std::size_t& used) {
    // Here at is the index just after the 38 or 48. Palette entries are stored one higher because
    // 0 means the pane's own colour: 38;5;196 gives 197, and an entry above 255 gives 0.
    if (at + 1 < p.size() && p[at] == 5) {
        used = 2;
        return p[at + 1] < 256 ? p[at + 1] + 1 : 0;
    }
    if (at + 3 < p.size() && p[at] == 2) {
        used = 4;
        // Without the cap a large value would spill into the next channel's bits or into kRgb.
        const auto channel = [](std::uint32_t v) { return v > 255 ? 255u : v; };
        return Attributes::kRgb | channel(p[at + 1]) << 16 | channel(p[at + 2]) << 8 | channel(p[at + 3]);
    }
    // Otherwise the leftovers would be read as codes of their own, and 38;2;1 would turn on Dim
    // and Bold.
    used = p.size() - at; // malformed: the rest is taken
    return 0;
}

void ApplyParameter(Attributes& a, const std::vector<std::uint32_t>& p, std::size_t& i) {
    // Steps past the code first, so that ExtendedColour starts at its arguments; used then skips
    // those.
    const std::uint32_t v = p[i++];
    std::size_t used = 0;
    switch (v) {
    case 0:
        a = {};
        break;
    case 1:
        a.flags |= Attributes::Bold;
        break;
    case 2:
        a.flags |= Attributes::Dim;
        break;
    case 3:
        a.flags |= Attributes::Italic;
        break;
    case 4:
        a.flags |= Attributes::Underline;
        break;
    case 7:
        a.flags |= Attributes::Inverse;
        break;
    case 22:
        a.flags &= ~(Attributes::Bold | Attributes::Dim);
        break;
    case 23:
        a.flags &= ~Attributes::Italic;
        break;
    case 24:
        a.flags &= ~Attributes::Underline;
        break;
    case 27:
        a.flags &= ~Attributes::Inverse;
        break;
    case 38:
        a.foreground = ExtendedColour(p, i, used);
        break;
    case 39:
        a.foreground = 0;
        break;
    case 48:
        a.background = ExtendedColour(p, i, used);
        break;
    case 49:
        a.background = 0;
        break;
    // Bright colours follow the eight plain ones: 31 stores 2 and 91 stores 10. Codes not known
    // here change nothing.
    default:
        if (v >= 30 && v <= 37) a.foreground = v - 30 + 1;
        if (v >= 40 && v <= 47) a.background = v - 40 + 1;
        if (v >= 90 && v <= 97) a.foreground = v - 90 + 8 + 1;
        if (v >= 100 && v <= 107) a.background = v - 100 + 8 + 1;
        break;
    }
    i += used;
}

} // namespace

void ApplyEscape(Attributes& attributes, std::string_view sequence) {
    // The shortest SGR sequence is ESC [ m, three bytes, which also keeps the size - 3 below from
    // wrapping.
    if (sequence.size() < 3 || sequence[1] != '[' || sequence.back() != 'm') return;
    const std::string_view body = sequence.substr(2, sequence.size() - 3);
    if (!body.empty() && (body[0] < '0' || body[0] > ';')) return; // private forms such as ESC[>4m
    const std::vector<std::uint32_t> p = Parameters(body);
    for (std::size_t i = 0; i < p.size();)
        ApplyParameter(attributes, p, i);
}

Attributes AfterLine(Attributes start, std::string_view line, CellRule rule) {
    if (!rule.escapes) return start;
    // Jumps from ESC to ESC, since no other byte can start a change. An incomplete sequence is a
    // one-byte box, so the walk still moves on.
    for (const char *at = line.data(), *end = at + line.size();
         (at = static_cast<const char*>(std::memchr(at, 0x1B, static_cast<std::size_t>(end - at))));) {
        const auto i = static_cast<std::size_t>(at - line.data());
        const Cell c = CellAt(line, i, rule);
        if (c.kind == Cell::Kind::Escape) ApplyEscape(start, line.substr(i, c.bytes));
        at += c.bytes;
    }
    return start;
}

} // namespace tamsel
