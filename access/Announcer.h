// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tamsel {

// Tells a screen reader a short text whatever has the focus: an invisible notification object
// that shows itself with the text as its name (Orca speaks a notification when it appears). Qt 6.4
// has no announcement event of its own.
//
// With a gap, a text asked for within the gap after the last one is spoken when the gap has
// passed, and only the latest such text is.
class Announcer : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString()>;

    explicit Announcer(QWidget* window, std::chrono::milliseconds gap = std::chrono::milliseconds(0));

    void Say(const QString& text);
    // As Say, with the text made when it is spoken.
    void Say(Text text);
    // The text spoken last (empty before the first).
    QString Spoken() const { return accessibleName(); }
    // Whether a text waits for the gap to pass.
    bool Waiting() const { return m_later.isActive(); }

signals:
    void Spoke(const QString& text);

private:
    void SpeakNow();

    std::chrono::milliseconds m_gap;
    QElapsedTimer m_last;
    QTimer m_later;
    Text m_text;
};

} // namespace tamsel
