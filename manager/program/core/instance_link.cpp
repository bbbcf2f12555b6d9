/*
 * Decides whether this process becomes the listening instance or passes its command line to the
 * one that is. claim tries to listen and, when that fails, calls handOver; the listening side
 * answers each connection in serve. Both ends share one small text protocol, so a change to
 * handOver's message must be matched in serve. Handlers for openRequested have to be connected
 * before connections are served, otherwise a later start is told "done" although nothing was
 * opened.
 */
#include "manager/program/core/instance_link.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

#include "platform/paths.h"

namespace manager::app {
namespace {
constexpr int kConnectMs = 1000;
constexpr char kOpen[] = "open ";
constexpr char kDone[] = "done\n";
}  // namespace

InstanceLink::InstanceLink(const QString& name, QObject* parent) : QObject(parent) {
    const std::string folder = platform::runtimeFolder();
    // path_ stays empty when there is no folder, and claim then fails at once.
    if (!folder.empty()) path_ = QString::fromStdString(folder) + "/" + name;
}

InstanceLink::~InstanceLink() = default;

QString CommandLinePath(const QString& arguments) {
    QString path = arguments;
    path.remove(QChar('"'));
    return path.trimmed();
}

InstanceLink::Handover InstanceLink::handOver(const QString& arguments, int answerBoundMs) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectMs)) return Handover::NoServer;
    // "open <bytes>\n<UTF-8 command line>": the length tells the first instance when it has all.
    const QByteArray text = arguments.toUtf8();
    // For /tmp/a.jpg this sends "open 10", a line feed and the ten bytes of the path.
    socket.write(kOpen + QByteArray::number(text.size()) + "\n" + text);
    if (!socket.waitForBytesWritten(kConnectMs)) return Handover::NoAnswer;
    QByteArray answer;
    while (!answer.contains('\n')) {
        // The bound starts anew with each wait, so it limits silence, not the whole exchange.
        if (!socket.waitForReadyRead(answerBoundMs)) return Handover::NoAnswer;
        answer += socket.readAll();
    }
    return answer.startsWith(kDone) ? Handover::Answered : Handover::NoAnswer;
}

InstanceLink::Result InstanceLink::claim(const QString& arguments, int answerBoundMs) {
    if (path_.isEmpty()) {
        error_ = "The per-user runtime folder cannot be used.";
        return Result::Failed;
    }
    server_ = std::make_unique<QLocalServer>();
    // A further round is needed after a dead socket was removed; another start may take the name
    // in between, and the next round then hands over to it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (server_->listen(path_)) {
            connect(server_.get(), &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket* peer = server_->nextPendingConnection()) serve(peer);
            });
            return Result::First;
        }
        switch (handOver(arguments, answerBoundMs)) {
        case Handover::Answered: server_.reset(); return Result::HandedOver;
        case Handover::NoAnswer:
            server_.reset();
            error_ = "The running image manager did not answer in time.";
            return Result::Failed;
        case Handover::NoServer:
            // Nobody listens: a socket left behind by a manager that ended abnormally.
            QLocalServer::removeServer(path_);
            break;
        }
    }
    error_ = server_->errorString();
    server_.reset();
    return Result::Failed;
}

void InstanceLink::serve(QLocalSocket* peer) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // The message collects in a property of the socket until the announced length is there.
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        QByteArray data = peer->property("zephData").toByteArray() + peer->readAll();
        // The 32 spare bytes cover the prefix, the digits of the length and the line feed: 5 + 5 +
        // 1 for 65536.
        if (data.size() > kMaxArgumentBytes + 32) {
            peer->abort();
            return;
        }
        peer->setProperty("zephData", data);
        const int lineEnd = data.indexOf('\n');
        if (lineEnd < 0) return;
        const int prefix = int(sizeof kOpen - 1);
        bool number = false;
        // For "open 10" lineEnd is 7, so two characters from position 5 are parsed. A wrong prefix
        // leaves number false.
        const qint64 length = data.startsWith(kOpen) ? data.mid(prefix, lineEnd - prefix).toLongLong(&number) : -1;
        if (!number || length < 0 || length > kMaxArgumentBytes) {
            peer->abort();
            return;
        }
        if (data.size() - lineEnd - 1 < length) return;
        peer->setProperty("zephData", QByteArray());
        const QString arguments = QString::fromUtf8(data.mid(lineEnd + 1, int(length)));
        emit openRequested(arguments);
        emit raiseRequested();
        peer->write(kDone);
        peer->flush();
    });
}

}  // namespace manager::app
