// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LocalEcho.h"

#include "access/Announcer.h"
#include "pane/OutputPane.h"
#include "send/SendControls.h"

#include <QAction>

namespace tamsel {

// Copies each line reported as sent into the pane and then announces it, if the action is ticked
// at that moment.
LocalEcho::LocalEcho(SendControls& sender, OutputPane* pane,
                     std::function<void(const std::string&)> addOwnLines)
    : QObject(pane), m_pane(pane), m_addOwnLines(std::move(addOwnLines)),
      m_action(new QAction(tr("Local echo"), pane)), m_notices(new Announcer(pane->window())) {
    m_action->setCheckable(true);
    pane->addAction(m_action);
    sender.OnLineSent = [this](const std::string& bytes) {
        if (m_action->isChecked()) Echo(bytes);
    };
}

// For "ok\r\n" the last other character is at 1, so the length is 2. With nothing but line ends,
// find_last_not_of gives npos and adding 1 wraps to 0, an empty text.
void LocalEcho::Echo(const std::string& bytes) {
    m_addOwnLines(bytes);
    // Told as the pane shows it, without the line end.
    const std::string_view text(bytes.data(), bytes.find_last_not_of("\r\n") + 1);
    const auto size = static_cast<qsizetype>(text.size());
    m_notices->Say(tr("sent: %1")
                       .arg(m_pane->Rule().utf8 ? QString::fromUtf8(text.data(), size)
                                                : QString::fromLatin1(text.data(), size)));
}

} // namespace tamsel
