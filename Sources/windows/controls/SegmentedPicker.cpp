/*
 * Builds a fixed-size row of checkable Segment buttons, one per title, over a rounded track that
 * the picker paints itself. Each segment joins an exclusive QButtonGroup with its index as id. The
 * group therefore reports the checked index through selected and forwards user clicks as
 * chosen(index), while setSelected checks a segment directly. Each segment paints its own raised
 * capsule and focus ring over the track.
 */
#include "windows/controls/SegmentedPicker.h"

#include "windows/theme/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>

namespace sagwerk {

namespace {

// Radius of the outer track; the segments' capsules use 2 less because they are inset 2 from each
// segment's edge.
constexpr qreal outerRadius = 7;

// A segment: its title centred; the chosen one on a raised card-coloured
// capsule inside the track.
class Segment final : public QAbstractButton {
public:
    explicit Segment(const QString& title, QWidget* parent = nullptr)
        : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Expanding both ways so the segments fill the picker's fixed width and height between
        // them.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    QSize sizeHint() const override {
        // Text width plus 8 padding on each side, at the bar's height; e.g. a title 40 wide hints
        // 56 × 26.
        return {QFontMetrics(font()).horizontalAdvance(text()) + 16, SegmentedPicker::barHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset 2 so the chosen capsule and the focus ring sit inside the track with a gap to its
        // outline.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            painter.setPen(QPen(Theme::border(), 1));
            painter.setBrush(Theme::isDark() ? Theme::hover() : Theme::card());
            painter.drawPath(Theme::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), outerRadius - 2));
        }
        if (hasFocus()) {
            QColor ring = Theme::accent();
            ring.setAlphaF(0.6f);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(Theme::roundedRect(box, outerRadius - 2));
        }
        // The checked title is demi-bold in the text colour, the others normal weight in the
        // secondary colour.
        QFont f = Theme::font(12, isChecked() ? QFont::DemiBold : QFont::Normal);
        painter.setFont(f);
        painter.setPen(isChecked() ? Theme::text() : Theme::secondary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedPicker::SegmentedPicker(const QStringList& titles, int width, QWidget* parent)
    : QWidget(parent)
    , group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const QString& title : titles) {
        auto* segment = new Segment(title);
        // The id is the segment's index in segments_, so checkedId and idClicked both speak in
        // indices.
        group_->addButton(segment, static_cast<int>(segments_.size()));
        segments_.push_back(segment);
        row->addWidget(segment);
    }
    group_->setExclusive(true);
    // Only clicks reach chosen; setChecked from setSelected emits no idClicked.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
    setFixedSize(width, barHeight);
}

int SegmentedPicker::selected() const {
    // −1 while no segment is checked, as right after construction until setSelected is called.
    return group_->checkedId();
}

void SegmentedPicker::setSelected(int index) {
    // Out-of-range indices, including −1, are ignored and leave the current segment checked.
    if (index >= 0 && index < static_cast<int>(segments_.size()))
        segments_[static_cast<std::size_t>(index)]->setChecked(true);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::border(), 1));
    // The track takes card in dark and hover in light, the opposite of the chosen capsule, so the
    // two always differ.
    painter.setBrush(Theme::isDark() ? Theme::card() : Theme::hover());
    painter.drawPath(Theme::roundedRect(track, outerRadius));
}

} // namespace sagwerk
