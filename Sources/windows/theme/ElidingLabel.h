#pragma once

#include "windows/theme/ThemeLabel.h"

namespace sagwerk {

// A one-line ThemeLabel that ends in "…" when it gets less room than its
// text needs, instead of being cut. The label's text (and its name on the
// accessibility bus) stays whole.
class ElidingLabel : public ThemeLabel {
    Q_OBJECT

public:
    using ThemeLabel::ThemeLabel;

    // The text as drawn at the label's width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace sagwerk
