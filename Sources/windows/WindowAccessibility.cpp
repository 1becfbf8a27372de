#include "windows/WindowAccessibility.h"

#include "windows/Accessible.h"
#include "windows/MenuAccessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace sagwerk {

namespace {

QAccessibleInterface* titledWindow(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked for every class from the most derived up: answer only there, so
    // a dialog or a menu keeps the interface Qt gives it.
    if (!widget || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (!widget->isWindow() || widget->windowType() != Qt::Window)
        return nullptr;
    if (className != QLatin1String("QWidget") && className != QLatin1String("sagwerk::SetupView"))
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void installWindowAccessibility() {
    Accessible::install();
    Accessible::installMenus();
    QAccessible::installFactory(titledWindow);
}

} // namespace sagwerk
