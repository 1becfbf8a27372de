#pragma once

#include "windows/Page.h"

#include <QWidget>

class QPushButton;

namespace sagwerk {

// "Kurz erklärt": the page's short explanation until "Verstanden" dismisses
// it. Follows "hintsSeen" wherever it changes.
class FirstVisitHint : public QWidget {
    Q_OBJECT

public:
    explicit FirstVisitHint(Page page, QWidget* parent = nullptr);

    QPushButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Page page_;
    QPushButton* dismiss_;
};

} // namespace sagwerk
