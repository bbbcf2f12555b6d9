#pragma once
// One controller per user: the first start listens on a local socket of the program's name; a
// later start finds it there, asks it to come to the front and ends.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace controller::program {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Result { First, RaisedRunning, Failed };

    // `name` is the socket's file name; it lives in the per-user runtime folder.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // First: this process now holds the name. RaisedRunning: another controller runs and was
    // asked to come to the front. Failed: neither (errorText() says why).
    Result claim();
    QString errorText() const { return error_; }
    QString socketPath() const { return path_; }

signals:
    // A later start asked this one to come to the front.
    void raiseRequested();

private:
    bool askRunningToRaise();

    QString path_;
    QString error_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace controller::program
