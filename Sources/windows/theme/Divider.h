#pragma once

#include <QWidget>

namespace sagwerk {

// A hairline in the border colour between two rows of a card.
class Divider final : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sagwerk
