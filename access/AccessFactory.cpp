// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/AccessFactory.h"

#include "access/Panel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tamsel {

namespace {

class PanelAccessible : public QAccessibleWidget {
public:
    explicit PanelAccessible(QWidget* panel) : QAccessibleWidget(panel, QAccessible::Pane) {}
};

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
    }
};

// Keyed on each class's own name: Qt's factory answers for "QFrame" before any installed one.
// Subclasses of Panel (the find bar) are asked under their own names, so the cast decides.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("tamsel::Announcer")) return new AnnouncerAccessible(widget);
    if (qobject_cast<Panel*>(object)) return new PanelAccessible(widget);
    return nullptr;
}

} // namespace

void InstallAccessFactory() {
    static const bool installed = (QAccessible::installFactory(Factory), true);
    Q_UNUSED(installed);
}

} // namespace tamsel
