/*
 * Reads and writes the counters and new records of the Entrata and Uscita sheets of a workbook. A
 * registration runs checkRecord, takes the first free row, writes the row with writeNewRecord,
 * then moves the counter with setCounter and adds a history entry through LegalRegister; nothing
 * here saves the workbook. With yearly numbering (a compliant register) the counter's year decides
 * whether numbering starts again: numberingCounter gives 0 while that year is before today's.
 * checkFields judges the fields alone, for a record written over a stored one, and checkRecord
 * adds the number range and a free row.
 */
#include "register/Protocols.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "store/CellValue.h"
#include "store/TypedInput.h"

#include <cmath>

namespace quadrilo::protocol {

namespace layout = store::layout;
namespace col = store::layout::reg;

namespace {

std::optional<store::Sheet> counterSheet(store::Workbook& workbook, RegisterKind kind)
{
    return workbook.sheet(layout::registerCounter(kind).sheet);
}

// A date field: empty stays empty; otherwise an Italian date the workbook's
// date system can hold.
bool isAcceptableDate(const QString& text, xls::DateSystem system, QDate today)
{
    // Only the document date can arrive here empty and be accepted, because checkFields rejects an
    // empty registration date before calling this.
    if (text.isEmpty())
        return true;
    const auto date = store::parseItalianDate(text, today);
    // A date that parses must also have a serial in the workbook's date system, so a date outside
    // its range fails too.
    return date && store::toSerial(*date, system).has_value();
}

} // namespace

QString registerMarker(RegisterKind kind)
{
    return kind == RegisterKind::Entrata ? QStringLiteral("E") : QStringLiteral("U");
}

long long counterValue(store::Workbook& workbook, RegisterKind kind)
{
    const auto sheet = counterSheet(workbook, kind);
    if (!sheet)
        return 0;
    const auto cell = layout::registerCounter(kind);
    const store::CellValue value = sheet->value(cell.row, cell.column);
    double number = 0;
    // Numbers, dates and booleans are read by their numeric value and text by its leading number;
    // any other cell leaves 0.
    if (value.isNumber() || value.isDate() || value.isBoolean())
        number = value.number();
    else if (value.isText())
        number = store::leadingNumber(value.text());
    // Non-finite values and values beyond 1e15 become 0 so that the cast cannot overflow.
    if (!std::isfinite(number) || std::abs(number) > 1e15)
        return 0;
    // The fraction is cut toward zero: 12.7 gives 12 and -3.5 gives -3.
    return static_cast<long long>(std::trunc(number));
}

void ensureCounter(store::Workbook& workbook, RegisterKind kind)
{
    auto sheet = counterSheet(workbook, kind);
    const auto cell = layout::registerCounter(kind);
    // Only an empty cell is written, so a counter already in use is never reset; a missing sheet
    // leaves nothing done.
    if (sheet && sheet->isEmpty(cell.row, cell.column))
        sheet->setNumber(cell.row, cell.column, 0);
}

bool yearlyNumbering(store::Workbook& workbook) { return layout::compliantRegister(workbook); }

std::optional<int> counterYear(store::Workbook& workbook, RegisterKind kind)
{
    if (!yearlyNumbering(workbook))
        return std::nullopt;
    if (const auto sheet = counterSheet(workbook, kind)) {
        const auto cell = layout::registerCounterYear(kind);
        // The year cell counts only when it holds a number; a text or empty cell falls through to
        // the last record's date.
        if (const store::CellValue year = sheet->value(cell.row, cell.column); year.isNumber())
            return static_cast<int>(year.number());
    }
    const auto records = workbook.sheet(layout::registerSheetName(kind));
    const std::optional<int> free = records ? firstFreeRow(*records) : std::nullopt;
    // The last record sits just above the first free row; with no free row the sheet's last row is
    // taken. For example, first free row 120 gives row 119, and a date of 30/12/2027 there gives
    // 2027.
    const int last = free ? *free - 1 : store::kMaxRow;
    // Row 1 holds the headers, so only rows from 2 can be records.
    if (records && last >= 2)
        if (const store::CellValue date = records->value(last, col::kDate); date.isDate())
            return date.date().year();
    return std::nullopt;
}

long long numberingCounter(store::Workbook& workbook, RegisterKind kind, QDate today)
{
    const std::optional<int> year = counterYear(workbook, kind);
    // For example, a counter of 57 for 2026 read on a day of 2027 gives 0, so the next number is
    // 1. A year equal to today's, or no year, gives the stored counter.
    return year && *year < today.year() ? 0 : counterValue(workbook, kind);
}

long long nextNumber(store::Workbook& workbook, RegisterKind kind, QDate today)
{
    return numberingCounter(workbook, kind, today) + 1;
}

void setCounter(store::Workbook& workbook, RegisterKind kind, long long number, QDate today)
{
    auto sheet = counterSheet(workbook, kind);
    // With no counter sheet nothing is written, year included.
    if (!sheet)
        return;
    const auto cell = layout::registerCounter(kind);
    sheet->setNumber(cell.row, cell.column, static_cast<double>(number));
    // The year is stored beside the counter so that counterYear can later tell which year the
    // number belongs to.
    if (yearlyNumbering(workbook)) {
        const auto year = layout::registerCounterYear(kind);
        sheet->setNumber(year.row, year.column, today.year());
    }
}

std::optional<int> firstFreeRow(const store::Sheet& sheet)
{
    return sheet.firstEmptyRow(col::kNumber);
}

RecordProblem checkFields(const ProtocolRecord& record, xls::DateSystem system, QDate today)
{
    // The checks run in this order and the first one failing is returned, so an empty field is
    // reported before a bad date.
    if (record.date.isEmpty() || record.correspondent.isEmpty() || record.subject.isEmpty())
        return RecordProblem::MissingRequired;
    if (!isAcceptableDate(record.date, system, today))
        return RecordProblem::BadDate;
    // A document may bear any date; its registration is not made in advance.
    if (store::parseItalianDate(record.date, today) > today)
        return RecordProblem::FutureDate;
    if (!isAcceptableDate(record.documentDate, system, today))
        return RecordProblem::BadDocumentDate;
    // Number and dates are left out: checkRecord checks the number and the dates are checked
    // above.
    for (const QString* text : {&record.correspondenceType, &record.documentType, &record.correspondent,
                                &record.subject, &record.note, &record.attachments, &record.sector, &record.assignee})
        if (text->size() > store::Sheet::kMaxTextLength)
            return RecordProblem::TextTooLong;
    return RecordProblem::None;
}

RecordProblem checkRecord(const ProtocolRecord& record, store::Workbook& workbook, RegisterKind kind, QDate today)
{
    if (const RecordProblem problem = checkFields(record, workbook.dateSystem(), today); problem != RecordProblem::None)
        return problem;
    bool isNumber = false;
    // The number must be plain integer text: "12a" or "1.5" fails, as do 0 and 100000.
    const long long number = record.number.toLongLong(&isNumber);
    if (!isNumber || number < 1 || number > kMaxProtocolNumber)
        return RecordProblem::NumberOutOfRange;
    const auto sheet = workbook.sheet(layout::registerSheetName(kind));
    // A register sheet that is missing is reported as full.
    if (!sheet || !firstFreeRow(*sheet))
        return RecordProblem::RegisterFull;
    return RecordProblem::None;
}

bool writeRecord(store::Sheet& sheet, int row, const ProtocolRecord& record, QDate today)
{
    bool written = true;
    const auto writeDate = [&](int column, const QString& text) {
        if (text.isEmpty()) {
            // An empty date clears the cell, so a date removed from a field does not remain
            // stored.
            sheet.clear(row, column);
            return;
        }
        const auto date = store::parseItalianDate(text, today);
        // The call comes before "&& written", so every cell is still tried after one has failed;
        // the result is false if any failed.
        written = date && sheet.setDate(row, column, *date) && written;
    };
    const auto writeText = [&](int column, const QString& text) { written = sheet.setText(row, column, text) && written; };

    writeDate(col::kDate, record.date);
    writeText(col::kCorrespondenceType, record.correspondenceType);
    writeText(col::kDocumentType, record.documentType);
    writeDate(col::kDocumentDate, record.documentDate);
    writeText(col::kCorrespondent, record.correspondent);
    writeText(col::kSubject, record.subject);
    writeText(col::kNote, record.note);
    writeText(col::kAttachments, record.attachments);
    writeText(col::kSector, record.sector);
    writeText(col::kAssignee, record.assignee);
    return written;
}

bool writeNewRecord(store::Sheet& sheet, int row, const ProtocolRecord& record, RegisterKind kind, QDate today)
{
    // The three writes run one after the other whatever the earlier ones return, so the row is as
    // complete as the sheet allows.
    const bool fields = writeRecord(sheet, row, record, today);
    // The number text was checked as an integer by checkRecord before this is reached in
    // registerRecord.
    const bool number = sheet.setNumber(row, col::kNumber, record.number.toDouble());
    const bool marker = sheet.setText(row, col::kMarker, registerMarker(kind));
    return fields && number && marker;
}

bool holdsNumberText(const store::Sheet& sheet, int row, const QString& text)
{
    // Row 1, the headers, never matches, and an empty cell never matches even an empty text.
    return row >= 2 && !sheet.isEmpty(row, col::kNumber) && sheet.text(row, col::kNumber) == text;
}

bool holdsNumber(const store::Sheet& sheet, int row, double number)
{
    if (row < 2)
        return false;
    const store::CellValue value = sheet.value(row, col::kNumber);
    if (value.isNumber())
        return value.number() == number;
    // For example, text "07" in the cell matches the number 7; a numeric cell must be equal
    // exactly.
    return value.isText() && !value.text().isEmpty() && store::leadingNumber(value.text()) == number;
}

QString recordProblemText(RecordProblem problem)
{
    switch (problem) {
    case RecordProblem::None: return {};
    case RecordProblem::MissingRequired: return QStringLiteral("data, mittente/destinatario e oggetto sono obbligatori");
    case RecordProblem::BadDate: return QStringLiteral("la data non è valida");
    case RecordProblem::FutureDate: return QStringLiteral("la data è successiva a oggi");
    case RecordProblem::BadDocumentDate: return QStringLiteral("la data del documento non è valida");
    case RecordProblem::TextTooLong: return QStringLiteral("un campo supera i %1 caratteri che una cella può contenere").arg(store::Sheet::kMaxTextLength);
    case RecordProblem::NumberOutOfRange: return QStringLiteral("il numero supera %1: occorre impostare il progressivo").arg(kMaxProtocolNumber);
    case RecordProblem::RegisterFull: return QStringLiteral("il registro è pieno");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

Registration registerRecord(store::Workbook& workbook, RegisterKind kind, const ProtocolRecord& record, QDate today,
                            const QString& user, const QDateTime& when)
{
    Registration registration;
    registration.problem = checkRecord(record, workbook, kind, today);
    if (registration.problem != RecordProblem::None)
        return registration;
    auto sheet = workbook.sheet(store::layout::registerSheetName(kind));
    // Row 0 stands for no row, when the sheet or a free row is missing.
    registration.row = sheet ? firstFreeRow(*sheet).value_or(0) : 0;
    registration.written = registration.row > 0 && writeNewRecord(*sheet, registration.row, record, kind, today);
    // Counter and history move only when every cell was written; otherwise the caller receives
    // written false with the row that was used.
    if (registration.written) {
        setCounter(workbook, kind, record.number.toLongLong(), today);
        archive::WorkbookArchive store(workbook);
        // The history entry names the record by register and sheet row, with the user and the time
        // given.
        archive::LegalRegister(store).recordInsertion({kind, registration.row}, user, when);
    }
    return registration;
}

} // namespace quadrilo::protocol
