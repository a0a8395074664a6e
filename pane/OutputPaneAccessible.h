// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/OutputPane.h"

#include <QAccessibleWidget>
#include <cstdint>
#include <memory>

namespace tamsel {

class AccessibleChangeNotifier;

// The output pane as assistive technology reads it: its text exactly as copy gives it (the
// characters shown, escape sequences left out, one LF between lines; in the hex view its rows), caret,
// selection and cell geometry, and editing through the pane's own edit path. Offsets map to the store through
// line starts (O(log n); in the UTF-8 and colour views through the marks of pane/ShownOffsets.h); no question
// about a few characters converts the whole text.
//
// The text interface speaks int. A pane holding more characters than that exposes only its
// last INT_MAX characters: offset 0 is the first character of that window, which slides as
// text arrives.
//
// AccessibleChangeNotifier reports changes while an assistive client listens
// (QAccessible::isActive()): received text as one insertion and one caret move per display
// frame, edits and clearing as they happen.
class OutputPaneAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit OutputPaneAccessible(OutputPane* pane);
    ~OutputPaneAccessible() override;

    // Makes queryAccessibleInterface answer with this class for every OutputPane.
    static void Install();
    // The window size; tests set a small one instead of filling 2 GB.
    static void SetOffsetLimit(std::uint64_t limit);
    static std::uint64_t OffsetLimit();
    // The store's text between two positions as the rule shows it, lines joined by LF, in one pass.
    static QString TextBetween(const LineStore& store, LineStore::Pos from, LineStore::Pos to, CellRule rule);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    struct Segment {
        int from = 0;
        int to = 0;
    };

    OutputPane* Pane() const;
    const LineStore& Store() const { return Pane()->Store(); }
    std::uint64_t Count() const;
    std::uint64_t WindowStart() const;
    // The hex view's side: its text is the rows (OutputPane::HexText).
    int HexOffsetOf(std::uint64_t byte) const;
    std::uint64_t HexByteAt(int offset) const;
    Segment HexSegmentAt(int offset, QAccessible::TextBoundaryType type) const;
    LineStore::Pos PosAt(int offset) const;
    int OffsetOf(LineStore::Pos pos) const;
    // The segment of the given kind that holds offset (an empty one at the end of the text).
    Segment SegmentAt(int offset, QAccessible::TextBoundaryType type) const;
    QString Answer(Segment s, int* startOffset, int* endOffset) const;
    void Edit(int startOffset, int endOffset, const QString& text);

    std::unique_ptr<AccessibleChangeNotifier> m_notifier;
};

} // namespace tamsel
