#include "windows/setup/SetupSteps.h"

#include <QLabel>

namespace sagwerk::SetupSteps {

QWidget* make(int index, std::function<void()>, QWidget* parent) {
    return new QLabel(QString::number(index + 1), parent);
}

} // namespace sagwerk::SetupSteps
