#pragma once

// The shared archive on a PostgreSQL server: the records of both registers,
// their counters and history, the settings and the users, in tables that
// several workstations use at once. Every change is one transaction; the
// writers queue on one lock, so that numbers never repeat or skip and the
// history's chain never forks.

#include "archive/Archive.h"
#include "archive/Database.h"
#include "store/Workbook.h"

#include <QDateTime>

#include <optional>

namespace quadrilo::archive {

// What a workbook brought into a shared archive.
struct MovedIn {
    int entrata = 0;
    int uscita = 0;
    int contacts = 0;
    int users = 0;
    int listValues = 0;
    int history = 0;
    int attachments = 0;
};

class DatabaseArchive final : public Archive {
public:
    explicit DatabaseArchive(Database& database) : m_db(database) {}

    // A whole workbook and its attachments' folder into an empty database, in
    // one transaction: counters, settings, users (their passwords hashed),
    // lookup lists, contacts, the records as they stand and the history entry
    // for entry. Refused when the database holds an archive.
    static std::optional<MovedIn> moveIn(Database& database, store::Workbook& workbook, const QString& attachmentFolder, QString& error);

    // Creates the tables, the first user and the users area's password in an
    // empty database; refused (false, why in error) when it holds an archive.
    static bool create(Database& database, const QString& user, const QString& password, const QString& usersAreaPassword,
                       QString& error);
    // Whether the database holds an archive of this program.
    static bool holdsArchive(Database& database);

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

private:
    // A record as it stands, its number and day kept as texts too; its key.
    std::optional<long long> insertProtocol(RegisterKind kind, const Fields& fields, const std::optional<Cancellation>& cancellation,
                                            const QString& fingerprint);

    Database& m_db;
};

// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (hexadecimal) of a password, with a fresh salt.
QString hashPassword(const QString& password);
bool passwordMatches(const QString& password, const QString& stored);

} // namespace quadrilo::archive
