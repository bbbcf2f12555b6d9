#include "controller/program/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/paths.h"

namespace controller::program {
namespace {
constexpr int kConnectMs = 1000;
constexpr char kRaise[] = "raise\n";
}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    const std::string folder = platform::runtimeFolder();
    if (!folder.empty()) path_ = QString::fromStdString(folder) + "/" + name;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askRunningToRaise() {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(kConnectMs);
    socket.disconnectFromServer();
    return true;
}

SingleInstance::Result SingleInstance::claim() {
    if (path_.isEmpty()) {
        error_ = "The per-user runtime folder cannot be used.";
        return Result::Failed;
    }
    server_ = std::make_unique<QLocalServer>();
    // No socket options: with them Qt binds elsewhere and renames over the path, which would
    // replace a running controller's socket. The runtime folder is private to the user already.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (server_->listen(path_)) {
            connect(server_.get(), &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket* peer = server_->nextPendingConnection()) {
                    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                        if (peer->readAll().startsWith("raise")) emit raiseRequested();
                    });
                    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                }
            });
            return Result::First;
        }
        if (askRunningToRaise()) return Result::RaisedRunning;
        // Nobody answers: a socket left behind by a controller that ended abnormally.
        QLocalServer::removeServer(path_);
    }
    error_ = server_->errorString();
    return Result::Failed;
}

}  // namespace controller::program
