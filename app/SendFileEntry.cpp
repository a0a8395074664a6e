// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SendFileEntry.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

namespace tamsel {

// Gives the field one action for choosing a file, reachable by shortcut and from the field's
// context menu, and passes the chosen path to the callback; a cancelled dialog sends nothing.
void AddSendFileEntry(QLineEdit* field, std::function<void(const QString& path)> send) {
    auto* action = new QAction(QStringLiteral("Send a file\u2026"), field);
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(action, &QAction::triggered, field, [field, send = std::move(send)] {
        const QString path = QFileDialog::getOpenFileName(field->window(), QStringLiteral("Send a file"));
        if (!path.isEmpty()) send(path);
    });
    field->addAction(action);
    // The field's own menu, with the entry after its editing entries.
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(field, &QWidget::customContextMenuRequested, field,
                     [field, action](const QPoint& where) {
                         // Built anew for each request and owned by this handler, which deletes
                         // it; the action belongs to the field and outlives it.
                         QMenu* menu = field->createStandardContextMenu();
                         menu->addSeparator();
                         menu->addAction(action);
                         action->setEnabled(!field->isReadOnly()); // not during a send
                         menu->exec(field->mapToGlobal(where));
                         // A disabled action ignores its shortcut too, so the state set for the
                         // menu is undone once it closes.
                         action->setEnabled(true);
                         delete menu;
                     });
}

} // namespace tamsel
