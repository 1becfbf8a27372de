/*
 * Builds the dictation bubble: a note row with an optional microphone glyph and a close button,
 * plus, when a text is given, that text and a copy button. Everything sits on a dark rounded
 * rectangle. The constructor wires the close and copy clicks to the public onClose and onCopy
 * callbacks. A copy click also sets copied_ and switches the button to its confirmed label and
 * icon. BubbleText measures and paints from one layOut routine, so its reported height always
 * matches what it draws.
 */
#include "windows/panels/BubbleView.h"

#include "windows/theme/AccentButtonStyle.h"
#include "windows/theme/Symbol.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace sagwerk {

namespace {

const QColor accent = QColor::fromRgbF(0.48f, 0.36f, 0.98f);

QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

class MicGlyph final : public QWidget {
public:
    MicGlyph() {
        // 11 × 15 with one point of padding above.
        setFixedSize(11, 16);
    }

protected:
    // The path is laid out in an 11 × 15 box shifted one point down inside the 11 × 16 widget. The
    // round caps keep the stroked line ends soft.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(accent, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(BubbleView::micPath(QRectF(0, 1, 11, 15)));
    }
};

// The close button: the "xmark" at 10 pt bold, white at 60 %, no chrome.
class CloseButton final : public QPushButton {
public:
    CloseButton() {
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("Schließen"));
        setToolTip(QStringLiteral("Schließen"));
        const int side = Symbol::boxFor(10);
        setFixedSize(side, side);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Pressing the button raises the glyph's opacity from 0.6 to 0.85 while the button is
        // down.
        Symbol("xmark").paint(painter, QRectF(rect()), white(isDown() ? 0.85 : 0.6));
    }
};

// The text, at most five lines with 2 points between them, cut with an
// ellipsis. Still a label for the accessibility bus.
class BubbleText final : public QLabel {
public:
    explicit BubbleText(const QString& text)
        : QLabel(text) {
        // Plain text, so markup characters in a transcript are shown as typed.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(Theme::font(13));
        // A fixed vertical policy together with hasHeightForWidth makes the layout ask
        // heightForWidth for this widget's height.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    bool hasHeightForWidth() const override { return true; }
    // The height is rounded up so no fraction of the last line is cut off.
    int heightForWidth(int width) const override { return static_cast<int>(std::ceil(layOut(width).height)); }
    QSize sizeHint() const override {
        // The hint width is the bubble width minus padding on both sides: 300 − 2 × 14 = 272.
        const int w = BubbleView::width - 2 * BubbleView::padding;
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Qt::white);
        painter.setFont(font());
        // Painting reruns layOut at the current width, so the lines drawn are the ones that were
        // measured.
        const Lines lines = layOut(width());
        const QFontMetricsF metrics(font());
        for (std::size_t i = 0; i < lines.texts.size(); ++i)
            painter.drawText(QPointF(0, lines.tops[i] + metrics.ascent()), lines.texts[i]);
    }

private:
    struct Lines {
        std::vector<QString> texts;
        std::vector<qreal> tops;
        qreal height = 0;
    };

    // Each line wraps at word boundaries, or anywhere if a single word is too long. Lines are
    // stacked metrics.height() + 2 apart, and layout stops once maxLines lines are collected.
    Lines layOut(int width) const {
        Lines lines;
        const QFontMetricsF metrics(font());
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int index = static_cast<int>(lines.texts.size());
            // This branch applies only on the fifth line (index 4), and only when text remains
            // after it. That remainder is whitespace-collapsed and elided to the width. Text that
            // ends exactly on the fifth line is shown without an ellipsis.
            if (index == BubbleView::maxLines - 1 && line.textStart() + line.textLength() < text().size()) {
                // The last line shown takes the rest, cut to fit.
                const QString rest = text().mid(line.textStart()).simplified();
                lines.texts.push_back(metrics.elidedText(rest, Qt::ElideRight, width));
            } else {
                lines.texts.push_back(text().mid(line.textStart(), line.textLength()).trimmed());
            }
            lines.tops.push_back(y);
            y += metrics.height() + 2;
            if (static_cast<int>(lines.texts.size()) == BubbleView::maxLines)
                break;
        }
        layout.endLayout();
        // The last line's 2-point gap is removed. For example, five lines at a metrics height of
        // 16 give y = 90 and a height of 88. Empty text gives a height of 0.
        lines.height = lines.texts.empty() ? 0 : y - 2;
        return lines;
    }
};

} // namespace

BubbleView::BubbleView(std::optional<QString> text, const QString& note, bool showsMic, QWidget* parent)
    : QWidget(parent)
    , note_(new ThemeLabel(note, text ? 11 : 12, QFont::DemiBold, white(text ? 0.55 : 0.85)))
    , close_(new CloseButton) {
    setFixedWidth(width);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (showsMic) {
        mic_ = new MicGlyph;
        row->addWidget(mic_, 0, Qt::AlignTop);
    }
    note_->setWordWrap(true);
    // Stretch 1 lets the note fill the space between the glyph and the close button. Word wrap
    // lets it grow downward instead of widening the bubble.
    row->addWidget(note_, 1, Qt::AlignTop);
    row->addWidget(close_, 0, Qt::AlignTop);
    stack->addLayout(row);
    // The callback is looked up at click time, so it may be assigned after construction.
    connect(close_, &QPushButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });

    if (text) {
        text_ = new BubbleText(*text);
        stack->addWidget(text_);
        copy_ = AccentButtonStyle::button(QStringLiteral("Kopieren"), Symbol("doc.on.doc"));
        copy_->setFocusPolicy(Qt::NoFocus);
        stack->addWidget(copy_, 0, Qt::AlignLeft);
        connect(copy_, &QPushButton::clicked, this, [this] {
            if (onCopy)
                onCopy();
            // The copied state and the new label are set even when onCopy is empty.
            copied_ = true;
            copy_->setText(QStringLiteral("Kopiert"));
            copy_->setIcon(Symbol("checkmark").icon(AccentButtonStyle::ink()));
        });
    }
}

// Every coordinate is a fraction of the rectangle. The body is a rounded bar 36 % wide and 62 %
// high, centred across the top. Below it are a cradle arc from 42 % down, a stem from 80 % down to
// the bottom, and a base line from 30 % to 70 % across.
QPainterPath BubbleView::micPath(const QRectF& r) {
    const qreal w = r.width();
    const qreal h = r.height();
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left() + 0.32 * w, r.top(), 0.36 * w, 0.62 * h), 0.18 * w, 0.18 * w);
    path.moveTo(r.left() + 0.14 * w, r.top() + 0.42 * h);
    path.cubicTo(QPointF(r.left() + 0.14 * w, r.top() + 0.92 * h),
                 QPointF(r.left() + 0.86 * w, r.top() + 0.92 * h),
                 QPointF(r.left() + 0.86 * w, r.top() + 0.42 * h));
    path.moveTo(r.center().x(), r.top() + 0.8 * h);
    path.lineTo(r.center().x(), r.bottom());
    path.moveTo(r.left() + 0.3 * w, r.bottom());
    path.lineTo(r.left() + 0.7 * w, r.bottom());
    return path;
}

QPainterPath BubbleView::shape(const QRectF& rect) {
    // The half-pixel inset centres the 1-pixel border stroke on pixel centres inside the widget,
    // so it is neither clipped nor blurred.
    return Theme::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius);
}

void BubbleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath background = shape(QRectF(rect()));
    painter.setPen(QPen(white(0.14), 1));
    painter.setBrush(QColor::fromRgbF(0.08f, 0.08f, 0.08f));
    painter.drawPath(background);
}

} // namespace sagwerk
