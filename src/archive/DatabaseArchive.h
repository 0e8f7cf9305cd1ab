#pragma once

// The shared archive on a PostgreSQL server: the records of both registers,
// their counters and history, the settings and the users, in tables that
// several workstations use at once. Every change is one transaction; the
// writers queue on one lock, so that numbers never repeat or skip and the
// history's chain never forks.

#include "archive/Archive.h"
#include "archive/Database.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include <limits>
#include <optional>

namespace quadrilo::archive {

// Names of the settings table.
inline const QString kCompliantSetting = QStringLiteral("registro_conforme");
inline const QString kUsersAreaSetting = QStringLiteral("password_area_utenti");   // a hash
inline const QString kExcelPasswordSetting = QStringLiteral("password_excel");     // a hash

// What a register's list asks of the archive: the typed words, each within
// one of a record's fields (case and accents aside), the days and numbers of
// registration (both ends included; the numbers of one year), and whether
// cancelled records are left out.
struct ProtocolQuery {
    RegisterKind kind = RegisterKind::Entrata;
    QStringList words;
    std::optional<QDate> from;
    std::optional<QDate> to;
    std::optional<long long> lowestNumber;
    std::optional<long long> highestNumber;
    std::optional<int> year;
    bool hideCancelled = false;
    // Both registers, Entrata first: kind only names the one opened.
    bool bothRegisters = false;
    // As registered, or by number (first by the correspondent's name, case
    // not counting), up or down.
    enum class Order { Registered, ByNumber, ByCorrespondent } order = Order::Registered;
    bool descending = false;
};

class DatabaseArchive final : public Archive {
public:
    explicit DatabaseArchive(Database& database) : m_db(database) {}

    // Creates the tables, the first user and the users area's password in an
    // empty database; refused (false, why in error) when it holds an archive.
    static bool create(Database& database, const QString& user, const QString& password, const QString& usersAreaPassword,
                       QString& error);
    // Begins a transaction holding the writers' lock, under which every
    // change of the archive is made.
    static bool beginWriting(Database& database);
    // Whether the database holds an archive of this program.
    static bool holdsArchive(Database& database);
    // The tables of an archive of the given version (this program's when
    // not said), in the transaction open on database.
    static bool createTables(Database& database, int version = std::numeric_limits<int>::max());
    // Whether the database holds an archive this program can use (why not
    // in error); one made by an earlier version is brought up to date first.
    static bool openArchive(Database& database, QString& error);
    // Why createTables failed, in Italian: a database holding tables of the
    // same names is told as such.
    static QString tablesRefused(Database& database);

    // Registers a record in one transaction: the register's next number (the
    // counter's row locked, restarting each year with yearly numbering), the
    // record and its history entry. fields' number is given here; its date,
    // when empty, is today's. The number given, or nullopt (why in error).
    // request names the form sent: sent again (its answer lost with the
    // connection), it gets the number it got, and nothing is registered
    // twice; a different form under the same name is refused. The record's
    // key goes to where, when given.
    std::optional<long long> registerProtocol(RegisterKind kind, Fields fields, const QString& user, const QDateTime& when,
                                              QString& error, const QString& request = {}, RecordId* where = nullptr);
    // The number a registration on day would get; nullopt when the server failed.
    std::optional<long long> nextNumber(RegisterKind kind, QDate day) const;
    // A record changed, or cancelled, with its history entry, in one
    // transaction; refused (false, why in error) when another workstation
    // stored it since before was read, or removed it.
    bool changeProtocol(const Protocol& before, const Fields& after, const QString& reason, const QString& user, const QDateTime& when,
                        QString& error);
    bool cancelProtocol(const Protocol& before, const QString& reason, const QString& user, const QDateTime& when, QString& error);
    // A record deleted (where the register is not kept as the law wants), with its history entry.
    bool deleteProtocol(const Protocol& before, const QString& user, const QDateTime& when, QString& error);

    // Every registration, change and cancellation sends the register's name
    // ("Entrata") on this channel when it is committed (Database::listen).
    static constexpr const char* kChangesChannel = "quadrilo_protocolli";

    // The register's counter: the last number given (the next record gets
    // one more), set as the counter settings set it and recorded in the
    // history, in one transaction.
    std::optional<long long> counter(RegisterKind kind) const;
    bool setCounter(RegisterKind kind, long long lastNumber, const QString& user, const QDateTime& when, QString& error);

    // Attachments, by their path in the attachments' folder ("Entrata-12
    // domanda.pdf", "scansioni/12.pdf"). A name is never replaced; one that
    // would lead out of a folder is refused.
    bool storeAttachment(const QString& name, const QByteArray& content, QString& error);
    QStringList attachmentNames(const QString& prefix = {}) const;
    // A copy for a viewer in folder (the caller's private one), readable by
    // its owner only; its path, or "" with why in error.
    QString attachmentCopy(const QString& name, const QString& folder, QString& error) const;

    // Whether name and password are those of a user (a slow, salted hash compared).
    bool checkUser(const QString& name, const QString& password);
    // The login's check: the user's access is recorded as the program
    // records it ("mario08/12/2026 09:05:07") when name and password match.
    bool logIn(const QString& name, const QString& password, const QDateTime& when);
    // The users' names, for the login window's list.
    QStringList userNames() const;
    // Gives the first user of that name the password, or adds one (surname
    // "Utente", name "Ripristinato") when none has it: true when added,
    // nullopt (why in error) when refused, as when the users would no longer
    // fit in a workbook's table.
    std::optional<bool> setUserPassword(const QString& name, const QString& password, QString& error);
    // The users area's and Excel's passwords, those given (as hashes).
    bool setAccessPassword(const QString& setting, const QString& password);

    // How many records answer query, counting no further than atMost + 1
    // when atMost is given; nullopt when the server failed.
    std::optional<long long> countProtocols(const ProtocolQuery& query, long long atMost = -1) const;
    // The last count answers, in register order.
    std::optional<std::vector<Protocol>> lastProtocols(const ProtocolQuery& query, int count) const;
    // The answers from position first (0 the register's first) in register
    // order, at most count of them; total is countProtocols', so that a page
    // near the end is read from the end. The server does the search.
    std::optional<std::vector<Protocol>> protocolPage(const ProtocolQuery& query, long long first, int count, long long total) const;

    bool forEachProtocol(RegisterKind kind, const std::function<void(Protocol&)>& visit) const override;
    std::optional<Protocol> protocol(const RecordId& id) const override;
    // Counted by the server.
    RegisterExtent extent(RegisterKind kind, const std::optional<RecordId>& leftOut) const override;
    bool setCancellation(const RecordId& id, const Cancellation& cancellation) override;
    bool setFingerprint(const RecordId& id, const QString& fingerprint) override;
    // A setting by its name ("ragione_sociale"), "" when it has none.
    QString setting(const QString& name) const;
    // Why the last statement failed, in Italian.
    const QString& lastError() const { return m_db.lastError(); }
    bool compliantRegister() const override;
    bool setCompliantRegister(bool on) override;
    std::vector<HistoryEntry> history() const override;
    bool forEachHistoryEntry(const std::function<void(const HistoryEntry&)>& visit) const override;
    QString lastFingerprint() const override;
    bool hasHistory() const override;
    bool appendHistory(const HistoryEntry& entry) override;
    bool beginChange() override { return beginWriting(m_db); }
    bool finishChange(bool done) override;

    // A record as it stands, its number and day kept as texts too, at row
    // of its register's sheet (0: after the last); its key.
    std::optional<long long> insertProtocol(RegisterKind kind, const Fields& fields, const std::optional<Cancellation>& cancellation,
                                            const QString& fingerprint, int row);

private:
    // Sends the register's name to the listeners when the transaction commits.
    bool notifyChange(RegisterKind kind);
    // The number after lastNumber for a registration on day, the counter
    // counting counterYear (0: not said).
    long long numberAfter(long long lastNumber, int counterYear, QDate day) const;
    // Begins a writer's transaction if before is the record as stored.
    bool writeLocked(const Protocol& before, QString& error);

    Database& m_db;
};

// A relative path that stays within its folder: no "..", not absolute.
bool isSafeAttachmentName(const QString& name);

// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (hexadecimal) of a password, with a fresh salt.
QString hashPassword(const QString& password);
bool passwordMatches(const QString& password, const QString& stored);

} // namespace quadrilo::archive
