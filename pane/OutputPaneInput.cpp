// SPDX-License-Identifier: GPL-3.0-or-later
// The output pane's keys, mouse and context menu.
#include "pane/MoveKeys.h"
#include "pane/OutputPane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

namespace tamsel {

// The place one character (by the view's rule: text/Cells.h NextStop) or one line break after
// or before `at`; `at` itself at the text's end or start.
OutputPane::Pos OutputPane::CharAfter(Pos at) const {
    // Columns count bytes within a line. From a line's end the next place is column 0 of the next
    // line, so Right crosses the line break in one step and Delete removes it.
    if (at.col < m_store.LineLength(at.line))
        return {at.line, NextStop(m_store.Line(at.line), at.col, m_rule)};
    // At the end of the last line `at` itself comes back, so Delete there replaces an empty range.
    return at.line + 1 < m_store.LineCount() ? Pos{at.line + 1, 0} : at;
}

OutputPane::Pos OutputPane::CharBefore(Pos at) const {
    // A place inside a line stays on that line. From column 0, say {3, 0} after a line of seven
    // bytes, the result is {2, 7}, so Backspace takes out the break and joins the lines.
    if (at.col > 0) return {at.line, PreviousStop(m_store.Line(at.line), at.col, m_rule)};
    return at.line > 0 ? Pos{at.line - 1, m_store.LineLength(at.line - 1)} : at;
}

// Backspace and Delete start the range they remove here, so escapes standing in front of the
// character are left in the text. The line check keeps Line() from being asked for a line the
// store does not have.
OutputPane::Pos OutputPane::PastEscapes(Pos at) const {
    if (at.line >= m_store.LineCount()) return at;
    return {at.line, SkipEscapes(m_store.Line(at.line), at.col, m_rule)};
}

// True means the key was a movement, even if the caret could go no further; keyPressEvent then
// accepts it and tries no later branch.
bool OutputPane::HandleMovement(QKeyEvent* e) {
    if (const std::optional<MoveKey> key = MoveKeyOf(e)) {
        const MoveKey m = *key;
        const bool select = m.select;
        if (m_store.LineCount() == 0) return true;
        const RowLayout layout = Layout();
        const LayoutCaret from = CaretPlace();
        // The first vertical move takes the caret's own cell and later ones reuse the stored cell:
        // from cell 30 through a row of 5 cells, the caret is back at cell 30 on the next long
        // row.
        const std::size_t goal = m_cursor.GoalCell().value_or(layout.CellOf(from));
        const long long page = VisibleRows();
        // Stays empty for the other moves, so MovedTo drops the stored cell and the next vertical
        // move measures afresh.
        std::optional<std::size_t> keepGoal;
        LayoutCaret to = from;
        switch (m.move) {
        case QKeySequence::MoveToNextChar:
            to.pos = CharAfter(from.pos);
            // A step that lands on a row boundary shows the caret at the start of the later row.
            to.rowEnd = false;
            break;
        case QKeySequence::MoveToPreviousChar:
            to.pos = CharBefore(from.pos);
            to.rowEnd = false;
            break;
        case QKeySequence::MoveToNextLine:
        case QKeySequence::MoveToPreviousLine:
        case QKeySequence::MoveToNextPage:
        case QKeySequence::MoveToPreviousPage: {
            const bool down =
                m.move == QKeySequence::MoveToNextLine || m.move == QKeySequence::MoveToNextPage;
            const bool byPage =
                m.move == QKeySequence::MoveToNextPage || m.move == QKeySequence::MoveToPreviousPage;
            // The sign carries the direction: Page Up with 24 visible rows passes -24.
            to = layout.Vertical(from, (down ? 1 : -1) * (byPage ? page : 1), goal);
            keepGoal = goal;
            break;
        }
        case QKeySequence::MoveToStartOfLine:
            to = layout.Home(from);
            break;
        case QKeySequence::MoveToEndOfLine:
            to = layout.End(from);
            break;
        case QKeySequence::MoveToStartOfDocument:
            to = {};
            break;
        case QKeySequence::MoveToEndOfDocument:
            to = {m_store.End(), false};
            break;
        default:
            break;
        }
        // Without Shift the anchor moves along with the caret, which ends any selection.
        SetCursor(m_cursor.MovedTo(to, select, keepGoal));
        return true;
    }
    return false;
}

void OutputPane::keyPressEvent(QKeyEvent* e) {
    // The hex view tries the key first; a key it does not take goes on to the tests below.
    if (m_hex && HexKeyPress(e)) return e->accept();
    // Scroll Lock turns following off only while it is in effect. If it is off, or held by the
    // user's place, the key returns to the end instead.
    if (e->key() == Qt::Key_ScrollLock && m_follow && !FollowHeld())
        SetFollowing(false);
    else if (e->key() == Qt::Key_ScrollLock)
        ReturnToEnd();
    else if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
        // The positions can be empty because contextMenuEvent works out its own place for the
        // Keyboard reason.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), e->modifiers());
        QApplication::sendEvent(this, &menu); // the menu opens at the caret
    } else if (e->matches(QKeySequence::SelectAll))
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
        // A selection is replaced by no bytes for both keys; only without one does it matter which
        // key it was.
        if (HasSelection())
            InsertBytes({});
        else if (m_store.LineCount() > 0 && e->key() == Qt::Key_Backspace)
            Replace(PastEscapes(CharBefore(Caret())), Caret(), {});
        else if (m_store.LineCount() > 0)
            Replace(PastEscapes(Caret()), CharAfter(Caret()), {});
    } else if (!e->text().isEmpty() && e->text().front().isPrint() &&
               !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        InsertBytes(TypedBytes(e->text()));
    } else {
        // An ignored key event is passed on to the parent widget, so this path must not reach
        // accept().
        e->ignore();
        return;
    }
    e->accept();
}

void OutputPane::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
    if (m_hex) return HexMoveTo(HexByteAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
    // The user puts the caret there: received lines leave it there, and typing goes there.
    SetCursor(
        m_cursor.MovedTo(CaretAt(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier).Holding());
}

void OutputPane::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint point = e->position().toPoint();
    // Scrolls one row for each move event outside the viewport, and before the caret is placed, so
    // the selection grows into the row just brought into view.
    if (point.y() < 0)
        ScrollRows(-1);
    else if (point.y() >= viewport()->height())
        ScrollRows(1);
    if (m_hex) return HexMoveTo(HexByteAt(point), true);
    SetCursor(m_cursor.MovedTo(CaretAt(point), true));
}

void OutputPane::mouseDoubleClickEvent(QMouseEvent* e) {
    if (m_store.LineCount() == 0 || m_hex) return;
    const Pos at = CaretAt(e->position().toPoint()).pos;
    SetCursor(PaneCursor::WordAt(m_store.Line(at.line), at));
}

void OutputPane::contextMenuEvent(QContextMenuEvent* e) {
    // One menu for the pane's life: assistive technology keeps what it learnt of an added
    // action with the first menu that showed it, and a later menu's entry would read as nothing.
    if (!m_menu) m_menu = new QMenu(this);
    // Rebuilt at each opening so that the enabled and checked states fit the present moment.
    // clear() deletes the actions the menu owns, while those from actions() belong elsewhere and
    // survive.
    m_menu->clear();
    QMenu& menu = *m_menu;
    const bool selected = m_hex ? m_hexCaret != m_hexAnchor : HasSelection(); // the hex view is read-only
    menu.addAction(tr("Cut"), QKeySequence::Cut, this, &OutputPane::Cut)->setEnabled(selected && !m_hex);
    menu.addAction(tr("Copy"), QKeySequence::Copy, this, &OutputPane::Copy)->setEnabled(selected);
    // mimeData() may be null, so it is tested before hasText().
    menu.addAction(tr("Paste"), QKeySequence::Paste, this, &OutputPane::Paste)
        ->setEnabled(!m_hex && QApplication::clipboard()->mimeData() &&
                     QApplication::clipboard()->mimeData()->hasText());
    menu.addSeparator();
    menu.addAction(tr("Select All"), QKeySequence::SelectAll, this, &OutputPane::SelectAll)
        ->setEnabled(m_store.LineCount() > 0);
    QAction* follow = menu.addAction(tr("Follow new lines"), this, [this](bool on) {
        if (on)
            ReturnToEnd();
        else
            SetFollowing(false);
    });
    follow->setCheckable(true);
    // Uses the same test as Scroll Lock: while the user's place holds the follow the entry is
    // unchecked, and choosing it calls ReturnToEnd().
    follow->setChecked(m_follow && !FollowHeld());
    follow->setShortcut(Qt::Key_ScrollLock);
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
    // From the keyboard (Menu key, Shift+F10) at the caret's cell, kept inside the view.
    const QRect view = viewport()->rect();
    // The caret may be scrolled out of sight: at y 900 in a view whose bottom is 399, the menu
    // opens at 399.
    const QPoint caret = CellRect(Caret()).center();
    const QPoint at = e->reason() != QContextMenuEvent::Keyboard
                          ? e->globalPos()
                          : viewport()->mapToGlobal(QPoint(std::clamp(caret.x(), view.left(), view.right()),
                                                           std::clamp(caret.y(), view.top(), view.bottom())));
    menu.exec(at);
}

void OutputPane::wheelEvent(QWheelEvent* e) {
    constexpr int kAnglePerRow = 40; // a notch is 120: three rows
    const int angle = e->angleDelta().y();
    if (angle != 0 && (angle < 0) != (m_wheelAngle < 0)) m_wheelAngle = 0; // a turn back starts afresh
    m_wheelAngle += angle;
    // Small angles add up: 25 and 25 make 50, which is one row with 10 kept. Division and
    // remainder both round toward zero, so -50 gives -1 and -10.
    const int rows = m_wheelAngle / kAnglePerRow;
    m_wheelAngle %= kAnglePerRow;
    // A positive angle means the wheel turned away from the user, which moves up the text, hence
    // the minus.
    if (rows != 0) ScrollRows(-rows);
    e->accept();
}

void OutputPane::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The viewport is a widget of its own, so the repaint for the new focus state is asked of it.
    viewport()->update();
}

void OutputPane::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

} // namespace tamsel
