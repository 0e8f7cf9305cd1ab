// The register rules without windows: counters, the free row, the checks and
// the cells a record writes.

#include "archive/Records.h"
#include "register/Protocols.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "support/WindowTestSupport.h"

#include <gtest/gtest.h>

using namespace quadrilo;
using namespace quadrilo::protocol;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;

namespace {

using quadrilo::testsupport::s;

// A fixed today, 13 December 2026, keeps the date checks repeatable: 14/12/2026 is one day in the
// future, and 13/12/26 is today itself.
const QDate kToday(2026, 12, 13);

// A record that checkRecord accepts on kToday. Each check case below changes a single field of it,
// so the problem reported comes from that field alone.
ProtocolRecord validRecord()
{
    ProtocolRecord record;
    record.number = s("1");
    record.date = s("7/12/2026");
    record.correspondent = s("ALFA SRL");
    record.subject = s("Richiesta");
    return record;
}

} // namespace

TEST(Counters, ReadWriteAndNextNumber)
{
    store::Workbook workbook = testsupport::makeArchive();
    auto varie = *workbook.sheet(layout::kVarie);
    // Clearing row 1 of columns 256 and 255 removes both counters. The assertions below show that
    // Entrata's counter lives in column 256 and Uscita's in column 255.
    varie.clear(1, 256);
    varie.clear(1, 255);
    // A missing counter reads as 0, and the next number is always the counter plus one, so it is 1
    // here.
    EXPECT_EQ(counterValue(workbook, RegisterKind::Entrata), 0);
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Entrata, kToday), 1);

    // ensureCounter writes 0 only into the cell of the register it is given.
    ensureCounter(workbook, RegisterKind::Entrata);
    EXPECT_EQ(varie.value(1, 256), CellValue::fromNumber(0));
    EXPECT_TRUE(varie.isEmpty(1, 255)) << "the other register's counter is left alone";

    // setCounter stores 41 in Uscita's cell, so the next Uscita number becomes 42.
    setCounter(workbook, RegisterKind::Uscita, 41, kToday);
    EXPECT_EQ(varie.value(1, 255), CellValue::fromNumber(41));
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Uscita, kToday), 42);
    ensureCounter(workbook, RegisterKind::Uscita);
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Uscita, kToday), 42) << "a set counter is not reset";

    // A counter typed by hand as text counts by its leading number.
    varie.setText(1, 256, s("17 circa"));
    // Text counts by its leading number: "17 circa" counts as 17, giving 18. "nessuno" has no
    // leading number and counts as 0, giving 1.
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Entrata, kToday), 18);
    varie.setText(1, 256, s("nessuno"));
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Entrata, kToday), 1);
    varie.setNumber(1, 256, 12.9);
    // The number 12.9 gives 13, so only its whole part, 12, is counted before adding one.
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Entrata, kToday), 13);
}

TEST(Counters, YearlyNumberingStartsAgainOnTheFirstRegistrationOfTheYear)
{
    store::Workbook workbook = testsupport::makeArchive();
    const QDate lastDay(2026, 12, 31), firstDay(2027, 1, 1);
    // registerOn takes the next number for the given day and registers the record on that day. It
    // returns the number as archive::numberText shows it under the workbook's current yearly
    // setting.
    const auto registerOn = [&](QDate day) {
        ProtocolRecord record;
        record.number = QString::number(nextNumber(workbook, RegisterKind::Entrata, day));
        record.date = day.toString(s("dd/MM/yyyy"));
        record.correspondent = s("Comune di Nessunluogo");
        record.subject = s("Auguri");
        const Registration done = registerRecord(workbook, RegisterKind::Entrata, record, day, s("anna"), QDateTime(day, QTime(9, 0)));
        EXPECT_TRUE(done.written);
        return archive::numberText(record.number, record.date, yearlyNumbering(workbook));
    };
    // With the counter at 32781, the last day of 2026 registers 32782, shown as a plain number
    // because the yearly setting is still off.
    setCounter(workbook, RegisterKind::Entrata, 32781, lastDay);
    EXPECT_EQ(registerOn(lastDay), s("32782"));
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Entrata, firstDay), 32783) << "without the setting, numbering goes on";

    // Once the compliant register is on, numbers are shown as seven digits, a slash and the year.
    // Numbering restarts at the first registration of a new year.
    ASSERT_TRUE(layout::setCompliantRegister(workbook, true));
    // The counter is still in 2026 here, so this registration continues from 32782 and gets 32783.
    EXPECT_EQ(registerOn(lastDay), s("0032783/2026"));
    // The first registration dated 2027 starts again from 1. The next one on the same day
    // continues the new year's count with 2.
    EXPECT_EQ(registerOn(firstDay), s("0000001/2027"));
    EXPECT_EQ(registerOn(firstDay), s("0000002/2027"));
    // Row 2 of column 256 keeps the year of Entrata's counter, and it now holds 2027.
    EXPECT_EQ(workbook.sheet(layout::kVarie)->value(2, 256), CellValue::fromNumber(2027));
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Uscita, firstDay), 1) << "the other register counts on its own";

    // A workbook without the counter's year: the last record tells it.
    workbook.sheet(layout::kVarie)->clear(2, 256);
    // Without the stored year, the last record's year (2027) stands in. The count continues at 3
    // within 2027 and restarts at 1 for a day in 2028.
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Entrata, firstDay), 3);
    EXPECT_EQ(nextNumber(workbook, RegisterKind::Entrata, QDate(2028, 1, 3)), 1);
}

TEST(FreeRow, TheFirstRowWhoseNumberIsEmpty)
{
    store::Workbook workbook = testsupport::makeArchive();
    auto entrata = *workbook.sheet(layout::kEntrata);
    // Row 1 is never offered, so an empty register's first free row is 2.
    EXPECT_EQ(firstFreeRow(entrata), 2);
    entrata.setNumber(2, 1, 1);
    entrata.setNumber(3, 1, 2);
    entrata.setText(4, 6, s("only a name"));  // other columns do not count
    entrata.setNumber(5, 1, 3);
    // Only column 1 matters. Row 4 is free even though column 6 holds text, and the search stops
    // there even though row 5 has a number below it.
    EXPECT_EQ(firstFreeRow(entrata), 4);
    // Filling column 1 in every one of the 65536 rows leaves no free row, so the result has no
    // value.
    for (int row = 1; row <= 65536; ++row)
        entrata.setNumber(row, 1, row);
    EXPECT_FALSE(firstFreeRow(entrata).has_value());
}

TEST(RecordChecks, RequiredFieldsDatesLengthsNumberAndRoom)
{
    store::Workbook workbook = testsupport::makeArchive();
    EXPECT_EQ(checkRecord(validRecord(), workbook, RegisterKind::Entrata, kToday), RecordProblem::None);

    const auto problemWith = [&](auto change) {
        ProtocolRecord record = validRecord();
        change(record);
        return checkRecord(record, workbook, RegisterKind::Entrata, kToday);
    };
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.date.clear(); }), RecordProblem::MissingRequired);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.correspondent.clear(); }), RecordProblem::MissingRequired);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.subject.clear(); }), RecordProblem::MissingRequired);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.date = s("ieri"); }), RecordProblem::BadDate);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.date = s("1/1/1800"); }), RecordProblem::BadDate)
        << "before the first date a workbook holds";
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.date = s("14/12/2026"); }), RecordProblem::FutureDate);
    // A two-digit year is accepted, read here as 2026. The date then equals today, which is
    // allowed.
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.date = s("13/12/26"); }), RecordProblem::None) << "today is no future";
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.documentDate = s("14/12/2027"); }), RecordProblem::None)
        << "a document may bear any date";
    // The 31st of April does not exist, so the document date is refused. A document date in the
    // future, on the other hand, passes.
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.documentDate = s("31/4/2026"); }), RecordProblem::BadDocumentDate);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.documentDate.clear(); }), RecordProblem::None);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.note = QString(32768, QLatin1Char('n')); }), RecordProblem::TextTooLong);
    // The longest text accepted is 32767 characters; one more gives TextTooLong.
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.note = QString(32767, QLatin1Char('n')); }), RecordProblem::None);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.number = s("100000"); }), RecordProblem::NumberOutOfRange);
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.number = s("99999"); }), RecordProblem::None);
    // 99999 is the highest number accepted. Both 100000 and an empty number are reported as
    // NumberOutOfRange.
    EXPECT_EQ(problemWith([](ProtocolRecord& r) { r.number.clear(); }), RecordProblem::NumberOutOfRange);

    auto entrata = *workbook.sheet(layout::kEntrata);
    // Numbering every row from 2 to 65536 fills the Entrata sheet, so checkRecord reports
    // RegisterFull. Uscita has its own sheet and still has room.
    for (int row = 2; row <= 65536; ++row)
        entrata.setNumber(row, 1, row - 1);
    EXPECT_EQ(checkRecord(validRecord(), workbook, RegisterKind::Entrata, kToday), RecordProblem::RegisterFull);
    EXPECT_EQ(checkRecord(validRecord(), workbook, RegisterKind::Uscita, kToday), RecordProblem::None);
}

TEST(RecordWriting, TypedCellsInColumnsAToL)
{
    store::Workbook workbook = testsupport::makeArchive();
    auto uscita = *workbook.sheet(layout::kUscita);
    // Fields are given in record order, matching columns 1 to 11, as the assertions below show:
    // number, date, correspondence type, document type, document date, correspondent, subject,
    // note, attachments, sector and assigned.
    ProtocolRecord record{s("12"),       s("7.12.26"), s("PEC"),      s("Lettera"),    s("01/12/2026"),    s("BETA SPA"),
                          s("Risposta"), s("riga 1\nriga 2"), s("00184"), s("Segreteria"), s("Bianchi")};
    // An old note already sits in H3, so the test can show that writing the new record replaces
    // it.
    uscita.setText(3, 8, s("old note"));
    ASSERT_TRUE(writeNewRecord(uscita, 3, record, RegisterKind::Uscita, kToday));
    EXPECT_EQ(uscita.value(3, 1), CellValue::fromNumber(12));
    // "7.12.26" is stored as a real date cell, not as text, and reads back as 07/12/2026.
    EXPECT_TRUE(uscita.value(3, 2).isDate());
    EXPECT_EQ(uscita.value(3, 2).date(), QDate(2026, 12, 7));
    EXPECT_EQ(uscita.text(3, 2), s("07/12/2026"));
    EXPECT_EQ(uscita.value(3, 3), CellValue::fromText(s("PEC")));
    EXPECT_EQ(uscita.value(3, 4), CellValue::fromText(s("Lettera")));
    EXPECT_EQ(uscita.value(3, 5).date(), QDate(2026, 12, 1));
    EXPECT_EQ(uscita.value(3, 6), CellValue::fromText(s("BETA SPA")));
    EXPECT_EQ(uscita.value(3, 7), CellValue::fromText(s("Risposta")));
    EXPECT_EQ(uscita.value(3, 8), CellValue::fromText(s("riga 1\nriga 2")));
    EXPECT_EQ(uscita.value(3, 9), CellValue::fromText(s("00184"))) << "typed digits stay text";
    EXPECT_EQ(uscita.value(3, 10), CellValue::fromText(s("Segreteria")));
    EXPECT_EQ(uscita.value(3, 11), CellValue::fromText(s("Bianchi")));
    // Column 12 receives the register's marker, "U" for Uscita.
    EXPECT_EQ(uscita.value(3, 12), CellValue::fromText(s("U")));

    // Empty fields leave empty cells, also over what the row held.
    record.documentDate.clear();
    record.note.clear();
    record.number = s("99");
    // writeRecord rewrites a row that already holds a record. Empty fields clear their cells, but
    // column 1 keeps the stored 12 instead of the new 99, and column 12 keeps its marker.
    ASSERT_TRUE(writeRecord(uscita, 3, record, kToday));
    EXPECT_TRUE(uscita.isEmpty(3, 5));
    EXPECT_TRUE(uscita.isEmpty(3, 8));
    EXPECT_EQ(uscita.value(3, 1), CellValue::fromNumber(12)) << "a stored record keeps its number";
    EXPECT_EQ(uscita.text(3, 12), s("U")) << "and its marker";
}
