// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "meter/ReadingParser.h"

#include <QObject>
#include <string_view>

class QLineEdit;
class QWidget;

namespace tamsel {

class Announcer;
class TRzMeter;
class TRzTrackBar;

// The sensor panel: readings from the received bytes, shown as a number and on the level
// meter, and the track bar that sets the meter's full scale, with the top of the meter's green
// band beside it.
class MeterControls : public QObject {
public:
    MeterControls(QWidget* panel, TRzMeter* meter, TRzTrackBar* fullScale, QLineEdit* bandTop,
                  QLineEdit* reading);

    // Shows the panel if it is hidden, hides it if it is shown; true when it is now shown.
    bool Toggle();
    // The track bar's position becomes the meter's full scale, and the band-top field shows
    // the top of the green band in meter units.
    void ApplyFullScale();
    // Shows the last reading that these received bytes complete, if any; a screen reader is told
    // the latest reading at most once a second.
    void Received(std::string_view chunk);
    // Drops a reading whose line has not ended yet (the port closed, the mode changed), so
    // that its rest cannot join a later line into a number the device never sent.
    void ForgetUnfinishedReading();

private:
    QWidget* m_panel;
    TRzMeter* m_meter;
    TRzTrackBar* m_fullScale;
    QLineEdit* m_bandTop;
    QLineEdit* m_reading;
    ReadingParser m_readings;
    Announcer* m_readingNotices;
};

} // namespace tamsel
