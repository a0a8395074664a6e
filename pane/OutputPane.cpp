// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/OutputPane.h"

#include "lines/LineAssembly.h"
#include "pane/AnsiColours.h"
#include "pane/ClipboardText.h"
#include "pane/OutputPaneAccessible.h"
#include "pane/PaneBytes.h"
#include "pane/SliderScrollBar.h"
#include "text/Utf8.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace tamsel {

namespace {

// A found match's background: the selection's colour faded halfway into the base, so the
// text on it stays readable and a selection over it still shows.
QColor FoundColour(const QPalette& pal) {
    const QColor a = pal.color(QPalette::Highlight), b = pal.color(QPalette::Base);
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// Text copied per turn while moving the edit line ahead: about 0.5 ms here (a copy inside the
// store's arenas), well inside a frame.
constexpr std::uint64_t kEditAheadSlice = 6 << 20;
} // namespace

OutputPane::OutputPane(QWidget* parent)
    : QAbstractScrollArea(parent),
      m_frames(screen() ? screen()->refreshRate() : 60.0, [this] { ShowChanges(); }) {
    OutputPaneAccessible::Install();

    m_bar = new SliderScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(m_bar);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long lines wrap
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    connect(&m_editAhead, &QTimer::timeout, this, &OutputPane::MoveEditLineAhead);
    UpdateFont();
}

// --- the receive rule's side ---

// A store that cannot grow throws with its text unchanged; the frame still shows what came
// before.
template <class Change> void OutputPane::Receive(Change change) {
    BeforeReceived();
    try {
        change();
    } catch (const std::bad_alloc&) {
        AfterReceived();
        throw;
    }
    AfterReceived();
}

void OutputPane::ExtendLastLine(std::string_view run) {
    Receive([&] { m_store.ExtendLastLine(run); });
}

void OutputPane::AppendLine(std::string_view line) {
    Receive([&] { m_store.AppendLine(line); });
}

void OutputPane::AssembleReceived(std::string_view chunk) {
    Receive([&] {
        const std::size_t lines = m_store.LineCount(), openLength = lines ? m_store.LineLength(lines - 1) : 0;
        AssembleLines(m_store, chunk);
        // Out of memory here, the chunk is shown and only some of its CRs are kept.
        m_crs.Received(lines, openLength, chunk);
    });
}

void OutputPane::AppendOwnLines(std::string_view bytes) {
    Receive([&] {
        const std::size_t lines = m_store.LineCount();
        const bool openHasText = lines > 0 && m_store.LineLength(lines - 1) > 0;
        if (openHasText) {
            AssembleLines(m_store, "\n");
            m_cut.Mark(lines - 1, lines);
        }
        const std::size_t first = openHasText ? lines : std::max<std::size_t>(lines, 1) - 1;
        AssembleLines(m_store, bytes);
        if (m_store.LineLength(m_store.LineCount() - 1) > 0) AssembleLines(m_store, "\n");
        m_own.Mark(first, m_store.LineCount() - 1);
        // CRs received on the empty open line came after the last LF: they go on with the open
        // line below the own lines.
        m_crs.LinesInserted(first, m_store.LineCount() - 1 - first);
        m_device.Invalidate(first);
    });
}

void OutputPane::SetFound(Pos from, Pos to) {
    m_found = std::make_pair(from, to);
    viewport()->update();
}

void OutputPane::ClearFound() {
    if (!m_found) return;
    m_found.reset();
    viewport()->update();
}

void OutputPane::Clear() {
    m_found.reset();
    m_store.Clear();
    m_own.Clear();
    m_cut.Clear();
    m_crs.Clear();
    m_device.Invalidate(0);
    m_hexFound.reset();
    m_hexCaret = m_hexAnchor = m_hexTop = 0;
    m_hexHeld = false;
    m_attributes.Invalidate(0);
    m_offsets.Invalidate(0);
    SetCursor({});
    m_top = {};
    m_pending.reset();
    m_follow = true;
    SyncScrollBar();
    viewport()->update();
    emit Cleared();
}

// Notes what the frame must repaint, before the first change since the last frame.
void OutputPane::BeforeReceived() {
    if (m_pending) return;
    const RowLayout layout = Layout();
    m_pending = Pending{layout.RowOf({m_store.End(), false}), layout.RowOf(CaretPlace()), HasSelection()};
}

void OutputPane::AfterReceived() {
    const PaneCursor after = m_cursor.AfterReceive(m_store.End(), m_follow);
    if (after != m_cursor) SetCursor(after);
    m_frames.Changed();
}

// Shows the received changes: moves the rows already drawn up by as many rows as the view
// moved, then paints the rows from the first changed one and the row the caret left.
void OutputPane::ShowChanges() {
    if (!m_pending) return;
    const Pending was = *m_pending;
    m_pending.reset();
    if (m_hex) {
        HexAfterReceive();
        m_frames.Shown();
        emit FrameShown();
        return;
    }
    const Row oldTop = m_top;
    if (m_follow && !FollowHeld()) ShowPlace(CaretPlace());
    SyncScrollBar();
    const int rows = VisibleRows();
    const long long moved = Layout().Distance(oldTop, m_top, static_cast<std::size_t>(rows) + 1);
    QWidget* view = viewport();
    if (was.hadSelection || moved > rows || moved < -rows) {
        view->update();
    } else {
        const int lineHeight = m_cells.LineHeight();
        if (moved != 0) view->scroll(0, static_cast<int>(-moved) * lineHeight);
        const int changed = std::max(0, RowY(was.changedRow));
        if (changed < view->height()) view->update(0, changed, view->width(), view->height() - changed);
        const int caret = RowY(was.caretRow);
        if (hasFocus() && caret > -lineHeight && caret < changed)
            view->update(0, caret, view->width(), lineHeight);
    }
    m_frames.Shown();
    emit FrameShown();
}

void OutputPane::SetFollowing(bool follow) {
    const bool held = FollowHeld();
    m_follow = follow;
    if (FollowHeld() != held) emit FollowHeldChanged(!held);
    if (!follow) return;
    ShowPlace(CaretPlace());
    SyncScrollBar();
    viewport()->update();
}

void OutputPane::ReturnToEnd() {
    SetFollowing(true);
    if (m_hex) HexMoveTo(m_device.Count(), false);
    SetCaret(m_store.End());
}

// --- text as a whole ---

QString OutputPane::toPlainText() const {
    if (!m_rule.Plain()) return QString::fromUtf8(ShownText({}, m_store.End()));
    const std::string text = m_store.Text({}, m_store.End());
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray OutputPane::ShownText(Pos from, Pos to) const {
    if (m_rule.Plain()) return Utf8Between(m_store, from, to);
    std::string text;
    m_store.ForEachPiece(from, to, [&](std::string_view piece, bool lineBreak) {
        AppendShown(text, piece, m_rule);
        if (lineBreak) text += '\n';
    });
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::uint64_t OutputPane::ShownCount() const {
    return m_offsets.CharacterCount(m_store, m_rule);
}

std::uint64_t OutputPane::ShownOffset(Pos pos) const {
    return m_offsets.OffsetOf(m_store, m_rule, pos);
}

OutputPane::Pos OutputPane::ShownPos(std::uint64_t offset) const {
    return m_offsets.PosOf(m_store, m_rule, offset);
}

std::string OutputPane::TypedBytes(const QString& text) const {
    return PaneBytes(text, m_rule.utf8);
}

void OutputPane::SetRule(CellRule rule) {
    if (rule == m_rule) return;
    m_rule = rule;
    m_attributes.Invalidate(0);
    m_offsets.Invalidate(0);
    // The caret may sit inside what is now one character: it goes to the stop before.
    const Pos caret = Caret();
    if (caret.line < m_store.LineCount() && caret.col > 0) {
        const std::string_view line = m_store.Line(caret.line);
        const std::size_t before = PreviousStop(line, caret.col, rule);
        if (NextStop(line, before, rule) != caret.col) SetCaret({caret.line, before});
    }
    Relayout();
}

void OutputPane::setPlainText(const QString& text) {
    m_store.Clear();
    m_own.Clear();
    m_cut.Clear();
    m_crs.Clear();
    m_device.Invalidate(0);
    m_attributes.Invalidate(0);
    m_offsets.Invalidate(0);
    if (!text.isEmpty()) m_store.Insert({}, TypedBytes(text));
    SetCursor({});
    m_top = {};
    SyncScrollBar();
    viewport()->update();
}

std::string OutputPane::SelectedBytes() const {
    return m_store.Text(SelectionStart(), SelectionEnd());
}

void OutputPane::SetCaret(Pos pos, bool extendSelection) {
    SetCursor(m_cursor.MovedTo({pos, false}, extendSelection));
}

void OutputPane::SetSelection(Pos anchor, Pos caret) {
    SetCursor(PaneCursor::Selection(anchor, caret));
}

// A move by the user or the program is shown at once (the view scrolls to the caret), then
// CaretMoved is emitted with the whole cursor in place. A move by received text is shown at the
// next frame, which emits FrameShown; Clear() and setPlainText() show their new text themselves.
void OutputPane::SetCursor(const PaneCursor& to) {
    const bool held = FollowHeld();
    const bool byUser = to.By() == PaneCursor::MovedBy::User;
    m_cursor = byUser ? to.BackAt(m_store.End()) : to;
    if (FollowHeld() != held) emit FollowHeldChanged(!held);
    if (!byUser) return;
    ShowPlace(to.CaretPlace());
    SyncScrollBar();
    viewport()->update();
    if (NextEditLine() < m_store.LineCount() && !m_editAhead.isActive()) {
        const std::uint64_t next = m_store.LineStart(NextEditLine()),
                            edit = m_store.LineStart(m_store.EditLine());
        if ((next > edit ? next - edit : edit - next) > kEditAheadSlice) m_editAhead.start(0);
    }
    emit CaretMoved();
}

// One slice of copying (well under a ms) per turn of the event loop; a key typed before the end
// does the rest itself. Out of memory it stops: that edit then fails as it would have.
void OutputPane::MoveEditLineAhead() {
    try {
        if (!m_store.MoveEditLineToward(NextEditLine(), kEditAheadSlice)) return;
    } catch (const std::bad_alloc&) {
    }
    m_editAhead.stop();
}

void OutputPane::SelectAll() {
    if (m_hex) return SetHexSelection(0, m_device.Count());
    SetSelection({}, m_store.End());
}

void OutputPane::Copy() {
    if (m_hex) return CopyHex();
    if (!HasSelection()) return;
    const Pos from = SelectionStart(), to = SelectionEnd();
    try {
        QApplication::clipboard()->setMimeData(TextMimeData(ShownText(from, to)));
    } catch (const std::bad_alloc&) {
        emit Failed(tr("Not enough memory to copy the selection"));
    }
}

void OutputPane::Cut() {
    if (!HasSelection()) return;
    Copy();
    InsertBytes({});
}

void OutputPane::Paste() {
    InsertBytes(TypedBytes(QApplication::clipboard()->text()));
}

void OutputPane::InsertBytes(std::string_view bytes) {
    Replace(SelectionStart(), SelectionEnd(), bytes);
}

void OutputPane::Replace(Pos from, Pos to, std::string_view bytes) {
    if ((from == to && bytes.empty()) || m_hex) return; // the hex view is read-only
    m_attributes.Invalidate(from.line);
    m_offsets.Invalidate(from.line);
    m_found.reset();
    Pos end;
    try {
        m_crs.Reserve(to, from.line + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
        end = ReplaceInStore(from, to, bytes);
    } catch (const std::bad_alloc&) {
        emit Failed(tr("Not enough memory for this edit; the output pane is unchanged"));
        return;
    }
    m_own.Edited(from.line, from.col == 0, to.line, end.line);
    m_cut.Edited(from.line, true, to.line, end.line); // a line's LF is removed, or moves on to end.line
    m_crs.Edited(from, to, end);
    m_device.Invalidate(from.line);
    SetCursor(m_cursor.MovedTo({end, false}, false).Holding()); // typing goes on there
    emit UserEdit(from, to, end);
}

// Each store change either happens or throws leaving the text as it was. The new bytes go in
// first, after the part they replace, so a failure there loses nothing.
OutputPane::Pos OutputPane::ReplaceInStore(Pos from, Pos to, std::string_view bytes) {
    if (bytes.empty()) {
        m_store.Erase(from, to);
        return from;
    }
    const Pos after = m_store.Insert(to, bytes);
    if (from == to) return after;
    try {
        m_store.Erase(from, to);
    } catch (const std::bad_alloc&) {
        m_store.Erase(to, after);
        throw;
    }
    const std::size_t removedBreaks = to.line - from.line;
    return {after.line - removedBreaks, after.line == to.line ? from.col + (after.col - to.col) : after.col};
}

// --- layout: rows of wrapped lines ---

void OutputPane::UpdateFont() {
    m_cells.SetFont(font(), viewport());
    m_fontDpi = viewport()->logicalDpiY();
    Relayout();
}

// New columns for the width, keeping the first character in view where it was.
void OutputPane::Relayout() {
    const std::size_t firstChar = Layout().RowStart(m_top);
    const int width = viewport()->width() - TextLeft() - m_margin;
    m_columns = static_cast<std::size_t>(std::max(1, width / m_cells.CellWidth()));
    if (m_store.LineCount() > 0) m_top = Layout().RowOf({{m_top.line, firstChar}, false});
    SyncScrollBar();
    viewport()->update();
}

int OutputPane::VisibleRows() const {
    return std::max(1, viewport()->height() / m_cells.LineHeight());
}

int OutputPane::RowY(Row row) const {
    const auto limit = static_cast<std::size_t>(VisibleRows()) + 1;
    return static_cast<int>(Layout().Distance(m_top, row, limit)) * m_cells.LineHeight();
}

// The top row at which the last row sits at the bottom of the view.
OutputPane::Row OutputPane::EndTop() const {
    const RowLayout layout = Layout();
    return layout.Back(layout.LastRow(), static_cast<std::size_t>(VisibleRows() - 1));
}

void OutputPane::SyncScrollBar() {
    if (m_hex) return SyncHexScrollBar();
    // The bar counts lines, not rows: finding the line of a row would mean summing every
    // line's rows. Rows inside one long line are reached by wheel and keys.
    const Row endTop = EndTop();
    m_top = std::min(m_top, endTop);
    m_syncingScrollBar = true;
    m_bar->Set(static_cast<int>(std::min<std::size_t>(endTop.line, INT32_MAX)), VisibleRows(),
               static_cast<int>(std::min<std::size_t>(m_top.line, INT32_MAX)));
    m_syncingScrollBar = false;
}

void OutputPane::scrollContentsBy(int, int) {
    if (m_syncingScrollBar) return;
    if (m_hex) {
        m_hexTop = static_cast<std::uint64_t>(verticalScrollBar()->value());
        return viewport()->update();
    }
    m_top = {static_cast<std::size_t>(verticalScrollBar()->value()), 0};
    viewport()->update();
}

void OutputPane::ShowPlace(LayoutCaret place) {
    const RowLayout layout = Layout();
    const Row row = layout.RowOf(place);
    const Row lowestTop = layout.Back(row, static_cast<std::size_t>(VisibleRows() - 1));
    if (row < m_top)
        m_top = row;
    else if (m_top < lowestTop)
        m_top = lowestTop;
}

void OutputPane::ScrollToShow(Pos pos) {
    const Row before = m_top;
    ShowPlace({pos, false});
    if (m_top == before) return;
    SyncScrollBar();
    viewport()->update();
}

void OutputPane::ReserveEdges(int topPx, int bottomPx) {
    const QMargins margins(0, std::max(0, topPx), 0, std::max(0, bottomPx));
    if (margins == viewportMargins()) return;
    setViewportMargins(margins); // the viewport's new height is known from here on
    if (m_follow) ShowPlace(CaretPlace());
    SyncScrollBar();
    viewport()->update();
}

void OutputPane::ScrollRows(long long rows) {
    if (m_hex) {
        m_hexTop = rows < 0 ? m_hexTop - std::min<std::uint64_t>(m_hexTop, static_cast<std::uint64_t>(-rows))
                            : m_hexTop + static_cast<std::uint64_t>(rows);
        SyncScrollBar();
        return viewport()->update();
    }
    const RowLayout layout = Layout();
    m_top = rows < 0 ? layout.Back(m_top, static_cast<std::size_t>(-rows))
                     : layout.Forward(m_top, static_cast<std::size_t>(rows));
    SyncScrollBar();
    viewport()->update();
}

QRect OutputPane::CellRect(Pos pos) const {
    const RowLayout layout = Layout();
    const LayoutCaret place = pos == Caret() ? CaretPlace() : LayoutCaret{pos, false};
    const int x = TextLeft() + static_cast<int>(layout.CellOf(place)) * m_cells.CellWidth();
    return QRect(x, RowY(layout.RowOf(place)), m_cells.CellWidth(), m_cells.LineHeight());
}

void OutputPane::SetGutter(int widthPx, GutterPainter painter) {
    m_gutterWidth = std::max(0, widthPx);
    m_gutter = widthPx > 0 ? std::move(painter) : GutterPainter{};
    Relayout();
}

OutputPane::LayoutCaret OutputPane::CaretAt(QPoint point) const {
    if (m_store.LineCount() == 0) return {};
    const RowLayout layout = Layout();
    const int lineHeight = m_cells.LineHeight();
    const int rows = point.y() < 0 ? -1 - (-point.y() - 1) / lineHeight : point.y() / lineHeight;
    const Row at = rows < 0 ? layout.Back(m_top, static_cast<std::size_t>(-rows))
                            : layout.Forward(m_top, static_cast<std::size_t>(rows));
    if (rows > 0 && layout.Distance(m_top, at, static_cast<std::size_t>(rows)) < rows)
        return {m_store.End(), false}; // below the text
    const int cell = (point.x() - TextLeft() + m_cells.CellWidth() / 2) / m_cells.CellWidth();
    return layout.At(at, static_cast<std::size_t>(std::max(0, cell)));
}

// --- painting ---

void OutputPane::PaintRow(QPainter& p, const RowLayout& layout, Row at, int y, Attributes& attributes) {
    const QPalette& pal = palette();
    const int cellWidth = m_cells.CellWidth(), lineHeight = m_cells.LineHeight(), left = TextLeft();
    const std::string_view line = m_store.Line(at.line);
    const std::size_t start = layout.RowStart(at), end = start + layout.RowLength(at);
    const bool lastRow = at.row + 1 >= layout.Rows(at.line);
    if (m_gutter && at.row == 0) m_gutter(p, QRect(0, y, m_gutterWidth, lineHeight), at.line);

    // The part of [from, to) on this row, as bytes [s, e), and whether the line break is in it.
    struct Part {
        std::size_t s, e;
        bool lineBreak;
    };
    const auto partOf = [&](Pos from, Pos to) {
        Part part{end, end, false};
        if (from == to || at.line < from.line || at.line > to.line) return part;
        part.s = std::clamp(at.line == from.line ? from.col : 0, start, end);
        part.e = std::clamp(at.line == to.line ? to.col : line.size(), start, end);
        part.lineBreak = lastRow && at.line < to.line;
        return part;
    };
    const auto cellOf = [&](std::size_t col) {
        return left + static_cast<int>(CellsIn(line, start, col, m_rule)) * cellWidth;
    };
    const auto fill = [&](const Part& part, const QColor& colour) {
        if (part.e > part.s || part.lineBreak)
            p.fillRect(cellOf(part.s), y, cellOf(part.e) - cellOf(part.s) + (part.lineBreak ? cellWidth : 0),
                       lineHeight, colour);
    };
    if (m_found) fill(partOf(m_found->first, m_found->second), FoundColour(pal));
    const Part selected = partOf(SelectionStart(), SelectionEnd());
    const std::size_t s = selected.s, e = selected.e;
    fill(selected, pal.color(QPalette::Highlight));

    // The program's own lines are drawn in their colour, as their text where escapes colour it.
    QPalette ownPalette;
    const QPalette* textPalette = &pal;
    if (OwnLine(at.line)) {
        ownPalette = pal;
        ownPalette.setColor(QPalette::Text, OwnLineColour(pal));
        textPalette = &ownPalette;
    }
    const QColor text = textPalette->color(QPalette::Text);
    if (m_rule.Plain()) {
        p.setPen(text);
        m_cells.Draw(p, line.substr(start, s - start), left, y);
        m_cells.Draw(p, line.substr(e, end - e), left + static_cast<int>(e - start) * cellWidth, y);
        p.setPen(pal.color(QPalette::HighlightedText));
        m_cells.Draw(p, line.substr(s, e - s), left + static_cast<int>(s - start) * cellWidth, y);
    } else {
        const QPalette* colours = m_rule.escapes ? textPalette : nullptr;
        p.setPen(text);
        m_cells.DrawCells(p, line, start, s, m_rule, left, y, attributes, colours);
        p.setPen(pal.color(QPalette::HighlightedText));
        m_cells.DrawCells(p, line, s, e, m_rule, cellOf(s), y, attributes, nullptr);
        p.setPen(text);
        m_cells.DrawCells(p, line, e, end, m_rule, cellOf(e), y, attributes, colours);
    }

    if (hasFocus() && layout.RowOf(CaretPlace()) == at) {
        const int x = left + static_cast<int>(layout.CellOf(CaretPlace())) * cellWidth;
        p.fillRect(x, y, 1, lineHeight, pal.color(QPalette::Text));
    }
}

// Paints only the rows the update region touches.
void OutputPane::paintEvent(QPaintEvent* event) {
    if (viewport()->logicalDpiY() != m_fontDpi)
        QMetaObject::invokeMethod(this, &OutputPane::UpdateFont, Qt::QueuedConnection);
    if (m_hex) return PaintHex(event->rect());
    if (m_store.LineCount() == 0) return;
    QPainter p(viewport());
    const RowLayout layout = Layout();
    const int lineHeight = m_cells.LineHeight();
    const QRect area = event->rect();
    const int first = std::max(0, area.top() / lineHeight);
    Row at = layout.Forward(m_top, static_cast<std::size_t>(first));
    if (layout.Distance(m_top, at, static_cast<std::size_t>(first)) < first) return; // below the text
    // Colours set on earlier lines run on into the first row painted.
    Attributes attributes = m_attributes.AtLineStart(m_store, at.line, m_rule);
    if (m_rule.escapes && at.row > 0)
        attributes = AfterLine(attributes, m_store.Line(at.line).substr(0, layout.RowStart(at)), m_rule);
    for (int y = first * lineHeight; y <= area.bottom(); y += lineHeight) {
        PaintRow(p, layout, at, y, attributes);
        if (at == layout.LastRow()) break;
        at = layout.Forward(at, 1);
    }
}

void OutputPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

bool OutputPane::event(QEvent* event) {
    if (event->type() == QEvent::ScreenChangeInternal) UpdateFont(); // another DPI, maybe
    return QAbstractScrollArea::event(event);
}

void OutputPane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateFont();
}

} // namespace tamsel
