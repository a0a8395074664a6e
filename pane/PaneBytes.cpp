// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PaneBytes.h"

#include "text/Latin1.h"

#include <QString>

namespace tamsel {

std::string PaneBytes(const QString& text) {
    const QString lines = text.contains(QLatin1Char('\r'))
                              ? QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                              : text;
    return ToLatin1({QStringView(lines).utf16(), static_cast<std::size_t>(lines.size())}).bytes;
}

} // namespace tamsel
