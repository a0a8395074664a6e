// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DefaultErrorReport.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace tamsel {

// Ends an error message with a period where needed and shows it in a modal box, returning once the
// box is closed.
std::string DefaultReportText(std::string_view message) {
    std::string text(message);
    // Unsigned, so bytes of a non-ASCII UTF-8 character (0x80 and up) count as after '.'. "failed"
    // gains a period; "failed!" and "failed." stay.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

void ShowDefaultErrorReport(QWidget* parent, std::string_view message, std::string_view informative) {
    const std::string text = DefaultReportText(message);
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok,
                    parent);
    box.setInformativeText(QString::fromUtf8(informative.data(), static_cast<qsizetype>(informative.size())));
    box.exec();
}

} // namespace tamsel
