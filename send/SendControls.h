// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

namespace tamsel {

class SendFieldHistory;
class SendWait;
class TComPort;

// The send field and its Send button: the field's length limit, Up and Down through the lines
// sent, and the send itself, which keeps the window running while the device is slow to take
// the bytes.
class SendControls : public QObject {
public:
    // `fieldLimit`: the characters the field takes. An edit that goes over it is cut to fit and
    // a message says so.
    SendControls(TComPort& port, QLineEdit* field, QPushButton* send, int fieldLimit, QWidget* window);

    // Writes the field's text, then `terminator` in a write of its own, and empties the field
    // and gives it the focus. Does nothing when the field is empty or a send is under way.
    // A write that fails or sends less raises, and the field keeps its text; a send cancelled
    // by closing the window ends quietly.
    void Send(const std::string& terminator);
    // Sends the bytes of the file at `path` exactly (no terminator), under the same rules; the
    // field keeps its text. Raises what ReadFileToSend raises, and as Send does.
    void SendFile(const std::string& path);
    // Ends the send under way, if any, at its next chance: its write sees the port closed.
    void Cancel();
    // Whether the field's text goes out as UTF-8 (the UTF-8 view) or one byte per character.
    void SetUtf8(bool utf8) { m_utf8 = utf8; }
    // Called after each line Send() wrote in full, with its bytes and terminator as sent.
    std::function<void(const std::string&)> OnLineSent;

private:
    void KeepWithinLimit();
    // One write of a send; false when the send is to end quietly (the window was closed).
    bool WriteAll(const std::string& bytes, SendWait& wait);
    // Writes `bytes`, then `terminator`, keeping the window running; false when the send ended
    // early and quietly.
    bool SendWaiting(const std::string& bytes, const std::string& terminator);

    TComPort& m_port;
    QLineEdit* m_field;
    QPushButton* m_sendButton;
    int m_fieldLimit;
    QWidget* m_window;
    SendFieldHistory* m_history;
    QString m_fieldText;        // the field's text within its limit, before the edit under way
    SendWait* m_wait = nullptr; // the send that is waiting for the device, if any
    bool m_utf8 = false;
};

} // namespace tamsel
