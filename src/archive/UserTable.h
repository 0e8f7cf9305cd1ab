#pragma once

// The users who may enter the program: id, surname, name, login name,
// password and last access, the columns K to P of sheet Varie in a
// workbook, the users table on the shared archive, where passwords are kept
// only as hashes and never shown.

#include "store/Layout.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace quadrilo::store {
class Workbook;
}

namespace quadrilo::archive {

class Database;

struct UserRow {
    long long key = 0;   // a sheet row, a key of the server
    QStringList texts;   // id, surname, name, login, password ("" on the server), access
};

class UserTable {
public:
    enum class Added { Yes, Full, Failed };

    virtual ~UserTable() = default;
    // The captions of the six columns.
    virtual QStringList headers() = 0;
    // The users down the run of ids from the first.
    virtual std::vector<UserRow> rows() = 0;
    // The login names the login window offers.
    virtual QStringList logins() = 0;
    // The login check: with the right password the access is recorded
    // ("mario08/12/2026 09:05:07") and true returned; false for a wrong
    // one; nullopt when no user has that login, or the archive failed
    // (why in error).
    virtual std::optional<bool> logIn(const QString& login, const QString& password, const QDateTime& when, QString& error) = 0;
    // A user under the next id; Full when the table has no room.
    virtual Added add(const store::layout::UserEntry& user, QString& error) = 0;
    // Surname, name, login and password; on the server an empty password keeps the one kept.
    virtual bool change(long long key, const store::layout::UserEntry& user, QString& error) = 0;
    virtual bool remove(long long key, QString& error) = 0;
    // Whether a user other than key's has a login and a password.
    virtual bool othersCanLogIn(long long key) = 0;
    // The table in order of id, emptied rows last.
    virtual void sort() = 0;
};

std::unique_ptr<UserTable> workbookUserTable(store::Workbook& workbook);
// database must outlive it.
std::unique_ptr<UserTable> sharedUserTable(Database& database);

} // namespace quadrilo::archive
