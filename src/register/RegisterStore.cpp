/*
 * Implements the register store over an open workbook. Each command goes to the protocol functions
 * that read and write the register sheets and counters. History entries go through a LegalRegister
 * built on a WorkbookArchive that wraps the same workbook, so the archive reads what the sheet
 * functions wrote. The workbook is held by reference and must outlive the store. Commands that
 * find no sheet answer Changed rather than Failed. None of the error out-parameters are filled
 * here.
 */
#include "register/RegisterStore.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "register/CounterSettings.h"
#include "store/TypedInput.h"

namespace quadrilo::protocol {

namespace layout = store::layout;

namespace {

class WorkbookRegisterStore final : public RegisterStore {
public:
    // m_workbook is declared before m_archive, so it is bound first, and the archive is built over
    // that same workbook.
    explicit WorkbookRegisterStore(store::Workbook& workbook) : m_workbook(workbook), m_archive(workbook) {}

    archive::Archive& archive() override { return m_archive; }
    bool yearlyNumbering() override { return protocol::yearlyNumbering(m_workbook); }
    xls::DateSystem dateSystem() const override { return m_workbook.dateSystem(); }
    std::unique_ptr<RegisterListing> listing(QObject* parent) override { return workbookListing(m_workbook, parent); }
    void openRegister(RegisterKind kind) override { ensureCounter(m_workbook, kind); }
    long long nextNumber(RegisterKind kind, QDate today) override { return protocol::nextNumber(m_workbook, kind, today); }

    long long counter(RegisterKind kind, QDate today) override { return numberingCounter(m_workbook, kind, today); }
    long long highestNumber(RegisterKind kind, QDate today) override { return protocol::highestNumber(m_workbook, kind, today); }

    bool setCounter(RegisterKind kind, long long value, QDate today, const QString& user, const QDateTime& when, QString&) override
    {
        // The counter is read before it is set so the history entry can show both values; setting
        // 41 to 100 records "41" and "100". This overload has no failure path and always answers
        // true.
        const long long before = numberingCounter(m_workbook, kind, today);
        protocol::setCounter(m_workbook, kind, value, today);
        archive::LegalRegister(m_archive).recordSetting(
            QStringLiteral("Progressivo in %1").arg(kind == RegisterKind::Entrata ? QStringLiteral("Entrata") : QStringLiteral("Uscita")),
            QString::number(before), QString::number(value), user, when);
        return true;
    }

    RecordProblem checkNew(const ProtocolRecord& record, RegisterKind kind, QDate today) override
    {
        return checkRecord(record, m_workbook, kind, today);
    }

    Registered registerRecord(RegisterKind kind, const ProtocolRecord& record, QDate today, const QString& user, const QDateTime& when,
                              const QString&) override
    {
        // The request name goes unused here.
        const Registration registration = protocol::registerRecord(m_workbook, kind, record, today, user, when);
        // The number starts as the one typed in the record. The id is filled only when no problem
        // stopped the registration.
        Registered registered{registration.problem, std::nullopt, record.number, {}};
        if (registration.problem != RecordProblem::None)
            return registered;
        registered.id = archive::RecordId{kind, registration.row};
        // A partly written row still gets its id, with an error that names the sheet and row so
        // the user can check the cells.
        if (!registration.written)
            registered.error = QStringLiteral(" ERRORE- Il Protocollo non è stato scritto per intero nel foglio %1: controllare la riga %2 !")
                                   .arg(layout::registerSheetName(kind))
                                   .arg(registration.row);
        return registered;
    }

    std::optional<archive::Protocol> protocol(const archive::RecordId& id) override { return m_archive.protocol(id); }

    bool hasRecords(RegisterKind kind) override
    {
        const auto sheet = m_workbook.sheet(layout::registerSheetName(kind));
        // A missing sheet counts as no records. Otherwise only the cell at row 2 in the number
        // column is looked at.
        return sheet && !sheet->isEmpty(2, layout::reg::kNumber);
    }

    bool stillHolds(const LoadedProtocol& loaded, NumberComparison comparison) override
    {
        const auto sheet = m_workbook.sheet(layout::registerSheetName(loaded.id.kind));
        // In a workbook the record's key is its sheet row.
        const int row = static_cast<int>(loaded.id.key);
        if (!sheet)
            return false;
        // Text compares column A as it was listed. Number compares only the number that leads the
        // listed text.
        return comparison == NumberComparison::Text ? holdsNumberText(*sheet, row, loaded.listedNumber)
                                                    : holdsNumber(*sheet, row, store::leadingNumber(loaded.listedNumber));
    }

    StoreOutcome change(const archive::Protocol& before, const ProtocolRecord& fields, QDate today, const QString& reason,
                        const QString& user, const QDateTime& when, QString&) override
    {
        auto sheet = m_workbook.sheet(layout::registerSheetName(before.id.kind));
        // A register sheet that has gone means the loaded record can no longer be found, so
        // nothing is written.
        if (!sheet)
            return StoreOutcome::Changed;
        sheet->activate();
        // The history entry is written after the cells and is given the record as it was loaded,
        // not the new fields.
        writeRecord(*sheet, static_cast<int>(before.id.key), fields, today);
        archive::LegalRegister(m_archive).recordChange(before, before.id, reason, user, when);
        return StoreOutcome::Done;
    }

    StoreOutcome remove(const archive::Protocol& before, const QString& user, const QDateTime& when, QString&) override
    {
        auto sheet = m_workbook.sheet(layout::registerSheetName(before.id.kind));
        if (!sheet)
            return StoreOutcome::Changed;
        const int row = static_cast<int>(before.id.key);
        sheet->activate();
        sheet->select(store::CellRef{row, layout::reg::kNumber});
        // Deleting the row moves every later row up one, so a RecordId keyed by a later row
        // afterwards names a different record.
        sheet->deleteRow(row);
        archive::LegalRegister(m_archive).recordDeletion(before, user, when);
        return StoreOutcome::Done;
    }

    StoreOutcome cancel(const archive::Protocol& before, const QString& reason, const QString& user, const QDateTime& when,
                        QString&) override
    {
        // Cancellation writes no cell here and leaves all of it to the legal register, without
        // checking that the sheet exists.
        archive::LegalRegister(m_archive).cancel(before.id, reason, user, when);
        return StoreOutcome::Done;
    }

private:
    store::Workbook& m_workbook;
    archive::WorkbookArchive m_archive;
};

} // namespace

std::unique_ptr<RegisterStore> workbookRegisterStore(store::Workbook& workbook)
{
    return std::make_unique<WorkbookRegisterStore>(workbook);
}

} // namespace quadrilo::protocol
