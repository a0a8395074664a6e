// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendFieldHistory.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tamsel {

// Filters the key presses of the line edit that owns it and turns plain Up and Down into steps
// through a SendHistory, putting the text it returns into the field; other events pass on
// untouched.
SendFieldHistory::SendFieldHistory(QLineEdit* field) : QObject(field), m_field(field) {
    field->installEventFilter(this);
}

void SendFieldHistory::Sent(const QString& line) {
    m_history.Sent(line.toStdString());
}

bool SendFieldHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // A read-only field is a send in progress: its text is what is being sent.
    if (m_field->isReadOnly() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    std::optional<std::string> text;
    if (key->key() == Qt::Key_Up)
        text = m_history.Up(m_field->text().toStdString());
    else if (key->key() == Qt::Key_Down)
        text = m_history.Down();
    else
        return false;
    // No text means there is no further line that way: the field stays as it is, but the key is
    // still used up.
    if (text) m_field->setText(QString::fromStdString(*text));
    return true;
}

} // namespace tamsel
