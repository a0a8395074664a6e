// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keep/SaveOutput.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <memory>
#include <thread>

namespace tamsel {

class OutputPane;

// One save of the pane's text that keeps the window answering: the text is written in slices
// between events, the file is put on disk and in place on a worker thread, and a save that
// takes longer than about 300 ms shows its progress with Cancel. Text received meanwhile is
// left out of the file; an edit or clear of the saved part stops the save.
class SaveFlow : public QObject {
    Q_OBJECT
public:
    // Starts the save, a child of the pane's window; raises FileError when the file cannot be
    // started. The flow deletes itself after Finished.
    // With `text`, each line is written as it gives it (SaveOutput::SetLineText).
    static SaveFlow* Start(OutputPane* pane, const QString& path, SaveOutput::LinePrefix prefix,
                           SaveOutput::LineText text = {});
    ~SaveFlow() override;

    // Writes the rest and puts the file in place before it returns: for a window that closes.
    void FinishNow();

signals:
    // `error` is the message of a failed save, empty when it was saved or cancelled.
    void Finished(bool saved, const QString& error);

private:
    SaveFlow(OutputPane* pane, std::unique_ptr<SaveOutput> save, const QString& path);
    void Next();
    void Commit();
    void End(bool saved, const QString& error);

    std::unique_ptr<SaveOutput> m_save;
    LineStore::Pos m_end;                 // the end of the text being saved
    QPointer<QProgressDialog> m_progress; // the window's child: it may go first
    std::thread m_committer;
    QString m_commitError; // written by the committer before it hands back
    bool m_committing = false;
    bool m_ended = false;
};

} // namespace tamsel
