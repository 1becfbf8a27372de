#pragma once

#include <QWidget>

namespace sagwerk {

// A box tinted and outlined in orange behind a warning.
class WarningBox : public QWidget {
    Q_OBJECT

public:
    explicit WarningBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sagwerk
