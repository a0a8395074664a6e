// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/OutputPaneAccessible.h"

#include "lines/TextOffsets.h"
#include "pane/AccessibleChangeNotifier.h"
#include "pane/PaneBytes.h"
#include "pane/RowLayout.h"
#include "text/Utf8.h"

#include <algorithm>
#include <climits>

namespace tamsel {

namespace offsets = text_offsets;
using Pos = LineStore::Pos;

namespace {

// Answers an accessibility client's questions about an OutputPane's text, caret, selection and
// geometry, and passes its edits to the pane. Client offsets are ints counted from WindowStart();
// PosAt and OffsetOf convert them to and from store positions, HexByteAt and HexOffsetOf to and
// from bytes in the hex view. Boundary queries run through SegmentAt, which picks a clipped range,
// and Answer, which reports it and reads its text. No text or offset is kept here, so an offset
// holds only until the text or its window changes. The limit on this line is shared by every
// pane's interface.
std::uint64_t g_offsetLimit = INT_MAX;

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // Qt tries the factories with each class name up an object's inheritance chain, so a subclass
    // of the pane gets here too. Null tells Qt to go on looking.
    if (className == QLatin1String("tamsel::OutputPane"))
        if (auto* pane = qobject_cast<OutputPane*>(object)) return new OutputPaneAccessible(pane);
    return nullptr;
}

} // namespace

OutputPaneAccessible::OutputPaneAccessible(OutputPane* pane)
    : QAccessibleWidget(pane, QAccessible::EditableText),
      m_notifier(std::make_unique<AccessibleChangeNotifier>(pane, this)) {}

// Defined here because the header only forward-declares AccessibleChangeNotifier, and unique_ptr
// needs the complete type to delete it.
OutputPaneAccessible::~OutputPaneAccessible() = default;

void OutputPaneAccessible::Install() {
    // The static's initialiser runs once, so calling Install() again does not add the factory a
    // second time.
    static const bool installed = (QAccessible::installFactory(Factory), true);
    Q_UNUSED(installed);
}

void OutputPaneAccessible::SetOffsetLimit(std::uint64_t limit) {
    // The upper bound keeps characterCount() within int; the lower one turns a limit of 0 into a
    // window of one character.
    g_offsetLimit = std::clamp<std::uint64_t>(limit, 1, INT_MAX);
}

std::uint64_t OutputPaneAccessible::OffsetLimit() {
    return g_offsetLimit;
}

OutputPane* OutputPaneAccessible::Pane() const {
    // The cast holds because the constructor takes nothing but an OutputPane.
    return static_cast<OutputPane*>(widget());
}

void* OutputPaneAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Each text interface is a base class with its own address inside this object. The void* must
    // come from a pointer to that very base, since Qt casts it straight back to that type.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State OutputPaneAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    s.focused = Pane()->hasFocus();
    return s;
}

QString OutputPaneAccessible::text(QAccessible::Text t) const {
    // The text is read through the text interface; as a value it could be gigabytes.
    if (t == QAccessible::Value) return {};
    return QAccessibleWidget::text(t);
}

QString OutputPaneAccessible::TextBetween(const LineStore& store, Pos from, Pos to, CellRule rule) {
    if (store.LineCount() == 0 || to <= from) return {};
    // Under a rule that is not plain, the shown characters are gathered as UTF-8 and converted
    // once at the end.
    if (!rule.Plain()) {
        std::string shown;
        store.ForEachPiece(from, to, [&](std::string_view piece, bool lineBreak) {
            AppendShown(shown, piece, rule);
            if (lineBreak) shown += '\n';
        });
        return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
    }
    QString out;
    // In the plain view each stored byte becomes one Latin-1 character, so the room needed is
    // known from the offsets before any piece is read.
    out.reserve(static_cast<qsizetype>(offsets::OffsetOf(store, to) - offsets::OffsetOf(store, from)));
    store.ForEachPiece(from, to, [&](std::string_view piece, bool lineBreak) {
        out.append(QLatin1StringView(piece.data(), static_cast<qsizetype>(piece.size())));
        if (lineBreak) out.append(QLatin1Char('\n'));
    });
    return out;
}

// --- offsets ---

std::uint64_t OutputPaneAccessible::Count() const {
    return Pane()->Hex() ? Pane()->HexTextCount() : Pane()->ShownCount();
}

std::uint64_t OutputPaneAccessible::WindowStart() const {
    // With a limit of 10 and 25 characters the window starts at 15, and client offset 0 is
    // character 15.
    return offsets::WindowStart(Count(), g_offsetLimit);
}

int OutputPaneAccessible::characterCount() const {
    return static_cast<int>(Count() - WindowStart());
}

int OutputPaneAccessible::HexOffsetOf(std::uint64_t byte) const {
    const std::uint64_t offset = Pane()->HexTextOffset(byte), start = WindowStart();
    // Taking the smaller of the two keeps the unsigned subtraction from wrapping: with the window
    // at 500, offset 530 gives 30, while 480, in front of the window, gives 0.
    return static_cast<int>(offset - std::min(offset, start));
}

// The way back from HexOffsetOf. Any int is accepted: a negative offset counts as 0, one past the
// end as the end.
std::uint64_t OutputPaneAccessible::HexByteAt(int offset) const {
    return Pane()->HexByteAtText(WindowStart() +
                                 static_cast<std::uint64_t>(std::clamp(offset, 0, characterCount())));
}

// In the hex view: a character, a row (with its LF) for lines, a run of non-blanks for words.
OutputPaneAccessible::Segment OutputPaneAccessible::HexSegmentAt(int offset,
                                                                 QAccessible::TextBoundaryType type) const {
    const int count = characterCount();
    if (type == QAccessible::CharBoundary)
        return offset == count ? Segment{count, count} : Segment{offset, offset + 1};
    const std::uint64_t at = WindowStart() + static_cast<std::uint64_t>(offset);
    const std::uint64_t rowWidth = Pane()->HexTextRowWidth();
    // All rows have the same width, LF included, so a row starts at a multiple of it: with a width
    // of 80, offset 250 lies in the row starting at 240.
    const std::uint64_t rowStart = at / rowWidth * rowWidth;
    auto clip = [&](std::uint64_t from, std::uint64_t to) {
        const std::uint64_t start = WindowStart();
        // The window may begin inside a row. With the window at 100, a row from 80 to 160 is
        // reported as 0 to 60.
        return Segment{static_cast<int>(std::clamp<std::uint64_t>(from, start, start + count) - start),
                       static_cast<int>(std::clamp<std::uint64_t>(to, start, start + count) - start)};
    };
    if (type != QAccessible::WordBoundary) return clip(rowStart, rowStart + rowWidth);
    // Stops one short of the row width, which leaves out the LF; an offset on the LF is therefore
    // equal to row.size().
    const std::string row = Pane()->HexText(rowStart, rowStart + rowWidth - 1);
    std::size_t from = static_cast<std::size_t>(at - rowStart), to = from;
    // A blank or the LF is a segment of its own. At the end of the text the clip makes this
    // segment empty.
    if (from >= row.size() || row[from] == ' ') return clip(at, at + 1);
    while (from > 0 && row[from - 1] != ' ')
        --from;
    while (to < row.size() && row[to] != ' ')
        ++to;
    return clip(rowStart + from, rowStart + to);
}

Pos OutputPaneAccessible::PosAt(int offset) const {
    // Clamped first, so every int a client sends, negative ones included, lands on a place inside
    // the window.
    const std::uint64_t local = static_cast<std::uint64_t>(std::clamp(offset, 0, characterCount()));
    return Pane()->ShownPos(WindowStart() + local);
}

int OutputPaneAccessible::OffsetOf(Pos pos) const {
    const std::uint64_t offset = Pane()->ShownOffset(pos), start = WindowStart();
    // A position in front of the window becomes 0 instead of wrapping around.
    return static_cast<int>(offset - std::min(offset, start));
}

// --- text ---

QString OutputPaneAccessible::text(int startOffset, int endOffset) const {
    const int count = characterCount();
    // A negative or too large end means the end of the text, so text(0, -1) reads the whole
    // window. A start beyond the end is pulled back to it and gives an empty string.
    if (endOffset < 0 || endOffset > count) endOffset = count;
    startOffset = std::clamp(startOffset, 0, endOffset);
    if (Pane()->Hex()) {
        const std::uint64_t start = WindowStart();
        const std::string rows = Pane()->HexText(start + static_cast<std::uint64_t>(startOffset),
                                                 start + static_cast<std::uint64_t>(endOffset));
        return QString::fromLatin1(rows.data(), static_cast<qsizetype>(rows.size()));
    }
    return TextBetween(Store(), PosAt(startOffset), PosAt(endOffset), Pane()->Rule());
}

OutputPaneAccessible::Segment OutputPaneAccessible::SegmentAt(int offset,
                                                              QAccessible::TextBoundaryType type) const {
    const int count = characterCount();
    // As in Qt's own text widgets: -1 is the end of the text, -2 the caret.
    offset = offset == -1 ? count : offset == -2 ? cursorPosition() : std::clamp(offset, 0, count);
    // Counted in 64 bits: a line may begin in front of the window and be longer than int.
    auto clip = [count](long long from, long long to) {
        return Segment{static_cast<int>(std::clamp<long long>(from, 0, count)),
                       static_cast<int>(std::clamp<long long>(to, 0, count))};
    };
    if (type == QAccessible::NoBoundary) return {0, count};
    // By now -1 and -2 are resolved and the offset is clamped, which HexSegmentAt relies on.
    if (Pane()->Hex()) return HexSegmentAt(offset, type);
    if (count == 0 || Store().LineCount() == 0) return {0, 0};
    const Pos pos = PosAt(offset);
    const std::string_view line = Store().Line(pos.line);
    const bool lastLine = pos.line + 1 == Store().LineCount();
    const CellRule rule = Pane()->Rule();
    // The offset of a column of this line, counted in 64 bits from the window's start.
    const long long windowStart = static_cast<long long>(WindowStart());
    auto at = [&](std::size_t col) {
        return static_cast<long long>(Pane()->ShownOffset({pos.line, col})) - windowStart;
    };
    // The last line has no LF to count.
    const long long lineEnd = at(line.size()) + (lastLine ? 0 : 1); // with its LF
    switch (type) {
    case QAccessible::CharBoundary: {
        if (offset == count) return {count, count};
        // A character above U+FFFF is two units, a surrogate pair, and goes as one.
        if (!rule.Plain()) {
            // The column may stand at an escape sequence, which takes up no offsets; the character
            // the client means comes after it. At the end of the line the default Cell leads to
            // the single unit below.
            const std::size_t c = SkipEscapes(line, pos.col, rule);
            const Cell cell = c < line.size() ? CellAt(line, c, rule) : Cell{};
            if (cell.kind == Cell::Kind::Character && cell.code > 0xFFFF) return clip(at(c), at(c) + 2);
        }
        return {offset, offset + 1};
    }
    case QAccessible::WordBoundary: {
        if (pos.col == line.size()) // the LF, or the end of the text
            return lastLine ? Segment{count, count} : Segment{offset, offset + 1};
        const offsets::Span word =
            rule.Plain() ? offsets::WordAt(line, pos.col) : ShownWordAt(line, pos.col, rule);
        return clip(at(word.from), at(word.to));
    }
    case QAccessible::LineBoundary: {
        // A visual row of the wrapped line, the last one with the line's LF.
        const RowLayout layout = Pane()->Layout();
        const RowLayout::Row row = layout.RowOf({pos, false});
        const std::size_t rowStart = layout.RowStart(row);
        const bool lastRow = row.row + 1 == layout.Rows(row.line);
        // A wrap adds no character, so one row's end is the next row's start. A line of 100 plain
        // characters shown 40 to a row gives 0 to 40, 40 to 80 and 80 to 101, the last with its
        // LF.
        return clip(at(rowStart), lastRow ? lineEnd : at(rowStart + layout.RowLength(row)));
    }
    default: // sentences and paragraphs: the stored line
        return clip(at(0), lineEnd);
    }
}

QString OutputPaneAccessible::Answer(Segment s, int* startOffset, int* endOffset) const {
    *startOffset = s.from;
    *endOffset = s.to;
    // Segments are clipped to the window, so the end is never negative and text() does not take it
    // for the end of the text.
    return text(s.from, s.to);
}

QString OutputPaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                                           int* endOffset) const {
    return Answer(SegmentAt(offset, type), startOffset, endOffset);
}

QString OutputPaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const {
    const Segment at = SegmentAt(offset, type);
    // A segment's start minus one is the last character of the segment before it. At 0 that would
    // be -1, which SegmentAt reads as the end of the text, hence the separate empty answer.
    return Answer(at.from == 0 ? Segment{0, 0} : SegmentAt(at.from - 1, type), startOffset, endOffset);
}

QString OutputPaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                              int* startOffset, int* endOffset) const {
    const int count = characterCount();
    const Segment at = SegmentAt(offset, type);
    // A segment's end is exclusive, so it is also the first offset of the next one. When nothing
    // follows, the answer is an empty range at the end.
    if (at.to >= count) return Answer({count, count}, startOffset, endOffset);
    return Answer(SegmentAt(at.to, type), startOffset, endOffset);
}

QString OutputPaneAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    // The whole text is reported as one run without attributes, so a client need not ask again
    // further on.
    return {};
}

// --- caret and selection ---

int OutputPaneAccessible::cursorPosition() const {
    if (Pane()->Hex()) return HexOffsetOf(Pane()->HexCaret());
    return OffsetOf(Pane()->Caret());
}

void OutputPaneAccessible::setCursorPosition(int position) {
    // Anchor and caret on the same byte leave no selection.
    if (Pane()->Hex()) return Pane()->SetHexSelection(HexByteAt(position), HexByteAt(position));
    Pane()->SetCaret(PosAt(position));
    // Told after the move, when cursorPosition() already gives the new place.
    m_notifier->TellCaret();
}

int OutputPaneAccessible::selectionCount() const {
    if (Pane()->Hex()) return Pane()->HexSelection().first != Pane()->HexSelection().second ? 1 : 0;
    return Pane()->HasSelection() ? 1 : 0;
}

void OutputPaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // Both outputs are already 0, which is the answer for a wrong index or when nothing is
    // selected.
    if (Pane()->Hex()) {
        if (selectionIndex != 0 || selectionCount() == 0) return;
        const auto [from, to] = Pane()->HexSelection();
        *startOffset = HexOffsetOf(from);
        *endOffset = HexOffsetOf(to);
        return;
    }
    if (selectionIndex != 0 || !Pane()->HasSelection()) return;
    *startOffset = OffsetOf(Pane()->SelectionStart());
    *endOffset = OffsetOf(Pane()->SelectionEnd());
}

void OutputPaneAccessible::addSelection(int startOffset, int endOffset) {
    // The pane has one selection: adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void OutputPaneAccessible::removeSelection(int selectionIndex) {
    if (Pane()->Hex()) return Pane()->SetHexSelection(Pane()->HexCaret(), Pane()->HexCaret());
    if (selectionIndex != 0 || !Pane()->HasSelection()) return;
    // Putting the caret where it already stands drops the selection without moving the caret.
    Pane()->SetCaret(Pane()->Caret());
    m_notifier->TellCaret();
}

void OutputPaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    // The start becomes the anchor and the end the caret. Both go through a byte, so the selection
    // is made of whole bytes even if an offset falls inside a byte's digits.
    if (Pane()->Hex()) return Pane()->SetHexSelection(HexByteAt(startOffset), HexByteAt(endOffset));
    Pane()->SetSelection(PosAt(startOffset), PosAt(endOffset));
    m_notifier->TellCaret();
}

// --- geometry ---

QRect OutputPaneAccessible::characterRect(int offset) const {
    const QRect cell =
        Pane()->Hex() ? Pane()->HexTextRect(WindowStart() + static_cast<std::uint64_t>(std::max(0, offset)))
                      : Pane()->CellRect(PosAt(offset));
    // Accessibility clients work in screen coordinates, the pane in those of its viewport.
    return QRect(Pane()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

int OutputPaneAccessible::offsetAtPoint(const QPoint& point) const {
    const QWidget* viewport = Pane()->viewport();
    const QPoint at = viewport->mapFromGlobal(point);
    // Points outside the viewport, such as on the scroll bar, belong to no character.
    if (!viewport->rect().contains(at)) return -1;
    if (Pane()->Hex()) {
        const std::uint64_t offset = Pane()->HexTextAt(at), start = WindowStart();
        return static_cast<int>(offset - std::min(offset, start));
    }
    // The hit test gives the nearest caret place; the character is the cell the point is in.
    Pos pos = Pane()->PositionAt(at);
    // A point in the right half of column 4 can hit caret place 5; as the cell of column 4
    // contains it, the answer is 4.
    if (pos.col > 0 && Pane()->CellRect({pos.line, pos.col - 1}).contains(at)) --pos.col;
    return OffsetOf(pos);
}

void OutputPaneAccessible::scrollToSubstring(int startIndex, int endIndex) {
    if (Pane()->Hex()) {
        // The end is shown first and the start last, so the start stays in view when the range is
        // taller than the pane.
        Pane()->ScrollToShowByte(HexByteAt(endIndex));
        return Pane()->ScrollToShowByte(HexByteAt(startIndex));
    }
    Pane()->ScrollToShow(PosAt(endIndex));
    Pane()->ScrollToShow(PosAt(startIndex));
    Pane()->viewport()->update();
}

// --- editing, through the pane's own edit path ---

void OutputPaneAccessible::Edit(int startOffset, int endOffset, const QString& text) {
    if (Pane()->Hex()) return; // read-only
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    // Clamped against the start already adjusted, so a reversed range becomes an empty one and the
    // edit a plain insertion at startOffset.
    endOffset = std::clamp(endOffset, startOffset, count);
    const Pos from = PosAt(startOffset), to = PosAt(endOffset);
    // Must come before Replace(): afterwards the text between these positions is gone from the
    // store.
    m_notifier->WillRemove(from, to);
    // The same bytes as typing or pasting the text would give.
    Pane()->Replace(from, to, PaneBytes(text, Pane()->Rule().utf8));
}

void OutputPaneAccessible::deleteText(int startOffset, int endOffset) {
    Edit(startOffset, endOffset, {});
}

void OutputPaneAccessible::insertText(int offset, const QString& text) {
    // An empty range removes nothing. A negative offset inserts at the window's start, one past
    // the end at the end of the text.
    Edit(offset, offset, text);
}

void OutputPaneAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    Edit(startOffset, endOffset, text);
}

} // namespace tamsel
