#pragma once

// The list of the register's records on the protocol panel (ListView1): the
// records of rows 2 down to the first empty number, in sheet order, or of both
// registers, each row saying which. Their texts (columns A to K as displayed)
// are read from the sheet when shown; only what orders and finds them is kept.
// A search narrows the rows shown.

#include "register/RegisterSearch.h"
#include "store/Layout.h"
#include "store/Workbook.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <vector>

class QTreeView;

namespace quadrilo::protocol {

using store::layout::RegisterKind;

// One record of a register as the list keeps it.
struct RegisterRecord {
    static constexpr int kColumnCount = store::layout::reg::kHeaderCount;
    RegisterKind kind = RegisterKind::Entrata;
    int sheetRow = 0;
    int source = 0;             // 0: the open workbook; 1, 2…: a closed year's file, read only
    QDate date;                 // column B, when it holds a date
    std::optional<double> number;  // column A read as a number ("07" is 7)
    bool cancelled = false;     // marked in column M: shown struck out, "ANNULLATO" beside its number
};

class RegisterListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = RegisterRecord::kColumnCount;
    using RowTexts = std::array<QString, kColumnCount>;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Removes every item and every column.
    void clear();
    // The headers of columns A to K; with bothRegisters a twelfth, "Registro".
    void setHeaders(const QStringList& headers, bool bothRegisters = false);
    // The records of the workbook's registers (and of closed years' files,
    // by their source), in the order they show when nothing is searched. The
    // workbooks must outlive the records (clear()).
    void setRecords(std::vector<RegisterRecord> records, store::Workbook& workbook, std::vector<store::Workbook*> closedYears = {});
    // A record written after the last one of its register (an entry): added
    // without reading the register again. False when it is not the next one
    // of the run the list shows (a gap was filled): the list must be refilled.
    bool appendRecord(RegisterRecord record);
    // The record's row was deleted from its sheet: it leaves the list, and
    // the records below it in that sheet move up a row, without reading the
    // register again.
    void removeRecord(RegisterKind kind, int sheetRow);
    // Shows only the records that answer the search (all when it is empty).
    void setSearch(const RegisterSearch& search);
    const RegisterSearch& search() const { return m_search; }

    const RegisterRecord& record(int listRow) const { return m_records[static_cast<size_t>(m_shown[static_cast<size_t>(listRow)])]; }
    // Columns A to K of the record, as the sheet shows them now (the number
    // as stored, without the year the list shows beside it).
    RowTexts rowTexts(int listRow) const;
    // The list row showing that record, if it shows.
    std::optional<int> listRowOf(RegisterKind kind, int sheetRow) const;
    // The list row of the newest record shown of that register (of any when
    // none of it shows): the latest registration date up to today (a date
    // after it is a slip), the lowest in the list among those of that day.
    std::optional<int> newestListRow(RegisterKind kind, QDate today) const;
    // How many records there are, shown or not.
    int recordCount() const { return static_cast<int>(m_records.size()); }
    // Whether numbers show with their year: the number column then makes room for it.
    bool yearlyNumbers() const { return m_yearlyNumbers; }
    // Whether any record is cancelled: the number column then makes room for the mark.
    bool anyCancelled() const
    {
        return std::any_of(m_records.begin(), m_records.end(), [](const RegisterRecord& r) { return r.cancelled; });
    }

private:
    // Every record's texts folded for searches, one record after another, in
    // UTF-8: a third of what a string for each would take.
    class FoldedTexts {
    public:
        std::size_t size() const { return m_ends.size(); }
        void clear();
        // Before the record now at `at` (at the end when at == size()).
        void insert(std::size_t at, const QString& folded);
        void erase(std::size_t at);
        bool containsAll(std::size_t record, const std::vector<QByteArray>& words) const;

    private:
        std::string m_text;
        std::vector<std::uint32_t> m_ends;   // where each record's text ends
    };

    // Column 0-based, "" when the sheet is gone; shown: the number with its
    // year under yearly numbering, as the list shows it.
    QString textOf(const RegisterRecord& record, int column, bool shown = true) const;
    // Its texts, and who cancelled it and why, folded for the search.
    QString foldedTextOf(const RegisterRecord& record) const;
    bool answers(size_t record, const RegisterSearch& search, const std::vector<QByteArray>& words) const;
    static std::vector<QByteArray> searchWords(const RegisterSearch& search);
    void foldTexts();

    QStringList m_headers;
    bool m_bothRegisters = false;
    std::vector<RegisterRecord> m_records;
    std::vector<store::Workbook*> m_sources;   // where the records' texts are, by RegisterRecord::source
    bool m_yearlyNumbers = false;            // numbers shown with their year, "0000120/2027"
    FoldedTexts m_folded;
    std::vector<int> m_shown;        // the records shown, by index
    RegisterSearch m_search;
};

// The records of a register sheet: from row 2 down to the first row whose
// column A is empty.
std::vector<RegisterRecord> readRegisterRows(const store::Sheet& sheet, RegisterKind kind);
// One row of a register sheet as the list shows it.
RegisterRecord readRegisterRow(const store::Sheet& sheet, int row, RegisterKind kind);

// What a register's list shows in a cell for role, whatever keeps the
// record: a cancelled record struck out and grey, its number followed by
// the mark; text() is asked only for the roles that show a text.
QVariant registerCellData(int role, bool cancelled, bool numberColumn, const std::function<QString()>& text);
// The list's column headers.
QVariant registerHeaderData(const QStringList& headers, int section, Qt::Orientation orientation, int role);

// Column widths of the list, in twips, A to K.
inline constexpr std::array<int, RegisterListModel::kColumnCount> kRegisterColumnTwips{
    900, 1200, 1500, 1500, 1200, 2000, 2000, 2000, 1000, 1000, 1000};

// Sets the list's columns to the widths of kRegisterColumnTwips, widened in
// proportion when the list is wider, so that the texts use the room there
// is; the widths set.
std::vector<int> fitRegisterColumns(QTreeView& view);
// The widths of the list's columns now.
std::vector<int> registerColumnWidths(const QTreeView& view);

// LoadRegisterList: rebuilds the list, column headers (the texts of row 1) and
// widths included, from the register's sheet, which becomes the active sheet;
// with bothRegisters, from both sheets, Entrata first. The search stays.
// closedYears: closed years' files whose records come first, read only.
void loadRegisterList(QTreeView& view, RegisterListModel& model, store::Workbook& workbook, RegisterKind kind,
                      bool bothRegisters = false, const std::vector<store::Workbook*>& closedYears = {});
// RefreshRegisterList: refills the items only; headers and widths stay.
void refreshRegisterList(RegisterListModel& model, store::Workbook& workbook, RegisterKind kind, bool bothRegisters = false,
                         const std::vector<store::Workbook*>& closedYears = {});

} // namespace quadrilo::protocol
