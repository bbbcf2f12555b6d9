#pragma once
// One image manager per user. The first start listens on a local socket of the program's name; a
// later start hands its command line to it, waits (bounded) until the first has opened it, and
// ends. A socket left behind by a manager that died is taken over, and a first instance that does
// not answer in time never holds a later start.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace manager::app {

class InstanceLink : public QObject {
    Q_OBJECT
public:
    enum class Result { First, HandedOver, Failed };

    // `name` is the socket's file name in the per-user runtime folder.
    explicit InstanceLink(const QString& name, QObject* parent = nullptr);
    ~InstanceLink() override;

    // First: this process now holds the name. HandedOver: the running manager took
    // `arguments` and has opened what they name. Failed: neither (errorText() says why).
    Result claim(const QString& arguments, int answerBoundMs = kAnswerBoundMs);
    QString errorText() const { return error_; }
    QString socketPath() const { return path_; }

    static constexpr int kAnswerBoundMs = 10'000;
    // The longest command line taken from a later start.
    static constexpr qint64 kMaxArgumentBytes = 64 * 1024;

signals:
    // A later start's command line (first instance). The answer goes back once the handlers
    // have returned, so they open the file before the later start ends.
    void openRequested(const QString& arguments);
    void raiseRequested();

private:
    enum class Handover { Answered, NoServer, NoAnswer };
    Handover handOver(const QString& arguments, int answerBoundMs);
    void serve(QLocalSocket* peer);

    QString path_;
    QString error_;
    std::unique_ptr<QLocalServer> server_;
};

// The command line as one path: the arguments joined by blanks with every double quote removed.
QString CommandLinePath(const QString& arguments);

}  // namespace manager::app
