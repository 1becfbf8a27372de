#pragma once

#include <QWidget>

namespace sagwerk {

// A miniature application window in light or dark, whatever the program's
// own appearance is: fixed sRGB greys, the accent for one text line.
class WindowSketch final : public QWidget {
    Q_OBJECT

public:
    explicit WindowSketch(bool dark, QWidget* parent = nullptr);

    // Draws the sketch into `rect`; the system preview draws both variants.
    static void paint(QPainter& painter, const QRectF& rect, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dark_;
};

} // namespace sagwerk
