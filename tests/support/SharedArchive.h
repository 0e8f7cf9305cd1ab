#pragma once

// A test's own shared archive: a database of the private cluster holding a
// new archive, its users area's password "area".

#include "archive/DatabaseArchive.h"
#include "support/PrivatePostgres.h"

#include <gtest/gtest.h>

#include <optional>

namespace quadrilo::testsupport {

// The connection to database name holding an archive whose first user is
// user with password; none (the test failed) when the server or the archive
// could not be made. uri, when given, gets the database's address.
inline std::optional<archive::Database> newSharedArchive(PrivatePostgres& server, const QString& user, const QString& password,
                                                        QString* uri = nullptr, const QString& name = QStringLiteral("ufficio"))
{
    if (!server.problem().isEmpty()) {
        ADD_FAILURE() << server.problem().toStdString();
        return std::nullopt;
    }
    const QString address = server.createDatabase(name);
    if (uri)
        *uri = address;
    QString problem;
    auto database = archive::Database::connect(address, problem);
    if (!database || !archive::DatabaseArchive::create(*database, user, password, QStringLiteral("area"), problem)) {
        ADD_FAILURE() << problem.toStdString();
        return std::nullopt;
    }
    return database;
}

} // namespace quadrilo::testsupport
