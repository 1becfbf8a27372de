#pragma once

#include <QRectF>
#include <QWidget>

#include <array>

namespace sagwerk {

// The logo: five capsules 0.2 × height wide, 0.35, 0.65, 1, 0.65 and 0.35 of
// the height high, 0.14 × height apart, vertically centred; the middle one in
// the accent, the others in Theme text. 1.56 × height wide in all.
class LogoMark : public QWidget {
    Q_OBJECT

public:
    explicit LogoMark(qreal height = 18, QWidget* parent = nullptr);

    // The mark's exact size and its capsules, relative to its top-left corner.
    static QSizeF markSize(qreal height);
    static std::array<QRectF, 5> capsules(qreal height);
    // Paints the mark with its top-left corner at `origin`.
    static void paint(QPainter& painter, const QPointF& origin, qreal height);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal height_;
};

} // namespace sagwerk
