#include "ClipboardText.h"

#include <QMimeData>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tamsel {

namespace {

// Calls f(bytes, lineBreak) for each line's part between two positions; lineBreak when a "\n"
// follows it.
template <class F> void ForEachPiece(const LineStore& store, LineStore::Pos from, LineStore::Pos to, F f) {
    for (std::size_t line = from.line; line <= to.line && line < store.LineCount(); ++line) {
        const std::string_view text = store.Line(line);
        const std::size_t begin = line == from.line ? from.col : 0;
        const std::size_t end = line == to.line ? to.col : text.size();
        f(text.substr(begin, end - begin), line != to.line);
    }
}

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

} // namespace

// One pass: the buffer starts at the size of the bytes as they are (known from the line starts)
// and grows, only when a piece may not fit, to what its bytes from 0x80 up need. Growing a
// buffer this big moves its pages, not its bytes.
QByteArray Utf8Between(const LineStore& store, LineStore::Pos from, LineStore::Pos to) {
    if (store.LineCount() == 0 || to <= from) return {};
    const auto joined = [&](LineStore::Pos p) { return store.LineStart(p.line) + p.col + p.line; };
    auto left = static_cast<qsizetype>(joined(to) - joined(from)); // input bytes not yet encoded
    QByteArray utf8(left, Qt::Uninitialized);
    qsizetype used = 0;
    ForEachPiece(store, from, to, [&](std::string_view piece, bool lineBreak) {
        const auto size = static_cast<qsizetype>(piece.size());
        if (utf8.size() - used < 2 * size + 1) {
            const qsizetype need = used + static_cast<qsizetype>(Utf8Size(piece)) + (left - size);
            if (need > utf8.size()) utf8.resize(std::max(need, utf8.size() + utf8.size() / 4));
        }
        char* out = EncodeLatin1(piece, utf8.data() + used);
        if (lineBreak) *out++ = '\n';
        used = out - utf8.data();
        left -= size + (lineBreak ? 1 : 0);
    });
    utf8.resize(used);
    return utf8;
}

QMimeData* TextMimeData(QByteArray utf8) {
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), utf8);
    mime->setData(QStringLiteral("text/plain"), utf8);
    return mime;
}

std::string PaneBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
        if (c <= 0xFF) bytes += static_cast<char>(c);
    }
    return bytes;
}

} // namespace tamsel
