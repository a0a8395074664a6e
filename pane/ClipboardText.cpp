// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/ClipboardText.h"

#include "lines/TextOffsets.h"

#include <QMimeData>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace tamsel {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The UTF-8 size of Latin-1 bytes: one more byte for each from 0x80 up, counted eight at a time.
std::size_t Utf8Size(std::string_view in) {
    std::size_t size = in.size(), i = 0;
    for (; in.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in.data() + i, 8);
        // The high bits moved to each byte's low bit, summed into the top byte.
        size += static_cast<std::size_t>((((word & kHighBits) >> 7) * 0x0101010101010101ULL) >> 56);
    }
    for (; i < in.size(); ++i)
        size += static_cast<unsigned char>(in[i]) >> 7;
    return size;
}

// Where the ASCII run from `i` ends: the first byte from 0x80 up, or the end.
std::size_t AsciiEnd(std::string_view in, std::size_t i) {
    for (; in.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in.data() + i, 8);
        if (word & kHighBits) break;
    }
    while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80)
        ++i;
    return i;
}

// ASCII runs are copied as they are; a byte from 0x80 up becomes its two-byte sequence.
char* EncodeLatin1(std::string_view in, char* out) {
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t end = AsciiEnd(in, i);
        std::memcpy(out, in.data() + i, end - i);
        out += end - i;
        if (end == in.size()) break;
        const auto b = static_cast<unsigned char>(in[end]);
        *out++ = static_cast<char>(0xC0 | (b >> 6));
        *out++ = static_cast<char>(0x80 | (b & 0x3F));
        i = end + 1;
    }
    return out;
}

// Below this a copy is one thread's work.
constexpr std::uint64_t kPartBytes = 16 << 20;

// Runs f(0) .. f(parts - 1), all but the first on threads of their own (inline if none can be
// started), and waits for them.
template <class F> void RunParts(std::size_t parts, F f) {
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < parts; ++k) {
        try {
            threads.emplace_back(f, k);
        } catch (const std::system_error&) {
            f(k);
        }
    }
    f(0);
    for (std::thread& t : threads)
        t.join();
}

} // namespace

// Big selections are split at line starts into parts encoded side by side: each part's size
// is counted first, so each knows where its bytes go in the one buffer.
QByteArray Utf8Between(const LineStore& store, LineStore::Pos from, LineStore::Pos to) {
    if (store.LineCount() == 0 || to <= from) return {};
    const std::size_t lines = to.line - from.line + 1;
    const std::uint64_t selected = text_offsets::OffsetOf(store, to) - text_offsets::OffsetOf(store, from);
    const std::size_t parts = selected < kPartBytes || lines < 1024
                                  ? 1
                                  : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<LineStore::Pos> bounds{from};
    for (std::size_t k = 1; k < parts; ++k)
        bounds.push_back({from.line + k * (lines - 1) / parts + 1, 0});
    bounds.push_back(to);

    std::vector<qsizetype> offsets(parts + 1, 0);
    RunParts(parts, [&](std::size_t k) {
        qsizetype size = 0;
        store.ForEachPiece(bounds[k], bounds[k + 1], [&](std::string_view piece, bool lineBreak) {
            size += static_cast<qsizetype>(Utf8Size(piece)) + (lineBreak ? 1 : 0);
        });
        offsets[k + 1] = size;
    });
    std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
    QByteArray utf8(offsets[parts], Qt::Uninitialized);
    char* const base = utf8.data();
    RunParts(parts, [&](std::size_t k) {
        char* out = base + offsets[k];
        store.ForEachPiece(bounds[k], bounds[k + 1], [&](std::string_view piece, bool lineBreak) {
            out = EncodeLatin1(piece, out);
            if (lineBreak) *out++ = '\n';
        });
    });
    return utf8;
}

QMimeData* TextMimeData(QByteArray utf8) {
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), utf8);
    mime->setData(QStringLiteral("text/plain"), utf8);
    return mime;
}

} // namespace tamsel
