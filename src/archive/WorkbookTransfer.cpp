/*
 * Moves an archive between the shared database and a workbook in both directions.
 * workbookOfDatabase and sheetOfDatabase build a new workbook from the tables inside one read-only
 * transaction, through a Writer whose steps fill settings, users, lists, contacts, records,
 * history and kept cells in turn. moveIntoDatabase copies a workbook into a database holding no
 * archive, all in one transaction. It then writes the workbook back, stores every cell that
 * differs in workbook_cells, writes it back again, and commits only when no cell other than a
 * password still differs. writeAttachments writes the stored attachments back to a folder, one at
 * a time.
 */
#include "archive/WorkbookTransfer.h"

#include "archive/AddressBook.h"
#include "archive/DatabaseArchive.h"
#include "archive/Settings.h"
#include "archive/WorkbookArchive.h"
#include "store/CellAddress.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "store/TypedInput.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace quadrilo::archive {

namespace {

namespace layout = store::layout;
namespace varie = store::layout::varie;
using store::CellValue;

// The only form writeDateOrText turns into a date.
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");
// moveIntoDatabase stores the workbook's date system under this name, and emptyWorkbook reads it
// back.
const QString kDateSystemSetting = QStringLiteral("sistema_date");


// The passwords never leave the workbook as they are: the archive keeps their
// hashes, and gives a workbook the password it is told.
bool isPasswordCell(store::Workbook& workbook, const QString& sheet, int row, int column)
{
    // The sheet name is compared without regard to case.
    if (sheet.compare(layout::kVarie, Qt::CaseInsensitive) != 0)
        return false;
    // On the host password's row, both the host password's column and the users-area password's
    // column count as password cells.
    if (row == layout::kHostPassword.row && (column == layout::kHostPassword.column || column == layout::kUsersPassword.column))
        return true;
    const auto varieSheet = workbook.sheet(layout::kVarie);
    // A user's password cell counts only on rows 2 to kUsersLastRow whose login is filled. A value
    // beside an empty login is compared like any other cell.
    return column == varie::kUserPassword && row >= 2 && row <= varie::kUsersLastRow && !varieSheet->isEmpty(row, varie::kUserLogin);
}

// Stores the cell's kind under "k" and its value under "v". For example, the number 3 becomes
// {"k":"numero","v":3}. Dates are ISO text with milliseconds, and errors are their integer code.
QString jsonOfCell(const CellValue& value)
{
    QJsonObject cell;
    switch (value.kind()) {
    case CellValue::Kind::Empty: cell[QStringLiteral("k")] = QStringLiteral("vuota"); break;
    case CellValue::Kind::Text:
        cell[QStringLiteral("k")] = QStringLiteral("testo");
        cell[QStringLiteral("v")] = value.text();
        break;
    case CellValue::Kind::Number:
        cell[QStringLiteral("k")] = QStringLiteral("numero");
        cell[QStringLiteral("v")] = value.number();
        break;
    case CellValue::Kind::Date:
        cell[QStringLiteral("k")] = QStringLiteral("data");
        cell[QStringLiteral("v")] = value.dateTime().toString(Qt::ISODateWithMs);
        break;
    case CellValue::Kind::Boolean:
        cell[QStringLiteral("k")] = QStringLiteral("logico");
        cell[QStringLiteral("v")] = value.boolean();
        break;
    case CellValue::Kind::Error:
        cell[QStringLiteral("k")] = QStringLiteral("errore");
        cell[QStringLiteral("v")] = static_cast<int>(value.error());
        break;
    }
    return QString::fromUtf8(QJsonDocument(cell).toJson(QJsonDocument::Compact));
}

CellValue cellOfJson(const QString& json)
{
    // JSON that cannot be read, an unknown kind, or "vuota" all give a default CellValue.
    const QJsonObject cell = QJsonDocument::fromJson(json.toUtf8()).object();
    const QString kind = cell.value(QStringLiteral("k")).toString();
    const QJsonValue value = cell.value(QStringLiteral("v"));
    if (kind == QLatin1String("testo"))
        return CellValue::fromText(value.toString());
    if (kind == QLatin1String("numero"))
        return CellValue::fromNumber(value.toDouble());
    if (kind == QLatin1String("data"))
        return CellValue::fromDateTime(QDateTime::fromString(value.toString(), Qt::ISODateWithMs));
    if (kind == QLatin1String("logico"))
        return CellValue::fromBoolean(value.toBool());
    if (kind == QLatin1String("errore"))
        return CellValue::fromError(static_cast<xls::CellError>(value.toInt()));
    return {};
}

// Dates by the day and time they are, whatever system counts them.
bool sameValue(const CellValue& a, const CellValue& b)
{
    if (a.isDate() && b.isDate())
        return a.dateTime() == b.dateTime();
    // All other kinds are compared with CellValue's ==.
    return a == b;
}

// Calls differ(row, column) for each cell of the sheet named name whose value
// in `there` is not that in `here` (a sheet missing counts as empty).
void forEachDifference(store::Workbook& there, store::Workbook& here, const QString& name,
                       const std::function<void(int row, int column, const CellValue& there)>& differ)
{
    const auto a = there.sheet(name);
    const auto b = here.sheet(name);
    // Stands in as the row list of a missing sheet, so both sides can be indexed the same way.
    const std::vector<xls::Row> none;
    const auto& rowsA = a ? a->data().rows : none;
    const auto& rowsB = b ? b->data().rows : none;
    // Covers the larger row count and, for each row, the larger cell count of the two sheets. A
    // cell present on one side only is therefore compared with an empty cell.
    for (std::size_t r = 0; r < std::max(rowsA.size(), rowsB.size()); ++r) {
        const std::size_t columns = std::max(r < rowsA.size() ? rowsA[r].cells.size() : 0, r < rowsB.size() ? rowsB[r].cells.size() : 0);
        for (std::size_t c = 0; c < columns; ++c) {
            // The row data is 0-based, while the sheets are addressed from row 1 and column 1.
            const int row = static_cast<int>(r) + 1;
            const int column = static_cast<int>(c) + 1;
            const CellValue valueA = a ? a->value(row, column) : CellValue();
            const CellValue valueB = b ? b->value(row, column) : CellValue();
            if (!sameValue(valueA, valueB))
                differ(row, column, valueA);
        }
    }
}

// A text that is a whole number as a number, others as they are.
void writeNumberOrText(store::Sheet& sheet, int row, int column, const QString& text)
{
    bool whole = false;
    // The text must print back exactly as it was read. "12" becomes the number 12, but "007"
    // parses as 7, prints as "7" and so stays text. An empty text writes nothing.
    const long long number = text.toLongLong(&whole);
    if (whole && QString::number(number) == text)
        sheet.setNumber(row, column, static_cast<double>(number));
    else if (!text.isEmpty())
        sheet.setText(row, column, text);
}

// A dd/MM/yyyy text as a date, as the program writes dates; others as they are.
void writeDateOrText(store::Sheet& sheet, int row, int column, const QString& text)
{
    const QDate day = QDate::fromString(text, kDateFormat);
    // The same rule of printing back exactly: a text that parses but prints differently stays
    // text, and an empty text writes nothing.
    if (day.isValid() && day.toString(kDateFormat) == text)
        sheet.setDate(row, column, day);
    else if (!text.isEmpty())
        sheet.setText(row, column, text);
}

// Holds the database, the workbook being built, the counts and the error text, shared by every
// step. Each step returns false with error set, and writeWorkbook stops at the first failure.
struct Writer {
    Database& db;
    store::Workbook& workbook;
    Transferred& counted;
    QString& error;
    // By sheet, the rows that records deleted on the server left free there.
    std::map<QString, std::vector<int>> freedRows = {};

    // A row on the server as the sheet has it: the rows below a deletion
    // moved up, as a deletion in the file moves them.
    int rowOnSheet(const QString& sheet, int row) const
    {
        const auto freed = freedRows.find(sheet);
        if (freed == freedRows.end())
            return row;
        // lower_bound counts the freed rows strictly below row. With rows 4 and 7 freed, server
        // row 9 lands on sheet row 7, and server row 5 lands on row 4.
        return row - static_cast<int>(std::lower_bound(freed->second.begin(), freed->second.end(), row) - freed->second.begin());
    }
    bool isFreed(const QString& sheet, int row) const
    {
        const auto freed = freedRows.find(sheet);
        return freed != freedRows.end() && std::binary_search(freed->second.begin(), freed->second.end(), row);
    }

    // A deleted record's row stays free until a new record takes it.
    bool readFreedRows(const QString& only)
    {
        // A deleted record's row counts as freed only while no protocol occupies it. An empty only
        // selects both registers. A register name that registerFromName does not know is skipped.
        const auto rows = db.run("SELECT register, row FROM deleted_rows d WHERE ($1 = '' OR register = $1) AND NOT EXISTS "
                                 "(SELECT 1 FROM protocols p WHERE p.register = d.register AND p.row = d.row) ORDER BY register, row",
                                 {only});
        if (!rows)
            return failed();
        for (int i = 0; i < rows->count(); ++i)
            if (const auto kind = registerFromName(rows->text(i, 0)))
                freedRows[layout::registerSheetName(*kind)].push_back(rows->text(i, 1).toInt());
        return true;
    }

    bool fail(const QString& why)
    {
        error = why;
        return false;
    }
    bool failed() { return fail(db.lastError()); }

    // A counter the program writes as a number; a text stays a text.
    void setNumberOrText(const layout::CellLocation& cell, const QString& value)
    {
        auto sheet = workbook.sheet(cell.sheet);
        bool isNumber = false;
        // A value that parses as a double becomes a number, and any other value becomes text.
        // Nothing is written when the sheet is missing.
        const double number = value.toDouble(&isNumber);
        if (sheet && isNumber)
            sheet->setNumber(cell.row, cell.column, number);
        else if (sheet)
            sheet->setText(cell.row, cell.column, value);
    }

    bool settings(const QString& password)
    {
        const auto rows = db.run("SELECT name, value FROM settings");
        if (!rows)
            return failed();
        auto varie = *workbook.sheet(layout::kVarie);
        for (int i = 0; i < rows->count(); ++i) {
            const QString name = rows->text(i, 0);
            const QString value = rows->text(i, 1);
            const auto cells = settingCells();
            const auto setting = std::find_if(cells.begin(), cells.end(), [&](const SettingCell& s) { return s.name == name; });
            // The next label is written with writeNumberOrText so that it stays a number when it
            // is a whole number.
            if (setting != cells.end() && setting->cell == layout::kNextLabel)
                writeNumberOrText(varie, setting->cell.row, setting->cell.column, value);
            else if (setting != cells.end() && !value.isEmpty())
                varie.setText(setting->cell.row, setting->cell.column, value);
            else if (name == kCompliantSetting && value == QStringLiteral("Sì"))
                layout::setCompliantRegister(workbook, true);
            else if (name == kUsersAreaSetting && !value.isEmpty())
                varie.setText(layout::kUsersPassword.row, layout::kUsersPassword.column, password);
            else if (name == kExcelPasswordSetting && !value.isEmpty())
                varie.setText(layout::kHostPassword.row, layout::kHostPassword.column, password);
            else if (name == kNextContactIdSetting && !value.isEmpty())
                setNumberOrText(layout::kContactIdCounter, value);
        }
        const auto counters = db.run("SELECT register, last_number, year FROM counters");
        if (!counters)
            return failed();
        // The counters' years count only with yearly numbering, and only then does the program write them.
        const bool yearly = layout::compliantRegister(workbook);
        for (int i = 0; i < counters->count(); ++i) {
            const auto kind = registerFromName(counters->text(i, 0));
            if (!kind)
                continue;
            const auto counter = layout::registerCounter(*kind);
            // The counter's text is written as a number. A text that does not parse gives 0.
            varie.setNumber(counter.row, counter.column, counters->text(i, 1).toDouble());
            if (yearly && !counters->isNull(i, 2)) {
                const auto year = layout::registerCounterYear(*kind);
                varie.setNumber(year.row, year.column, counters->text(i, 2).toDouble());
            }
        }
        return true;
    }

    bool users(const QString& password)
    {
        const auto rows = db.run("SELECT row, user_id, surname, first_name, name, access FROM users ORDER BY coalesce(row, 2147483647), id");
        if (!rows)
            return failed();
        auto varie = *workbook.sheet(layout::kVarie);
        // A user with a NULL row goes on the row below the previous one. Server rows 2, 5 and NULL
        // land on 2, 5 and 6. Because row starts at 1, a NULL first user lands on row 2.
        int row = 1;
        long long lastId = 0;
        for (int i = 0; i < rows->count(); ++i) {
            row = rows->isNull(i, 0) ? row + 1 : rows->text(i, 0).toInt();
            // A single user outside rows 2 to kUsersLastRow fails the whole workbook.
            if (row < 2 || row > varie::kUsersLastRow)
                return fail(QStringLiteral("Gli utenti dell'archivio condiviso sono più dei %1 che il file può tenere.").arg(varie::kUsersLastRow - 1));
            writeNumberOrText(varie, row, varie::kUserId, rows->text(i, 1));
            varie.setText(row, varie::kUserSurname, rows->text(i, 2));
            varie.setText(row, varie::kUserName, rows->text(i, 3));
            varie.setText(row, varie::kUserLogin, rows->text(i, 4));
            // Every user gets the same password, the one given to the call. An empty password
            // leaves the cells empty of text.
            varie.setText(row, varie::kUserPassword, password);
            varie.setText(row, varie::kUserAccess, rows->text(i, 5));
            // A non-numeric user_id counts as 0. With ids 3 and 12, the counter below becomes 13.
            lastId = std::max(lastId, rows->text(i, 1).toLongLong());
            ++counted.users;
        }
        varie.setNumber(layout::kUserIdCounter.row, layout::kUserIdCounter.column, static_cast<double>(lastId + 1));
        return true;
    }

    bool lists()
    {
        const auto rows = db.run("SELECT list, position, value FROM lists ORDER BY list, position");
        if (!rows)
            return failed();
        auto varie = *workbook.sheet(layout::kVarie);
        for (int i = 0; i < rows->count(); ++i) {
            // The position plus 1 gives the sheet row, and the list number is the column. List 5
            // at position 1 lands on row 2 of column 5, the inverse of what moveIntoDatabase
            // stores.
            varie.setText(rows->text(i, 1).toInt() + 1, rows->text(i, 0).toInt(), rows->text(i, 2));
            ++counted.listValues;
        }
        return true;
    }

    bool contacts()
    {
        const auto rows = db.run("SELECT row, array_to_json(texts) FROM contacts ORDER BY row");
        if (!rows)
            return failed();
        auto cliente = *workbook.sheet(layout::kCliente);
        for (int i = 0; i < rows->count(); ++i) {
            const int row = rows->text(i, 0).toInt();
            if (row < 2 || row > store::kMaxRow)
                return fail(QStringLiteral("I contatti dell'archivio condiviso non stanno nel foglio Cliente di un file Excel 97-2003."));
            const QStringList texts = textsOfJsonArray(rows->text(i, 1));
            // Element i-1 of the array goes to column i, and empty elements write nothing.
            for (int column = 1; column <= texts.size(); ++column)
                if (!texts[column - 1].isEmpty())
                    cliente.setText(row, column, texts[column - 1]);
            // The program writes a contact's id as a number.
            writeNumberOrText(cliente, row, layout::contact::kId, texts.value(0));
            ++counted.contacts;
        }
        return true;
    }

    // The records of both registers, or of the one named.
    bool records(const QString& only = {})
    {
        const auto rows = db.run("SELECT register, row, number_text, date_text, number, registered, correspondence_type, document_type, "
                                 "document_date, correspondent, subject, note, attachments, sector, assignee, cancelled_when, "
                                 "cancelled_by, cancelled_reason, fingerprint FROM protocols WHERE $1 = '' OR register = $1 ORDER BY register, row",
                                 {only});
        if (!rows)
            return failed();
        // Read in the same transaction as the records, so the shifts match them.
        if (!readFreedRows(only))
            return false;
        WorkbookArchive sheets(workbook);
        for (int i = 0; i < rows->count(); ++i) {
            const auto kind = registerFromName(rows->text(i, 0));
            if (!kind)
                continue;
            // The server row moves up by one for each freed row below it, as it would after
            // deletions in the file.
            const int row = rowOnSheet(layout::registerSheetName(*kind), rows->text(i, 1).toInt());
            if (row < 2 || row > store::kMaxRow)
                return fail(QStringLiteral("Il registro %1 dell'archivio condiviso ha più protocolli dei %L2 che un foglio di Excel 97-2003 può "
                                           "tenere: il file non è stato scritto.")
                                .arg(registerName(*kind))
                                .arg(store::kMaxRow - 1));
            auto sheet = *workbook.sheet(layout::registerSheetName(*kind));
            namespace reg = layout::reg;
            const QString numberText = rows->text(i, 2);
            // The number is written as a number only when the numeric column prints the same as
            // number_text. "15" with the number 15 becomes a number, while a text such as "15/A"
            // stays text.
            if (!rows->isNull(i, 4) && rows->text(i, 4) == numberText)
                sheet.setNumber(row, reg::kNumber, numberText.toDouble());
            else if (!numberText.isEmpty())
                sheet.setText(row, reg::kNumber, numberText);
            writeDateOrText(sheet, row, reg::kDate, rows->text(i, 3));
            for (int column = reg::kCorrespondenceType; column <= reg::kAssignee; ++column) {
                // From correspondence_type on, query column = sheet column + 3.
                const QString text = rows->text(i, column + 3);
                if (column == reg::kDocumentDate)
                    writeDateOrText(sheet, row, column, text);
                else if (!text.isEmpty())
                    sheet.setText(row, column, text);
            }
            sheet.setText(row, reg::kMarker, *kind == RegisterKind::Entrata ? QStringLiteral("E") : QStringLiteral("U"));
            const RecordId id{*kind, row};
            // A cancellation exists when cancelled_when is not NULL. setCancellation also puts the
            // legal headers on row 1.
            if (!rows->isNull(i, 15))
                sheets.setCancellation(id, Cancellation{rows->text(i, 15), rows->text(i, 16), rows->text(i, 17)});
            if (!rows->text(i, 18).isEmpty())
                sheets.setFingerprint(id, rows->text(i, 18));
            ++(*kind == RegisterKind::Entrata ? counted.entrata : counted.uscita);
        }
        return true;
    }

    bool history()
    {
        WorkbookArchive sheets(workbook);
        bool written = true;
        const bool whole = DatabaseArchive(db).forEachHistoryEntry([&](const HistoryEntry& entry) {
            // After the first refused entry, no more are appended, but every entry is still
            // counted.
            written = written && sheets.appendHistory(entry);
            ++counted.history;
        });
        // A false from forEachHistoryEntry is a database failure. A refused append instead gets
        // the message below.
        if (!whole)
            return failed();
        return written || fail(QStringLiteral("Lo storico dell'archivio condiviso non sta nel file."));
    }

    // The cells kept beside the tables, each where the tables still write
    // what they wrote when it was kept.
    bool keptCells()
    {
        const auto rows = db.run("SELECT sheet, row, col, value, written FROM workbook_cells ORDER BY sheet, row, col");
        if (!rows)
            return failed();
        for (int i = 0; i < rows->count(); ++i) {
            auto sheet = workbook.sheet(rows->text(i, 0));
            if (!sheet)
                sheet = workbook.addSheet(rows->text(i, 0));
            const int keptRow = rows->text(i, 1).toInt();
            const int row = rowOnSheet(rows->text(i, 0), keptRow);
            const int column = rows->text(i, 2).toInt();
            // A kept cell is restored only when its row was not freed and the tables wrote the
            // same text there as when it was kept. Otherwise the value the tables write stays.
            if (sheet && !isFreed(rows->text(i, 0), keptRow) && sheet->text(row, column) == rows->text(i, 4))
                sheet->setValue(row, column, cellOfJson(rows->text(i, 3)));
        }
        return true;
    }
};

store::Workbook emptyWorkbook(Database& database)
{
    store::Workbook workbook;
    const auto system = database.run("SELECT value FROM settings WHERE name = $1", {kDateSystemSetting});
    // Only a stored "1904" switches the new workbook to the 1904 date system. A missing or other
    // value keeps the default.
    if (system && system->count() == 1 && system->text(0, 0) == QLatin1String("1904"))
        workbook.data().dateSystem = xls::DateSystem::Date1904;
    for (const QString& name : layout::sheetNames())
        workbook.addSheet(name);
    // Runs after every sheet has been added, before any step writes.
    layout::prepareSheets(workbook);
    return workbook;
}

std::optional<store::Workbook> writeWorkbook(Database& database, const QString& password, bool withKeptCells, Transferred& counted,
                                             QString& error)
{
    store::Workbook workbook = emptyWorkbook(database);
    Writer writer{database, workbook, counted, error};
    // keptCells runs last, because it checks what the earlier steps wrote to the cells. settings
    // runs before records, so the yearly setting is in place when the counters are written.
    if (!writer.settings(password) || !writer.users(password) || !writer.lists() || !writer.contacts() || !writer.records()
        || !writer.history() || (withKeptCells && !writer.keptCells()))
        return std::nullopt;
    if (auto entrata = workbook.sheet(layout::kEntrata))
        entrata->activate();
    return workbook;
}

} // namespace

std::optional<store::Workbook> workbookOfDatabase(Database& database, const QString& password, Transferred& counted, QString& error)
{
    // The archive must be opened before anything is read from it.
    if (!DatabaseArchive::openArchive(database, error))
        return std::nullopt;
    // One snapshot, whatever the other workstations write meanwhile.
    if (!database.begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
        error = database.lastError();
        return std::nullopt;
    }
    auto workbook = writeWorkbook(database, password, true, counted, error);
    // The transaction only reads, so it is rolled back whether or not the workbook was built.
    database.rollback();
    return workbook;
}

std::optional<store::Workbook> sheetOfDatabase(Database& database, const QString& sheet, QString& error)
{
    if (!database.begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
        error = database.lastError();
        return std::nullopt;
    }
    store::Workbook workbook = emptyWorkbook(database);
    Transferred counted;
    Writer writer{database, workbook, counted, error};
    // The sheet name is compared without regard to case, as in isPasswordCell.
    const bool varie = sheet.compare(layout::kVarie, Qt::CaseInsensitive) == 0;
    const bool cliente = sheet.compare(layout::kCliente, Qt::CaseInsensitive) == 0;
    // Settings are always written, with no passwords. Varie adds the lists and Cliente adds the
    // contacts; any other name adds that register's records. A name registerFromName does not know
    // asks for register "-" instead of '', so it does not select every register's records.
    const bool written = writer.settings({}) && (!varie || writer.lists()) && (!cliente || writer.contacts())
        && (varie || cliente || writer.records(registerFromName(sheet) ? sheet : QStringLiteral("-")));
    database.rollback();
    return written ? std::optional(std::move(workbook)) : std::nullopt;
}

std::optional<Transferred> moveIntoDatabase(Database& database, store::Workbook& workbook, const QString& attachmentFolder,
                                            QString& error)
{
    // An archive already in the database is never added to or replaced.
    if (DatabaseArchive::holdsArchive(database)) {
        error = QStringLiteral("Il database contiene già un archivio: non è stato toccato e nulla è stato copiato.");
        return std::nullopt;
    }
    Transferred moved;
    DatabaseArchive shared(database);
    const auto text = [&](const layout::CellLocation& cell) {
        const auto sheet = workbook.sheet(cell.sheet);
        return sheet ? sheet->text(cell.row, cell.column) : QString();
    };
    // The error text is read before the rollback.
    const auto failed = [&] {
        error = database.lastError();
        database.rollback();
        return std::nullopt;
    };
    // The tables are created inside the same transaction as everything copied after them.
    if (!database.begin() || !DatabaseArchive::createTables(database)) {
        error = DatabaseArchive::tablesRefused(database);
        database.rollback();
        return std::nullopt;
    }

    // Counters and settings; the passwords only as hashes.
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        // Only the leading number of each counter cell is kept. A year of 0 or less is stored as
        // NULL.
        const auto last = static_cast<long long>(store::leadingNumber(text(layout::registerCounter(kind))));
        const auto year = static_cast<int>(store::leadingNumber(text(layout::registerCounterYear(kind))));
        if (!database.run("UPDATE counters SET last_number = $2, year = CAST(NULLIF($3, '') AS integer) WHERE register = $1",
                          {registerName(kind), QString::number(last), year > 0 ? QString::number(year) : QString()}))
            return failed();
    }
    // A password cell that is empty stays an empty setting, so no hash of an empty text is stored.
    std::vector<std::pair<QString, QString>> settings = {
        {kCompliantSetting, layout::compliantRegister(workbook) ? QStringLiteral("Sì") : QStringLiteral("No")},
        {kUsersAreaSetting, text(layout::kUsersPassword).isEmpty() ? QString() : hashPassword(text(layout::kUsersPassword))},
        {kExcelPasswordSetting, text(layout::kHostPassword).isEmpty() ? QString() : hashPassword(text(layout::kHostPassword))},
        {kDateSystemSetting, workbook.dateSystem() == xls::DateSystem::Date1904 ? QStringLiteral("1904") : QStringLiteral("1900")},
        {kNextContactIdSetting, text(layout::kContactIdCounter)},
    };
    // The other setting cells are stored as their texts.
    for (const SettingCell& setting : settingCells())
        settings.emplace_back(setting.name, text(setting.cell));
    for (const auto& [name, value] : settings)
        if (!database.run("INSERT INTO settings (name, value) VALUES ($1, $2)", {name, value}))
            return failed();

    if (auto sheet = workbook.sheet(layout::kVarie)) {
        // Only rows with a login are copied. Each row number goes with its user, so the write-back
        // puts it on the same row.
        for (int row = 2; row <= varie::kUsersLastRow; ++row) {
            const QString login = sheet->text(row, varie::kUserLogin);
            if (login.isEmpty())
                continue;
            if (!database.run("INSERT INTO users (row, user_id, surname, first_name, name, password_hash, access) "
                              "VALUES ($1, $2, $3, $4, $5, $6, $7)",
                              {QString::number(row), sheet->text(row, varie::kUserId), sheet->text(row, varie::kUserSurname),
                               sheet->text(row, varie::kUserName), login, hashPassword(sheet->text(row, varie::kUserPassword)),
                               sheet->text(row, varie::kUserAccess)}))
                return failed();
            ++moved.users;
        }
        // Each list column from kCorrespondenceTypes to kContactTypes is copied. The position is
        // the sheet row minus 1, skipping empty cells.
        for (int list = varie::kCorrespondenceTypes; list <= varie::kContactTypes; ++list) {
            const int last = sheet->lastNonEmptyRow(list);
            for (int row = 2; row <= last; ++row) {
                if (sheet->isEmpty(row, list))
                    continue;
                if (!database.run("INSERT INTO lists (list, position, value) VALUES ($1, $2, $3)",
                                  {QString::number(list), QString::number(row - 1), sheet->text(row, list)}))
                    return failed();
                ++moved.listValues;
            }
        }
    }
    if (auto sheet = workbook.sheet(layout::kCliente)) {
        const int columns = static_cast<int>(layout::contactHeaders().size());
        const int last = sheet->lastUsedRow();
        for (int row = 2; row <= last; ++row) {
            const QStringList texts = sheet->rowTexts(row, 1, columns);
            // Rows with every contact column empty are not copied.
            if (std::all_of(texts.begin(), texts.end(), [](const QString& t) { return t.isEmpty(); }))
                continue;
            // The row's texts go as one JSON array and are unpacked on the server into a text
            // array in their order.
            if (!database.run("INSERT INTO contacts (row, texts) SELECT $1, array_agg(value ORDER BY ordinality) "
                              "FROM json_array_elements_text($2::json) WITH ORDINALITY",
                              {QString::number(row), jsonArray(texts)}))
                return failed();
            ++moved.contacts;
        }
    }

    // The records as they stand and their history entry for entry: the chain
    // and the records' fingerprints stay what they were.
    const WorkbookArchive records(workbook);
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        bool ok = true;
        records.forEachProtocol(kind, [&](Protocol& record) {
            // Each record keeps its sheet row, so writeWorkbook puts it back where it was.
            ok = ok && shared.insertProtocol(kind, record.fields, record.cancellation, record.fingerprint, static_cast<int>(record.id.key)).has_value();
            ++(kind == RegisterKind::Entrata ? moved.entrata : moved.uscita);
        });
        if (!ok)
            return failed();
    }
    for (const HistoryEntry& entry : records.history()) {
        if (!shared.appendHistory(entry))
            return failed();
        ++moved.history;
    }

    // Each register's record count is set from the protocols just inserted.
    if (!database.runScript("UPDATE counters SET records = (SELECT count(*) FROM protocols WHERE protocols.register = counters.register)"))
        return failed();
    // What the tables write back, compared with the workbook: the cells they
    // do not say are kept beside them, the passwords aside.
    Transferred counted;
    // The first write-back has no kept cells and no password. It shows what the tables alone give
    // back.
    auto written = writeWorkbook(database, QString(), false, counted, error);
    if (!written) {
        database.rollback();
        return std::nullopt;
    }
    for (store::Sheet& sheet : workbook.sheets()) {
        const QString name = sheet.name();
        const auto writtenSheet = written->sheet(name);
        bool ok = true;
        forEachDifference(workbook, *written, name, [&](int row, int column, const CellValue& value) {
            if (!ok || isPasswordCell(workbook, name, row, column))
                return;
            // The text the tables wrote is stored with each kept cell. keptCells restores the cell
            // only while the tables still write that text there.
            const QString there = writtenSheet ? writtenSheet->text(row, column) : QString();
            ok = database
                     .run("INSERT INTO workbook_cells (sheet, row, col, value, written) VALUES ($1, $2, $3, $4, $5)",
                          {name, QString::number(row), QString::number(column), jsonOfCell(value), there})
                     .has_value();
        });
        if (!ok)
            return failed();
    }
    // Proven before it is committed: the archive gives back every cell.
    auto back = writeWorkbook(database, QString(), true, counted, error);
    if (!back) {
        database.rollback();
        return std::nullopt;
    }
    for (store::Sheet& sheet : workbook.sheets()) {
        QString lost;
        forEachDifference(workbook, *back, sheet.name(), [&](int row, int column, const CellValue&) {
            if (lost.isEmpty() && !isPasswordCell(workbook, sheet.name(), row, column))
                lost = QStringLiteral("%1!%2").arg(sheet.name(), store::address(row, column, false));
        });
        if (!lost.isEmpty()) {
            database.rollback();
            error = QStringLiteral("L'archivio condiviso non renderebbe la cella %1 come è nel file: nulla è stato portato.").arg(lost);
            return std::nullopt;
        }
    }

    // Every file of the folder, those of its subfolders by their path in it.
    const QDir prot(attachmentFolder);
    // Hidden files are included, and subfolders are walked too.
    QDirIterator files(attachmentFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        // A file in a subfolder is stored under its path relative to the folder, such as
        // "sub/a.pdf".
        const QString name = prot.relativeFilePath(file.filePath());
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            database.rollback();
            error = QStringLiteral("L'allegato %1 non si può leggere: %2").arg(name, in.errorString());
            return std::nullopt;
        }
        // The content travels as hex text and is decoded by the server.
        if (!database.run("INSERT INTO attachments (name, content) VALUES ($1, decode($2, 'hex'))",
                          {name, QString::fromLatin1(in.readAll().toHex())}))
            return failed();
        ++moved.attachments;
    }
    // Nothing is committed until the tables, the checked write-back and every attachment are all
    // in place.
    if (!database.commit())
        return failed();
    return moved;
}

std::optional<int> writeAttachments(Database& database, const QString& folder, QString& error)
{
    // Only the names are read here; each content is fetched later in the loop.
    const auto names = database.run("SELECT name FROM attachments ORDER BY name");
    if (!names) {
        error = database.lastError();
        return std::nullopt;
    }
    const QDir target(folder);
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("La cartella %1 non si può creare.").arg(folder);
        return std::nullopt;
    }
    for (int i = 0; i < names->count(); ++i) {
        const QString name = names->text(i, 0);
        const QString path = QDir::cleanPath(target.absoluteFilePath(name));
        // The first name that fails isSafeAttachmentName stops the loop. The files written before
        // it stay in the folder.
        if (!isSafeAttachmentName(name)) {
            error = QStringLiteral("L'allegato \"%1\" porterebbe fuori dalla cartella %2: non è stato scritto.").arg(name, folder);
            return std::nullopt;
        }
        // One at a time: an archive's attachments may not fit in memory together.
        const auto content = database.run("SELECT encode(content, 'hex') FROM attachments WHERE name = $1", {name});
        if (!content || content->count() != 1) {
            error = database.lastError();
            return std::nullopt;
        }
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves no partial file at path.
        QSaveFile out(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !out.open(QIODevice::WriteOnly)
            || out.write(QByteArray::fromHex(content->text(0, 0).toLatin1())) < 0 || !out.commit()) {
            error = QStringLiteral("L'allegato %1 non si può scrivere: %2").arg(path, out.errorString());
            return std::nullopt;
        }
    }
    // The count of names read, which is every attachment when the loop ends without a failure.
    return names->count();
}

} // namespace quadrilo::archive
