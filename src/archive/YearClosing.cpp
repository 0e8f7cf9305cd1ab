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
    if (!cell || cell->isEmpty())
        return {};
    switch (cell->kind) {
    case xls::CellKind::Text: return QStringLiteral("t") + sheet.textOf(*cell);
    case xls::CellKind::Number: return QStringLiteral("n") + QString::number(cell->number, 'g', 17);
    default: return QStringLiteral("c%1:%2").arg(static_cast<int>(cell->kind)).arg(cell->code);
    }
}

// Whether the closed year's file holds, row after row, the records listed.
bool holdsRecords(const xls::Sheet& file, const xls::Sheet& records, const std::vector<std::size_t>& listed)
{
    if (file.rows.size() < listed.size() + 1)
        return false;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const xls::Row& stored = file.rows[i + 1];
        const xls::Row& record = records.rows[listed[i]];
        const std::size_t columns = std::max(stored.cells.size(), record.cells.size());
        for (std::size_t c = 0; c < columns; ++c) {
            if (valueText(file, file.cellAt(static_cast<int>(i + 1), static_cast<int>(c)))
                != valueText(records, records.cellAt(static_cast<int>(listed[i]), static_cast<int>(c))))
                return false;
        }
    }
    return file.rows.size() == listed.size() + 1;
}

YearClosing outcome(YearClosing::Outcome kind, QString message)
{
    YearClosing done;
    done.outcome = kind;
    done.message = std::move(message);
    return done;
}

} // namespace

std::optional<int> oldestPastYear(store::Workbook& workbook, const QString& workbookPath, int thisYear)
{
    std::optional<int> oldest;
    std::map<int, bool> closed;
    const auto isClosed = [&](int year) {
        const auto [known, added] = closed.try_emplace(year, false);
        if (added)
            known->second = QFileInfo::exists(closedYearFile(workbookPath, year));
        return known->second;
    };
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        const auto sheet = workbook.sheet(layout::registerSheetName(kind));
        if (!sheet)
            continue;
        const int last = sheet->lastNonEmptyRow(reg::kNumber);
        for (int row = 2; row <= last; ++row)
            if (const store::CellValue date = sheet->value(row, reg::kDate); date.isDate() && date.date().year() < thisYear
                && (!oldest || date.date().year() < *oldest) && !sheet->isEmpty(row, reg::kNumber) && !isClosed(date.date().year()))
                oldest = date.date().year();
    }
    return oldest;
}

QString closedYearFile(const QString& workbookPath, int year)
{
    return QFileInfo(workbookPath).absoluteDir().filePath(QStringLiteral("Archivio/Protocollo-%1.xls").arg(year));
}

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
    if (year >= thisYear)
        return outcome(Outcome::Refused, QStringLiteral("Si chiudono solo gli anni passati: il %1 non è ancora finito.").arg(year));
    store::Workbook& workbook = session.workbook();
    const std::vector<std::size_t> entrata = rowsOfYear(workbook, RegisterKind::Entrata, year);
    const std::vector<std::size_t> uscita = rowsOfYear(workbook, RegisterKind::Uscita, year);
    const QString path = closedYearFile(session.path(), year);
    const QString shownPath = QStringLiteral("Archivio/Protocollo-%1.xls").arg(year);
    if (entrata.empty() && uscita.empty())
        return outcome(Outcome::NothingToDo, QFileInfo::exists(path)
                                                 ? QStringLiteral("L'anno %1 è già chiuso: i suoi protocolli sono in %2.").arg(year).arg(shownPath)
                                                 : QStringLiteral("Nei registri non ci sono protocolli del %1.").arg(year));

    const xls::Workbook& now = std::as_const(workbook).data();
    const auto sheetIndex = [&](RegisterKind kind) {
        const auto sheet = workbook.sheet(layout::registerSheetName(kind));
        return sheet ? sheet->index() : -1;
    };
    const int entrataSheet = sheetIndex(RegisterKind::Entrata);
    const int uscitaSheet = sheetIndex(RegisterKind::Uscita);

    store::SessionOptions options;
    options.password = layout::kWorkbookPassword;
    if (QFileInfo::exists(path)) {
        // An earlier run wrote it and stopped before the register lost them.
        xls::ReadOptions readOptions;
        readOptions.password = options.password;
        auto closed = xls::readWorkbookFile(path, readOptions);
        const auto holds = [&](int index, const std::vector<std::size_t>& rows) {
            if (index < 0)
                return rows.empty();
            const xls::Sheet* file = closed ? closed->workbook.sheetByName(now.sheets[static_cast<std::size_t>(index)].name) : nullptr;
            return file && holdsRecords(*file, now.sheets[static_cast<std::size_t>(index)], rows);
        };
        if (!closed || !holds(entrataSheet, entrata) || !holds(uscitaSheet, uscita))
            return outcome(Outcome::Refused, QStringLiteral("Il file %1 esiste già e non contiene i protocolli del %2 che sono ancora nei "
                                                            "registri (registrati dopo la chiusura?): restano nei registri e il file non è "
                                                            "stato toccato.")
                                                 .arg(shownPath)
                                                 .arg(year));
    } else {
        xls::Workbook closed = now;
        if (entrataSheet >= 0)
            keepRows(closed.sheets[static_cast<std::size_t>(entrataSheet)], entrata, true);
        if (uscitaSheet >= 0)
            keepRows(closed.sheets[static_cast<std::size_t>(uscitaSheet)], uscita, true);
        if (!store::makePrivateFolder(QFileInfo(path).absolutePath()))
            return outcome(Outcome::Failed, QStringLiteral("La cartella %1 non si può creare.").arg(QFileInfo(path).absolutePath()));
        // Written beside, synced, read back and compared cell for cell, then renamed into place.
        if (auto saved = store::saveWorkbookFile(closed, path, options); !saved)
            return outcome(Outcome::Failed, store::sessionErrorText(saved.error()));
    }

    xls::Workbook& model = workbook.data();
    if (entrataSheet >= 0)
        keepRows(model.sheets[static_cast<std::size_t>(entrataSheet)], entrata, false);
    if (uscitaSheet >= 0)
        keepRows(model.sheets[static_cast<std::size_t>(uscitaSheet)], uscita, false);
    WorkbookArchive store(workbook);
    LegalRegister(store).recordYearClosure(year, static_cast<int>(entrata.size()), static_cast<int>(uscita.size()), shownPath, user, when);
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
    done.entrata = static_cast<int>(entrata.size());
    done.uscita = static_cast<int>(uscita.size());
    done.closedFile = path;
    return done;
}

} // namespace quadrilo::archive
