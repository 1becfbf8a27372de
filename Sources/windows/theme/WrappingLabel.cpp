/*
 * Wraps the label's plain text with QTextLayout at a given width and uses that one line breaking
 * for sizing and painting, so the height a layout asks for matches the rows drawn. lines() is the
 * single source: heightForWidth multiplies its count by the font's line spacing, and paintEvent
 * draws each of its strings in a row of that height.
 */
#include "windows/theme/WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace sagwerk {

WrappingLabel::WrappingLabel(const QString& text, int pixelSize, QFont::Weight weight, ThemeColor colour,
                             QWidget* parent)
    : ThemeLabel(text, pixelSize, weight, std::move(colour), parent) {
    // Layouts only ask heightForWidth when the size policy says so, so the flag is set here as
    // well as in hasHeightForWidth.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList WrappingLabel::lines(int width) const {
    QString text = this->text();
    // Newlines become Unicode line separators, which QTextLayout treats as forced breaks inside
    // one paragraph; they are removed again from each returned string.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Clamped to 1 so a zero or negative width still yields lines, each as short as wrapping
        // anywhere allows, instead of an unusable layout.
        line.setLineWidth(std::max(1, width));
        lines.append(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    // Empty text creates no lines; one empty line keeps the label one line spacing tall.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

QSize WrappingLabel::sizeHint() const {
    // The text's natural width: its longest line unwrapped.
    int width = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        width = std::max(width, fontMetrics().horizontalAdvance(line));
    const QMargins margins = contentsMargins();
    width += margins.left() + margins.right() + 1;
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // One 'W' wide, since wrapping anywhere can fall back to a character per line, and one line
    // tall.
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('W')) + margins.left() + margins.right();
    return QSize(width, fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // For example, three lines at a spacing of 18 with top and bottom margins of 2 give 3 × 18 + 2
    // + 2 = 58.
    return static_cast<int>(lines(inner).size()) * fontMetrics().lineSpacing() + margins.top() +
           margins.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    preparePainter(painter);
    const QRect area = contentsRect();
    const int spacing = fontMetrics().lineSpacing();
    int y = area.top();
    // Wraps at the contents width, the same inner width heightForWidth passes to lines(), so the
    // rows fit the height given.
    for (const QString& line : lines(area.width())) {
        painter.drawText(QRect(area.left(), y, area.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += spacing;
    }
}

} // namespace sagwerk
