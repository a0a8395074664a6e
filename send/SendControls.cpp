// SPDX-License-Identifier: GPL-3.0-or-later
#include "send/SendControls.h"

#include "link/ComPort.h"
#include "send/SendBytes.h"
#include "send/SendFieldHistory.h"
#include "send/SendFieldLimit.h"
#include "send/SendFile.h"
#include "send/SendMessages.h"
#include "send/SendWait.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <stdexcept>

namespace tamsel {

SendControls::SendControls(TComPort& port, QLineEdit* field, QPushButton* send, int fieldLimit,
                           QWidget* window)
    : QObject(window), m_port(port), m_field(field), m_sendButton(send), m_fieldLimit(fieldLimit),
      m_window(window), m_history(new SendFieldHistory(field)) {
    connect(m_field, &QLineEdit::textEdited, this, &SendControls::KeepWithinLimit);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() <= m_fieldLimit) m_fieldText = text; // the text before an edit
    });
}

// The field's own limit would cut its text's end, wherever the edit was: an edit that goes
// over the limit is cut instead, and says so.
void SendControls::KeepWithinLimit() {
    const QString after = m_field->text();
    if (after.size() <= m_fieldLimit) return;
    const auto limit = static_cast<std::size_t>(m_fieldLimit);
    const CutEdit cut = CutToFit(m_fieldText.toStdU16String(), after.toStdU16String(),
                                 static_cast<std::size_t>(m_field->cursorPosition()), limit);
    m_field->setText(QString::fromStdU16String(cut.text));
    m_field->setCursorPosition(static_cast<int>(cut.caret));
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QString::fromStdString(FieldFullMessage(limit, cut.pasted)), QMessageBox::Ok, m_window);
    box.exec();
}

void SendControls::Cancel() {
    if (m_wait) m_wait->Cancel();
}

bool SendControls::WriteAll(const std::string& bytes, SendWait& wait) {
    if (!wait.Cancelled()) {
        const std::size_t sent = m_port.Write(bytes);
        wait.WriteDone(sent);
        if (sent == bytes.size()) return true;
    }
    if (wait.Cancelled()) {
        if (!m_window->isVisible()) return false;
        throw std::runtime_error(CancelledSendMessage(wait.Sent(), wait.Total()));
    }
    if (!m_port.Connected()) // the port was lost during the write; the loss has a report of its own
        throw std::runtime_error(InterruptedSendMessage(wait.Sent(), wait.Total()));
    throw std::runtime_error(ShortWriteMessage(wait.Sent(), wait.Total()));
}

void SendControls::Send(const std::string& terminator) {
    if (m_wait) return; // one send at a time: Send and Enter are off meanwhile, and a nested call ends here
    const QString text = m_field->text();
    if (text.isEmpty()) return;
    const std::string bytes =
        SendBytes({QStringView(text).utf16(), static_cast<std::size_t>(text.size())}, m_utf8);
    if (!SendWaiting(bytes, terminator)) return;
    m_history->Sent(text);
    m_field->setText(QString());
    m_field->setFocus();
    if (OnLineSent) OnLineSent(bytes + terminator);
}

void SendControls::SendFile(const std::string& path) {
    if (m_wait) return;
    const std::string bytes = ReadFileToSend(path);
    if (!bytes.empty()) SendWaiting(bytes, {});
}

bool SendControls::SendWaiting(const std::string& bytes, const std::string& terminator) {
    // While the device keeps the send waiting, the window runs on: nothing may start a second
    // send or change what is being sent, and "Close COM" or closing the window cancels it.
    const QPointer<QWidget> focused = m_window->focusWidget();
    SendWait wait(m_window, bytes.size() + terminator.size(), [this] {
        m_sendButton->setEnabled(false);
        m_field->setReadOnly(true);
    });
    m_wait = &wait;
    m_port.OnWriteWait = [&wait](std::size_t sent, std::chrono::milliseconds slice) {
        return wait.Wait(sent, slice);
    };
    bool done = false;
    const auto restore = qScopeGuard([&] {
        m_port.OnWriteWait = nullptr;
        m_wait = nullptr;
        m_sendButton->setEnabled(true);
        m_field->setReadOnly(false);
        if (!done && focused) focused->setFocus();
    });
    if (!WriteAll(bytes, wait)) return false;
    if (!terminator.empty() && !WriteAll(terminator, wait)) return false;
    done = true;
    return true;
}

} // namespace tamsel
