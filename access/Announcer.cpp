// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/Announcer.h"

#include "access/AccessFactory.h"

namespace tamsel {

Announcer::Announcer(QWidget* window, std::chrono::milliseconds gap) : QWidget(window), m_gap(gap) {
    InstallAccessFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    hide();
    m_later.setSingleShot(true);
    m_later.setTimerType(Qt::PreciseTimer); // a coarse timer may fire a little early
    connect(&m_later, &QTimer::timeout, this, &Announcer::SpeakNow);
}

void Announcer::Say(const QString& text) {
    Say(Text([text] { return text; }));
}

void Announcer::Say(Text text) {
    m_text = std::move(text);
    if (m_later.isActive()) return;
    const auto since = std::chrono::milliseconds(m_last.isValid() ? m_last.elapsed() : m_gap.count());
    if (since >= m_gap)
        SpeakNow();
    else
        m_later.start(m_gap - since);
}

// A notification is read when it appears: hiding and showing it again makes a new appearance.
void Announcer::SpeakNow() {
    const QString text = m_text();
    m_text = {};
    m_last.start();
    hide();
    setAccessibleName(text);
    show();
    raise();
    emit Spoke(text);
}

} // namespace tamsel
