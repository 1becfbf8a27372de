#pragma once

#include <QMessageBox>

namespace sagwerk {

// A question as a message box that is at least as wide as the window
// manager's title bar needs to show its whole title. Qt sizes a message box
// by its texts and buttons alone; the title bar would elide the rest.
//
//     auto* box = new ConfirmationBox(window());
//     box->setWindowTitle(QStringLiteral("Statistik zurücksetzen?"));
class ConfirmationBox : public QMessageBox {
    Q_OBJECT

public:
    explicit ConfirmationBox(QWidget* parent = nullptr);

    // The width a title bar needs for `title` beside its window icon and
    // buttons, measured on the frame the window manager gave `framed` (or
    // guessed from the title font where there is none yet).
    static int titleWidth(const QString& title, const QWidget* framed);

protected:
    bool event(QEvent* event) override;

private:
    void widen();
};

} // namespace sagwerk
