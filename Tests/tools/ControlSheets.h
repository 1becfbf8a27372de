#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace sagwerk::render {

struct ControlSheet {
    QString name;
    std::function<QWidget*()> make;
};

// The selection widgets, the model lists, the key recorder, the context card
// and the setup steps, with sample data, each on a page-coloured backdrop.
std::vector<ControlSheet> controlSheets();

} // namespace sagwerk::render
