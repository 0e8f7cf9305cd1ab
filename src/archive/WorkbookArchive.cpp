/*
 * Implements the Archive interface on a workbook. Records are read from, and marked on, the
 * register sheets by row. The history is spread over numbered history sheets, and appendHistory
 * creates a new one whenever the last is full. RecordId keys are sheet rows and are accepted only
 * from 2 to kLastRow, because row 1 of every sheet holds headers. Writing a cancellation or a
 * fingerprint first makes sure that the legal register headers are on row 1. history,
 * lastFingerprint, hasHistory and appendHistory all walk the sheets in the order historySheets
 * gives.
 */
#include "archive/WorkbookArchive.h"

#include <algorithm>

namespace quadrilo::archive {

namespace layout = store::layout;
namespace reg = store::layout::reg;

namespace {

// The largest row key that protocol, setCancellation and setFingerprint accept.
constexpr int kLastRow = 65536;

HistoryEntry readEntry(const store::Sheet& sheet, int row)
{
    // Reads columns 1 to kHistoryColumns. The last of these holds the fingerprint that
    // appendHistory writes after the entry's texts.
    return entryFromTexts(sheet.rowTexts(row, 1, layout::kHistoryColumns));
}

} // namespace

std::optional<Protocol> readProtocol(const store::Sheet& sheet, RegisterKind kind, int row)
{
    // A row without a number is not a record, whatever its other cells hold.
    if (sheet.isEmpty(row, reg::kNumber))
        return std::nullopt;
    Protocol record;
    record.id = RecordId{kind, row};
    // Field i is read from column i+1, so fields[0] is column A.
    for (std::size_t i = 0; i < kFieldCount; ++i)
        record.fields[i] = sheet.text(row, static_cast<int>(i) + 1);
    // The cancellation is read only when the mark column is filled, so a row with no mark has no
    // cancellation.
    if (!sheet.isEmpty(row, reg::kCancelled))
        record.cancellation = Cancellation{sheet.text(row, reg::kCancelledWhen), sheet.text(row, reg::kCancelledBy),
                                           sheet.text(row, reg::kCancelledReason)};
    record.fingerprint = sheet.text(row, reg::kFingerprint);
    return record;
}

std::optional<store::Sheet> WorkbookArchive::registerSheet(RegisterKind kind) const
{
    return m_workbook.sheet(layout::registerSheetName(kind));
}

bool WorkbookArchive::forEachProtocol(RegisterKind kind, const std::function<void(Protocol&)>& visit) const
{
    const auto sheet = registerSheet(kind);
    // A workbook without this register's sheet counts as an empty register and still returns true.
    if (!sheet)
        return true;
    const int last = sheet->lastNonEmptyRow(reg::kNumber);
    // Rows after the last filled number are never read. Empty rows above it are skipped by
    // readProtocol.
    for (int row = 2; row <= last; ++row)
        if (auto record = readProtocol(*sheet, kind, row))
            visit(*record);
    return true;
}

std::optional<Protocol> WorkbookArchive::protocol(const RecordId& id) const
{
    const auto sheet = registerSheet(id.kind);
    if (!sheet || id.key < 2 || id.key > kLastRow)
        return std::nullopt;
    return readProtocol(*sheet, id.kind, static_cast<int>(id.key));
}

bool WorkbookArchive::writeLegalHeaders(store::Sheet& sheet)
{
    // When the first legal header is already in place, row 1 is left as it is. The headers are
    // therefore written only once per sheet.
    if (sheet.text(1, reg::kCancelled) == layout::legalRegisterHeaders().front())
        return true;
    const QStringList headers = layout::legalRegisterHeaders();
    bool written = true;
    for (int i = 0; i < headers.size(); ++i)
        written = sheet.setText(1, reg::kCancelled + i, headers[i]) && written;
    return written;
}

bool WorkbookArchive::setCancellation(const RecordId& id, const Cancellation& cancellation)
{
    auto sheet = registerSheet(id.kind);
    if (!sheet || id.key < 2 || id.key > kLastRow || !writeLegalHeaders(*sheet))
        return false;
    const int row = static_cast<int>(id.key);
    // The chain of && stops at the first write that fails, so a cancellation can be left partly
    // written.
    return sheet->setText(row, reg::kCancelled, kCancelledMark) && sheet->setText(row, reg::kCancelledWhen, cancellation.when)
        && sheet->setText(row, reg::kCancelledBy, cancellation.user) && sheet->setText(row, reg::kCancelledReason, cancellation.reason);
}

bool WorkbookArchive::setFingerprint(const RecordId& id, const QString& fingerprint)
{
    auto sheet = registerSheet(id.kind);
    if (!sheet || id.key < 2 || id.key > kLastRow || !writeLegalHeaders(*sheet))
        return false;
    return sheet->setText(static_cast<int>(id.key), reg::kFingerprint, fingerprint);
}

bool WorkbookArchive::compliantRegister() const { return layout::compliantRegister(m_workbook); }

bool WorkbookArchive::setCompliantRegister(bool on) { return layout::setCompliantRegister(m_workbook, on); }

std::vector<store::Sheet> WorkbookArchive::historySheets() const
{
    std::vector<std::pair<int, store::Sheet>> numbered;
    // A sheet whose name gives number 0 is not a history sheet.
    for (store::Sheet& sheet : m_workbook.sheets())
        if (const int number = layout::historySheetNumber(sheet.name()))
            numbered.emplace_back(number, sheet);
    // The sheets are sorted by their number and not by their position in the workbook, so sheet 2
    // always comes before sheet 10.
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<store::Sheet> sheets;
    for (auto& [number, sheet] : numbered)
        sheets.push_back(sheet);
    return sheets;
}

std::vector<HistoryEntry> WorkbookArchive::history() const
{
    std::vector<HistoryEntry> entries;
    for (const store::Sheet& sheet : historySheets()) {
        const int last = sheet.lastUsedRow();
        // Every row from 2 to the last used row becomes an entry, including empty rows in between.
        for (int row = 2; row <= last; ++row)
            entries.push_back(readEntry(sheet, row));
    }
    return entries;
}

QString WorkbookArchive::lastFingerprint() const
{
    const auto sheets = historySheets();
    // Walks from the newest sheet backwards. A sheet that holds only its header row is skipped.
    for (auto sheet = sheets.rbegin(); sheet != sheets.rend(); ++sheet) {
        const int last = sheet->lastUsedRow();
        if (last >= 2)
            return sheet->text(last, layout::kHistoryColumns);
    }
    return {};
}

bool WorkbookArchive::hasHistory() const
{
    for (const store::Sheet& sheet : historySheets())
        if (sheet.lastUsedRow() >= 2)
            return true;
    return false;
}

bool WorkbookArchive::appendHistory(const HistoryEntry& entry)
{
    auto sheets = historySheets();
    std::optional<store::Sheet> target;
    int row = 0;
    if (!sheets.empty()) {
        target = sheets.back();
        // The target is the row after the last used one, never above row 2.
        row = std::max(2, target->lastUsedRow() + 1);
    }
    // A new sheet begins when there is none, or when the row would pass entriesPerSheet entries
    // below the header. With entriesPerSheet 3 and rows 2 to 4 in use, row 5 starts a new sheet.
    // The first sheet is named layout::kHistory; later ones get " N" added, where N is one more
    // than the number of existing sheets.
    if (!target || row > m_entriesPerSheet + 1) {
        const QString name = sheets.empty() ? layout::kHistory : layout::kHistory + QStringLiteral(" %1").arg(sheets.size() + 1);
        target = m_workbook.addSheet(name);
        if (!target)
            return false;
        const QStringList headers = layout::historyHeaders();
        // Failures while writing the headers are not counted in the result.
        for (int i = 0; i < headers.size(); ++i)
            target->setText(1, i + 1, headers[i]);
        target->setBold(store::RangeRef{{1, 1}, {1, layout::kHistoryColumns}}, true);
        row = 2;
    }
    QStringList texts = entryTexts(entry);
    texts.append(entry.fingerprint);
    bool written = true;
    for (int i = 0; i < texts.size(); ++i)
        if (!texts[i].isEmpty())
            written = target->setText(row, i + 1, texts[i]) && written;
    return written;
}

} // namespace quadrilo::archive
