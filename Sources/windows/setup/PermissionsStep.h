#pragma once

#include "windows/setup/SetupStep.h"
#include "windows/setup/StepContent.h"

#include <array>
#include <functional>

class QLabel;
class QPushButton;

namespace sagwerk {

// The three permissions, each with what it is for and either "Erteilt" or the
// button that gets it, and the offer to restart once the key tap could be
// installed. Follows the desktop's answers while it is shown.
class PermissionsStep final : public SetupStep {
    Q_OBJECT

public:
    explicit PermissionsStep(std::function<void()> onRelaunch, QWidget* parent = nullptr);
    ~PermissionsStep() override;

    const StepContent::PermissionFlags& flags() const { return flags_; }
    QWidget* restartHint() const { return hint_; }
    // What row `index` (microphone, Accessibility, Input Monitoring) offers now.
    Permissions::Offer action(std::size_t index) const { return rows_.at(index).action; }

    QString spokenText() const override;

    // Reads the four flags anew and redraws the rows and the hint.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        Permissions::Pane pane;
        QString title;
        Permissions::Offer action = Permissions::Offer::openSettings;
        QLabel* granted = nullptr;
        QPushButton* allow = nullptr;
        QPushButton* open = nullptr;
    };

    static StepContent::PermissionFlags read();
    QWidget* makeRow(Row& row, const StepContent::PermissionRow& text);
    void redraw();
    bool granted(Permissions::Pane pane) const;

    std::function<void()> onRelaunch_;
    StepContent::PermissionFlags flags_;
    std::array<Row, 3> rows_;
    QWidget* hint_;
    bool watching_ = false;
};

} // namespace sagwerk
