/*
 * Passes the message paths of a later start to the program already running on the same folder,
 * over a local socket whose name depends on the user and on that folder. The sender writes the
 * paths as UTF-8 text, one per line, and then disconnects. The listener reads a connection only
 * once it has disconnected, so the disconnect marks the end of the message, and then hands any
 * non-empty list to its take callback.
 */
#include "app/MessageDoor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace quadrilo {

namespace {

// One door per user and program folder.
QString doorName(const QString& programFolder)
{
    // The absolute path, so a folder given relatively or absolutely names the same door.
    const QByteArray folder = QDir(programFolder).absolutePath().toUtf8();
    // The uid keeps the doors of different users apart; 16 hex digits of the SHA-256 keep the name
    // short while still depending on the whole path.
    return QStringLiteral("quadrilo-%1-%2")
        .arg(::getuid())
        .arg(QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16)));
}

} // namespace

bool handToRunningProgram(const QString& programFolder, const QStringList& paths)
{
    QLocalSocket socket;
    socket.connectToServer(doorName(programFolder));
    // No listener within a second means no program runs here; the caller then starts normally.
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(paths.join(QLatin1Char('\n')).toUtf8());
    const bool sent = socket.waitForBytesWritten(3000);
    // The disconnect is what tells the receiver that the message is complete.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(3000);
    return sent;
}

MessageDoor::MessageDoor(const QString& programFolder, std::function<void(const QStringList&)> take, QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
    , m_take(std::move(take))
{
    const QString name = doorName(programFolder);
    // Only processes of the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        // The door of a program that ended without closing it.
        QLocalServer::removeServer(name);
        m_server->listen(name);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                // Empty lines are dropped, so an empty message gives no paths and m_take is not
                // called.
                const QStringList paths = QString::fromUtf8(socket->readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                socket->deleteLater();
                if (!paths.isEmpty())
                    m_take(paths);
            });
        }
    });
}

} // namespace quadrilo
