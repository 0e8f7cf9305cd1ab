#pragma once

// Messages opened with the program ("Apri con Quadrilo") while it already
// runs on the same folder go to the running program, which holds the
// workbook, instead of a second one that could not open it.

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace quadrilo {

// Hands paths to the program already running on programFolder for this
// user; false when none is running.
bool handToRunningProgram(const QString& programFolder, const QStringList& paths);

// Listens, while it lives, for the paths later starts hand over.
class MessageDoor final : public QObject {
    Q_OBJECT
public:
    MessageDoor(const QString& programFolder, std::function<void(const QStringList&)> take, QObject* parent = nullptr);

private:
    QLocalServer* m_server;
    std::function<void(const QStringList&)> m_take;
};

} // namespace quadrilo
