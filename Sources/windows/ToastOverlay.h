#pragma once

#include <QWidget>

class QVariantAnimation;

namespace sagwerk {

// The main window's toast: a capsule at the bottom that slides in from the
// bottom edge and fades, while Toast::shared() has a message. It paints its
// symbol and text itself, so the fade is its own painter opacity and shows
// the same on screen and in an offscreen render.
class ToastOverlay : public QWidget {
    Q_OBJECT

public:
    // Its distance from the window's bottom edge.
    static constexpr int bottomMargin = 24;

    explicit ToastOverlay(QWidget* parent);

    QString message() const;
    bool isError() const { return isError_; }
    // Placed in the parent's bottom centre; the parent calls this on resize.
    void place();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void animate(bool in);

    QString text_;
    QVariantAnimation* animation_;
    qreal progress_ = 0; // 0 hidden below the edge, 1 in place
    bool isError_ = false;
};

} // namespace sagwerk
