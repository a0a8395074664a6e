// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lines/ArrivalTimes.h"

#include <QObject>
#include <optional>
#include <string>

namespace tamsel {

class OutputPane;

// The arrival times of the output pane's lines and the gutter that shows them: the pane's menu
// gets "Show arrival times" (off at start); when on, each line's first row shows its local
// arrival time. The times are drawn, never part of the text.
class ArrivalColumn : public QObject {
    Q_OBJECT
public:
    explicit ArrivalColumn(OutputPane* pane);

    // What the pane holds now, taken before a delivery.
    ArrivalTimes::Lines Lines() const;
    // A delivery that arrived at `when` has been given to the pane since it held `before`.
    void Received(ArrivalTimes::Lines before, ArrivalTimes::Time when);

    const ArrivalTimes& Times() const { return m_times; }
    // "HH:MM:SS.mmm " for a line with a time, as many spaces for one without.
    std::string Prefix(std::size_t line);

private:
    void ShowGutter(bool on);
    const std::string& ClockOf(std::size_t line);

    OutputPane* m_pane;
    ArrivalTimes m_times;
    // Lines of one delivery share a time: the last one formatted is kept.
    std::optional<ArrivalTimes::Time> m_cachedTime;
    std::string m_cachedText;
};

} // namespace tamsel
