// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PaneBytes.h"

#include "text/Utf8.h"

#include <QString>

namespace tamsel {

// Only the pair CR LF is folded before ToViewBytes makes the bytes; a lone CR is passed on to it,
// and text without CR goes unchanged.
std::string PaneBytes(const QString& text, bool utf8) {
    const QString lines = text.contains(QLatin1Char('\r'))
                              ? QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                              : text;
    return ToViewBytes({QStringView(lines).utf16(), static_cast<std::size_t>(lines.size())}, utf8).bytes;
}

} // namespace tamsel
