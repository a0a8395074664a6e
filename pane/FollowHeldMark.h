// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace tamsel {

class OutputPane;

// A small note in the output pane's top right corner while the user's place holds the follow of
// new lines (OutputPane::FollowHeld): it says how to follow again.
class FollowHeldMark : public QLabel {
    Q_OBJECT
public:
    explicit FollowHeldMark(OutputPane* pane);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
};

} // namespace tamsel
