// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

namespace tamsel {

// The port list is narrower than a port path: clipped at its end, /dev/ttyUSB7 and /dev/ttyUSB10
// both read "/dev/ttyUS". This style draws the closed list's text elided at its start instead, so
// the part that tells ports apart stays in view ("…ttyUSB10"). The entries keep their whole text.
class PortListStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

} // namespace tamsel
