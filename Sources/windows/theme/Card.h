#pragma once

#include <QWidget>

class QPainterPath;
class QVBoxLayout;

namespace sagwerk {

// A card: its rows stacked with no spacing (rows placed directly in it touch)
// on the card colour in a rounded rectangle of radius 14, with a border
// outline drawn over the rows. It adds no padding: pad what goes in.
//
//     auto* card = new Card;
//     card->addRow(firstRow);
//     card->addRow(secondRow);
class Card : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal radius = 14;

    explicit Card(QWidget* parent = nullptr);

    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return rows_; }

    // The rounded shape of the card that holds `inside`, in the coordinates
    // of `inside`, for rows that fill a background and must keep the card's
    // corners; just the rectangle of `inside` when no card holds it.
    static QPainterPath shapeAround(const QWidget* inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QVBoxLayout* rows_;
    QWidget* outline_;
};

} // namespace sagwerk
