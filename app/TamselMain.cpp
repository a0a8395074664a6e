// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TamselMain.h"

#include "access/Panel.h"
#include "app/CharacterViews.h"
#include "app/DefaultErrorReport.h"
#include "app/LineMenu.h"
#include "app/LocalEcho.h"
#include "app/NetworkPorts.h"
#include "app/PortListStyle.h"
#include "app/ReopenControls.h"
#include "app/SendFileEntry.h"
#include "app/WindowPlacement.h"
#include "find/FindBar.h"
#include "keep/ReceiveLog.h"
#include "keep/SaveFlow.h"
#include "link/RateTable.h"
#include "meter/LevelMeter.h"
#include "meter/MeterControls.h"
#include "meter/TrackBar.h"
#include "pane/ArrivalColumn.h"
#include "pane/FollowHeldMark.h"
#include "pane/OutputPane.h"
#include "pane/SpokenLines.h"
#include "prefs/Preferences.h"
#include "send/SendControls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

namespace tamsel {

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoDefault(true); // Enter on a focused button presses that button
    return button;
}

QComboBox* MakeList(QWidget* parent, const char* name, QRect geometry, const QStringList& items) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(geometry);
    list->addItems(items);
    list->setCurrentIndex(-1); // no selection until start-up picks one
    list->setAccessibleName(QString::fromLatin1(name));
    return list;
}

// `spoken` is what a screen reader announces the field as; `name` is the code's.
QLineEdit* MakeField(QWidget* parent, const char* name, const char* spoken, const char* text,
                     QRect geometry) {
    auto* field = new QLineEdit(QString::fromLatin1(text), parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(geometry);
    field->setAccessibleName(QString::fromLatin1(spoken));
    return field;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QRect geometry, QWidget* buddy) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(buddy);
    buddy->setAccessibleName(label->text());
    return label;
}

// The controls keep their designed sizes; the desktop's font is made just small enough that
// every caption fits whole.
void FitFontToCaptions(QWidget* window) {
    constexpr int kButtonPadding = 10;
    QFont font = window->font();
    qreal scale = 1.0;
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        const int need = QFontMetrics(font).horizontalAdvance(button->text()) + kButtonPadding;
        scale = std::min(scale, static_cast<qreal>(button->width()) / need);
    }
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        const int need = QFontMetrics(font).horizontalAdvance(label->text());
        scale = std::min(scale, static_cast<qreal>(label->width()) / need);
    }
    if (scale < 1.0) {
        font.setPointSizeF(std::floor(font.pointSizeF() * scale * 4) / 4);
        window->setFont(font);
    }
}

} // namespace

TMainForm::TMainForm(PortLister listPorts, QWidget* parent)
    : QWidget(parent), ComPort1([this](std::function<void()> task) {
          QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
      }),
      // A preference that can't be read or kept is no reason to stop: said once on stderr.
      m_preferences(std::make_unique<Preferences>(Preferences::DefaultPath(), [](const std::string& warning) {
          std::fprintf(stderr, "tamsel: %s\n", warning.c_str());
      })) {
    BuildWindow();
    AddControllers(std::move(listPorts));
    WireHandlers();
    Report([this] { FormCreate(); });
    m_ports->ShowStatus();
}

TMainForm::~TMainForm() {
    ComPort1.Close();
}

void TMainForm::BuildWindow() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tamsl"));
    resize(843, 528);
    BuildPanels();
    BuildMainPanel();
    BuildSensorPanel();

    FitFontToCaptions(this);
    // In the free strip right of MainPanel, outside every layout, so no control moves.
    LinkStatus = new FittingLabel(QRect(MainPanel->width() + 8, 12, 320, 17), TopPanel);
    LinkStatus->setObjectName(QStringLiteral("LinkStatus"));
    auto* portListStyle = new PortListStyle;
    portListStyle->setParent(COMports);
    COMports->setStyle(portListStyle);
    // Port paths are longer than the list is wide: its drop-down shows them whole.
    COMports->view()->setMinimumWidth(
        COMports->fontMetrics().horizontalAdvance(QStringLiteral("/dev/ttyUSB00")) + 24);

    const QWidget* order[] = {SerialIn,   COMports,   OpenCOM,   BaudRates, Exit_btn,
                              Button1,    Rescan_btn, Clear_btn, SerialOut, Send_btn,
                              Terminator, Meter_btn,  SensorMax, Max,       Instant};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
    SerialIn->setFocus();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(PlaceWindow(size(), screen->availableGeometry(), minimumSizeHint()));
}

// The top strip (the controls left, the hidden sensor panel right) over the output pane.
void TMainForm::BuildPanels() {
    TopPanel = new Panel(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(128);
    SourcePanel = new Panel(this);
    SourcePanel->setObjectName(QStringLiteral("SourcePanel"));
    SourcePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SourcePanel->setLineWidth(2);
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->addWidget(TopPanel);
    window->addWidget(SourcePanel, 1);

    MainPanel = new Panel(TopPanel);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    MainPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    MainPanel->setFixedSize(477, 128);
    SensorPanel = new Panel(TopPanel);
    SensorPanel->setObjectName(QStringLiteral("SensorPanel"));
    SensorPanel->setVisible(false);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(MainPanel, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(SensorPanel, 1);

    SerialIn = new OutputPane(SourcePanel);
    SerialIn->setObjectName(QStringLiteral("SerialIn"));
    SerialIn->setAccessibleName(QStringLiteral("output"));
    SerialIn->setPlainText(QStringLiteral("Memo1"));
    SerialIn->setFrameStyle(QFrame::NoFrame);
    auto* source = new QVBoxLayout(SourcePanel);
    source->setContentsMargins(2, 2, 2, 2);
    source->addWidget(SerialIn);
}

void TMainForm::BuildMainPanel() {
    // Declaration order of the controls decides nothing here; the tab order is set below.
    COMports = MakeList(MainPanel, "COMports", {84, 8, 80, 21}, {});
    OpenCOM = MakeButton(MainPanel, "OpenCOM", "Open COM", {300, 8, 80, 25});
    QStringList rates;
    for (const RateEntry& row : Rates())
        rates << QString::number(row.bitsPerSecond);
    BaudRates = MakeList(MainPanel, "BaudRates", {84, 36, 80, 21}, rates);
    Exit_btn = MakeButton(MainPanel, "Exit_btn", "Exit", {300, 60, 80, 25});
    Button1 = MakeButton(MainPanel, "Button1", "Close COM", {300, 32, 80, 25});
    Rescan_btn = MakeButton(MainPanel, "Rescan_btn", "Rescan COM ports", {168, 8, 100, 25});
    Clear_btn = MakeButton(MainPanel, "Clear_btn", "clear output", {384, 92, 80, 25});
    SerialOut = MakeField(MainPanel, "SerialOut", "text to send", "SerialOut", {8, 92, 260, 21});
    Send_btn = MakeButton(MainPanel, "Send_btn", "Send", {300, 92, 80, 25});
    Send_btn->setDefault(true);
    // The field's own limit would cut a paste without telling (and slowly, character by
    // character): SendControls keeps kSendFieldLimit instead, after the paste.
    SerialOut->setMaxLength(std::numeric_limits<int>::max());
    Terminator = MakeList(MainPanel, "Terminator", {84, 60, 80, 21}, {"None", "CR", "CRLF", "LF"});
    Label1 = MakeLabel(MainPanel, "Label1", "COM", {12, 12, 64, 13}, COMports);
    Label2 = MakeLabel(MainPanel, "Label2", "baud rate", {12, 40, 64, 13}, BaudRates);
    Label3 = MakeLabel(MainPanel, "Label3", "terminator", {12, 64, 64, 13}, Terminator);
    Meter_btn = MakeButton(MainPanel, "Meter_btn", "meter", {384, 8, 80, 25});
    Meter_btn->setVisible(false);
}

void TMainForm::BuildSensorPanel() {
    SensorReading = new TRzMeter(SensorPanel);
    SensorReading->setObjectName(QStringLiteral("SensorReading"));
    SensorReading->setAccessibleName(QStringLiteral("level meter"));
    SensorReading->setGeometry(13, 8, 256, 30);
    SensorMax = new TRzTrackBar(SensorPanel);
    SensorMax->setObjectName(QStringLiteral("SensorMax"));
    SensorMax->setAccessibleName(QStringLiteral("full scale"));
    SensorMax->setGeometry(4, 44, 273, 35);
    Max = MakeField(SensorPanel, "Max", "top of green band", "Max", {276, 48, 69, 21});
    Instant = MakeField(SensorPanel, "Instant", "reading", "Instant", {276, 12, 69, 21});
}

void TMainForm::AddControllers(PortLister listPorts) {
    m_ports = new PortControls(ComPort1, std::move(listPorts), COMports, BaudRates, LinkStatus, this);
    new NetworkPorts(*m_ports, *m_preferences, COMports);
    m_sender = new SendControls(ComPort1, SerialOut, Send_btn, kSendFieldLimit, this);
    m_meter = new MeterControls(SensorPanel, SensorReading, SensorMax, Max, Instant);
    m_views = new CharacterViews(SerialIn, m_sender, *m_preferences);
    AddOutputActions();
    AddPlotAction();
    new FindBar(SerialIn);
    m_arrivals = new ArrivalColumn(SerialIn);
    new FollowHeldMark(SerialIn);
    auto* saveWithTimes = new QAction(tr("Save with arrival times"), SerialIn);
    connect(saveWithTimes, &QAction::triggered, this,
            [this] { SaveOutputAs([this](std::size_t line) { return m_arrivals->Prefix(line); }); });
    SerialIn->insertAction(LogToFileAction, saveWithTimes);
    new LineMenu(ComPort1, *m_ports, SerialIn, this,
                 [this](const std::function<void()>& run) { Report(run); });
    AddSendFileEntry(SerialOut, [this](const QString& path) {
        Report([this, &path] { m_sender->SendFile(QFile::encodeName(path).toStdString()); });
    });
    // The window's own lines (the gap mark, sent lines echoed), drawn apart from received text.
    const auto addOwnLines = [this](const std::string& bytes) {
        const ArrivalTimes::Lines before = m_arrivals->Lines();
        SerialIn->AppendOwnLines(bytes);
        m_arrivals->Received(before, std::chrono::system_clock::now());
    };
    m_reopen = new ReopenControls(ComPort1, *m_ports, *m_preferences, SerialIn, OpenCOM, Button1,
                                  [addOwnLines](const std::string& mark) { addOwnLines(mark + "\n"); });
    new LocalEcho(*m_sender, SerialIn, addOwnLines);
    new SpokenLines(SerialIn); // its entries end the pane's menu: tools/orca-check counts from the end
}

void TMainForm::WireHandlers() {
    auto wire = [this](QPushButton* button, void (TMainForm::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { Report([this, handler] { (this->*handler)(); }); });
    };
    wire(OpenCOM, &TMainForm::OpenCOMClick);
    wire(Exit_btn, &TMainForm::Exit_btnClick);
    wire(Button1, &TMainForm::Button1Click);
    wire(Rescan_btn, &TMainForm::Rescan_btnClick);
    wire(Clear_btn, &TMainForm::Clear_btnClick);
    wire(Send_btn, &TMainForm::Send_btnClick);
    wire(Meter_btn, &TMainForm::Meter_btnClick);
    connect(SensorMax, &QSlider::valueChanged, this, [this] { Report([this] { SensorMaxChange(); }); });

    // The meter button stays hidden; the shortcut is the way into meter mode.
    auto* meterKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+M")), this);
    connect(meterKey, &QShortcut::activated, this, [this] { Report([this] { Meter_btnClick(); }); });

    connect(SerialIn, &OutputPane::Failed, this,
            [this](const QString& message) { ShowDefaultErrorReport(this, message.toStdString()); });
    ComPort1.OnRxChar = [this](int count) { ComPort1RxChar(count); };
    ComPort1.OnLinkLost = [this](std::exception_ptr failure) {
        m_ports->ShowStatus();
        if (m_reopen->TakeLoss()) return;
        Report([failure] { std::rethrow_exception(failure); });
    };
}

void TMainForm::Report(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const EComPort& e) {
        ShowDefaultErrorReport(this, e.what(), e.Detail());
    } catch (const std::exception& e) {
        ShowDefaultErrorReport(this, e.what());
    }
}

// --- Application shell ---

void TMainForm::FormCreate() {
    Rescan_btnClick();
    SensorMaxChange();
    CRText = "\r";
    LFText = "\n";
    CRLFText = CRText + LFText;
    BaudRates->setCurrentIndex(BaudRates->count() - 1);
    Terminator->setCurrentIndex(0);
    SerialIn->Clear();
    SerialOut->setText(QString());
    Max->setText(QString());
    Instant->setText(QString());
}

void TMainForm::FormClose() {
    try {
        ClosePort();
    } catch (...) {
        // closing the window never reports a failure
    }
}

void TMainForm::Exit_btnClick() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A save the user asked for is not lost to closing the window.
    for (SaveFlow* save : findChildren<SaveFlow*>(Qt::FindDirectChildrenOnly))
        save->FinishNow();
    FormClose();
    event->accept();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Enter that no control took for itself goes to the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Send_btn->isEnabled()) {
        Send_btn->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Serial link ---

void TMainForm::Rescan_btnClick() {
    m_ports->Rescan();
}

void TMainForm::SelectPort(const QString& path) {
    m_ports->Select(path);
}

void TMainForm::OpenCOMClick() {
    OpenPort();
}

void TMainForm::Button1Click() {
    ClosePort();
}

void TMainForm::OpenPort() {
    if (ComPort1.Opening()) return; // still waiting for a server: "Close COM" cancels that
    try {
        ClosePort();
    } catch (...) {
        // a failed close must not stop the reopen
    }
    m_meter->ForgetUnfinishedReading(); // the close cut it off
    if (m_ports->Open()) {
        RxBusy = false;
        MarkPortOpened();
    }
}

void TMainForm::ClosePort() {
    m_sender->Cancel(); // the write sees the port closed and ends
    m_ports->Close();
}

// --- Terminal traffic ---

void TMainForm::ComPort1RxChar(int Count) {
    if (RxBusy) return; // the bytes stay queued; the next notification counts them too
    RxBusy = true;
    const std::string chunk = ComPort1.Read(static_cast<std::size_t>(Count));
    if (m_log) m_log->Append(chunk);
    if (MeterMode)
        m_meter->Received(chunk);
    else
        ShowReceived(chunk);
    RxBusy = false;
}

void TMainForm::ShowReceived(const std::string& chunk) {
    // Out of memory stops reception as an unplugged device does (the port closes), with one
    // report that says why; the pane keeps what it has.
    try {
        const ArrivalTimes::Lines before = m_arrivals->Lines();
        SerialIn->AssembleReceived(chunk);
        m_arrivals->Received(before, ComPort1.ReadArrival());
        if (m_plot) FeedPlot(before.count);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(
            "Not enough memory for the received text; reception stopped and the port was closed");
    }
}

void TMainForm::Clear_btnClick() {
    SerialIn->Clear();
}

void TMainForm::Send_btnClick() {
    const QString choice = Terminator->currentText();
    auto is = [&](const char* name) { return choice.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    m_sender->Send(is("CR") ? CRText : is("LF") ? LFText : is("CRLF") ? CRLFText : std::string());
}

// --- Sensor meter ---

void TMainForm::Meter_btnClick() {
    MeterMode = m_meter->Toggle();
    LinkStatus->setVisible(!MeterMode); // the sensor panel takes the place where the status shows
}

void TMainForm::SensorMaxChange() {
    m_meter->ApplyFullScale();
}

} // namespace tamsel
