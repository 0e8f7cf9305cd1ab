/*
 * Declares the store over a shared database, keeping a reference to the Database and a
 * DatabaseArchive built on it. Most answers are forwarded to that archive. The date system is
 * fixed, opening a register needs no preparation, and the counter is derived from the next number
 * rather than stored apart.
 */
#pragma once

// The registers kept on the shared archive's server: each command is one
// transaction there, its number given by the server as it is committed.

#include "archive/DatabaseArchive.h"
#include "register/RegisterStore.h"

namespace quadrilo::protocol {

class SharedRegisterStore final : public RegisterStore {
public:
    // database must outlive the store.
    explicit SharedRegisterStore(archive::Database& database) : m_database(database), m_archive(database) {}

    archive::Archive& archive() override { return m_archive; }
    bool yearlyNumbering() override { return m_archive.compliantRegister(); }
    // The fixed date system is what checkNew passes to checkFields for every typed date.
    xls::DateSystem dateSystem() const override { return xls::DateSystem::Date1900; }
    std::unique_ptr<RegisterListing> listing(QObject* parent) override { return sharedListing(m_database, parent); }
    // The server keeps the counters, so nothing needs preparing when a register opens.
    void openRegister(RegisterKind) override {}
    // 0 when the server did not answer.
    long long nextNumber(RegisterKind kind, QDate today) override;
    // A next number of 121 gives a counter of 120. An unanswered server gives next 0, which the
    // max holds at 0 rather than −1.
    long long counter(RegisterKind kind, QDate today) override { return std::max(0LL, nextNumber(kind, today) - 1); }
    long long highestNumber(RegisterKind kind, QDate today) override;
    // The date is unused because the archive's setCounter takes none.
    bool setCounter(RegisterKind kind, long long value, QDate, const QString& user, const QDateTime& when, QString& error) override
    {
        return m_archive.setCounter(kind, value, user, when, error);
    }
    RecordProblem checkNew(const ProtocolRecord& record, RegisterKind kind, QDate today) override;
    Registered registerRecord(RegisterKind kind, const ProtocolRecord& record, QDate today, const QString& user, const QDateTime& when,
                              const QString& request) override;
    std::optional<archive::Protocol> protocol(const archive::RecordId& id) override;
    // The last database error, filled only when a read went wrong.
    QString readFailure() const override { return m_database.lastError(); }
    bool hasRecords(RegisterKind kind) override;
    bool stillHolds(const LoadedProtocol& loaded, NumberComparison comparison) override;
    StoreOutcome change(const archive::Protocol& before, const ProtocolRecord& fields, QDate today, const QString& reason,
                        const QString& user, const QDateTime& when, QString& error) override;
    StoreOutcome remove(const archive::Protocol& before, const QString& user, const QDateTime& when, QString& error) override;
    StoreOutcome cancel(const archive::Protocol& before, const QString& reason, const QString& user, const QDateTime& when,
                        QString& error) override;

private:
    archive::Database& m_database;
    archive::DatabaseArchive m_archive;
};

} // namespace quadrilo::protocol
