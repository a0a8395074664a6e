// SPDX-License-Identifier: GPL-3.0-or-later
#include "meter/MeterControls.h"

#include "access/Announcer.h"
#include "meter/GreenBand.h"
#include "meter/LevelMeter.h"
#include "meter/TrackBar.h"

#include <QLineEdit>
#include <cstdint>

namespace tamsel {

// Connects the sensor panel's widgets to the reading parser. Received bytes go through the parser,
// and a completed reading reaches the text field, the announcer and the meter, while the track bar
// sets the meter's range. The panel is the QObject parent, so it deletes this object with itself.
MeterControls::MeterControls(QWidget* panel, TRzMeter* meter, TRzTrackBar* fullScale, QLineEdit* bandTop,
                             QLineEdit* reading)
    : QObject(panel), m_panel(panel), m_meter(meter), m_fullScale(fullScale), m_bandTop(bandTop),
      m_reading(reading), m_readingNotices(new Announcer(panel->window(), std::chrono::seconds(1))) {
    m_readingNotices->setObjectName(QStringLiteral("ReadingNotices"));
}

bool MeterControls::Toggle() {
    // isHidden() is the panel's own flag; isVisible() would also be false while the window is not shown.
    const bool show = m_panel->isHidden();
    m_panel->setVisible(show);
    ForgetUnfinishedReading();
    return show;
}

void MeterControls::ApplyFullScale() {
    // The meter takes the new maximum first, because the band top is worked out from the meter's
    // own Max.
    m_meter->SetMax(m_fullScale->Position());
    const std::int32_t top =
        GreenBandTop(m_meter->Max(), m_meter->Seg1Count(), m_meter->Seg2Count(), m_meter->Seg3Count());
    m_bandTop->setText(QString::number(top));
}

void MeterControls::Received(std::string_view chunk) {
    // When one chunk completes several readings, Feed returns the last, so the earlier ones are
    // not shown.
    if (const auto value = m_readings.Feed(chunk)) {
        m_reading->setText(QString::fromStdString(FormatReading(*value)));
        m_readingNotices->Say(tr("reading %1").arg(m_reading->text()));
        m_meter->SetValue(*value);
    }
}

void MeterControls::ForgetUnfinishedReading() {
    m_readings = ReadingParser();
}

} // namespace tamsel
