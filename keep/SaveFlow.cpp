// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep/SaveFlow.h"

#include "keep/FileError.h"
#include "pane/OutputPane.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <new>
#include <system_error>

namespace tamsel {

namespace {

constexpr int kSteps = 1000;
constexpr std::size_t kSliceBytes = 4 << 20; // a few milliseconds of writing per event-loop turn

// Running out of memory is told as a FileError too, naming the file, not the exception.
FileError OutOfMemory(const std::string& path) {
    return FileError("Could not save", path, ENOMEM);
}

// A FileError names the file and the reason; the only other failure is running out of memory.
QString FailureText(const std::exception& e, const std::string& path) {
    if (dynamic_cast<const FileError*>(&e)) return QString::fromUtf8(e.what());
    return QString::fromUtf8(OutOfMemory(path).what());
}

} // namespace

SaveFlow* SaveFlow::Start(OutputPane* pane, const QString& path, SaveOutput::LinePrefix prefix,
                          SaveOutput::LineText text) {
    const std::string file = QFile::encodeName(path).toStdString();
    std::unique_ptr<SaveOutput> save;
    try {
        save = std::make_unique<SaveOutput>(pane->Store(), file, std::move(prefix));
        save->SetLineText(std::move(text));
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(file);
    }
    auto* flow = new SaveFlow(pane, std::move(save), path);
    QTimer::singleShot(0, flow, &SaveFlow::Next);
    return flow;
}

SaveFlow::SaveFlow(OutputPane* pane, std::unique_ptr<SaveOutput> save, const QString& path)
    : QObject(pane->window()), m_save(std::move(save)), m_end(pane->Store().End()),
      m_progress(new QProgressDialog(tr("Saving %1").arg(QFileInfo(path).fileName()), tr("Cancel"), 0, kSteps,
                                     pane->window())) {
    m_progress->setWindowTitle(tr("Save output"));
    // Not modal: the window stays usable, and setValue() never runs the event loop inside a slice.
    m_progress->setWindowModality(Qt::NonModal);
    m_progress->setMinimumDuration(300);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);
    connect(m_progress, &QProgressDialog::canceled, this, [this] {
        if (!m_committing) End(false, {});
    });
    auto stop = [this] {
        if (!m_committing)
            End(false, tr("The output changed while it was being saved to %1; nothing was saved.")
                           .arg(QFile::decodeName(m_save->Path().c_str())));
    };
    connect(pane, &OutputPane::Cleared, this, stop);
    connect(pane, &OutputPane::UserEdit, this, [this, stop](LineStore::Pos from) {
        if (from < m_end) stop(); // typing after the saved text changes nothing saved
    });
}

SaveFlow::~SaveFlow() {
    if (m_committer.joinable()) m_committer.join();
    delete m_progress.data();
}

void SaveFlow::Next() {
    if (m_ended) return;
    if (m_progress && m_progress->wasCanceled()) { // Escape, or cancel() without the signal
        End(false, {});
        return;
    }
    bool more = false;
    try {
        more = m_save->Step(kSliceBytes);
    } catch (const std::exception& e) {
        End(false, FailureText(e, m_save->Path()));
        return;
    }
    if (m_progress) m_progress->setValue(static_cast<int>(m_save->Progress() * (kSteps - 1)));
    if (more)
        QTimer::singleShot(0, this, &SaveFlow::Next);
    else
        Commit();
}

void SaveFlow::Commit() {
    m_committing = true;
    if (auto* cancel = m_progress ? m_progress->findChild<QPushButton*>() : nullptr)
        cancel->setEnabled(false);
    auto commit = [this] {
        try {
            m_save->Commit();
        } catch (const std::exception& e) {
            m_commitError = FailureText(e, m_save->Path());
        }
    };
    try {
        m_committer = std::thread([this, commit] {
            commit();
            QMetaObject::invokeMethod(
                this, [this] { End(m_commitError.isEmpty(), m_commitError); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had (memory ran out, which is when a save matters most): commit here,
        // the window waiting for the disk meanwhile.
        commit();
        QTimer::singleShot(0, this, [this] { End(m_commitError.isEmpty(), m_commitError); });
    }
}

void SaveFlow::FinishNow() {
    if (m_ended) return;
    if (m_committing) {
        if (m_committer.joinable()) m_committer.join();
        End(m_commitError.isEmpty(), m_commitError);
        return;
    }
    m_committing = true;
    try {
        while (m_save->Step(kSliceBytes)) {
        }
        m_save->Commit();
    } catch (const std::exception& e) {
        End(false, FailureText(e, m_save->Path()));
        return;
    }
    End(true, {});
}

void SaveFlow::End(bool saved, const QString& error) {
    if (m_ended) return;
    m_ended = true;
    if (!saved) m_save->Discard();
    if (m_progress) {
        m_progress->reset(); // also stops its timer, which would show it after the end
        m_progress->hide();
    }
    emit Finished(saved, error);
    deleteLater();
}

} // namespace tamsel
