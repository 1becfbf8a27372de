#pragma once

// A Debian application as a user runs it, in the headless desktop with a
// private home: Firefox with a page that has one text field, Emacs and gvim
// with an empty file. What it holds is read back from the application itself:
// each is set up to show its text in its window title.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace sagwerk::test {

class DesktopApplication final {
public:
    enum class Kind {
        // Firefox ESR, the page's text field focused.
        firefox,
        // Emacs (GTK) as it comes, in an empty file.
        emacs,
        // gvim with Debian's default configuration, in insert mode.
        gvimInsert,
        // gvim in normal mode.
        gvimNormal,
    };

    explicit DesktopApplication(Kind kind);
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // Starts it and waits until its window is the focused one and shows its
    // (empty) text; false with the reason in `error()`.
    bool start(int limitMs);
    QString error() const { return error_; }
    qint64 pid() const { return process_.processId(); }

    // What its field or buffer holds; none when its window cannot be read.
    std::optional<QString> text();
    bool waitForText(const QString& text, int limitMs);

    static QString name(Kind kind);

private:
    Kind kind_;
    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
};

} // namespace sagwerk::test
