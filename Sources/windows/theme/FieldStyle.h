#pragma once

#include <QProxyStyle>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace sagwerk {

// The look of single-line text fields: no bezel, 14-pt text padded 12 × 9 on
// the card colour in a rounded rectangle of radius 10 with a border outline.
// The field stays a QLineEdit with everything it does.
//
//     auto* edit = field(new QLineEdit);
class FieldStyle final : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr int fontSize = 14;
    static constexpr int paddingX = 12;
    static constexpr int paddingY = 9;
    static constexpr qreal radius = 10;

    static FieldStyle* shared();
    static void apply(QLineEdit* edit);

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

// The field's frame behind an editor that is not a QLineEdit (a search row
// with its symbol, a multi-line text): card colour, radius 10, border outline.
class FieldFrame final : public QWidget {
public:
    explicit FieldFrame(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Gives `edit` the field look and returns it.
QLineEdit* field(QLineEdit* edit);

// Readies a multi-line editor for a FieldFrame (inset 8): no frame or
// background of its own, 14-pt text, the slim scroll bar, Tab moves on.
QPlainTextEdit* textArea(QPlainTextEdit* edit, const QString& accessibleName);

} // namespace sagwerk
