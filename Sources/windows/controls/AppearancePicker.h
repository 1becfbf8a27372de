#pragma once

#include "stores/Appearance.h"

#include <QWidget>

#include <map>

namespace sagwerk {

class ChoiceCard;

// The choice of the appearance as three cards with drawn miniature windows.
// A click stores and applies the choice at once.
class AppearancePicker final : public QWidget {
    Q_OBJECT

public:
    explicit AppearancePicker(QWidget* parent = nullptr);

    AppAppearance selection() const { return selection_; }
    void choose(AppAppearance appearance);

    static QString title(AppAppearance appearance);

private:
    AppAppearance selection_;
    std::map<AppAppearance, ChoiceCard*> cards_;
};

} // namespace sagwerk
