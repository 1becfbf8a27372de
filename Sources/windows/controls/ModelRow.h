#pragma once

#include <QAbstractButton>

#include <optional>

class QGraphicsOpacityEffect;
class QPushButton;

namespace sagwerk {

class ProgressLine;
class RadioDot;
class ThemeLabel;

// One row of a model list: the radio dot, title and detail, the status at
// the trailing end ("Lädt …", "Aktiv" or a "Laden" button), and below them
// the progress of a running download and the last error. The row itself is a
// button: a click on it chooses the model where that is possible.
class ModelRow final : public QAbstractButton {
    Q_OBJECT

public:
    struct State {
        bool chosen = false;
        bool installed = false;
        std::optional<double> progress; // while a download or pull runs
        QString progressText;           // under the progress line; empty: none
        std::optional<QString> error;   // the last failure
        bool dimsWhenMissing = false;   // 0.85 opacity when neither installed nor running
    };

    ModelRow(const QString& id, const QString& title, const QString& detail, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    // The model's name where the row's title says more (its size): what the
    // "Laden" button and the announcements name. The title by default.
    void setModelName(const QString& name);
    // "Aktiv", "Geladen", "Nicht geladen" or "Lädt, 40 %", and the error:
    // what a reader hears on the row besides its name.
    static QString spokenState(const State& state);
    void apply(const State& state);
    const State& state() const { return state_; }

    // Read by tests and the accessibility bus.
    QString statusText() const;
    QPushButton* loadButton() const { return load_; }

signals:
    void loadRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString id_;
    State state_;
    RadioDot* dot_;
    ThemeLabel* status_;
    QPushButton* load_;
    ProgressLine* progress_;
    ThemeLabel* progressText_;
    ThemeLabel* error_;
    QGraphicsOpacityEffect* dim_;
    QString detail_;
    QString name_;
};

} // namespace sagwerk
