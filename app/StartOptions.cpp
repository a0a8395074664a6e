// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartOptions.h"

#include "app/CharacterViews.h"
#include "app/RateList.h"
#include "app/TamselMain.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

namespace tamsel {

void ApplyStartOptions(TMainForm& form, const CommandLineOptions& options) {
    if (options.port) form.SelectPort(*options.port);
    if (options.view || options.colours)
        form.Views().ForThisRun(options.view ? CharacterViews::FromName(*options.view) : std::nullopt,
                                options.colours);
    if (options.baud) SelectRate(form.BaudRates, *options.baud);
    // Logging starts before the port opens, so the first byte is logged too.
    if (options.log)
        QTimer::singleShot(0, &form, [&form, path = *options.log] { form.StartReceiveLog(path); });
    // The plot comes first, so it sees the port open.
    if (options.plot) QTimer::singleShot(0, &form, [&form] { form.ShowPlot(); });
    if (options.open) QTimer::singleShot(0, form.OpenCOM, &QPushButton::click);
}

} // namespace tamsel
