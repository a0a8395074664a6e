// SPDX-License-Identifier: GPL-3.0-or-later
// The output pane's hex view: painting, keys, mouse, scrolling and copy over DeviceBytes.
#include "pane/ClipboardText.h"
#include "pane/HexRows.h"
#include "pane/MoveKeys.h"
#include "pane/OutputPane.h"
#include "pane/SliderScrollBar.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>

namespace tamsel {

namespace {
// Shows the bytes kept in m_device as rows of offset, hex digits and printable characters, and
// handles moving, selecting, scrolling and copying in them. m_hexCaret and m_hexAnchor are byte
// offsets that span the selection, m_hexTop is the first row on screen, and m_hexHeld stops the
// view from following new bytes. Moves by key go through HexMoveTo and arriving bytes through
// HexAfterReceive; ScrollToShowByte then brings the caret's row into view. The HexText functions
// present the same rows as one text of equally long lines. Row layout comes from hex_rows and
// depends on the current byte count.
constexpr std::uint64_t kRow = hex_rows::kBytesPerRow;

QColor HalfWay(const QColor& a, const QColor& b) {
    // Each channel is averaged, 255 and 0 giving 127; alpha is not carried over.
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}
} // namespace

void OutputPane::SetHex(bool on) {
    // Without this, switching on a view that is already on would throw away its caret, selection
    // and top row.
    if (on == m_hex) return;
    // Read before m_hex changes, because the hex view has a hold of its own; the signal below goes
    // out only if the switch changed the answer.
    const bool held = FollowHeld();
    m_hex = on;
    if (on) {
        m_hexCaret = m_hexAnchor = m_device.Count(); // from the end, following as before
        m_hexHeld = false;
        m_hexFound.reset();
        // From row 0, the ScrollToShowByte below can only move down, which puts the caret's row at
        // the bottom if it does not fit on the first screen.
        m_hexTop = 0;
    }
    viewport()->setCursor(on ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (FollowHeld() != held) emit FollowHeldChanged(!held);
    if (on)
        ScrollToShowByte(m_hexCaret); // the end at the bottom
    else if (m_follow && !FollowHeld())
        ShowPlace(CaretPlace()); // the text that came meanwhile
    SyncScrollBar();
    viewport()->update();
    emit CaretMoved();
}

// The anchor is set first and HexMoveTo, told to extend, leaves it alone while it clamps and moves
// the caret. The anchor may lie after the caret; equal values mean no selection.
void OutputPane::SetHexSelection(std::uint64_t anchor, std::uint64_t caret) {
    const std::uint64_t count = m_device.Count();
    m_hexAnchor = std::min(anchor, count);
    HexMoveTo(caret, true);
}

void OutputPane::SetHexFound(std::uint64_t from, std::uint64_t to) {
    // A half-open range, painted beneath the selection; the caret and the scroll position stay as
    // they are.
    m_hexFound = std::make_pair(from, to);
    viewport()->update();
}

void OutputPane::ClearHexFound() {
    if (!m_hexFound) return;
    m_hexFound.reset();
    viewport()->update();
}

// The user's move: shown at once; a place away from the end, or a selection, holds the follow.
void OutputPane::HexMoveTo(std::uint64_t caret, bool extendSelection) {
    const bool held = FollowHeld();
    const std::uint64_t count = m_device.Count();
    m_hexCaret = std::min(caret, count);
    if (!extendSelection) m_hexAnchor = m_hexCaret;
    // With 100 bytes, caret and anchor both at 100 let the view follow. A caret at 40 holds it,
    // and so does a caret at 100 with the anchor at 90, since new bytes would otherwise drop the
    // selection.
    m_hexHeld = m_hexCaret != count || m_hexAnchor != m_hexCaret;
    if (FollowHeld() != held) emit FollowHeldChanged(!held);
    ScrollToShowByte(m_hexCaret);
    viewport()->update();
    emit CaretMoved();
}

// Scrolls no further than needed. With 20 rows visible from row 10, row 15 changes nothing, row 5
// becomes the top, and row 35 makes the top 16 so that it is the last one shown.
void OutputPane::ScrollToShowByte(std::uint64_t offset) {
    const std::uint64_t row = offset / kRow, rows = static_cast<std::uint64_t>(VisibleRows());
    if (row < m_hexTop)
        m_hexTop = row;
    else if (row >= m_hexTop + rows)
        m_hexTop = row + 1 - rows;
    SyncScrollBar();
    viewport()->update();
}

void OutputPane::SyncHexScrollBar() {
    const std::uint64_t rows = hex_rows::RowCount(m_device.Count());
    const auto visible = static_cast<std::uint64_t>(VisibleRows());
    // The highest top row that still fills the view; 0 when all rows fit, where the subtraction
    // would wrap.
    const std::uint64_t endTop = rows > visible ? rows - visible : 0;
    // The row count or the height of the view may have changed since the top was set, so it is
    // brought back into range here.
    m_hexTop = std::min(m_hexTop, endTop);
    // Raised only around Set(), so that the change of value can be told from the user's own
    // scrolling.
    m_syncingScrollBar = true;
    // The bar counts in int. Larger row numbers are capped for the bar alone, while m_hexTop keeps
    // its full 64 bits.
    m_bar->Set(static_cast<int>(std::min<std::uint64_t>(endTop, INT32_MAX)), VisibleRows(),
               static_cast<int>(std::min<std::uint64_t>(m_hexTop, INT32_MAX)));
    m_syncingScrollBar = false;
}

// New bytes: following, the caret goes to the end and the view with it.
void OutputPane::HexAfterReceive() {
    // When the user has moved away or selected something, the caret and the view stay put and only
    // the scroll bar learns of the new rows.
    if (m_follow && !m_hexHeld) {
        m_hexCaret = m_hexAnchor = m_device.Count();
        ScrollToShowByte(m_hexCaret);
    }
    SyncScrollBar();
    viewport()->update();
}

std::uint64_t OutputPane::HexByteAt(QPoint point) const {
    const int lineHeight = m_cells.LineHeight();
    // Division rounds towards zero, which would put a point just above the view in the top row.
    // With a line height of 20, y of -1 to -20 gives one row up and -21 two, so dragging above the
    // view reaches earlier rows.
    const std::int64_t row = static_cast<std::int64_t>(m_hexTop) +
                             (point.y() < 0 ? -1 - (-point.y() - 1) / lineHeight : point.y() / lineHeight);
    if (row < 0) return 0;
    // Half a cell is added to get the nearer cell edge: with cells 10 wide, 14 pixels in gives
    // cell 1 and 16 gives cell 2.
    const int cell = std::max(0, (point.x() - TextLeft() + m_cells.CellWidth() / 2) / m_cells.CellWidth());
    const std::size_t digits = hex_rows::OffsetDigits(m_device.Count());
    // May lie beyond the last byte when the point is below the rows; HexMoveTo clamps it.
    return static_cast<std::uint64_t>(row) * kRow +
           hex_rows::ByteAtCell(digits, static_cast<std::size_t>(cell));
}

// Moves by byte, by row (16 bytes) and by page; edits are refused without a sound, as in any
// read-only view. True when the key was the hex view's.
bool OutputPane::HexKeyPress(QKeyEvent* e) {
    const std::uint64_t at = m_hexCaret, count = m_device.Count();
    const std::uint64_t page = kRow * static_cast<std::uint64_t>(VisibleRows());
    // Steps back but stops at 0: from byte 5, going back 16 gives 0 instead of wrapping.
    const auto back = [&](std::uint64_t n) { return at - std::min(at, n); };
    if (const std::optional<MoveKey> m = MoveKeyOf(e)) {
        std::uint64_t to = at;
        switch (m->move) {
        case QKeySequence::MoveToNextChar:
            to = at + 1;
            break;
        case QKeySequence::MoveToPreviousChar:
            to = back(1);
            break;
        case QKeySequence::MoveToNextLine:
            to = at + kRow;
            break;
        case QKeySequence::MoveToPreviousLine:
            to = back(kRow);
            break;
        case QKeySequence::MoveToNextPage:
            to = at + page;
            break;
        case QKeySequence::MoveToPreviousPage:
            to = back(page);
            break;
        case QKeySequence::MoveToStartOfLine:
            to = at - at % kRow;
            break;
        case QKeySequence::MoveToEndOfLine:
            // The row's last byte, not the place after it: from 35 the row starts at 32 and the
            // caret goes to 47. In a short last row the clamp below makes it the end of the bytes.
            to = at - at % kRow + kRow - 1;
            break;
        case QKeySequence::MoveToStartOfDocument:
            to = 0;
            break;
        case QKeySequence::MoveToEndOfDocument:
            to = count;
            break;
        // A move not listed here keeps the caret in place, but still goes through HexMoveTo, which
        // drops the selection unless the key extends it.
        default:
            break;
        }
        // Moves forward may have run past the end; from byte 95 of 100, one row down stops at 100.
        HexMoveTo(std::min(to, count), m->select);
        return true;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return true;
    }
    if (e->matches(QKeySequence::Copy)) {
        CopyHex();
        return true;
    }
    // Printable keys count as edits only without Ctrl and Alt, so that other shortcuts return
    // false and stay with the caller.
    const bool edit = e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Paste) ||
                      e->matches(QKeySequence::Delete) || e->key() == Qt::Key_Backspace ||
                      e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
                      (!e->text().isEmpty() && e->text().front().isPrint() &&
                       !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)));
    return edit;
}

// Builds the rows from first up to, not including, last; bytes outside from and to are left blank
// but keep their cells, so all rows have the same width.
std::string OutputPane::HexRowsText(std::uint64_t first, std::uint64_t last, std::uint64_t from,
                                    std::uint64_t to) const {
    const std::uint64_t count = m_device.Count();
    last = std::min(last, hex_rows::RowCount(count));
    // Also keeps the subtractions below from wrapping when first lies past the last row.
    if (first >= last) return {};
    const std::size_t digits = hex_rows::OffsetDigits(count);
    const std::string bytes = m_device.Read(first * kRow, static_cast<std::size_t>((last - first) * kRow));
    std::string text;
    text.reserve(static_cast<std::size_t>(last - first) * (hex_rows::RowWidth(digits) + 1));
    for (std::uint64_t row = first; row < last; ++row) {
        const std::uint64_t offset = row * kRow;
        const std::size_t at = static_cast<std::size_t>(offset - first * kRow);
        // The read can end before the last row does, or before it even begins; such a row is still
        // built, from no bytes.
        const std::string_view part = at < bytes.size() ? std::string_view(bytes).substr(at, kRow) : "";
        // The selected part of this row, counted from its first byte. For bytes 20 to 40, the row
        // at 16 shows 4 to 16 and the row at 32 shows 0 to 8; the row at 0 gets 16 to 16, which is
        // nothing.
        const std::size_t shownFrom =
            from > offset ? static_cast<std::size_t>(std::min(from - offset, kRow)) : 0;
        const std::size_t shownTo = to > offset ? static_cast<std::size_t>(std::min(to - offset, kRow)) : 0;
        if (row > first) text += '\n';
        text += hex_rows::RowText(offset, part, digits, shownFrom, shownTo);
    }
    return text;
}

std::uint64_t OutputPane::HexTextCount() const {
    const std::uint64_t count = m_device.Count();
    // Every row but the last ends in an LF: three rows of 75 cells make 3 * 76 - 1 = 227
    // characters. This relies on RowCount giving at least one row even for no bytes.
    return hex_rows::RowCount(count) * (hex_rows::RowWidth(hex_rows::OffsetDigits(count)) + 1) - 1;
}

std::size_t OutputPane::HexTextRowWidth() const {
    // Follows the number of offset digits, which depends on the byte count, so a text offset
    // should not be kept while bytes arrive.
    return hex_rows::RowWidth(hex_rows::OffsetDigits(m_device.Count())) + 1;
}

std::uint64_t OutputPane::HexTextOffset(std::uint64_t byte) const {
    const std::size_t digits = hex_rows::OffsetDigits(m_device.Count());
    // The place of the byte's first hex digit, not of its printable character.
    return byte / kRow * (hex_rows::RowWidth(digits) + 1) + hex_rows::HexCell(digits, byte % kRow);
}

std::uint64_t OutputPane::HexByteAtText(std::uint64_t offset) const {
    const std::uint64_t count = m_device.Count();
    const std::size_t digits = hex_rows::OffsetDigits(count), width = hex_rows::RowWidth(digits) + 1;
    // Blank cells after the last byte would give a byte that does not exist, so the result stops
    // at the count.
    return std::min(count, offset / width * kRow + hex_rows::ByteAtCell(digits, offset % width));
}

std::string OutputPane::HexText(std::uint64_t from, std::uint64_t to) const {
    const std::size_t width = HexTextRowWidth();
    to = std::min(to, HexTextCount());
    if (from >= to) return {};
    const std::uint64_t first = from / width;
    // Only the rows touched are built, then cut to size. With a width of 76, characters 70 to 160
    // need rows 0 to 2, and 90 characters are taken from position 70.
    return HexRowsText(first, (to - 1) / width + 1)
        .substr(static_cast<std::size_t>(from - first * width), static_cast<std::size_t>(to - from));
}

QRect OutputPane::HexTextRect(std::uint64_t offset) const {
    const std::size_t width = HexTextRowWidth();
    const auto row = static_cast<long long>(offset / width) - static_cast<long long>(m_hexTop);
    const int x = TextLeft() + static_cast<int>(offset % width) * m_cells.CellWidth();
    // Rows far from the view are placed just above or just below it, so the product fits an int
    // however many rows there are.
    const auto y = static_cast<int>(std::clamp<long long>(row, -1, VisibleRows() + 1)) * m_cells.LineHeight();
    return QRect(x, y, m_cells.CellWidth(), m_cells.LineHeight());
}

std::uint64_t OutputPane::HexTextAt(QPoint point) const {
    const std::size_t width = HexTextRowWidth();
    const std::uint64_t row =
        m_hexTop + static_cast<std::uint64_t>(std::max(0, point.y()) / m_cells.LineHeight());
    const auto cell = static_cast<std::uint64_t>(std::max(0, point.x() - TextLeft()) / m_cells.CellWidth());
    // The width includes the LF, so the last cell is width - 2; a point to the right of the row
    // gives that cell and not the LF.
    return std::min(HexTextCount(), row * width + std::min<std::uint64_t>(cell, width - 2));
}

// Copy gives the selected bytes' rows as shown, the bytes around them left blank.
void OutputPane::CopyHex() {
    const auto [from, to] = HexSelection();
    if (from == to) return;
    try {
        // Taking to - 1 keeps a selection that ends on a row boundary from adding a row: bytes 20
        // to 32 give row 1 alone.
        std::string text = HexRowsText(from / kRow, (to - 1) / kRow + 1, from, to);
        std::string trimmed;
        std::size_t start = 0;
        // The last row has no LF; its end is the text's size, and start then becomes one more,
        // which ends the loop.
        while (start <= text.size()) { // rows without their trailing blanks
            const std::size_t end = std::min(text.find('\n', start), text.size());
            // Searching backwards can run past the start of an all-blank row into the row before;
            // last is then less than start and nothing is copied for this row.
            const std::size_t last = text.find_last_not_of(' ', end == 0 ? 0 : end - 1);
            trimmed.append(text, start, last == std::string::npos || last < start ? 0 : last + 1 - start);
            if (end < text.size()) trimmed += '\n';
            start = end + 1;
        }
        QApplication::clipboard()->setMimeData(
            TextMimeData(QByteArray(trimmed.data(), static_cast<qsizetype>(trimmed.size()))));
    } catch (const std::bad_alloc&) {
        // The rows take several times the memory of the bytes they show. The clipboard is set
        // last, so on failure it keeps what it had.
        emit Failed(tr("Not enough memory to copy the selection"));
    }
}

void OutputPane::PaintHex(const QRect& area) {
    const int lineHeight = m_cells.LineHeight();
    const std::uint64_t rows = hex_rows::RowCount(m_device.Count());
    const auto first = static_cast<std::uint64_t>(std::max(0, area.top() / lineHeight));
    // A QRect's bottom is its last pixel, so adding 1 makes the row exclusive: with a line height
    // of 20, pixels 30 to 70 cover rows 1 to 3.
    const auto last = static_cast<std::uint64_t>(std::max(0, area.bottom() / lineHeight)) + 1;
    // Below the last row there is nothing to paint, and the unsigned sizes below would wrap.
    if (m_hexTop + first >= rows) return;
    const std::uint64_t end = std::min(rows, m_hexTop + last);
    // One read for every row painted: painting costs the rows on screen, not the bytes kept.
    const std::string bytes =
        m_device.Read((m_hexTop + first) * kRow, static_cast<std::size_t>((end - m_hexTop - first) * kRow));
    QPainter p(viewport());
    for (std::uint64_t row = m_hexTop + first; row < end; ++row) {
        const std::size_t at = static_cast<std::size_t>((row - m_hexTop - first) * kRow);
        const std::string_view part = at < bytes.size() ? std::string_view(bytes).substr(at, kRow) : "";
        PaintHexRow(p, row, part, static_cast<int>(row - m_hexTop) * lineHeight);
    }
}

// Paints in layers, and the order matters: the found range, the selection over it, the whole row's
// text, the selected text again in its own colour, and the caret on top.
void OutputPane::PaintHexRow(QPainter& p, std::uint64_t row, std::string_view bytes, int y) {
    const QPalette& pal = palette();
    const std::uint64_t count = m_device.Count(), offset = row * kRow;
    const std::size_t digits = hex_rows::OffsetDigits(count);
    const int cellWidth = m_cells.CellWidth(), lineHeight = m_cells.LineHeight(), left = TextLeft();
    if (m_gutter) m_gutter(p, QRect(0, y, m_gutterWidth, lineHeight), HexRowLine(row));

    // The bytes of [from, to) on this row, as [a, b).
    const auto partOf = [&](std::uint64_t from, std::uint64_t to) {
        // A range that misses this row collapses to an empty one, which fill skips. On a full row
        // at offset 32, bytes 10 to 40 become 0 to 8.
        const std::uint64_t a = std::clamp(from, offset, offset + bytes.size());
        const std::uint64_t b = std::clamp(to, offset, offset + bytes.size());
        return std::make_pair(static_cast<std::size_t>(a - offset), static_cast<std::size_t>(b - offset));
    };
    const auto fill = [&](std::pair<std::size_t, std::size_t> part, const QColor& colour) {
        const auto [a, b] = part;
        if (a >= b) return;
        // A byte takes two digits and a blank, and the blank after the last one stays unfilled: 4
        // bytes cover 11 cells.
        p.fillRect(left + static_cast<int>(hex_rows::HexCell(digits, a)) * cellWidth, y,
                   static_cast<int>(3 * (b - a) - 1) * cellWidth, lineHeight, colour);
        p.fillRect(left + static_cast<int>(hex_rows::PrintableCell(digits, a)) * cellWidth, y,
                   static_cast<int>(b - a) * cellWidth, lineHeight, colour);
    };
    if (m_hexFound)
        fill(partOf(m_hexFound->first, m_hexFound->second),
             HalfWay(pal.color(QPalette::Highlight), pal.color(QPalette::Base)));
    const auto [selFrom, selTo] = HexSelection();
    const auto selected = partOf(selFrom, selTo);
    fill(selected, pal.color(QPalette::Highlight));

    const std::string text = hex_rows::RowText(offset, bytes, digits);
    p.setPen(pal.color(QPalette::Text));
    m_cells.Draw(p, text, left, y);
    if (selected.first < selected.second) {
        // Has the same layout as the full row, so cell numbers serve as string positions. Only the
        // hex and printable parts are drawn from it, which leaves the row's offset in the normal
        // colour.
        const std::string marked = hex_rows::RowText(offset, bytes, digits, selected.first, selected.second);
        p.setPen(pal.color(QPalette::HighlightedText));
        const std::size_t h0 = hex_rows::HexCell(digits, selected.first),
                          h1 = hex_rows::HexCell(digits, selected.second - 1) + 2,
                          c0 = hex_rows::PrintableCell(digits, selected.first),
                          c1 = hex_rows::PrintableCell(digits, selected.second);
        m_cells.Draw(p, std::string_view(marked).substr(h0, h1 - h0), left + static_cast<int>(h0) * cellWidth,
                     y);
        m_cells.Draw(p, std::string_view(marked).substr(c0, c1 - c0), left + static_cast<int>(c0) * cellWidth,
                     y);
    }
    // The caret is a bar one pixel wide in front of the byte, shown in both the hex and the
    // printable column.
    if (hasFocus() && m_hexCaret / kRow == row) {
        const std::size_t k = static_cast<std::size_t>(m_hexCaret % kRow);
        for (const std::size_t cell : {hex_rows::HexCell(digits, k), hex_rows::PrintableCell(digits, k)})
            p.fillRect(left + static_cast<int>(cell) * cellWidth, y, 1, lineHeight,
                       pal.color(QPalette::Text));
    }
}

} // namespace tamsel
