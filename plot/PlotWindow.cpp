// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/PlotWindow.h"

#include "keep/FileError.h"
#include "plot/PlotCsv.h"
#include "plot/PlotView.h"
#include "plot/SeriesColours.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <new>

namespace tamsel {

namespace {

// Builds a top-level window around one sample store and the view that draws it. Lines and marks go
// straight into the store, and the view is told to repaint once something was added. Text takes a
// slower path: the view's ViewChanged signal reaches RefreshSoon, which gathers bursts into one
// Refresh that rewrites the summary, adds legend entries and matches the pause button to the view.
// The exports read the same store or grab the view, and report failure in a message box.
std::int64_t Micros(PlotWindow::Time when) {
    return std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
}

// The button has no parent yet; it gets one when the row is added to the window's own layout.
QPushButton* AddButton(QHBoxLayout* row, const QString& caption, const QString& tip) {
    auto* button = new QPushButton(caption);
    button->setToolTip(tip);
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

QDoubleSpinBox* Bound(double value) {
    auto* box = new QDoubleSpinBox;
    // Decimals and range come before the value: a new spin box holds 0 to 99.99 with two decimals,
    // so setting -5 first would leave 0.
    box->setDecimals(6);
    box->setRange(-1e12, 1e12);
    box->setValue(value);
    return box;
}

} // namespace

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PlotWindow"));
    setWindowTitle(tr("Plot values"));
    m_view = new PlotView(m_store, this);
    auto* buttons = new QHBoxLayout;
    m_pause = AddButton(buttons, tr("Pause"), tr("Freeze the view; values keep arriving (Space)"));
    m_pause->setCheckable(true);
    QPushButton* follow = AddButton(buttons, tr("Follow"), tr("Show the newest values (Home)"));
    QPushButton* yAxis = AddButton(buttons, tr("Y axis\u2026"), tr("Automatic or fixed y range"));
    QPushButton* csv = AddButton(buttons, tr("Export CSV\u2026"), tr("Write all values to a CSV file"));
    QPushButton* png = AddButton(buttons, tr("Export PNG\u2026"), tr("Write the view to a PNG image"));
    buttons->addStretch();
    // Tied to toggled rather than clicked, so the Space shortcut, which calls toggle(), takes the
    // same path as the mouse.
    connect(m_pause, &QPushButton::toggled, m_view, &PlotView::SetPaused);
    connect(follow, &QPushButton::clicked, m_view, &PlotView::Follow);
    connect(yAxis, &QPushButton::clicked, this, &PlotWindow::AskYAxis);
    connect(csv, &QPushButton::clicked, this, &PlotWindow::AskExportCsv);
    connect(png, &QPushButton::clicked, this, &PlotWindow::AskExportPng);
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, m_pause, &QPushButton::toggle);
    connect(m_view, &PlotView::ViewChanged, this, &PlotWindow::RefreshSoon);
    // Started before any refresh can be queued, because RefreshSoon reads the elapsed time.
    m_sinceRefresh.start();

    // The legend scrolls: up to kMaxSeries entries must not make the window taller.
    auto* legend = new QWidget;
    m_legend = new QVBoxLayout(legend);
    m_legend->setContentsMargins(0, 0, 0, 0);
    // This stretch stays the last item; AddLegendEntries inserts above it, which keeps the entries
    // packed at the top.
    m_legend->addStretch();
    auto* legendArea = new QScrollArea;
    legendArea->setWidget(legend);
    legendArea->setWidgetResizable(true);
    legendArea->setFrameShape(QFrame::NoFrame);
    legendArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    legendArea->setMinimumWidth(120);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_view, 1);
    middle->addWidget(legendArea);
    m_summary = new QLabel;
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_summary->setAccessibleName(tr("Plot summary"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(middle, 1);
    layout->addWidget(m_summary);
    resize(760, 460);
    Refresh();
}

void PlotWindow::AddLine(std::string_view line, Time when) {
    // Once memory has run out, later lines are ignored, while the rows already stored can still be
    // viewed.
    if (m_outOfMemory) return;
    try {
        // A line without numbers adds no row, so it causes no repaint and only raises the skipped
        // count.
        if (m_store.AddLine(Micros(when), line)) m_view->Grew();
    } catch (const std::bad_alloc&) {
        // The pane goes on receiving; only the plot stops.
        m_outOfMemory = true;
        // Called directly rather than through RefreshSoon, so a visible window reports the stop at
        // once.
        Refresh();
    }
}

void PlotWindow::MarkPortOpened(Time when) {
    m_store.AddMark(Micros(when), SampleStore::MarkKind::PortOpened);
    m_view->Grew();
}

void PlotWindow::MarkCleared(Time when) {
    m_store.AddMark(Micros(when), SampleStore::MarkKind::Cleared);
    m_view->Grew();
}

// Refresh does nothing while the window is hidden, so showing it has to catch up on the text and
// legend.
void PlotWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
}

void PlotWindow::RefreshSoon() {
    // One pending timer serves every request that arrives before it fires.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    // Waits out the rest of the interval: 300 ms after the last refresh the timer is set to 700
    // ms, and after 5000 ms the negative remainder becomes 0, which runs on the next turn of the
    // event loop. Passing this as context drops the call if the window is destroyed first.
    QTimer::singleShot(std::max<qint64>(0, kRefreshMs - m_sinceRefresh.elapsed()), this, [this] {
        m_refreshQueued = false;
        Refresh();
    });
}

void PlotWindow::Refresh() {
    if (!isVisible()) return; // a hidden plot goes on collecting and spends nothing on text
    m_sinceRefresh.restart();
    AddLegendEntries();
    QString text = m_view->Summary();
    text +=
        tr(" %1 lines plotted, %2 without numbers skipped.").arg(m_store.Rows()).arg(m_store.SkippedLines());
    if (m_store.DroppedValues() > 0)
        text += tr(" %1 values past %2 series left out.")
                    .arg(m_store.DroppedValues())
                    .arg(SampleStore::kMaxSeries);
    if (m_outOfMemory) text += tr(" Not enough memory: plotting stopped.");
    m_summary->setText(text);
    m_view->setAccessibleDescription(text);
    // The view holds the true pause state, since Follow unpauses it without touching the button.
    // Signals are blocked so that copying the state to the button does not call SetPaused again.
    const QSignalBlocker quiet(m_pause);
    m_pause->setChecked(m_view->Paused());
}

// The number of entries is also the index of the next series without one: with 2 entries and 4
// series, this adds series 2 and 3. It relies on series keeping their index once created.
void PlotWindow::AddLegendEntries() {
    while (m_entries.size() < m_store.SeriesCount()) {
        const std::size_t series = m_entries.size();
        auto* entry = new QCheckBox(QString::fromStdString(m_store.Name(series)));
        QPixmap swatch(12, 12);
        swatch.fill(QColor::fromRgb(static_cast<QRgb>(SeriesColour(series))));
        entry->setIcon(QIcon(swatch));
        // Checked before the connection is made, so creating an entry does not call SetShown.
        entry->setChecked(true);
        entry->setToolTip(tr("Show or hide this series"));
        connect(entry, &QCheckBox::toggled, m_view,
                [this, series](bool on) { m_view->SetShown(series, on); });
        // Inserts just before the closing stretch; with only the stretch present, count() is 1 and
        // the entry goes to position 0. The layout gives the entry its parent, so m_entries does
        // not own it.
        m_legend->insertWidget(m_legend->count() - 1, entry);
        m_entries.push_back(entry);
    }
}

void PlotWindow::AskYAxis() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Y axis"));
    auto* automatic = new QCheckBox(tr("Automatic"));
    // Starts from the fixed range if there is one, otherwise from the range last painted, so that
    // turning automatic off begins with what is on screen.
    const auto [lo, hi] = m_view->FixedY().value_or(m_view->YRange());
    QDoubleSpinBox* min = Bound(lo);
    QDoubleSpinBox* max = Bound(hi);
    automatic->setChecked(!m_view->FixedY());
    auto enable = [=](bool isAutomatic) {
        min->setEnabled(!isAutomatic);
        max->setEnabled(!isAutomatic);
    };
    // The connection below reports only later changes, so the initial state is applied by hand.
    enable(automatic->isChecked());
    connect(automatic, &QCheckBox::toggled, &dialog, enable);
    auto* answer = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The bounds are checked only when they will be used, and equal ones are refused. The dialog
    // stays open after the warning, so the entries can be corrected. Capturing by reference works
    // because exec() returns before these locals go away.
    connect(answer, &QDialogButtonBox::accepted, &dialog, [&] {
        if (automatic->isChecked() || min->value() < max->value())
            dialog.accept();
        else
            QMessageBox::warning(&dialog, windowTitle(), tr("The minimum must be below the maximum."));
    });
    connect(answer, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(automatic);
    form->addRow(tr("Minimum"), min);
    form->addRow(tr("Maximum"), max);
    form->addRow(answer);
    if (dialog.exec() != QDialog::Accepted) return;
    // An empty range returns the view to automatic scaling; a cancelled dialog has already left
    // with the old setting kept.
    m_view->SetFixedY(automatic->isChecked() ? std::nullopt
                                             : std::optional(std::pair(min->value(), max->value())));
}

bool PlotWindow::ExportCsv(const QString& path) {
    // Millions of rows take a second or two to write.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, including an exception not caught below.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    try {
        SaveCsv(m_store, QFile::encodeName(path).toStdString());
        return true;
    } catch (const FileError& e) {
        Failed(QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        Failed(tr("Could not save %1: not enough memory").arg(path));
    }
    return false;
}

bool PlotWindow::ExportPng(const QString& path) {
    // Into a temporary file renamed over the target once written, as the CSV is.
    QSaveFile file(path);
    QImageWriter writer(&file, "png");
    // The steps run in order and stop at the first failure. Only commit() replaces the target, so
    // a failed write leaves an existing file as it was. The image holds the plot view alone,
    // without legend or buttons.
    if (file.open(QIODevice::WriteOnly) && writer.write(m_view->grab().toImage()) && file.commit())
        return true;
    // The file's own error is preferred; the writer's text covers an encoding failure that left
    // the file without one.
    Failed(tr("Could not save %1: %2")
               .arg(path, file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString()));
    return false;
}

void PlotWindow::AskExportCsv() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export CSV"), QString(), tr("CSV files (*.csv)"));
    // An empty path means the dialog was cancelled. The result can be ignored because ExportCsv
    // has already shown any failure.
    if (!path.isEmpty()) ExportCsv(path);
}

void PlotWindow::AskExportPng() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export PNG"), QString(), tr("PNG images (*.png)"));
    if (!path.isEmpty()) ExportPng(path);
}

void PlotWindow::Failed(const QString& message) {
    // Messages come from several sources, so a full stop is added only where one is lacking.
    QMessageBox::critical(this, windowTitle(), message.endsWith(QLatin1Char('.')) ? message : message + '.');
}

} // namespace tamsel
