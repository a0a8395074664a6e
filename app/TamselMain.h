// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/FittingLabel.h"
#include "app/PortControls.h"
#include "link/ComPort.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tamsel {

class ArrivalColumn;
class CharacterViews;
class MeterControls;
class OutputPane;
class Preferences;
class PlotWindow;
class ReopenControls;
class ReceiveLog;
class SendControls;
class TRzMeter;
class TRzTrackBar;

// The main window: it builds and owns every control and the serial port, holds the shared
// state, and its handlers are the entry points of all behaviour; the port controls, the send
// field and the sensor panel each have a controller that does the work. Handlers run on the
// GUI thread, one at a time.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    using PortLister = PortControls::PortLister;

    // `listPorts` gives the system's serial ports; tests pass their own.
    explicit TMainForm(PortLister listPorts = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    TComPort ComPort1;
    QFrame* TopPanel;
    QFrame* SourcePanel;
    QFrame* MainPanel;
    QComboBox* COMports;
    QPushButton* OpenCOM;
    QComboBox* BaudRates;
    QPushButton* Exit_btn;
    QPushButton* Button1;
    OutputPane* SerialIn;
    QPushButton* Rescan_btn;
    QPushButton* Clear_btn;
    QLineEdit* SerialOut;
    QPushButton* Send_btn;
    QComboBox* Terminator;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* Meter_btn;
    QFrame* SensorPanel;
    TRzMeter* SensorReading;
    TRzTrackBar* SensorMax;
    QLineEdit* Max;
    QLineEdit* Instant;
    // Not one of the designed controls: the port's state (its path and rate, or "closed"),
    // right of MainPanel.
    FittingLabel* LinkStatus;

    // Characters the send field takes: far above any line a device takes, and few enough that
    // the field still repaints in about 10 ms (its time grows with its text).
    static constexpr int kSendFieldLimit = 1 << 16;

    bool RxBusy = false;
    bool MeterMode = false;
    std::string CRText;
    std::string LFText;
    std::string CRLFText;

    // Handlers. Those wired to controls may raise: the wiring shows an error that escapes them
    // in the default error report.
    void FormCreate();
    void FormClose();
    void Exit_btnClick();
    void Rescan_btnClick();
    void OpenCOMClick();
    void Button1Click();
    void ComPort1RxChar(int Count);
    void Clear_btnClick();
    void Send_btnClick();
    void Meter_btnClick();
    void SensorMaxChange();

    // Keeping the output: the pane's context menu offers these.
    using LinePrefix = std::function<std::string(std::size_t line)>;
    QAction* SaveOutputAction;
    QAction* SaveShownAction; // "Save as shown": UTF-8 text as the pane shows it, escapes left out
    QAction* LogToFileAction;
    // Asks for a file, then saves the pane's text to it; each line after linePrefix(line) when given.
    void SaveOutputAs(LinePrefix linePrefix = {});
    // The same without asking; SaveFinished tells the outcome, a failure is also shown.
    void SaveOutputTo(const QString& path, LinePrefix linePrefix = {});
    // Saves the pane's text as shown to `path`, as SaveOutputTo does.
    void SaveShownTo(const QString& path);
    // From now on every received byte is appended to `path`; false (and shown) when it cannot
    // be opened.
    bool StartReceiveLog(const QString& path);
    // Selects `path` in the port list, adding it when the system does not list it (a pty, a
    // link, a late adapter); rescans keep it in the list.
    void SelectPort(const QString& path);
    void StopReceiveLog();
    void LogToFileActionToggled(bool on);
    // What is remembered across runs (prefs/Preferences.h), read when the window is made.
    Preferences& Prefs() { return *m_preferences; }
    CharacterViews& Views() { return *m_views; }
    // "Plot values...": shows the plot window, made on first use with the lines the pane holds.
    QAction* PlotValuesAction;
    PlotWindow* ShowPlot();

signals:
    void SaveFinished(bool saved);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SaveTo(const QString& path, LinePrefix linePrefix, bool asShown);
    void BuildWindow();
    void BuildPanels();
    void BuildMainPanel();
    void BuildSensorPanel();
    void AddControllers(PortLister listPorts);
    void WireHandlers();
    void OpenPort();
    void ClosePort();
    // Received bytes in line display: into the pane, with their arrival time.
    void ShowReceived(const std::string& chunk);
    // Runs a handler; an error that escapes it goes to the default error report.
    void Report(const std::function<void()>& handler);

    void AddOutputActions();
    void ReceiveLogFailed(std::uint64_t log, const QString& message);
    void AddPlotAction();
    // Gives the plot the lines a delivery completed; the pane held `linesBefore` lines before it.
    void FeedPlot(std::size_t linesBefore);
    void MarkPortOpened();

    std::unique_ptr<Preferences> m_preferences;
    PortControls* m_ports;
    SendControls* m_sender;
    CharacterViews* m_views;
    MeterControls* m_meter;
    ArrivalColumn* m_arrivals;
    ReopenControls* m_reopen;
    std::unique_ptr<ReceiveLog> m_log;
    PlotWindow* m_plot = nullptr;  // made by the first ShowPlot()
    std::uint64_t m_logNumber = 0; // tells a late failure report of a closed log apart
};

} // namespace tamsel
