// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace tamsel::test {

// Answers every message box that opens while it lives, remembering what it showed.
class ModalCatcher : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QString informative;
        QMessageBox::Icon icon;
        QStringList buttons;
        QRect geometry; // as shown, in screen coordinates
    };
    QList<Box> boxes;

    ModalCatcher() {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            QStringList buttons;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            boxes.append({box->windowTitle(), box->text(), box->informativeText(), box->icon(), buttons,
                          box->frameGeometry()});
            box->accept();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace tamsel::test
