// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "access/Panel.h"
#include "find/Find.h"
#include "find/HexFind.h"

#include <QTimer>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tamsel {

class OutputPane;

// A find bar over the output pane's bottom edge (its top edge while the match would be under
// it); the pane keeps its size and keeps its text out from under the bar. Ctrl+F ("Find..." in the pane's
// menu) opens it, Enter or F3 and Shift+Enter or Shift+F3 find the next and previous match, Escape closes it.
// A match is selected in the pane and scrolled into view, and the view stays there until the bar closes. A
// long search runs in slices between other events. In the hex view the field takes hex bytes
// ("0d 0a" or "0d0a"), found among the device's bytes across line ends.
class FindBar : public Panel {
    Q_OBJECT
public:
    explicit FindBar(OutputPane* pane);

    void Open();
    void FindNext() { Start(false); }
    void FindPrevious() { Start(true); }
    void Close();

    QString Status() const;
    bool Searching() const { return m_search.has_value() || m_hexSearch.has_value(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildRow();
    void AddKeys();
    void Start(bool backward);
    void Continue();
    void Show(Find::Status status);
    void StartHex(const QString& text, bool backward);
    void ShowHex(Find::Status status);
    void HoldFollow();
    void ShowOutcome(Find::Status status, bool wrapped);
    void Cancel();
    LineStore::Pos Origin(bool backward) const;
    void Place();
    void Reserve(int top, int bottom);

    OutputPane* m_pane;
    QLineEdit* m_field;
    QCheckBox* m_ignoreCase;
    QLabel* m_status;
    std::optional<Find> m_search;
    std::optional<HexFind> m_hexSearch;
    bool m_backward = false;
    std::optional<Find::Match> m_last; // the match shown last, while the text is unchanged
    bool m_heldView = false;           // following new lines is off for the match shown
    bool m_reserving = false;          // the pane's strip for the bar is changing
    QTimer m_slice;
};

} // namespace tamsel
