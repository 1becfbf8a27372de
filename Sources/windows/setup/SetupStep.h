#pragma once

#include <QWidget>

class QVBoxLayout;

namespace sagwerk {

class StepHeader;

// What every setup step is: a column aligned leading and packed to the top,
// with its own spacing, that begins with the step's header (some steps put
// something above it).
class SetupStep : public QWidget {
    Q_OBJECT

public:
    StepHeader* header() const { return header_; }

    // What a screen reader says when the step comes up: its title and text,
    // and what else the step shows that is no control.
    virtual QString spokenText() const;

protected:
    SetupStep(int spacing, QWidget* parent);

    // Adds `widget` at the end of the column.
    void add(QWidget* widget, Qt::Alignment alignment = {});

    // Adds the header of step `index` to the column.
    void addHeader(int index);

private:
    QVBoxLayout* column_;
    StepHeader* header_ = nullptr;
};

} // namespace sagwerk
