#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace sagwerk {

class Scheduler;

// The main window's transient message. Main thread only.
class Toast final : public QObject {
    Q_OBJECT

public:
    explicit Toast(Scheduler& scheduler);
    // The program's toast, made on first use with the scheduler last handed
    // to useScheduler().
    static Toast& shared();
    // The platform's seams hand their scheduler over when they are set: the
    // stores sit below them and do not look up.
    static void useScheduler(Scheduler* scheduler);

    const std::optional<QString>& message() const { return message_; }
    bool isError() const { return isError_; }
    int generation() const { return generation_; }

    // Shows the message for 1.6 s, or 3.5 s for an error; a newer toast
    // replaces an older one and gets its full time.
    void show(const QString& message, bool isError);

signals:
    void changed();

private:
    Scheduler& scheduler_;
    std::optional<QString> message_;
    bool isError_ = false;
    int generation_ = 0;
};

} // namespace sagwerk
