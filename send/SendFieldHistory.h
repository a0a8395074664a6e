// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "send/SendHistory.h"

#include <QObject>

class QLineEdit;

namespace tamsel {

// Up and Down in the send field walk through the last lines sent, like a shell's history.
class SendFieldHistory : public QObject {
public:
    explicit SendFieldHistory(QLineEdit* field);

    void Sent(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    SendHistory m_history;
};

} // namespace tamsel
