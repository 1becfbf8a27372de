#pragma once

#include <QProxyStyle>

class QMenu;

namespace sagwerk {

// A menu of choices: the chosen entry shows the symbol "checkmark" before its
// label, the others their label alone, without an empty box. The entries stay
// checkable actions, so the accessibility bus still says which one holds.
//
//     MenuCheckStyle::apply(menu);
class MenuCheckStyle final : public QProxyStyle {
    Q_OBJECT

public:
    static MenuCheckStyle* shared();
    static void apply(QMenu* menu);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

} // namespace sagwerk
