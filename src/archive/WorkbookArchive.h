#pragma once

// The archive kept in Protocollo.xls: records are rows of sheets Entrata and
// Uscita (columns A to K as the register writes them, M to Q the legal
// register's own), the history is sheet Storico, the setting Varie X2.

#include "archive/Archive.h"
#include "store/Workbook.h"

namespace quadrilo::archive {

class WorkbookArchive final : public Archive {
public:
    // entriesPerSheet: how many entries a history sheet takes before the next
    // one begins (the rows of a sheet below its header).
    explicit WorkbookArchive(store::Workbook& workbook, int entriesPerSheet = kEntriesPerSheet)
        : m_workbook(workbook), m_entriesPerSheet(entriesPerSheet)
    {
    }
    static constexpr int kEntriesPerSheet = 65535;

    bool forEachProtocol(RegisterKind kind, const std::function<void(Protocol&)>& visit) const override;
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
    std::optional<store::Sheet> registerSheet(RegisterKind kind) const;
    // The history sheets in order (Storico, Storico 2, …).
    std::vector<store::Sheet> historySheets() const;
    bool writeLegalHeaders(store::Sheet& sheet);

    store::Workbook& m_workbook;
    int m_entriesPerSheet;
};

// Reads a record of a register sheet row; nullopt when column A is empty.
std::optional<Protocol> readProtocol(const store::Sheet& sheet, RegisterKind kind, int row);

} // namespace quadrilo::archive
