#pragma once

// LibreOffice Writer with an empty document, as a user has it open: the GTK
// front end (which puts it on the accessibility bus) and a profile of its own
// for the whole test process. Read and driven the way assistive technology
// does: its focused element and its document's text come from Writer itself
// over AT-SPI, keys go in through XTest.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <optional>

namespace sagwerk::test {

class WriterWindow final {
public:
    WriterWindow();
    // Ends Writer and everything it started, without asking to save.
    ~WriterWindow();
    WriterWindow(const WriterWindow&) = delete;
    WriterWindow& operator=(const WriterWindow&) = delete;

    // Starts Writer and waits until its document has the keyboard focus;
    // false with the reason in `error()`. The first start of a test process
    // makes the profile and takes longer.
    bool start(int limitMs);
    QByteArray error() const { return error_; }
    // Writer's own process (the one that owns its windows).
    qint64 pid() const { return pid_; }

    // The focused element's AT-SPI role name ("paragraph", "push button")
    // and the role of its parent; none when nothing has the focus.
    struct Focus {
        QString role;
        QString parentRole;
    };
    std::optional<Focus> focus();
    // Makes Writer's window the active one, as a click on it does; true
    // once its document or toolbar has the keyboard focus.
    bool activate(int limitMs);
    // F6 until a button of the standard toolbar has the focus.
    bool focusToolbar(int limitMs);
    // Escape until the document has the focus again.
    bool focusDocument(int limitMs);
    // The document's text, its paragraphs joined by line breaks; none when
    // Writer does not answer.
    std::optional<QString> text();

    void stop();

private:
    QProcess process_;
    QByteArray installation_;
    qint64 pid_ = 0;
    QByteArray error_;
};

} // namespace sagwerk::test
