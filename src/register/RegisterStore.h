#pragma once

// What the protocol panel asks of the archive that keeps the registers: the
// next number, the records, and their registration, change, deletion and
// cancellation with their history entries. The workbook's store writes the
// cells of Protocollo.xls, which the session saves afterwards; the shared
// archive's (SharedRegisterStore) commits each command on the server.

#include "archive/Archive.h"
#include "register/Protocols.h"
#include "register/RegisterListing.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace quadrilo::protocol {

// How a command on a stored record ended.
enum class StoreOutcome {
    Done,
    Changed,   // the record is no longer the one the panel loaded: nothing was done
    Failed,    // nothing was done; the error says why
};

// A stored record as the panel loaded it from its list.
struct LoadedProtocol {
    archive::RecordId id;
    QString listedNumber;   // column A as the list showed it
    long long version = 0;  // as read (a database's; 0 in a workbook)
};

// How a record's number is compared with the one loaded: the modification
// compares the texts shown, the deletion and the cancellation the numbers.
enum class NumberComparison { Text, Number };

class RegisterStore {
public:
    virtual ~RegisterStore() = default;

    // The records with their history, for the legal register's checks.
    virtual archive::Archive& archive() = 0;
    // Whether the register follows DPR 445/2000, and numbers restart each year.
    bool compliant() { return archive().compliantRegister(); }
    virtual bool yearlyNumbering() = 0;
    virtual xls::DateSystem dateSystem() const = 0;
    // The list of the registers kept here.
    virtual std::unique_ptr<RegisterListing> listing(QObject* parent) = 0;

    // The register opened on the panel: its counter made ready.
    virtual void openRegister(RegisterKind kind) = 0;
    // The number a registration made today would get.
    virtual long long nextNumber(RegisterKind kind, QDate today) = 0;
    // The counter a registration today counts from (0 when a new year
    // starts again), and the highest number stored (of today's year with
    // yearly numbering).
    virtual long long counter(RegisterKind kind, QDate today) = 0;
    virtual long long highestNumber(RegisterKind kind, QDate today) = 0;
    // The counter set by hand, recorded in the history; false with why in error.
    virtual bool setCounter(RegisterKind kind, long long value, QDate today, const QString& user, const QDateTime& when,
                            QString& error) = 0;
    // Why a new record could not be registered as typed.
    virtual RecordProblem checkNew(const ProtocolRecord& record, RegisterKind kind, QDate today) = 0;

    struct Registered {
        RecordProblem problem = RecordProblem::None;
        std::optional<archive::RecordId> id;   // where it went, once written
        QString number;                         // the number it got
        QString error;                          // why it was not (wholly) registered
    };
    // A new record registered, its history entry with it. request names the
    // form: sent again after a lost answer, it is not registered twice.
    virtual Registered registerRecord(RegisterKind kind, const ProtocolRecord& record, QDate today, const QString& user,
                                      const QDateTime& when, const QString& request) = 0;

    virtual std::optional<archive::Protocol> protocol(const archive::RecordId& id) = 0;
    // Why the last read failed, "" when the archive answered.
    virtual QString readFailure() const { return {}; }
    virtual bool hasRecords(RegisterKind kind) = 0;
    // Whether the record loaded still stands where it was.
    virtual bool stillHolds(const LoadedProtocol& loaded, NumberComparison comparison) = 0;

    // before is the record as loaded (its version the one read then).
    virtual StoreOutcome change(const archive::Protocol& before, const ProtocolRecord& fields, QDate today, const QString& reason,
                                const QString& user, const QDateTime& when, QString& error) = 0;
    virtual StoreOutcome remove(const archive::Protocol& before, const QString& user, const QDateTime& when, QString& error) = 0;
    virtual StoreOutcome cancel(const archive::Protocol& before, const QString& reason, const QString& user, const QDateTime& when,
                                QString& error) = 0;
};

// The registers of the open workbook.
std::unique_ptr<RegisterStore> workbookRegisterStore(store::Workbook& workbook);

} // namespace quadrilo::protocol
