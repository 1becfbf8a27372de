#pragma once

#include <QWidget>

#include <vector>

namespace sagwerk {

class ModelManager;
class ModelRow;

// The speech-model catalogue: which model is installed and chosen, a
// download button with live progress, the last download error. It has no
// card or margin of its own; the page around it provides them.
class WhisperModelList final : public QWidget {
    Q_OBJECT

public:
    explicit WhisperModelList(QWidget* parent = nullptr);

    const QString& selected() const { return selected_; }
    const std::vector<ModelRow*>& rows() const { return rows_; }

    // Redraws every row from the model service and the files on disk.
    void refresh();

private:
    void tapped(const QString& id);

    ModelManager& manager_;
    QString selected_;
    std::vector<ModelRow*> rows_;
};

} // namespace sagwerk
