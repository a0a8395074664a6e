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

QString RemovedText(std::uint64_t length, std::string_view bytes) {
    if (!bytes.empty()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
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

void AccessibleChangeNotifier::Resync() {
    const LineStore& store = m_pane->Store();
    m_known = offsets::CharacterCount(store);
    m_knownEnd = store.End();
    m_toldCaret = offsets::OffsetOf(store, m_pane->Caret());
    m_toldAnchor = offsets::OffsetOf(store, m_pane->Anchor());
}

void AccessibleChangeNotifier::FrameShown() {
    FlushReceived();
    TellCaret();
}

void AccessibleChangeNotifier::FlushReceived() {
    if (!QAccessible::isActive()) return Resync();
    const std::uint64_t count = offsets::CharacterCount(m_pane->Store());
    if (count > m_known)
        TellChange(m_known, 0, {}, count - m_known);
    else if (count < m_known) // replaced as a whole (setPlainText)
        TellChange(0, m_known, {}, count);
}

void AccessibleChangeNotifier::Cleared() {
    if (!QAccessible::isActive()) return Resync();
    TellChange(0, m_known, {}, 0);
    TellCaret();
}

void AccessibleChangeNotifier::UserEdit(Pos from, Pos removedTo, Pos insertedTo) {
    if (!QAccessible::isActive()) return Resync();
    const LineStore& store = m_pane->Store();
    const std::uint64_t count = offsets::CharacterCount(store);
    const std::uint64_t at = offsets::OffsetOf(store, from);
    const std::uint64_t insertedEnd = offsets::OffsetOf(store, insertedTo);
    auto holds = [&](Pos p) { return p.line < store.LineCount() && p.col <= store.LineLength(p.line); };
    if (removedTo <= m_knownEnd) {
        // Inside the text the client knows. Received text it was not sent yet follows the
        // edit untouched: find where the known end went to, and what follows it is that text.
        const Pos knownEnd = removedTo.line < m_knownEnd.line
                                 ? Pos{m_knownEnd.line - removedTo.line + insertedTo.line, m_knownEnd.col}
                                 : Pos{insertedTo.line, insertedTo.col + (m_knownEnd.col - removedTo.col)};
        const std::uint64_t tail = count - insertedEnd; // what followed the edit, before and after
        const std::uint64_t received = holds(knownEnd) ? count - offsets::OffsetOf(store, knownEnd) : 0;
        if (holds(knownEnd) && m_known + received >= tail + at) {
            const std::uint64_t removed = m_known + received - tail - at;
            const bool read = m_beforeAt <= at && at + removed <= m_beforeAt + m_before.size();
            const std::string_view bytes =
                read ? std::string_view(m_before).substr(at - m_beforeAt, removed) : std::string_view{};
            TellChange(at, removed, bytes, insertedEnd - at);
            if (received > 0) TellChange(m_known, 0, {}, received);
        } else { // setPlainText replaced the whole text and sent no signal: all of it is new
            TellChange(0, m_known, {}, count);
        }
    } else {
        // The edit reached into received text not sent yet: from its start, or from the known
        // end before it, all of the client's text is replaced.
        const std::uint64_t start = m_knownEnd >= from  ? at
                                    : holds(m_knownEnd) ? offsets::OffsetOf(store, m_knownEnd)
                                                        : 0;
        TellChange(std::min(start, m_known), m_known - std::min(start, m_known), {},
                   count - std::min(start, m_known));
    }
    m_before.clear();
    TellCaret();
}

void AccessibleChangeNotifier::TellChange(std::uint64_t at, std::uint64_t removed,
                                          std::string_view removedBytes, std::uint64_t inserted) {
    const LineStore& store = m_pane->Store();
    const std::uint64_t limit = OutputPaneAccessible::OffsetLimit();
    const std::uint64_t oldCount = m_known, newCount = oldCount - removed + inserted;
    const std::uint64_t oldStart = offsets::WindowStart(oldCount, limit);
    const std::uint64_t newStart = offsets::WindowStart(newCount, limit);
    m_known = newCount;
    m_knownEnd = store.End();
    auto textAt = [&](std::uint64_t from, std::uint64_t to) {
        return OutputPaneAccessible::TextBetween(store, offsets::PosOf(store, from),
                                                 offsets::PosOf(store, to));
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
    if (removed > 0) remove(at - newStart, RemovedText(removed, removedBytes));
    if (inserted > 0) insert(at - newStart, textAt(at, at + inserted));
}

void AccessibleChangeNotifier::TellCaret() {
    m_caretCheckQueued = false;
    const LineStore& store = m_pane->Store();
    const std::uint64_t caret = offsets::OffsetOf(store, m_pane->Caret());
    const std::uint64_t anchor = offsets::OffsetOf(store, m_pane->Anchor());
    if (QAccessible::isActive()) {
        const std::uint64_t start = offsets::WindowStart(m_known, OutputPaneAccessible::OffsetLimit());
        auto local = [start](std::uint64_t offset) {
            return static_cast<int>(offset - std::min(offset, start));
        };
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
    }
    m_toldCaret = caret;
    m_toldAnchor = anchor;
}

void AccessibleChangeNotifier::WillRemove(Pos from, Pos to) {
    FlushReceived();
    const LineStore& store = m_pane->Store();
    m_beforeAt = offsets::OffsetOf(store, from);
    m_before =
        offsets::OffsetOf(store, to) - m_beforeAt <= kSpacesLimit ? store.Text(from, to) : std::string();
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
            const std::uint64_t caret = offsets::OffsetOf(store, m_pane->Caret());
            WillRemove(offsets::PosOf(store, caret - std::min<std::uint64_t>(caret, 1)),
                       offsets::PosOf(store, caret + 1));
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
