#pragma once

// The shared archive on a PostgreSQL server: the records of both registers,
// their counters and history, the settings and the users, in tables that
// several workstations use at once. Every change is one transaction; the
// writers queue on one lock, so that numbers never repeat or skip and the
// history's chain never forks.

#include "archive/Archive.h"
#include "archive/Database.h"

#include <QDateTime>

#include <optional>

namespace quadrilo::archive {

// Names of the settings table.
inline const QString kCompliantSetting = QStringLiteral("registro_conforme");
inline const QString kUsersAreaSetting = QStringLiteral("password_area_utenti");   // a hash
inline const QString kExcelPasswordSetting = QStringLiteral("password_excel");     // a hash

class DatabaseArchive final : public Archive {
public:
    explicit DatabaseArchive(Database& database) : m_db(database) {}

    // Creates the tables, the first user and the users area's password in an
    // empty database; refused (false, why in error) when it holds an archive.
    static bool create(Database& database, const QString& user, const QString& password, const QString& usersAreaPassword,
                       QString& error);
    // Whether the database holds an archive of this program.
    static bool holdsArchive(Database& database);
    // The tables of an archive, in the transaction open on database.
    static bool createTables(Database& database);

    // Registers a record in one transaction: the register's next number (the
    // counter's row locked, restarting each year with yearly numbering), the
    // record and its history entry. fields' number is given here; its date,
    // when empty, is today's. The number given, or nullopt (why in error).
    std::optional<long long> registerProtocol(RegisterKind kind, Fields fields, const QString& user, const QDateTime& when,
                                              QString& error);

    // Whether name and password are those of a user (a slow, salted hash compared).
    bool checkUser(const QString& name, const QString& password);

    void forEachProtocol(RegisterKind kind, const std::function<void(Protocol&)>& visit) const override;
    std::optional<Protocol> protocol(const RecordId& id) const override;
    bool setCancellation(const RecordId& id, const Cancellation& cancellation) override;
    bool setFingerprint(const RecordId& id, const QString& fingerprint) override;
    bool compliantRegister() const override;
    bool setCompliantRegister(bool on) override;
    std::vector<HistoryEntry> history() const override;
    QString lastFingerprint() const override;
    bool hasHistory() const override;
    bool appendHistory(const HistoryEntry& entry) override;

    // A record as it stands, its number and day kept as texts too, at row
    // of its register's sheet (0: after the last); its key.
    std::optional<long long> insertProtocol(RegisterKind kind, const Fields& fields, const std::optional<Cancellation>& cancellation,
                                            const QString& fingerprint, int row);

private:

    Database& m_db;
};

// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (hexadecimal) of a password, with a fresh salt.
QString hashPassword(const QString& password);
bool passwordMatches(const QString& password, const QString& stored);

} // namespace quadrilo::archive
