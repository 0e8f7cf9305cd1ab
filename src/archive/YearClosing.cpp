/*
 * Closing a past year moves that year's records out of the Entrata and Uscita register sheets into
 * a workbook file of their own, in an Archivio folder beside the workbook, then takes them out of
 * the registers and saves. closeYear drives it: rowsOfYear picks the rows, and either a copy of
 * the whole workbook is cut down by keepRows to those rows, or an existing file for the year is
 * checked with onlyRecordsOf and merged record by record through recordKey and sameValues.
 * RowCopier carries styles and texts across workbooks. The year's file is written, with its own
 * history entry, before the registers lose anything, so a failure after it leaves the records in
 * both places and a second run merges them rather than doubling them.
 */
#include "archive/YearClosing.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "store/ErrorText.h"
#include "store/Layout.h"
#include "store/SafeFiles.h"
#include "store/Sheet.h"
#include "xls/Reader.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace quadrilo::archive {

namespace {

namespace layout = store::layout;
namespace reg = store::layout::reg;

// The 0-based rows of a register sheet holding records of year, in order.
std::vector<std::size_t> rowsOfYear(store::Workbook& workbook, RegisterKind kind, int year)
{
    // Rows here are 1-based with row 1 the header, while the result is 0-based for the xls rows: a
    // record in row 5 dated in year gives 4. Rows without a number or a date value are passed
    // over, and the result stays ascending, which keepRows needs.
    std::vector<std::size_t> rows;
    const auto sheet = workbook.sheet(layout::registerSheetName(kind));
    if (!sheet)
        return rows;
    const int last = sheet->lastNonEmptyRow(reg::kNumber);
    for (int row = 2; row <= last; ++row)
        if (const store::CellValue date = sheet->value(row, reg::kDate);
            !sheet->isEmpty(row, reg::kNumber) && date.isDate() && date.date().year() == year)
            rows.push_back(static_cast<std::size_t>(row - 1));
    return rows;
}

// The sheet with its header row and either only the rows listed or all but them.
void keepRows(xls::Sheet& sheet, const std::vector<std::size_t>& listed, bool onlyListed)
{
    // One pass with a cursor into listed, so listed must be ascending without repeats. With listed
    // {2,4} and rows 0 to 5, onlyListed keeps 0, 2 and 4, and otherwise 0, 1, 3 and 5. Row 0, the
    // header, is always kept.
    std::vector<xls::Row> kept;
    std::size_t next = 0;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const bool isListed = next < listed.size() && listed[next] == r;
        if (isListed)
            ++next;
        if (r == 0 || isListed == onlyListed)
            kept.push_back(std::move(sheet.rows[r]));
    }
    sheet.rows = std::move(kept);
    sheet.compactTexts();
}

// A cell's value as a text that compares across files: "" for none.
QString valueText(const xls::Sheet& sheet, const xls::Cell* cell)
{
    // The prefix keeps kinds apart: the text "5" gives "t5" and the number 5 gives "n5". Seventeen
    // significant digits tell any two doubles apart. A null cell and an empty one give the same
    // empty text.
    if (!cell || cell->isEmpty())
        return {};
    switch (cell->kind) {
    case xls::CellKind::Text: return QStringLiteral("t") + sheet.textOf(*cell);
    case xls::CellKind::Number: return QStringLiteral("n") + QString::number(cell->number, 'g', 17);
    default: return QStringLiteral("c%1:%2").arg(static_cast<int>(cell->kind)).arg(cell->code);
    }
}

// Whether two rows hold the same values.
bool sameValues(const xls::Sheet& a, int rowA, const xls::Sheet& b, int rowB)
{
    // Columns run to the wider row's width, and a cell that is null or empty on one side compares
    // as the empty text.
    const std::size_t columns = std::max(a.rows[static_cast<std::size_t>(rowA)].cells.size(), b.rows[static_cast<std::size_t>(rowB)].cells.size());
    for (int c = 0; c < static_cast<int>(columns); ++c)
        if (valueText(a, a.cellAt(rowA, c)) != valueText(b, b.cellAt(rowB, c)))
            return false;
    return true;
}

// A record's identity within its year: its number and its day.
QString recordKey(const xls::Sheet& sheet, int row)
{
    // Store columns are 1-based and xls cells 0-based, hence the minus one. A record numbered 12
    // on serial day 45000 gives "n12|n45000".
    return valueText(sheet, sheet.cellAt(row, reg::kNumber - 1)) + QLatin1Char('|') + valueText(sheet, sheet.cellAt(row, reg::kDate - 1));
}

// Whether every record of a register sheet of the closed year's file is of year.
bool onlyRecordsOf(const xls::Workbook& book, const xls::Sheet& sheet, int year)
{
    // The header row is skipped, and so is any row without a number. A numbered row whose date is
    // not a serial falling in year under the file's own date system fails the whole sheet, and
    // closeYear then refuses to touch the file.
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
        const xls::Cell* number = sheet.cellAt(static_cast<int>(r), reg::kNumber - 1);
        const xls::Cell* date = sheet.cellAt(static_cast<int>(r), reg::kDate - 1);
        if (!number || number->isEmpty())
            continue;
        if (!date || date->kind != xls::CellKind::Number || store::fromSerial(date->number, book.dateSystem).date().year() != year)
            return false;
    }
    return true;
}

// Copies a row or a sheet of one workbook into another, its styles found or
// added there and its texts kept by the sheet it goes to.
class RowCopier {
public:
    // Both workbooks are held by reference and must outlive the copier.
    RowCopier(const xls::Workbook& from, xls::Workbook& to) : m_from(from), m_to(to) {}

    // Style 0 and indexes the source does not have map to 0. Each source style is interned once
    // per copier and remembered in m_styles, so many cells of one style share one target style.
    std::uint16_t style(std::uint16_t index)
    {
        if (index == 0 || index >= m_from.styles.size())
            return 0;
        const auto [known, added] = m_styles.try_emplace(index, 0);
        if (added)
            known->second = m_to.internStyle(m_from.styles[index]);
        return known->second;
    }
    // A text cell's content is held by its sheet, so it is read from the source sheet and put into
    // the target sheet. Other cells are copied as they are, with only their style mapped.
    xls::Row row(const xls::Sheet& fromSheet, const xls::Row& row, xls::Sheet& toSheet)
    {
        xls::Row copy = row;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            xls::Cell& cell = copy.cells[c];
            cell.style = style(row.cells[c].style);
            if (cell.kind == xls::CellKind::Text) {
                cell.kind = xls::CellKind::Empty;
                toSheet.putText(cell, fromSheet.textOf(row.cells[c]));
            }
        }
        return copy;
    }
    // The whole sheet, texts included, comes across, so only the column and cell styles need
    // mapping.
    xls::Sheet sheet(const xls::Sheet& fromSheet)
    {
        xls::Sheet copy = fromSheet;
        for (xls::Column& column : copy.columns)
            column.style = style(column.style);
        for (xls::Row& each : copy.rows)
            for (xls::Cell& cell : each.cells)
                cell.style = style(cell.style);
        return copy;
    }

private:
    const xls::Workbook& m_from;
    xls::Workbook& m_to;
    std::map<std::uint16_t, std::uint16_t> m_styles;
};

// The register's history, as it stands, in place of the file's copy.
void copyHistory(const xls::Workbook& from, xls::Workbook& to)
{
    // One copier serves every sheet, so a style is mapped once for all of them.
    RowCopier copier(from, to);
    for (const xls::Sheet& sheet : from.sheets) {
        // Only the sheets the layout counts as history sheets are copied. A sheet of the same name
        // in the file is replaced, and one it lacks is appended.
        if (!layout::historySheetNumber(sheet.name))
            continue;
        if (xls::Sheet* stored = to.sheetByName(sheet.name))
            *stored = copier.sheet(sheet);
        else
            to.sheets.push_back(copier.sheet(sheet));
    }
}

// Every field but the outcome and the message keeps its default.
YearClosing outcome(YearClosing::Outcome kind, QString message)
{
    YearClosing done;
    done.outcome = kind;
    done.message = std::move(message);
    return done;
}

} // namespace

// The smallest year before thisYear among numbered, dated records of both registers: with records
// of 2021 and 2023 and thisYear 2024 it gives 2021. It is nullopt when there are none.
std::optional<int> oldestPastYear(store::Workbook& workbook, int thisYear)
{
    std::optional<int> oldest;
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        const auto sheet = workbook.sheet(layout::registerSheetName(kind));
        if (!sheet)
            continue;
        const int last = sheet->lastNonEmptyRow(reg::kNumber);
        for (int row = 2; row <= last; ++row)
            if (const store::CellValue date = sheet->value(row, reg::kDate); date.isDate() && date.date().year() < thisYear
                && (!oldest || date.date().year() < *oldest) && !sheet->isEmpty(row, reg::kNumber))
                oldest = date.date().year();
    }
    return oldest;
}

// The year's file sits in Archivio under the workbook's folder: for 2023,
// Archivio/Protocollo-2023.xls there.
QString closedYearFile(const QString& workbookPath, int year)
{
    return QFileInfo(workbookPath).absoluteDir().filePath(QStringLiteral("Archivio/Protocollo-%1.xls").arg(year));
}

// into is set only when the result is Read. The file is opened with the workbook's own password.
ClosedYearRead readClosedYear(const QString& workbookPath, int year, std::optional<store::Workbook>& into)
{
    const QString path = closedYearFile(workbookPath, year);
    if (!QFileInfo::exists(path))
        return ClosedYearRead::NotClosed;
    xls::ReadOptions options;
    options.password = layout::kWorkbookPassword;
    auto read = xls::readWorkbookFile(path, options);
    if (!read)
        return ClosedYearRead::Unreadable;
    into.emplace(std::move(read->workbook));
    return ClosedYearRead::Read;
}

YearClosing closeYear(store::WorkbookSession& session, int year, int thisYear, const QString& user, const QDateTime& when)
{
    using Outcome = YearClosing::Outcome;
    // Only years before thisYear are closed.
    if (year >= thisYear)
        return outcome(Outcome::Refused, QStringLiteral("Si chiudono solo gli anni passati: il %1 non è ancora finito.").arg(year));
    store::Workbook& workbook = session.workbook();
    const std::vector<std::size_t> entrata = rowsOfYear(workbook, RegisterKind::Entrata, year);
    const std::vector<std::size_t> uscita = rowsOfYear(workbook, RegisterKind::Uscita, year);
    const QString path = closedYearFile(session.path(), year);
    const QString shownPath = QStringLiteral("Archivio/Protocollo-%1.xls").arg(year);
    // With no records of the year left, an existing file means the year was closed already.
    if (entrata.empty() && uscita.empty())
        return outcome(Outcome::NothingToDo, QFileInfo::exists(path)
                                                 ? QStringLiteral("L'anno %1 è già chiuso: i suoi protocolli sono in %2.").arg(year).arg(shownPath)
                                                 : QStringLiteral("Nei registri non ci sono protocolli del %1.").arg(year));

    // Indices from the store workbook address now.sheets. A missing register sheet gives -1, and
    // that register is then skipped at every step below.
    const xls::Workbook& now = std::as_const(workbook).data();
    const auto sheetIndex = [&](RegisterKind kind) {
        const auto sheet = workbook.sheet(layout::registerSheetName(kind));
        return sheet ? sheet->index() : -1;
    };
    const int entrataSheet = sheetIndex(RegisterKind::Entrata);
    const int uscitaSheet = sheetIndex(RegisterKind::Uscita);

    store::SessionOptions options;
    options.password = layout::kWorkbookPassword;
    struct Register {
        int index;
        const std::vector<std::size_t>& rows;
    };
    // Each entry refers to the row lists above, so the array is only used within this call.
    const Register registers[] = {{entrataSheet, entrata}, {uscitaSheet, uscita}};
    const auto strangeFile = [&] {
        return outcome(Outcome::Refused, QStringLiteral("Il file %1 esiste già ma non è l'archivio del %2: i protocolli del %2 restano "
                                                        "nei registri e il file non è stato toccato.")
                                             .arg(shownPath)
                                             .arg(year));
    };
    std::optional<xls::Workbook> archive;   // the closed year's file to write, if it needs writing
    if (QFileInfo::exists(path)) {
        // Records registered in the year after its closing join the file; an
        // earlier run that stopped before the register lost them left them there.
        xls::ReadOptions readOptions;
        readOptions.password = options.password;
        auto closed = xls::readWorkbookFile(path, readOptions);
        if (!closed)
            return outcome(Outcome::Refused, store::readErrorText(closed.error(), path)
                                                 + QStringLiteral("\nI protocolli del %1 restano nei registri e il file non è stato toccato.").arg(year));
        // Both register sheets must be in the file under the same names and hold only records of
        // year, or the file is left untouched.
        for (const Register& each : registers) {
            if (each.index < 0)
                continue;
            const xls::Sheet* file = closed->workbook.sheetByName(now.sheets[static_cast<std::size_t>(each.index)].name);
            if (!file || !onlyRecordsOf(closed->workbook, *file, year))
                return strangeFile();
        }
        // Each record replaces its own row (number and day) when it changed
        // since, or joins the end; a file that already holds them all as they
        // are is left as it is.
        bool changed = false;
        RowCopier copier(now, closed->workbook);
        for (const Register& each : registers) {
            if (each.index < 0)
                continue;
            const xls::Sheet& records = now.sheets[static_cast<std::size_t>(each.index)];
            xls::Sheet& file = *closed->workbook.sheetByName(records.name);
            // A multimap, because the file may hold two rows with one key. Erasing each match lets
            // a second record with the same key meet the next stored row, or be appended, instead
            // of overwriting the first.
            std::multimap<QString, std::size_t> stored;
            for (std::size_t r = 1; r < file.rows.size(); ++r)
                stored.emplace(recordKey(file, static_cast<int>(r)), r);
            for (const std::size_t row : each.rows) {
                const auto found = stored.find(recordKey(records, static_cast<int>(row)));
                if (found == stored.end()) {
                    file.rows.push_back(copier.row(records, records.rows[row], file));
                    changed = true;
                } else {
                    if (!sameValues(file, static_cast<int>(found->second), records, static_cast<int>(row))) {
                        file.rows[found->second] = copier.row(records, records.rows[row], file);
                        changed = true;
                    }
                    stored.erase(found);
                }
            }
        }
        // When nothing changed the file is not rewritten, but the registers below still lose their
        // rows: this is how a run that stopped before saving the registers is finished.
        if (changed) {
            copyHistory(now, closed->workbook);
            archive = std::move(closed->workbook);
        }
    } else {
        // Every other sheet of the workbook comes across whole, and each register keeps its header
        // and the year's rows.
        archive = now;
        for (const Register& each : registers)
            if (each.index >= 0)
                keepRows(archive->sheets[static_cast<std::size_t>(each.index)], each.rows, true);
    }
    if (archive) {
        // Minus the header. For a merged file this counts the rows it already held as well.
        const auto recordsIn = [&](int index) { return index < 0 ? 0 : static_cast<int>(archive->sheets[static_cast<std::size_t>(index)].rows.size()) - 1; };
        const int archivedEntrata = recordsIn(entrataSheet), archivedUscita = recordsIn(uscitaSheet);
        store::Workbook book(std::move(*archive));
        WorkbookArchive records(book);
        // The history entry goes into the file before it is saved, so a failure here leaves
        // nothing written.
        if (!LegalRegister(records).recordYearArchive(year, archivedEntrata, archivedUscita, user, when))
            return outcome(Outcome::Failed, QStringLiteral("Lo storico del file %1 non si può scrivere.").arg(shownPath));
        if (!store::makePrivateFolder(QFileInfo(path).absolutePath()))
            return outcome(Outcome::Failed, QStringLiteral("La cartella %1 non si può creare.").arg(QFileInfo(path).absolutePath()));
        // Written beside, synced, read back and compared cell for cell, then renamed into place.
        if (auto saved = store::saveWorkbookFile(book.data(), path, options); !saved)
            return outcome(Outcome::Failed, store::sessionErrorText(saved.error()));
    }

    // Only after the file is saved do the registers lose their rows. The row lists still hold, as
    // the workbook has not changed since they were made.
    xls::Workbook& model = workbook.data();
    if (entrataSheet >= 0)
        keepRows(model.sheets[static_cast<std::size_t>(entrataSheet)], entrata, false);
    if (uscitaSheet >= 0)
        keepRows(model.sheets[static_cast<std::size_t>(uscitaSheet)], uscita, false);
    WorkbookArchive store(workbook);
    // The closure is recorded in the workbook's own history, and its result is not checked.
    LegalRegister(store).recordYearClosure(year, static_cast<int>(entrata.size()), static_cast<int>(uscita.size()), shownPath, user, when);
    // A failed save leaves the records both in the file and in the registers. A second run finds
    // them unchanged in the file and only removes them.
    if (auto saved = session.save(); !saved)
        return outcome(Outcome::Failed, store::sessionErrorText(saved.error()) + QStringLiteral("\nI protocolli del %1 sono già in %2; "
                                                                                                "ripetere la chiusura per toglierli dai registri.")
                                                                                     .arg(year)
                                                                                     .arg(shownPath));
    YearClosing done = outcome(Outcome::Closed, QStringLiteral("Anno %1 chiuso: %2 in Entrata e %3 in Uscita spostati in %4.")
                                                    .arg(year)
                                                    .arg(entrata.size() == 1 ? QStringLiteral("1 protocollo")
                                                                             : QStringLiteral("%1 protocolli").arg(entrata.size()))
                                                    .arg(uscita.size())
                                                    .arg(shownPath));
    // These count the rows taken out of the registers, not everything the file holds.
    done.entrata = static_cast<int>(entrata.size());
    done.uscita = static_cast<int>(uscita.size());
    done.closedFile = path;
    return done;
}

} // namespace quadrilo::archive
