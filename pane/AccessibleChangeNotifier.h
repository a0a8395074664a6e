// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/OutputPane.h"

#include <QObject>
#include <QString>
#include <cstdint>

class QAccessibleInterface;

namespace tamsel {

// Sends assistive clients (screen readers) the accessibility events for what changed in the
// output pane, in the pane's accessible offsets. Received text is reported once per display
// frame: one insertion for all lines of the frame and one caret move. Edits by the user are
// reported as they happen, clearing too. Nothing is built while no client listens: each signal
// then only notes the store's size and end (O(1)).
//
// It remembers how much text the client has been sent (a prefix of the store's text, since
// received text only ever goes at the end), so a frame's insertion is the store's text past it.
class AccessibleChangeNotifier : public QObject {
public:
    AccessibleChangeNotifier(OutputPane* pane, QAccessibleInterface* iface);

    // Before an edit asked for through the accessible interface: what it will remove.
    void WillRemove(LineStore::Pos from, LineStore::Pos to);
    // Reports received text not reported yet; the client's copy then matches the store.
    void FlushReceived();
    // Reports caret and selection moves not reported yet.
    void TellCaret();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TellHexCaret();
    // The client's text lost [at, at + removed) (offsets in the whole text) and gained the
    // store's [at, at + inserted); removedText holds the lost text when it was read before.
    void TellChange(std::uint64_t at, std::uint64_t removed, const QString& removedText,
                    std::uint64_t inserted);
    void UserEdit(LineStore::Pos from, LineStore::Pos removedTo, LineStore::Pos insertedTo);
    void Cleared();
    void FrameShown();
    // Notes the store as the client's copy, reporting nothing (no client listens).
    void Resync();
    // The offsets of what Resync noted, once a client listens.
    void Sync();
    void QueueCaretCheck();

    OutputPane* m_pane;
    QAccessibleInterface* m_iface;
    // What the client knows: the first m_known characters of the store, ending at m_knownEnd.
    std::uint64_t m_known = 0;
    LineStore::Pos m_knownEnd;
    std::uint64_t m_toldCaret = 0;
    std::uint64_t m_toldAnchor = 0;
    int m_toldHexCaret = -1; // in the hex view
    bool m_toldHexSelection = false;
    // Before Sync: what the client knows as positions (m_knownEnd too).
    bool m_synced = false;
    LineStore::Pos m_toldCaretPos;
    LineStore::Pos m_toldAnchorPos;
    CellRule m_rule; // the view the client's copy was read in
    bool m_caretCheckQueued = false;
    // Text an input event might remove, read before the event: global offset and text.
    std::uint64_t m_beforeAt = 0;
    QString m_before;
};

} // namespace tamsel
