#pragma once

#include "platform/UiTypes.h"

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

namespace sagwerk {

class ChoiceCard;

// Where the Wave sits, or that it is hidden, as five cards with miniature
// screens. A click stores the choice and applies it to the running Wave.
class PillPicker final : public QWidget {
    Q_OBJECT

public:
    struct Option {
        const char* title;
        std::optional<DongleDock> dock; // none: the Wave is hidden
    };
    static const std::array<Option, 5>& options();

    explicit PillPicker(QWidget* parent = nullptr);

    bool isWaveVisible() const { return visible_; }
    DongleDock dock() const { return dock_; }

    // The card's action: hide the Wave, or show it and move it to `dock`.
    void choose(std::optional<DongleDock> dock);

    // "dongleVisible" when it is a Bool, else true; the stored position.
    static bool storedVisible();
    static DongleDock storedDock();

private:
    void refresh();

    bool visible_;
    DongleDock dock_;
    std::vector<std::pair<std::optional<DongleDock>, ChoiceCard*>> cards_;
};

} // namespace sagwerk
