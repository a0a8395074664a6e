// SPDX-License-Identifier: GPL-3.0-or-later
// The window's handlers for keeping the output: saving the pane's text and logging received bytes.
#include "app/TamselMain.h"

#include "app/DefaultErrorReport.h"
#include "keep/ReceiveLog.h"
#include "keep/SaveFlow.h"
#include "pane/OutputPane.h"
#include "text/Utf8.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>

namespace tamsel {

void TMainForm::AddOutputActions() {
    SaveOutputAction = new QAction(tr("Save output as\u2026"), SerialIn);
    SaveOutputAction->setShortcut(QKeySequence::Save);
    connect(SaveOutputAction, &QAction::triggered, this, [this] { SaveOutputAs(); });
    SerialIn->addAction(SaveOutputAction);
    SaveShownAction = new QAction(tr("Save as shown"), SerialIn);
    connect(SaveShownAction, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Save as shown"));
        if (!path.isEmpty()) SaveShownTo(path);
    });
    SerialIn->addAction(SaveShownAction);
    LogToFileAction = new QAction(tr("Log to file\u2026"), SerialIn);
    LogToFileAction->setCheckable(true);
    connect(LogToFileAction, &QAction::toggled, this, &TMainForm::LogToFileActionToggled);
    SerialIn->addAction(LogToFileAction);
}

void TMainForm::SaveOutputAs(LinePrefix linePrefix) {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save output as"));
    if (!path.isEmpty()) SaveOutputTo(path, std::move(linePrefix));
}

void TMainForm::SaveOutputTo(const QString& path, LinePrefix linePrefix) {
    SaveTo(path, std::move(linePrefix), false);
}

void TMainForm::SaveShownTo(const QString& path) {
    SaveTo(path, {}, true);
}

void TMainForm::SaveTo(const QString& path, LinePrefix linePrefix, bool asShown) {
    // The save replaces the file, and the log would go on writing into the one it replaced.
    if (m_log && m_log->Writes(QFile::encodeName(path).toStdString())) {
        ShowDefaultErrorReport(this, "Could not save " + path.toStdString() +
                                         ": the log is writing to that file. Turn \"Log to file\u2026\" off "
                                         "first, or choose another file");
        emit SaveFinished(false);
        return;
    }
    SaveFlow* flow = nullptr;
    try {
        SaveOutput::LineText shown;
        if (asShown) // in the view of the moment the save starts
            shown = [rule = SerialIn->Rule()](std::string& out, std::string_view line) {
                AppendShown(out, line, rule);
            };
        flow = SaveFlow::Start(SerialIn, path, std::move(linePrefix), std::move(shown));
    } catch (const std::exception& e) {
        ShowDefaultErrorReport(this, e.what());
        emit SaveFinished(false);
        return;
    }
    connect(flow, &SaveFlow::Finished, this, [this](bool saved, const QString& error) {
        if (!error.isEmpty()) ShowDefaultErrorReport(this, error.toStdString());
        emit SaveFinished(saved);
    });
}

void TMainForm::LogToFileActionToggled(bool on) {
    if (!on) {
        StopReceiveLog();
        return;
    }
    // Appending to an existing log is the point: no question about replacing it.
    const QString path = QFileDialog::getSaveFileName(this, tr("Log to file"), QString(), QString(), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty() || !StartReceiveLog(path)) LogToFileAction->setChecked(false);
}

bool TMainForm::StartReceiveLog(const QString& path) {
    StopReceiveLog();
    try {
        // The writer thread reports a failure; the window hears of it on its own thread.
        const std::uint64_t log = ++m_logNumber;
        m_log = std::make_unique<ReceiveLog>(
            QFile::encodeName(path).toStdString(), [this, log](const FileError& e) {
                const QString message = QString::fromUtf8(e.what());
                QMetaObject::invokeMethod(
                    this, [this, log, message] { ReceiveLogFailed(log, message); }, Qt::QueuedConnection);
            });
    } catch (const FileError& e) {
        ShowDefaultErrorReport(this, e.what(), e.Hint());
        return false;
    }
    const QSignalBlocker quiet(LogToFileAction);
    LogToFileAction->setChecked(true);
    return true;
}

void TMainForm::StopReceiveLog() {
    m_log.reset();
    const QSignalBlocker quiet(LogToFileAction);
    LogToFileAction->setChecked(false);
}

void TMainForm::ReceiveLogFailed(std::uint64_t log, const QString& message) {
    // A log that failed while closing is already gone; its failure is still shown.
    if (log == m_logNumber && m_log) StopReceiveLog();
    ShowDefaultErrorReport(this, (message + tr(". Logging has stopped")).toStdString());
}

} // namespace tamsel
