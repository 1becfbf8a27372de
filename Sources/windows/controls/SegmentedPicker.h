#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QButtonGroup;

namespace sagwerk {

// One choice out of a few, as a row of joined segments of equal width (the
// Wave's position). Each segment is a checkable, mutually exclusive button,
// so arrow keys, Space and the accessibility bus (radio buttons named by
// their titles) work on it.
class SegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 26;

    SegmentedPicker(const QStringList& titles, int width, QWidget* parent = nullptr);

    int selected() const;
    // Without a signal: for showing a stored choice.
    void setSelected(int index);
    QAbstractButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }

signals:
    // The user chose another segment.
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* group_;
    std::vector<QAbstractButton*> segments_;
};

} // namespace sagwerk
