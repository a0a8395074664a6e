/*
 * Shows and edits byte text as wrapped rows of fixed-width cells, with a caret and a selection.
 * Scrolling, painting and hit testing all measure from m_top, the first visible row, kept as a
 * line and a row within that line. Received text enters the store at once but reaches the screen
 * through a single-shot timer, while the user's edits go through Replace, which repaints and emits
 * UserEdit. UpdateLayout sets the cell size and column count, so it has to run before rows are
 * counted; SyncScrollBar then clamps m_top and matches the bar to it.
 */
#include "OutputPane.h"

#include "OutputPaneAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

namespace tamsel {

namespace {

// The parameter is unsigned so that 0xE9 compares as 233; as a signed char it would be negative
// and count as below 0x20.
bool IsControl(unsigned char b) {
    return b < 0x20 || (b >= 0x7F && b <= 0x9F);
}

std::string ToBytes(const QString& text) {
    // One byte per character; characters with no single byte cannot be part of the pane.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Drops the CR of a CR LF pair, so a pasted line end becomes a single LF; a CR on its own
        // stays in the result.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
        if (c <= 0xFF) bytes += static_cast<char>(c);
    }
    return bytes;
}

} // namespace

OutputPane::OutputPane(QWidget* parent) : QAbstractScrollArea(parent) {
    OutputPaneAccessible::Install();

    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long lines wrap
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    // One display frame in whole milliseconds, for example 1000 / 60 = 16. 60 Hz is used when
    // there is no screen or its rate is not positive, and the max keeps very high rates from
    // giving an interval of 0.
    const qreal hz = screen() ? screen()->refreshRate() : 60.0;
    m_frame.setSingleShot(true);
    m_frame.setInterval(std::max(1, static_cast<int>(1000.0 / (hz > 0 ? hz : 60.0))));
    connect(&m_frame, &QTimer::timeout, this, &OutputPane::ShowChanges);
    // Layout comes first: SyncScrollBar counts wrapped rows, which depend on m_columns and
    // m_lineHeight.
    UpdateLayout();
    SyncScrollBar();
}

// --- the receive rule's side ---

void OutputPane::ExtendLastLine(std::string_view run) {
    m_store.ExtendLastLine(run);
    ReceivedChange();
}

void OutputPane::AppendLine(std::string_view line) {
    m_store.AppendLine(line);
    ReceivedChange();
}

// Takes effect without waiting for the frame timer. A timer that is already running is not
// stopped, so FrameShown can still follow Cleared.
void OutputPane::Clear() {
    m_store.Clear();
    m_caret = m_anchor = {};
    m_top = {};
    SyncScrollBar();
    viewport()->update();
    emit Cleared();
}

// Moving both ends to the end of the text also drops any selection. The timer is started only when
// idle, because restarting it on each change would push the repaint back for as long as data keeps
// arriving.
void OutputPane::ReceivedChange() {
    m_caret = m_anchor = m_store.End();
    if (!m_frame.isActive()) m_frame.start();
}

void OutputPane::ShowChanges() {
    ScrollToShow(m_caret);
    viewport()->update();
    emit FrameShown();
}

// --- text as a whole ---

QString OutputPane::toPlainText() const {
    const std::string text = m_store.Text({}, m_store.End());
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Puts the caret and the view at the start, unlike received text, which moves them to the end.
// Emits neither UserEdit nor Cleared, so listeners do not take it for an edit.
void OutputPane::setPlainText(const QString& text) {
    m_store.Clear();
    if (!text.isEmpty()) m_store.Insert({}, ToBytes(text));
    m_caret = m_anchor = {};
    m_top = {};
    SyncScrollBar();
    viewport()->update();
}

std::string OutputPane::SelectedBytes() const {
    return m_store.Text(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret));
}

void OutputPane::SetCaret(Pos pos, bool extendSelection) {
    m_caret = pos;
    if (!extendSelection) m_anchor = pos;
    ScrollToShow(m_caret);
    viewport()->update();
}

// SetCaret collapses the selection onto the caret, so the anchor has to be set after it. The
// repaint it requests runs later from the event loop and sees both ends.
void OutputPane::SetSelection(Pos anchor, Pos caret) {
    SetCaret(caret);
    m_anchor = anchor;
}

void OutputPane::SelectAll() {
    m_anchor = {};
    m_caret = m_store.End();
    ScrollToShow(m_caret);
    viewport()->update();
}

void OutputPane::Copy() const {
    if (!HasSelection()) return;
    const std::string bytes = SelectedBytes();
    QApplication::clipboard()->setText(
        QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void OutputPane::Cut() {
    if (!HasSelection()) return;
    Copy();
    // Replacing the selection by no bytes deletes it and reports the deletion through UserEdit.
    InsertBytes({});
}

void OutputPane::Paste() {
    InsertBytes(ToBytes(QApplication::clipboard()->text()));
}

void OutputPane::InsertBytes(std::string_view bytes) {
    Replace(std::min(m_anchor, m_caret), std::max(m_anchor, m_caret), bytes);
}

// Expects from <= to. Erasing leaves `from` valid, since it lies before the removed text, so the
// new bytes can go in there. `to` is passed on as a position in the old text and may no longer
// exist when UserEdit is emitted. An empty range with no bytes changes nothing and emits nothing.
void OutputPane::Replace(Pos from, Pos to, std::string_view bytes) {
    if (from == to && bytes.empty()) return;
    m_store.Erase(from, to);
    const Pos end = bytes.empty() ? from : m_store.Insert(from, bytes);
    m_caret = m_anchor = end;
    ScrollToShow(m_caret);
    viewport()->update();
    emit UserEdit(from, to, end);
}

// --- layout: rows of wrapped lines ---

void OutputPane::UpdateLayout() {
    const QFontMetrics fm(font());
    m_cellWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, fm.lineSpacing());
    m_ascent = fm.ascent();
    m_controlFont = font();
    // Two hex digits have to fit one above the other in a box of m_lineHeight - 3 pixels: a line
    // height of 16 gives (16 - 3) / 2 = 6 pixels for each. Below 5 pixels the size stops
    // shrinking.
    m_controlFont.setPixelSize(std::max(5, (m_lineHeight - 3) / 2));
    // Takes the gutter and a margin on both sides off the width: 646 pixels with no gutter,
    // margins of 3 and cells of 8 give 640 / 8 = 80 columns. The minimum of 1 matters because
    // other methods divide by m_columns.
    m_columns = std::max(1, (viewport()->width() - TextLeft() - m_margin) / m_cellWidth);
}

// Rounds up: with 80 columns, 80 bytes take (80 + 79) / 80 = 1 row and 81 bytes take 2. An empty
// line still takes one row, so it can be shown and hold the caret.
std::size_t OutputPane::Rows(std::size_t line) const {
    const std::size_t length = m_store.LineLength(line);
    const std::size_t cols = static_cast<std::size_t>(m_columns);
    return std::max<std::size_t>(1, (length + cols - 1) / cols);
}

// The position after the last byte of a full row stays on that row: with 80 columns and 80 bytes,
// column 80 would divide to row 1, but the line has only row 0. CellRect then places it one cell
// past the last column.
std::size_t OutputPane::RowOf(Pos pos) const {
    if (m_store.LineCount() == 0) return 0;
    return std::min(pos.col / static_cast<std::size_t>(m_columns), Rows(pos.line) - 1);
}

int OutputPane::VisibleRows() const {
    return std::max(1, viewport()->height() / m_lineHeight);
}

OutputPane::RowPos OutputPane::WalkBack(RowPos from, std::size_t rows) const {
    while (rows > 0) {
        if (from.row >= rows) return {from.line, from.row - rows};
        rows -= from.row;
        if (from.line == 0) return {0, 0};
        --from.line;
        from.row = Rows(from.line) - 1;
        --rows;
    }
    return from;
}

// Never returns a row beyond EndTop, so the view does not scroll past the text.
OutputPane::RowPos OutputPane::WalkForward(RowPos from, std::size_t rows) const {
    const RowPos end = EndTop();
    while (rows > 0 && from < end) {
        // Rows still below the current one in this line. Moving on to the next line uses these
        // plus one: from row 0 of a three-row line, going down 4 leaves 4 - 3 = 1 row to go from
        // the next line's first row.
        const std::size_t left = Rows(from.line) - 1 - from.row;
        if (left >= rows) {
            from.row += rows;
            break;
        }
        rows -= left + 1;
        from = {from.line + 1, 0};
    }
    return std::min(from, end);
}

// The top row at which the last row sits at the bottom of the view.
OutputPane::RowPos OutputPane::EndTop() const {
    if (m_store.LineCount() == 0) return {};
    const std::size_t last = m_store.LineCount() - 1;
    // Text shorter than the view ends the walk at the first row, so it cannot be scrolled.
    return WalkBack({last, Rows(last) - 1}, static_cast<std::size_t>(VisibleRows() - 1));
}

void OutputPane::SyncScrollBar() {
    // The bar counts lines, not rows: finding the line of a row would mean summing every
    // line's rows. Rows inside one long line are reached by wheel and keys.
    const RowPos endTop = EndTop();
    // Rows may have gone away or been wrapped anew since m_top was set, so it is clamped before
    // the bar takes its value.
    m_top = std::min(m_top, endTop);
    // Changing the bar's value calls scrollContentsBy, which would set m_top back to the first row
    // of its line. The flag keeps a position inside a long wrapped line.
    m_syncingScrollBar = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::min<std::size_t>(endTop.line, INT32_MAX)));
    bar->setPageStep(VisibleRows());
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(std::min<std::size_t>(m_top.line, INT32_MAX)));
    m_syncingScrollBar = false;
}

void OutputPane::scrollContentsBy(int, int) {
    if (m_syncingScrollBar) return;
    // Reached when the bar itself is moved. No clamping is needed, as the bar's range ends at the
    // line of EndTop.
    m_top = {static_cast<std::size_t>(verticalScrollBar()->value()), 0};
    viewport()->update();
}

void OutputPane::ScrollToShow(Pos pos) {
    const RowPos caretRow{pos.line, RowOf(pos)};
    const RowPos lowestTop = WalkBack(caretRow, static_cast<std::size_t>(VisibleRows() - 1));
    if (caretRow < m_top)
        m_top = caretRow;
    else if (m_top < lowestTop)
        m_top = lowestTop;
    SyncScrollBar();
}

QRect OutputPane::CellRect(Pos pos) const {
    // Rows from the top of the view to pos's row, counted only as far as the view reaches.
    const RowPos target{pos.line, RowOf(pos)};
    // A position farther away than this gets a rectangle just outside the view instead of its true
    // distance, which keeps the walk short in a long text.
    const std::size_t limit = static_cast<std::size_t>(VisibleRows()) + 1;
    long long rows = 0;
    if (target < m_top) {
        for (RowPos at = m_top; target < at && rows > -static_cast<long long>(limit); --rows)
            at = WalkBack(at, 1);
    } else {
        for (RowPos at = m_top; at < target && rows < static_cast<long long>(limit); ++rows)
            at = at.row + 1 < Rows(at.line) ? RowPos{at.line, at.row + 1} : RowPos{at.line + 1, 0};
    }
    const std::size_t x = pos.col - target.row * static_cast<std::size_t>(m_columns);
    return QRect(TextLeft() + static_cast<int>(x) * m_cellWidth, static_cast<int>(rows) * m_lineHeight,
                 m_cellWidth, m_lineHeight);
}

void OutputPane::SetGutter(int widthPx, GutterPainter painter) {
    m_gutterWidth = std::max(0, widthPx);
    m_gutter = widthPx > 0 ? std::move(painter) : GutterPainter{};
    // Has to be asked before UpdateLayout, while m_columns still holds the old wrapping. A view
    // that was at the end is then moved to the new end, as a narrower text area can add rows.
    const bool atEnd = m_top == EndTop();
    UpdateLayout();
    if (atEnd) m_top = EndTop();
    SyncScrollBar();
    viewport()->update();
}

void OutputPane::ScrollRows(long long rows) {
    // SyncScrollBar runs after the move so that the bar follows, while its flag protects the row
    // just set.
    m_top = rows < 0 ? WalkBack(m_top, static_cast<std::size_t>(-rows))
                     : WalkForward(m_top, static_cast<std::size_t>(rows));
    SyncScrollBar();
    viewport()->update();
}

OutputPane::Pos OutputPane::PosAt(QPoint point) const {
    if (m_store.LineCount() == 0) return {};
    // Integer division rounds toward zero, so a point just above the view would land in row 0. The
    // separate case gives -1 for y = -1.
    const int row = point.y() < 0 ? -1 - (-point.y() / m_lineHeight) : point.y() / m_lineHeight;
    // The walk down stops below the text with a row index one past the line's last row. The check
    // after it turns that into the end of the last line.
    const RowPos at = row < 0 ? WalkBack(m_top, static_cast<std::size_t>(-row)) : [&] {
        RowPos p = m_top;
        for (int i = 0; i < row; ++i) {
            if (p.row + 1 < Rows(p.line))
                ++p.row;
            else if (p.line + 1 < m_store.LineCount())
                p = {p.line + 1, 0};
            else
                return RowPos{p.line, Rows(p.line)}; // below the text
        }
        return p;
    }();
    if (at.row >= Rows(at.line)) return {at.line, m_store.LineLength(at.line)};
    const std::size_t rowStart = at.row * static_cast<std::size_t>(m_columns);
    const std::size_t rowLength = std::min<std::size_t>(
        m_columns, m_store.LineLength(at.line) - std::min(rowStart, m_store.LineLength(at.line)));
    // Adding half a cell picks the nearest gap between characters: with cells of 8 and text
    // starting at 3, x = 6 gives (3 + 4) / 8 = 0 and x = 8 gives (5 + 4) / 8 = 1. A point in the
    // gutter ends up at the row's start.
    const int cell = (point.x() - TextLeft() + m_cellWidth / 2) / m_cellWidth;
    return {at.line,
            rowStart + std::min<std::size_t>(rowLength, static_cast<std::size_t>(std::max(0, cell)))};
}

// Moves by visual rows, so one step can stay within a wrapped line. Going up from the first row
// gives the start of the text, and going down past the last row gives its end.
OutputPane::Pos OutputPane::MoveVertically(Pos from, long long rows) const {
    const std::size_t cols = static_cast<std::size_t>(m_columns);
    const std::size_t x = from.col - RowOf(from) * cols;
    RowPos target{from.line, RowOf(from)};
    if (rows < 0) {
        if (target.line == 0 && target.row == 0) return {0, 0};
        target = WalkBack(target, static_cast<std::size_t>(-rows));
    } else {
        for (long long i = 0; i < rows; ++i) {
            if (target.row + 1 < Rows(target.line))
                ++target.row;
            else if (target.line + 1 < m_store.LineCount())
                target = {target.line + 1, 0};
            else
                return m_store.End();
        }
    }
    // A shorter target line pulls the caret to its end: from cell 50 to a line of 20 bytes gives
    // column 20. The old cell is not remembered, so the next move starts from 20.
    const std::size_t length = m_store.LineLength(target.line);
    return {target.line, std::min(length, target.row * cols + x)};
}

// --- painting ---

QString OutputPane::ControlLabel(unsigned char byte) {
    if (!IsControl(byte)) return {};
    // Pads to two digits, so 0x0A becomes "0A"; DrawRun relies on this when it takes the first and
    // the last character.
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

// Plain runs go out as one string. A control byte gets its cell as a small box holding its two
// hex digits one above the other, drawn here since few fonts have pictures for them all.
void OutputPane::DrawRun(QPainter& p, std::string_view bytes, int x, int y) const {
    std::size_t i = 0;
    // Each pass draws one plain run and then the control bytes after it. For "ab", 0x1B, "cd" the
    // first pass draws "ab" and a box in cell 2, and the second starts at cell 3. Every run is
    // placed by its byte index, so the boxes keep the text on the grid.
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && !IsControl(static_cast<unsigned char>(bytes[j])))
            ++j;
        if (j > i)
            p.drawText(x + static_cast<int>(i) * m_cellWidth, y + m_ascent,
                       QString::fromLatin1(bytes.data() + i, static_cast<qsizetype>(j - i)));
        for (; j < bytes.size() && IsControl(static_cast<unsigned char>(bytes[j])); ++j) {
            const QString label = ControlLabel(static_cast<unsigned char>(bytes[j]));
            // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width
            // and height, hence the reduced size.
            const QRect cell(x + static_cast<int>(j) * m_cellWidth, y + 1, m_cellWidth - 1, m_lineHeight - 3);
            p.drawRect(cell);
            p.save();
            p.setFont(m_controlFont);
            const QRect top(cell.left(), cell.top(), cell.width() + 1, cell.height() / 2 + 1);
            const QRect bottom(cell.left(), cell.top() + cell.height() / 2, cell.width() + 1,
                               cell.height() / 2 + 1);
            p.drawText(top, Qt::AlignCenter, label.left(1));
            p.drawText(bottom, Qt::AlignCenter, label.right(1));
            p.restore();
        }
        i = j;
    }
}

void OutputPane::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    const Pos selFrom = std::min(m_anchor, m_caret), selTo = std::max(m_anchor, m_caret);
    const std::size_t cols = static_cast<std::size_t>(m_columns);
    const int height = viewport()->height();

    RowPos at = m_top;
    for (int y = 0; y < height && at.line < m_store.LineCount(); y += m_lineHeight) {
        const std::string_view line = m_store.Line(at.line);
        const std::size_t start = std::min(line.size(), at.row * cols);
        const std::size_t end = std::min(line.size(), start + cols);
        const bool lastRow = at.row + 1 >= Rows(at.line);
        if (m_gutter && at.row == 0) m_gutter(p, QRect(0, y, m_gutterWidth, m_lineHeight), at.line);

        // The selected part of this row, and one cell for a selected line break.
        std::size_t s = end, e = end;
        if (HasSelection() && selFrom.line <= at.line && at.line <= selTo.line) {
            s = std::clamp(at.line == selFrom.line ? selFrom.col : 0, start, end);
            e = std::clamp(at.line == selTo.line ? selTo.col : line.size(), start, end);
        }
        // The line break belongs to the line's last row and is selected only if the selection goes
        // on to a later line. This also makes a selected empty line visible.
        const bool breakSelected =
            HasSelection() && lastRow && selFrom.line <= at.line && at.line < selTo.line;
        if (e > s || breakSelected)
            p.fillRect(TextLeft() + static_cast<int>(s - start) * m_cellWidth, y,
                       static_cast<int>(e - s + (breakSelected ? 1 : 0)) * m_cellWidth, m_lineHeight,
                       pal.color(QPalette::Highlight));

        p.setPen(pal.color(QPalette::Text));
        DrawRun(p, line.substr(start, s - start), TextLeft(), y);
        DrawRun(p, line.substr(e, end - e), TextLeft() + static_cast<int>(e - start) * m_cellWidth, y);
        p.setPen(pal.color(QPalette::HighlightedText));
        DrawRun(p, line.substr(s, e - s), TextLeft() + static_cast<int>(s - start) * m_cellWidth, y);

        if (hasFocus() && at.line == m_caret.line && at.row == RowOf(m_caret)) {
            const int x = TextLeft() + static_cast<int>(m_caret.col - start) * m_cellWidth;
            p.fillRect(x, y, 1, m_lineHeight, pal.color(QPalette::Text));
        }
        at = lastRow ? RowPos{at.line + 1, 0} : RowPos{at.line, at.row + 1};
    }
}

void OutputPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Checked against the old wrapping, so that a view at the end stays at the end once the
    // columns have changed.
    const bool atEnd = m_top == EndTop();
    UpdateLayout();
    if (atEnd) m_top = EndTop();
    SyncScrollBar();
}

// --- input ---

bool OutputPane::HandleMovement(QKeyEvent* e) {
    struct Move {
        QKeySequence::StandardKey move, select;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
    };
    // The selecting key is tested along with the plain one, and both share the case below;
    // `select` only decides whether SetCaret keeps the anchor.
    for (const Move& m : moves) {
        const bool select = e->matches(m.select);
        if (!select && !e->matches(m.move)) continue;
        // The key still counts as handled in an empty pane, where there is no line to measure.
        if (m_store.LineCount() == 0) return true;
        const std::size_t cols = static_cast<std::size_t>(m_columns);
        // Start and end of line refer to the visual row: with 80 columns and the caret at column
        // 90, the start is column 80, not 0.
        const std::size_t rowStart = RowOf(m_caret) * cols;
        const std::size_t length = m_store.LineLength(m_caret.line);
        Pos to = m_caret;
        switch (m.move) {
        case QKeySequence::MoveToNextChar:
            to = m_caret.col < length                     ? Pos{m_caret.line, m_caret.col + 1}
                 : m_caret.line + 1 < m_store.LineCount() ? Pos{m_caret.line + 1, 0}
                                                          : m_caret;
            break;
        case QKeySequence::MoveToPreviousChar:
            // At column 0 this steps over the line break to the end of the line before.
            to = m_caret.col > 0    ? Pos{m_caret.line, m_caret.col - 1}
                 : m_caret.line > 0 ? Pos{m_caret.line - 1, m_store.LineLength(m_caret.line - 1)}
                                    : m_caret;
            break;
        case QKeySequence::MoveToNextLine:
            to = MoveVertically(m_caret, 1);
            break;
        case QKeySequence::MoveToPreviousLine:
            to = MoveVertically(m_caret, -1);
            break;
        case QKeySequence::MoveToStartOfLine:
            to = {m_caret.line, rowStart};
            break;
        case QKeySequence::MoveToEndOfLine:
            to = {m_caret.line, std::min(length, rowStart + cols)};
            break;
        case QKeySequence::MoveToStartOfDocument:
            to = {};
            break;
        case QKeySequence::MoveToEndOfDocument:
            to = m_store.End();
            break;
        case QKeySequence::MoveToNextPage:
            to = MoveVertically(m_caret, VisibleRows());
            break;
        case QKeySequence::MoveToPreviousPage:
            to = MoveVertically(m_caret, -VisibleRows());
            break;
        default:
            break;
        }
        SetCaret(to, select);
        return true;
    }
    return false;
}

void OutputPane::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::SelectAll))
        SelectAll();
    else if (e->matches(QKeySequence::Copy))
        Copy();
    else if (e->matches(QKeySequence::Cut))
        Cut();
    else if (e->matches(QKeySequence::Paste))
        Paste();
    else if (HandleMovement(e))
        ;
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        InsertBytes("\n");
    else if (e->key() == Qt::Key_Backspace || e->matches(QKeySequence::Delete)) {
        if (HasSelection())
            InsertBytes({});
        else if (m_store.LineCount() > 0) {
            const bool back = e->key() == Qt::Key_Backspace;
            Pos from = m_caret, to = m_caret;
            if (back && m_caret.col > 0)
                from.col--;
            else if (back && m_caret.line > 0)
                from = {m_caret.line - 1, m_store.LineLength(m_caret.line - 1)};
            else if (!back && m_caret.col < m_store.LineLength(m_caret.line))
                to.col++;
            else if (!back && m_caret.line + 1 < m_store.LineCount())
                to = {m_caret.line + 1, 0};
            Replace(from, to, {});
        }
    } else if (!e->text().isEmpty() && e->text().front().isPrint() &&
               !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        InsertBytes(ToBytes(e->text()));
    } else {
        // An ignored key event goes on to the parent widget, which keeps unhandled keys usable
        // there.
        e->ignore();
        return;
    }
    e->accept();
}

void OutputPane::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
    // Shift keeps the anchor, so the click extends the selection from where it began.
    SetCaret(PosAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
}

void OutputPane::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint point = e->position().toPoint();
    // Scrolling comes before PosAt, which measures from m_top, so the selection grows to the rows
    // just brought into view.
    if (point.y() < 0)
        ScrollRows(-1);
    else if (point.y() >= viewport()->height())
        ScrollRows(1);
    SetCaret(PosAt(point), true);
}

void OutputPane::mouseDoubleClickEvent(QMouseEvent* e) {
    // Selects the word (the run of non-space bytes) under the pointer.
    const Pos at = PosAt(e->position().toPoint());
    if (m_store.LineCount() == 0) return;
    const std::string_view line = m_store.Line(at.line);
    // Only a space ends the word, so tabs and other control bytes belong to it. In "foo bar" a
    // click at column 5 selects columns 4 to 7. The search stays within the line.
    std::size_t from = at.col, to = at.col;
    while (from > 0 && line[from - 1] != ' ')
        --from;
    while (to < line.size() && line[to] != ' ')
        ++to;
    m_anchor = {at.line, from};
    m_caret = {at.line, to};
    viewport()->update();
}

void OutputPane::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction(tr("Cut"), QKeySequence::Cut, this, &OutputPane::Cut)->setEnabled(HasSelection());
    menu.addAction(tr("Copy"), QKeySequence::Copy, this, &OutputPane::Copy)->setEnabled(HasSelection());
    menu.addAction(tr("Paste"), QKeySequence::Paste, this, &OutputPane::Paste)
        ->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(tr("Select All"), QKeySequence::SelectAll, this, &OutputPane::SelectAll)
        ->setEnabled(m_store.LineCount() > 0);
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
    // exec returns once the menu has closed, so the menu can live on the stack.
    menu.exec(e->globalPos());
}

void OutputPane::wheelEvent(QWheelEvent* e) {
    // A notch is 120 units, and 120 / 40 = 3. Turning the wheel away from the user is positive and
    // has to move toward earlier rows, hence the minus sign below.
    const int steps = e->angleDelta().y() / 40; // three rows per notch
    if (steps != 0) ScrollRows(-steps);
    e->accept();
}

void OutputPane::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The caret is painted only while the pane has focus, so gaining or losing focus needs a
    // repaint.
    viewport()->update();
}

void OutputPane::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

} // namespace tamsel
