#pragma once

// Where a shared archive is, and its server's password kept as libpq keeps
// passwords: a line of the password file (PGPASSFILE, else ~/.pgpass),
// which only its owner may read, never in the program's settings.

#include <QString>

namespace quadrilo {

struct SharedArchiveAddress {
    QString host;   // a name, an address, or the folder of a server's socket
    int port = 5432;
    QString database;
    QString user;

    // postgresql://user@host:port/database, the parts encoded; a socket's folder goes as host=.
    QString uri() const;
};

// The password file libpq reads.
QString passwordFilePath();
// The address's line of the password file written with password, an earlier
// one for the same address replaced; the file readable by its owner only.
bool keepServerPassword(const SharedArchiveAddress& address, const QString& password, QString& error);

} // namespace quadrilo
