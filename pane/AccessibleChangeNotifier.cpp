// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/AccessibleChangeNotifier.h"

#include "lines/TextOffsets.h"
#include "pane/OutputPaneAccessible.h"

#include <QAccessible>
#include <QMouseEvent>
#include <algorithm>

namespace tamsel {

namespace offsets = text_offsets;
using Pos = LineStore::Pos;

namespace {

// Removed characters are gone when the pane signals an edit; unless they were read before,
// the removal is reported as that many spaces, the way Qt's own text widgets do. Past this length
// (clearing a large pane) the removal is reported without text, which AT-SPI passes on as nothing.
constexpr std::uint64_t kSpacesLimit = 1u << 20;

QString RemovedText(std::uint64_t length, const QString& text) {
    if (!text.isEmpty()) return text;
    return length <= kSpacesLimit ? QString(static_cast<qsizetype>(length), QLatin1Char(' ')) : QString();
}

} // namespace

AccessibleChangeNotifier::AccessibleChangeNotifier(OutputPane* pane, QAccessibleInterface* iface)
    : m_pane(pane), m_iface(iface) {
    connect(pane, &OutputPane::UserEdit, this, &AccessibleChangeNotifier::UserEdit);
    connect(pane, &OutputPane::Cleared, this, &AccessibleChangeNotifier::Cleared);
    connect(pane, &OutputPane::FrameShown, this, &AccessibleChangeNotifier::FrameShown);
    // The program moves the caret too (Find selects its match with the focus in its field).
    connect(pane, &OutputPane::CaretMoved, this, [this] {
        if (QAccessible::isActive()) QueueCaretCheck();
    });
    pane->installEventFilter(this);
    pane->viewport()->installEventFilter(this);
    Resync();
}

// Positions only: in the UTF-8 and colour views an offset costs a little, and while no client
// listens nothing should. Sync makes them offsets when a client asks.
void AccessibleChangeNotifier::Resync() {
    m_knownEnd = m_pane->Store().End();
    m_toldCaretPos = m_pane->Caret();
    m_toldAnchorPos = m_pane->Anchor();
    m_synced = false;
}

void AccessibleChangeNotifier::Sync() {
    if (m_synced) return;
    m_synced = true;
    m_rule = m_pane->Rule();
    m_known = m_pane->ShownOffset(m_knownEnd);
    m_toldCaret = m_pane->ShownOffset(m_toldCaretPos);
    m_toldAnchor = m_pane->ShownOffset(m_toldAnchorPos);
}

void AccessibleChangeNotifier::FrameShown() {
    // The hex view's rows are read when asked; its new bytes are told once the text view is back.
    if (m_pane->Hex()) return;
    FlushReceived();
    TellCaret();
}

void AccessibleChangeNotifier::FlushReceived() {
    if (m_pane->Hex()) return; // told once the text view is back, as in FrameShown
    if (!QAccessible::isActive()) return Resync();
    Sync();
    const std::uint64_t count = m_pane->ShownCount();
    if (m_rule != m_pane->Rule()) { // another view: all of the text reads differently
        m_rule = m_pane->Rule();
        TellChange(0, m_known, {}, count);
    } else if (count > m_known)
        TellChange(m_known, 0, {}, count - m_known);
    else if (count < m_known) // replaced as a whole (setPlainText)
        TellChange(0, m_known, {}, count);
}

void AccessibleChangeNotifier::Cleared() {
    if (!QAccessible::isActive()) return Resync();
    Sync();
    TellChange(0, m_known, {}, 0);
    TellCaret();
}

void AccessibleChangeNotifier::UserEdit(Pos from, Pos removedTo, Pos insertedTo) {
    if (!QAccessible::isActive()) return Resync();
    Sync();
    const LineStore& store = m_pane->Store();
    const std::uint64_t count = m_pane->ShownCount();
    const std::uint64_t at = m_pane->ShownOffset(from);
    const std::uint64_t insertedEnd = m_pane->ShownOffset(insertedTo);
    auto holds = [&](Pos p) { return p.line < store.LineCount() && p.col <= store.LineLength(p.line); };
    if (removedTo <= m_knownEnd) {
        // Inside the text the client knows. Received text it was not sent yet follows the
        // edit untouched: find where the known end went to, and what follows it is that text.
        const Pos knownEnd = removedTo.line < m_knownEnd.line
                                 ? Pos{m_knownEnd.line - removedTo.line + insertedTo.line, m_knownEnd.col}
                                 : Pos{insertedTo.line, insertedTo.col + (m_knownEnd.col - removedTo.col)};
        const std::uint64_t tail = count - insertedEnd; // what followed the edit, before and after
        const std::uint64_t received = holds(knownEnd) ? count - m_pane->ShownOffset(knownEnd) : 0;
        if (holds(knownEnd) && m_known + received >= tail + at) {
            const std::uint64_t removed = m_known + received - tail - at;
            const bool read =
                m_beforeAt <= at && at + removed <= m_beforeAt + static_cast<std::uint64_t>(m_before.size());
            const QString text =
                read ? m_before.mid(static_cast<qsizetype>(at - m_beforeAt), static_cast<qsizetype>(removed))
                     : QString();
            TellChange(at, removed, text, insertedEnd - at);
            if (received > 0) TellChange(m_known, 0, {}, received);
        } else { // setPlainText replaced the whole text and sent no signal: all of it is new
            TellChange(0, m_known, {}, count);
        }
    } else {
        // The edit reached into received text not sent yet: from its start, or from the known
        // end before it, all of the client's text is replaced.
        const std::uint64_t start = m_knownEnd >= from  ? at
                                    : holds(m_knownEnd) ? m_pane->ShownOffset(m_knownEnd)
                                                        : 0;
        TellChange(std::min(start, m_known), m_known - std::min(start, m_known), {},
                   count - std::min(start, m_known));
    }
    m_before.clear();
    TellCaret();
}

void AccessibleChangeNotifier::TellChange(std::uint64_t at, std::uint64_t removed, const QString& removedText,
                                          std::uint64_t inserted) {
    const LineStore& store = m_pane->Store();
    const std::uint64_t limit = OutputPaneAccessible::OffsetLimit();
    const std::uint64_t oldCount = m_known, newCount = oldCount - removed + inserted;
    const std::uint64_t oldStart = offsets::WindowStart(oldCount, limit);
    const std::uint64_t newStart = offsets::WindowStart(newCount, limit);
    m_known = newCount;
    m_knownEnd = store.End();
    auto textAt = [&](std::uint64_t from, std::uint64_t to) {
        return OutputPaneAccessible::TextBetween(store, m_pane->ShownPos(from), m_pane->ShownPos(to),
                                                 m_pane->Rule());
    };
    auto remove = [&](std::uint64_t local, const QString& text) {
        QAccessibleTextRemoveEvent event(m_iface, static_cast<int>(local), text);
        QAccessible::updateAccessibility(&event);
    };
    auto insert = [&](std::uint64_t local, const QString& text) {
        QAccessibleTextInsertEvent event(m_iface, static_cast<int>(local), text);
        QAccessible::updateAccessibility(&event);
    };

    if (at < std::max(oldStart, newStart)) {
        // The change reaches in front of the window (or clears it): the whole window is new.
        if (oldCount > oldStart) remove(0, RemovedText(oldCount - oldStart, {}));
        if (newCount > newStart && newCount - newStart <= kSpacesLimit) insert(0, textAt(newStart, newCount));
        return;
    }
    // The window moves first, over text the change leaves alone; then the change, inside it.
    if (newStart > oldStart)
        remove(0, textAt(oldStart, newStart));
    else if (newStart < oldStart)
        insert(0, textAt(newStart, oldStart));
    if (removed > 0) remove(at - newStart, RemovedText(removed, removedText));
    if (inserted > 0) insert(at - newStart, textAt(at, at + inserted));
}

void AccessibleChangeNotifier::TellCaret() {
    m_caretCheckQueued = false;
    if (!QAccessible::isActive()) {
        m_toldCaretPos = m_pane->Caret();
        m_toldAnchorPos = m_pane->Anchor();
        m_synced = false;
        return;
    }
    Sync();
    if (m_pane->Hex()) return TellHexCaret();
    m_toldHexCaret = -1; // the hex view's caret is told afresh next time
    m_toldHexSelection = false;
    const std::uint64_t caret = m_pane->ShownOffset(m_pane->Caret());
    const std::uint64_t anchor = m_pane->ShownOffset(m_pane->Anchor());
    const std::uint64_t start = offsets::WindowStart(m_known, OutputPaneAccessible::OffsetLimit());
    auto local = [start](std::uint64_t offset) { return static_cast<int>(offset - std::min(offset, start)); };
    if (caret != m_toldCaret) {
        QAccessibleTextCursorEvent event(m_iface, local(caret));
        QAccessible::updateAccessibility(&event);
    }
    const bool hadSelection = m_toldAnchor != m_toldCaret;
    if ((anchor != m_toldAnchor || caret != m_toldCaret) && (hadSelection || anchor != caret)) {
        QAccessibleTextSelectionEvent event(m_iface, local(std::min(anchor, caret)),
                                            local(std::max(anchor, caret)));
        QAccessible::updateAccessibility(&event);
    }
    m_toldCaret = caret;
    m_toldAnchor = anchor;
}

// The hex view's caret and selection, at the offsets its rows are read at. The text view's
// caret is told again once that view is back.
void AccessibleChangeNotifier::TellHexCaret() {
    QAccessibleTextInterface* text = m_iface->textInterface();
    const int caret = text->cursorPosition();
    int from = caret, to = caret;
    if (text->selectionCount() > 0) text->selection(0, &from, &to);
    if (caret != m_toldHexCaret) {
        QAccessibleTextCursorEvent event(m_iface, caret);
        QAccessible::updateAccessibility(&event);
    }
    if (from != to || m_toldHexSelection) {
        QAccessibleTextSelectionEvent event(m_iface, from, to);
        QAccessible::updateAccessibility(&event);
    }
    m_toldHexCaret = caret;
    m_toldHexSelection = from != to;
    m_toldCaret = m_toldAnchor = UINT64_MAX;
}

void AccessibleChangeNotifier::WillRemove(Pos from, Pos to) {
    FlushReceived();
    m_beforeAt = m_pane->ShownOffset(from);
    m_before = m_pane->ShownOffset(to) - m_beforeAt <= kSpacesLimit
                   ? OutputPaneAccessible::TextBetween(m_pane->Store(), from, to, m_pane->Rule())
                   : QString();
}

// Once the event under way is done, reports what it moved (and the received text before it).
void AccessibleChangeNotifier::QueueCaretCheck() {
    if (m_caretCheckQueued) return;
    m_caretCheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_before.clear();
            FlushReceived();
            TellCaret();
        },
        Qt::QueuedConnection);
}

// Input may edit the pane or move its caret. Before it is handled, received text is reported (so
// the edit applies to what the client knows) and what a key or the context menu could remove
// is read; once it is handled, the caret is reported.
bool AccessibleChangeNotifier::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) break;
        [[fallthrough]];
    case QEvent::KeyPress:
    case QEvent::ContextMenu:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!QAccessible::isActive()) break;
        const LineStore& store = m_pane->Store();
        const bool mayEdit = event->type() == QEvent::KeyPress || event->type() == QEvent::ContextMenu;
        if (!mayEdit || store.LineCount() == 0) {
            FlushReceived();
        } else if (m_pane->HasSelection()) {
            WillRemove(m_pane->SelectionStart(), m_pane->SelectionEnd());
        } else {
            // The characters either side of the caret: Backspace and Delete remove one of them.
            const std::uint64_t caret = m_pane->ShownOffset(m_pane->Caret());
            WillRemove(m_pane->ShownPos(caret - std::min<std::uint64_t>(caret, 2)),
                       m_pane->ShownPos(caret + 2));
        }
        QueueCaretCheck();
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace tamsel
