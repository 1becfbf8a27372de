#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace sagwerk {

// One running sag-werk per user and display: a second start tells the first
// one to reopen and then exits.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance answered and took the reopen request.
    bool notifyRunningInstance();
    // Starts listening for later starts; false when the socket cannot be made.
    bool listen();

    static QString socketPath();

signals:
    void reopenRequested();

private:
    QLocalServer* server_ = nullptr;
};

} // namespace sagwerk
