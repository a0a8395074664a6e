// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <cstdint>

namespace tamsel {

// A segmented LED-style level meter filling from left to right: three colour bands
// (green, yellow, red) of Seg1Count, Seg2Count and Seg3Count segments, unlit segments black.
// Value is shown as a fraction of Min..Max.
class TRzMeter : public QWidget {
    Q_OBJECT
public:
    explicit TRzMeter(QWidget* parent = nullptr);

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    double Value() const { return m_value; }
    // The value as the meter shows it: held within Min..Max.
    double ShownValue() const;
    std::uint8_t Seg1Count() const { return m_seg1; }
    std::uint8_t Seg2Count() const { return m_seg2; }
    std::uint8_t Seg3Count() const { return m_seg3; }

    void SetMax(int max);
    // Stored as given, so that a later change of the range shows it right; drawn held within
    // Min..Max.
    void SetValue(double value);

    // Segments lit for the current value, 0..total.
    int LitSegments() const;

    QSize sizeHint() const override { return {256, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void TellValue();

    int m_min = 0;
    int m_max = 256;
    double m_value = 192;
    std::uint8_t m_seg1 = 192;
    std::uint8_t m_seg2 = 32;
    std::uint8_t m_seg3 = 31;
    int m_spacing = 1;
};

} // namespace tamsel
