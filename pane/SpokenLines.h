// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>

class QAction;

namespace tamsel {

class Announcer;
class OutputPane;

// New lines told to a screen reader. Ctrl+L ("Read newest line") reads the newest line on
// request; with "Speak new lines" ticked (off at first) lines are told as they come, at most one
// notice a second: one line is read as it is, more as "12 new lines, last: alarm 42". Both
// entries are in the pane's context menu. A line counts as new once its line end has come.
class SpokenLines : public QObject {
    Q_OBJECT
public:
    explicit SpokenLines(OutputPane* pane);

    QAction* SpeakNewLinesAction() const { return m_speakAction; }
    QAction* ReadNewestAction() const { return m_readAction; }
    // What is spoken: the newest line's notices and the new lines' notices.
    Announcer* NewestNotices() const { return m_newest; }
    Announcer* NewLineNotices() const { return m_lines; }

    // The newest line: the open line when it holds text, else the last ended line.
    QString NewestLine() const;

private:
    std::size_t EndedLines() const;
    QString LineText(std::size_t line) const;
    void LinesShown();
    QString NewLinesNotice();

    OutputPane* m_pane;
    Announcer* m_newest;
    Announcer* m_lines;
    QAction* m_speakAction;
    QAction* m_readAction;
    std::size_t m_told = 0; // ended lines told, or there when the speaking began
};

} // namespace tamsel
