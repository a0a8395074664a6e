// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/CrRecords.h"
#include "lines/LineStore.h"
#include "pane/AttributeCheckpoints.h"
#include "pane/CellPainter.h"
#include "pane/DeviceBytes.h"
#include "pane/FrameCoalescer.h"
#include "pane/MarkedLines.h"
#include "pane/PaneCursor.h"
#include "pane/RowLayout.h"
#include "pane/ShownOffsets.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>
#include <optional>

class QMenu;

namespace tamsel {

class SliderScrollBar;

// The output pane: an editable, wrapping text view over a LineStore that paints only the rows
// on screen, so its cost does not grow with the number of lines. Text is bytes, shown by a
// CellRule (Latin-1 by default, or UTF-8, with or without colours); control bytes are drawn as
// boxes holding their hex digits, the stored bytes stay as they are.
//
// The receive rule changes it through LinePane; those changes move the caret to the end while
// following (PaneCursor::AfterReceive has the rule) and are shown at the next display frame, however many
// arrive before it: the pixels already on screen move up and only the rows that changed are painted.
//
// Its context menu lists its own entries, a separator, then every action added to it with
// QWidget::addAction(), so features add entries without editing the pane.
class OutputPane : public QAbstractScrollArea, public LinePane {
    Q_OBJECT
public:
    using Pos = LineStore::Pos;
    // Draws the gutter of a line's first visual row; rowRect spans the gutter's width.
    using GutterPainter = std::function<void(QPainter&, const QRect& rowRect, std::size_t line)>;

    explicit OutputPane(QWidget* parent = nullptr);

    std::size_t LineCount() const override { return m_store.LineCount(); }
    void ExtendLastLine(std::string_view run) override;
    void AppendLine(std::string_view line) override;
    void Clear() override;
    // Adds received bytes by the receive line rule (AssembleLines), as one change for all the
    // lines they touch: the window's receive handler calls this.
    void AssembleReceived(std::string_view chunk);
    // Adds bytes the program writes itself (a sent line echoed, a note) by the same line rule,
    // on lines of their own: after received text in the open line they start a new line, and
    // their last line is ended. Those lines are marked and drawn in a colour of their own.
    void AppendOwnLines(std::string_view bytes);
    bool OwnLine(std::size_t line) const { return !m_own.Empty() && m_own.Marked(line); }

    const LineStore& Store() const { return m_store; }
    QString toPlainText() const;
    void setPlainText(const QString& text);

    Pos Caret() const { return m_cursor.Caret(); }
    // Whether received text put the caret where it is, not the user or the program.
    bool CaretMovedByReceive() const { return m_cursor.MovedByReceive(); }
    Pos Anchor() const { return m_cursor.Anchor(); }
    bool HasSelection() const { return m_cursor.HasSelection(); }
    Pos SelectionStart() const { return m_cursor.SelectionStart(); }
    Pos SelectionEnd() const { return m_cursor.SelectionEnd(); }
    std::string SelectedBytes() const;
    void SetCaret(Pos pos, bool extendSelection = false);
    // Whether received lines take the caret to the end and scroll the view to it (the default).
    // Off, the caret, the selection and the view stay where the user left them. Scroll Lock and
    // the context menu's "Follow new lines" toggle it; Clear() turns it on again.
    bool Following() const { return m_follow; }
    void SetFollowing(bool follow);
    // Following, but held by the user's place: a selection, a click, an edit away from the end.
    // Received lines then leave the caret, the selection and the view alone until the user is
    // back at the end with nothing selected (Ctrl+End, or ReturnToEnd()).
    bool FollowHeld() const { return m_follow && (m_hex ? m_hexHeld : m_cursor.HoldsFollow()); }
    // Following from the end again: the caret goes to the end, the selection ends. Scroll Lock
    // and ticking "Follow new lines" do this.
    void ReturnToEnd();
    void SetSelection(Pos anchor, Pos caret);
    // A found match, drawn apart from the selection, until it is cleared, the text is edited or
    // cleared: received lines end the selection but not this.
    void SetFound(Pos from, Pos to);
    void ClearFound();
    std::optional<std::pair<Pos, Pos>> Found() const { return m_found; }
    // The user's edit: replaces [from, to) by bytes, moves the caret after them, emits UserEdit;
    // out of memory, it is refused and Failed is emitted.
    void Replace(Pos from, Pos to, std::string_view bytes);
    void SelectAll();
    void Copy();
    void Cut();
    void Paste();

    // The hex view (pane/OutputPaneHex.cpp): the bytes as the device sent them, CRs put back,
    // 16 to a row (pane/HexRows.h). Read-only; the caret and the selection are byte offsets
    // of their own, and the text view's caret waits where it was.
    bool Hex() const { return m_hex; }
    void SetHex(bool on);
    const DeviceBytes& Device() const { return m_device; }
    std::uint64_t HexCaret() const { return m_hexCaret; }
    std::pair<std::uint64_t, std::uint64_t> HexSelection() const {
        return std::minmax(m_hexCaret, m_hexAnchor);
    }
    void SetHexSelection(std::uint64_t anchor, std::uint64_t caret);
    // A found match in the hex view, drawn as SetFound's.
    void SetHexFound(std::uint64_t from, std::uint64_t to);
    void ClearHexFound();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> HexFound() const { return m_hexFound; }
    std::uint64_t HexTopRow() const { return m_hexTop; }
    // What the CR records take (lines/CrRecords.h), for the memory benchmark.
    std::size_t CrRecordBytes() const { return m_crs.MemoryBytes(); }
    // The line that holds a row's first byte: the row shows that line's arrival time.
    std::size_t HexRowLine(std::uint64_t row) const { return m_device.LineAt(row * 16); }
    // Rows [first, last) as shown, each followed by "\n" but the last; bytes outside
    // [from, to) are left blank, as copy gives part of a row.
    std::string HexRowsText(std::uint64_t first, std::uint64_t last, std::uint64_t from = 0,
                            std::uint64_t to = UINT64_MAX) const;
    void ScrollToShowByte(std::uint64_t offset);
    // The hex view as assistive technology reads it: its rows, each a row's width and an LF
    // (the last without), so offsets are arithmetic at any size.
    std::uint64_t HexTextCount() const;
    std::size_t HexTextRowWidth() const; // with its LF
    std::uint64_t HexTextOffset(std::uint64_t byte) const;
    std::uint64_t HexByteAtText(std::uint64_t offset) const;
    std::string HexText(std::uint64_t from, std::uint64_t to) const;
    QRect HexTextRect(std::uint64_t offset) const;
    std::uint64_t HexTextAt(QPoint viewportPoint) const;

    int Columns() const { return static_cast<int>(m_columns); }
    RowLayout Layout() const { return RowLayout(m_store, m_columns, m_rule); }
    // How bytes are shown (text/Cells.h): the plain rule, one character per byte, by default.
    // The keys, copy and what is typed follow it; the bytes kept never change.
    CellRule Rule() const { return m_rule; }
    void SetRule(CellRule rule);
    // The text between two positions as shown, UTF-8, lines joined by "\n".
    QByteArray ShownText(Pos from, Pos to) const;
    // Offsets into the text as shown, in UTF-16 units (pane/ShownOffsets.h).
    std::uint64_t ShownCount() const;
    std::uint64_t ShownOffset(Pos pos) const;
    Pos ShownPos(std::uint64_t offset) const;
    // The first visual row in view.
    RowLayout::Row TopRow() const { return m_top; }
    // Viewport coordinates of the cell at pos; at a line end, the caret's cell.
    QRect CellRect(Pos pos) const;
    Pos PositionAt(QPoint viewportPoint) const { return CaretAt(viewportPoint).pos; }
    void ScrollToShow(Pos pos);
    // Keeps strips this high at the top and bottom edges free of text, for a bar laid over them:
    // rows, scrolling and following count only the rows between; 0, 0 (the default) = none.
    void ReserveEdges(int topPx, int bottomPx);
    QMargins ReservedEdges() const { return viewportMargins(); }
    // A strip left of the text, painted by `painter`; 0 (the default) = none.
    void SetGutter(int widthPx, GutterPainter painter);

signals:
    // After each edit by the user: the text between `from` and `removedTo` (old positions)
    // was replaced by the text now between `from` and `insertedTo`.
    void UserEdit(tamsel::LineStore::Pos from, tamsel::LineStore::Pos removedTo,
                  tamsel::LineStore::Pos insertedTo);
    void Cleared();
    // Once per display frame, after received changes were shown.
    void FrameShown();
    // The caret or the selection moved, other than by received text (FrameShown follows that)
    // or by a new text; emitted once caret, anchor and the rest are all in place.
    void CaretMoved();
    // FollowHeld() changed.
    void FollowHeldChanged(bool held);
    // An edit or copy the user asked for could not be done (out of memory); nothing changed.
    void Failed(const QString& message);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    using Row = RowLayout::Row;
    using LayoutCaret = RowLayout::Caret;

    LayoutCaret CaretPlace() const { return m_cursor.CaretPlace(); }
    int VisibleRows() const;
    Row EndTop() const;
    LayoutCaret CaretAt(QPoint point) const;
    int TextLeft() const { return m_gutterWidth + m_margin; }
    // Top of a row in the viewport; rows further than a view away count as just past it.
    int RowY(Row row) const;

    // Every change of the caret and the selection goes through here.
    void SetCursor(const PaneCursor& to);
    // The line the next edit changes last: where the store's edit line should be.
    std::size_t NextEditLine() const { return m_cursor.SelectionEnd().line; }
    void MoveEditLineAhead();
    // Moves the view the least that shows `place`; repaints nothing.
    void ShowPlace(LayoutCaret place);
    // Runs a received change of the store between the two steps below, also when it throws.
    template <class Change> void Receive(Change change);
    void BeforeReceived();
    void AfterReceived();
    void ShowChanges();
    void UpdateFont();
    void Relayout();
    void SyncScrollBar();
    void ScrollRows(long long rows);
    Pos ReplaceInStore(Pos from, Pos to, std::string_view bytes);
    void InsertBytes(std::string_view bytes);
    bool HandleMovement(QKeyEvent* event);
    Pos CharAfter(Pos at) const;
    Pos CharBefore(Pos at) const;
    // Past the escape sequences at `at` (hidden ones): the start of the character they go with.
    Pos PastEscapes(Pos at) const;
    void PaintRow(QPainter& p, const RowLayout& layout, Row at, int y, Attributes& attributes);
    // The hex view's side of painting, keys, mouse, scrolling and copy (OutputPaneHex.cpp).
    void PaintHex(const QRect& area);
    void PaintHexRow(QPainter& p, std::uint64_t row, std::string_view bytes, int y);
    bool HexKeyPress(QKeyEvent* event);
    void HexMoveTo(std::uint64_t caret, bool extendSelection);
    std::uint64_t HexByteAt(QPoint viewportPoint) const;
    void SyncHexScrollBar();
    void HexAfterReceive();
    void CopyHex();
    // What the user typed or pasted, as bytes by the view's rule.
    std::string TypedBytes(const QString& text) const;

    LineStore m_store;
    CellRule m_rule;
    AttributeCheckpoints m_attributes;
    MarkedLines m_own; // the lines AppendOwnLines() added
    MarkedLines m_cut; // received lines AppendOwnLines() ended: their LF is the window's
    CrRecords m_crs;   // where the received CRs were
    DeviceBytes m_device{m_store, m_crs, m_own, m_cut};
    mutable ShownOffsets m_offsets; // worked out as asked, from a const pane too
    PaneCursor m_cursor;
    Row m_top;
    int m_wheelAngle = 0; // a fine wheel's or a touchpad's steps that make no row yet
    std::size_t m_columns = 80;
    int m_margin = 3;
    int m_gutterWidth = 0;
    GutterPainter m_gutter;
    CellPainter m_cells;
    int m_fontDpi = 0; // the DPI the cells were measured at
    SliderScrollBar* m_bar = nullptr;
    QMenu* m_menu = nullptr; // the context menu, made when first opened
    std::optional<std::pair<Pos, Pos>> m_found;
    bool m_syncingScrollBar = false;
    bool m_follow = true;
    bool m_hex = false;
    std::uint64_t m_hexCaret = 0, m_hexAnchor = 0, m_hexTop = 0;
    bool m_hexHeld = false; // the hex caret away from the end, or a selection: see FollowHeld()
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_hexFound;

    // Received changes since the last frame: where the text first changed, where the caret
    // was drawn, whether a selection was shown.
    struct Pending {
        Row changedRow;
        Row caretRow;
        bool hadSelection = false;
    };
    std::optional<Pending> m_pending;
    FrameCoalescer m_frames;
    // Moves the store's edit line to the caret in slices between events after the user placed
    // the caret far from it, so the first key there copies nothing; stopped once it is there.
    QTimer m_editAhead;
};

} // namespace tamsel
