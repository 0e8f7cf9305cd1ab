/*
 * Exercises the store layer's Sheet and Workbook against the xls model they wrap. Each test builds
 * a workbook, usually through the OneSheet fixture, and writes through Sheet's setters. It then
 * checks what Sheet reports (shown text, values, formats, sizes, navigation) and also the raw
 * xls::Sheet and xls::Style data underneath. Sheet calls take 1-based rows and columns, while the
 * model's vectors and ranges are 0-based, so the assertions mix both. Writes set the owning
 * Workbook's modified flag. Some tests read files made with BiffBuilder through xls::readWorkbook,
 * to check how the formats a file carries become values.
 */
#include "support/BiffBuilder.h"
#include "support/TestSupport.h"
#include "store/Sheet.h"
#include "store/Workbook.h"
#include "xls/Reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace quadrilo::store;
namespace xls = quadrilo::xls;

namespace {

using quadrilo::testsupport::s;

// A workbook with one empty sheet.
struct OneSheet {
    Workbook book;
    // book is declared before sheet, so it already exists when this initializer calls addSheet on
    // it.
    Sheet sheet = *book.addSheet(s("Protocollo"));

    // Adding a sheet sets the modified flag (NamesAndHandles checks this), so it is reset here and
    // each test sees only its own writes.
    OneSheet() { book.setModified(false); }
};

// A sheet built directly in the model, as the reader would fill it.
xls::Workbook modelWithStyle(const QString& numberFormat, double number)
{
    xls::Workbook model;
    xls::Style style;
    // The format given here decides whether the number reads back as a date:
    // DateFormattedNumbersReadAsDates contrasts d-mmm-yy with 0.00.
    style.numberFormat = numberFormat;
    model.styles.push_back(style);
    xls::Sheet sheet;
    sheet.name = s("Dati");
    // rows[0].cells[0] is row 1, column 1 in Sheet's 1-based calls.
    sheet.rows.resize(1);
    xls::Cell cell;
    cell.kind = xls::CellKind::Number;
    cell.number = number;
    cell.style = 1;
    sheet.rows[0].cells.push_back(cell);
    model.sheets.push_back(sheet);
    return model;
}

} // namespace

TEST(SheetText, ShowsValuesAsTheProgramDoes)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    ASSERT_TRUE(sh.setNumber(1, 1, 0.974));
    ASSERT_TRUE(sh.setNumber(2, 1, -21.59));
    ASSERT_TRUE(sh.setNumber(3, 1, 1234));
    ASSERT_TRUE(sh.setDate(4, 1, QDate(2026, 12, 7)));
    ASSERT_TRUE(sh.setBoolean(5, 1, true));
    ASSERT_TRUE(sh.setBoolean(6, 1, false));
    ASSERT_TRUE(sh.setText(7, 1, s("Comune di Roma")));
    ASSERT_TRUE(sh.setValue(8, 1, CellValue::fromError(xls::CellError::DivZero)));
    ASSERT_TRUE(sh.setDateTime(9, 1, QDateTime(QDate(2026, 12, 7), QTime(14, 30, 5), Qt::UTC)));

    // Shown text follows Italian conventions: a decimal comma, no thousands separator (1234),
    // dd/mm/yyyy dates, VERO and FALSO for booleans, and Excel's error text.
    EXPECT_EQ(sh.text(1, 1), s("0,974"));
    EXPECT_EQ(sh.text(2, 1), s("-21,59"));
    EXPECT_EQ(sh.text(3, 1), s("1234"));
    EXPECT_EQ(sh.text(4, 1), s("07/12/2026"));
    EXPECT_EQ(sh.text(5, 1), s("VERO"));
    EXPECT_EQ(sh.text(6, 1), s("FALSO"));
    EXPECT_EQ(sh.text(7, 1), s("Comune di Roma"));
    EXPECT_EQ(sh.text(8, 1), s("#DIV/0!"));
    EXPECT_EQ(sh.text(9, 1), s("07/12/2026 14:30:05"));
    // Row 10 was never written and row 0 lies outside the sheet; both give a null string rather
    // than failing.
    EXPECT_EQ(sh.text(10, 1), QString());
    EXPECT_EQ(sh.text(0, 1), QString());
    // Row 3, columns 1 and 2: the unwritten second cell comes back as an empty string, so the list
    // stays aligned with the columns.
    EXPECT_EQ(sh.rowTexts(3, 1, 2), (QStringList{s("1234"), QString()}));

    // setDate and setDateTime give the cell a date format of their own, while a plain number keeps
    // General.
    EXPECT_EQ(sh.numberFormat(4, 1), s("dd/mm/yyyy"));
    EXPECT_EQ(sh.numberFormat(9, 1), s("dd/mm/yyyy hh:mm:ss"));
    EXPECT_EQ(sh.numberFormat(3, 1), s("General"));
}

TEST(SheetText, TextsStayTextsAndNumbersStayNumbers)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // A code with a leading zero must stay text, and must compare unequal to the number 184 next
    // to it.
    sh.setText(1, 1, s("00184"));
    sh.setNumber(1, 2, 184);
    EXPECT_EQ(sh.text(1, 1), s("00184"));
    EXPECT_EQ(sh.value(1, 1), CellValue::fromText(s("00184")));
    EXPECT_NE(sh.value(1, 1), sh.value(1, 2));
    EXPECT_TRUE(sh.value(1, 2).isNumber());
    // The raw model confirms the value was stored as Text, not parsed.
    EXPECT_EQ(sh.data().rows[0].cells[0].kind, xls::CellKind::Text);

    // Texts that look like dates or numbers are never reinterpreted.
    sh.setText(2, 1, s("07/12/2026"));
    EXPECT_TRUE(sh.value(2, 1).isText());
    EXPECT_EQ(sh.text(2, 1), s("07/12/2026"));

    // "@" does not change how a number shows.
    sh.setNumberFormat(RangeRef::cell(3, 1), s("@"));
    // The format is set before the number is written, so the write lands in an already formatted
    // cell.
    sh.setNumber(3, 1, 3.5);
    EXPECT_EQ(sh.text(3, 1), s("3,5"));
    EXPECT_TRUE(sh.value(3, 1).isNumber());
}

TEST(SheetText, EmptyTextClearsTheValueButNotTheStyle)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // The format is set before any value; it must outlive both an empty-text write and clear().
    sh.setNumberFormat(RangeRef::cell(1, 1), s("0.00"));
    sh.setText(1, 1, s("x"));
    ASSERT_TRUE(sh.setText(1, 1, QString()));
    EXPECT_TRUE(sh.value(1, 1).isEmpty());
    EXPECT_TRUE(sh.isEmpty(1, 1));
    // An empty cell still equals the empty text, so callers comparing by text need no special case
    // for empties.
    EXPECT_TRUE(sh.value(1, 1).equalsText(QString()));
    EXPECT_EQ(sh.numberFormat(1, 1), s("0.00"));

    sh.setNumber(2, 1, 5);
    sh.setNumberFormat(RangeRef::cell(2, 1), s("0.00"));
    ASSERT_TRUE(sh.clear(2, 1));
    EXPECT_TRUE(sh.isEmpty(2, 1));
    EXPECT_EQ(sh.numberFormat(2, 1), s("0.00"));
}

TEST(SheetText, TextLongerThanACellHoldsIsRefused)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    sh.setText(1, 1, s("prima"));
    // 32767 characters is accepted; one more is refused with false.
    EXPECT_TRUE(sh.setText(2, 1, QString(32767, QLatin1Char('a'))));
    EXPECT_FALSE(sh.setText(1, 1, QString(32768, QLatin1Char('a'))));
    EXPECT_EQ(sh.text(1, 1), s("prima")) << "a refused text leaves the cell as it was";
}

TEST(SheetValue, DateFormattedNumbersReadAsDates)
{
    // 46363.5 under a date format is 2026-12-07 in the 1900 date system, and the .5 is noon.
    Workbook book(modelWithStyle(s("d-mmm-yy"), 46363.5));
    // Lookup by name ignores case: the sheet is named Dati.
    Sheet sh = *book.sheet(s("dati"));
    const CellValue v = sh.value(1, 1);
    ASSERT_TRUE(v.isDate());
    EXPECT_EQ(v.dateTime(), QDateTime(QDate(2026, 12, 7), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(sh.text(1, 1), s("07/12/2026"));

    // Writing a date keeps a format that already shows dates.
    ASSERT_TRUE(sh.setDate(1, 1, QDate(2027, 1, 2)));
    EXPECT_EQ(sh.numberFormat(1, 1), s("d-mmm-yy"));
    EXPECT_EQ(sh.text(1, 1), s("02/01/2027"));

    // The same serial under 0.00 stays a number and shows with a decimal comma.
    Workbook plain(modelWithStyle(s("0.00"), 46363.5));
    EXPECT_TRUE(plain.sheetAt(0)->value(1, 1).isNumber());
    EXPECT_EQ(plain.sheetAt(0)->text(1, 1), s("46363,5"));
}

TEST(SheetValue, EastAsianBuiltInFormatsReadAsDatesAndTimes)
{
    using B = quadrilo::testing::BiffBuilder;
    // Built-in ids Excel writes no FORMAT record for, in a file of a Japanese
    // Excel (no COUNTRY, the usual case) and of a Taiwanese one.
    auto read = [](std::optional<std::uint16_t> country) {
        B b;
        b.minimalGlobals();
        // One XF record per built-in format id follows the minimal globals. COUNTRY is written
        // only when a code is given, with the same code twice.
        for (std::uint16_t format : {27, 32, 34, 58, 71})
            b.record(xls::rt::Xf, B::xf(false, format));
        b.boundSheet(s("Dati"));
        if (country)
            b.record(xls::rt::Country, B::concat({B::u16(*country), B::u16(*country)}));
        b.eof();
        b.sheetStart();
        // 0.5625 of a day is 13:30, so the list holds a date, a bare time, and date-times at 13:30
        // on 2026-12-07.
        const double values[] = {46363, 0.5625, 46363.5625, 46363, 46363.5625};
        // Row r is written with xf 16 + r, so each row pairs one value with one format of the list
        // above, in order.
        for (std::uint16_t row = 0; row < 5; ++row)
            b.record(xls::rt::Number, B::concat({B::cell(row, 0, static_cast<std::uint16_t>(16 + row)), B::f64(values[row])}));
        b.eof();
        auto result = xls::readWorkbook(b.file());
        // A failed read is reported with its detail, and an empty model is used instead so the
        // lambda still returns a Workbook.
        EXPECT_TRUE(result) << result.error().detail;
        return Workbook(result ? std::move(result->workbook) : xls::Workbook{});
    };
    // With no COUNTRY record, the ids take their Japanese meanings.
    Workbook japanese = read(std::nullopt);
    Sheet ja = *japanese.sheetAt(0);
    // The reader turns the built-in id into a concrete format string.
    EXPECT_EQ(ja.numberFormat(1, 1), s("[$-411]ge.m.d"));
    EXPECT_EQ(ja.value(1, 1), CellValue::fromDate(QDate(2026, 12, 7)));
    EXPECT_EQ(ja.text(1, 1), s("07/12/2026"));
    EXPECT_EQ(ja.numberFormat(2, 1), s("h\"時\"mm\"分\""));
    EXPECT_TRUE(ja.value(2, 1).isDate());
    EXPECT_EQ(ja.text(2, 1), s("13:30:00")) << "a time stays a time";
    EXPECT_EQ(ja.text(3, 1), s("07/12/2026")) << "34 is a month of a year in Japanese";
    EXPECT_EQ(ja.text(4, 1), s("07/12/2026"));
    EXPECT_EQ(ja.text(5, 1), s("07/12/2026")) << "71 is a Thai date";

    // With the country code given, id 34 becomes a time format, and row 3 shows both date and
    // time.
    Workbook taiwanese = read(886);
    Sheet tw = *taiwanese.sheetAt(0);
    EXPECT_EQ(tw.numberFormat(3, 1), s("上午/下午hh\"時\"mm\"分\""));
    EXPECT_EQ(tw.text(3, 1), s("07/12/2026 13:30:00")) << "34 is a time in Traditional Chinese";
    EXPECT_EQ(tw.text(2, 1), s("13:30:00"));
    EXPECT_EQ(tw.text(1, 1), s("07/12/2026"));
}

TEST(SheetValue, DatesFollowTheWorkbookDateSystem)
{
    xls::Workbook model;
    // In the 1904 system serials are 1462 days smaller than in the 1900 system: 46363 for
    // 2026-12-07 becomes 44901.
    model.dateSystem = xls::DateSystem::Date1904;
    Workbook book(std::move(model));
    Sheet sh = *book.addSheet(s("Foglio1"));
    ASSERT_TRUE(sh.setDate(1, 1, QDate(2026, 12, 7)));
    EXPECT_EQ(sh.data().rows[0].cells[0].number, 44901.0);
    EXPECT_EQ(sh.text(1, 1), s("07/12/2026"));
    EXPECT_EQ(sh.value(1, 1).date(), QDate(2026, 12, 7));
    // 1900-06-01 does not exist in the 1904 system.
    EXPECT_FALSE(sh.setDate(2, 1, QDate(1900, 6, 1)));
    // The refused date leaves no cell behind.
    EXPECT_TRUE(sh.isEmpty(2, 1));
    // An invalid QDate is refused too.
    EXPECT_FALSE(sh.setDate(2, 1, QDate()));
}

TEST(SheetValue, DateStylesAreInternedOnce)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // Fifty different dates must share one added date style rather than add one each.
    const auto before = f.book.data().styles.size();
    for (int row = 1; row <= 50; ++row)
        sh.setDate(row, 1, QDate(2026, 1, 1).addDays(row));
    EXPECT_EQ(f.book.data().styles.size(), before + 1);
    // rows[0] and rows[49] are rows 1 and 50.
    EXPECT_EQ(sh.data().rows[0].cells[0].style, sh.data().rows[49].cells[0].style);
}

TEST(SheetValue, NonFiniteNumbersBecomeNumErrors)
{
    OneSheet f;
    // An infinite number is stored as the Num error value instead.
    f.sheet.setNumber(1, 1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(f.sheet.value(1, 1), CellValue::fromError(xls::CellError::Num));
}

TEST(SheetWrites, OutsideTheSheetNothingChanges)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // Row 0, row 65537, column 257 and column 0 lie outside the 65536 by 256 grid. Each refused
    // write leaves the book unmodified and creates no rows.
    EXPECT_FALSE(sh.setText(0, 1, s("x")));
    EXPECT_FALSE(sh.setNumber(65537, 1, 1));
    EXPECT_FALSE(sh.setBoolean(1, 257, true));
    EXPECT_FALSE(sh.setDate(1, 0, QDate(2026, 1, 1)));
    EXPECT_FALSE(sh.clear(0, 0));
    EXPECT_FALSE(f.book.isModified());
    EXPECT_TRUE(sh.data().rows.empty());
    EXPECT_TRUE(sh.value(0, 0).isEmpty());

    // The very last cell is inside the grid, and the used-range bounds move to it.
    EXPECT_TRUE(sh.setNumber(65536, 256, 7));
    EXPECT_EQ(sh.text(65536, 256), s("7"));
    EXPECT_EQ(sh.lastUsedRow(), 65536);
    EXPECT_EQ(sh.lastUsedColumn(), 256);
}

TEST(SheetWrites, EveryWriteSetsModified)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // check resets the flag, runs one write, expects the flag set again, and names the write on
    // failure.
    const auto check = [&](const char* what, auto&& write) {
        f.book.setModified(false);
        write();
        EXPECT_TRUE(f.book.isModified()) << what;
    };
    check("text", [&] { sh.setText(1, 1, s("a")); });
    check("number", [&] { sh.setNumber(1, 2, 1); });
    check("date", [&] { sh.setDate(1, 3, QDate(2026, 1, 1)); });
    check("boolean", [&] { sh.setBoolean(1, 4, true); });
    check("clear", [&] { sh.clear(1, 4); });
    check("clearContents", [&] { sh.clearContents(RangeRef::cells(1, 1, 1, 2)); });
    // Deleting row 5, which holds nothing, still counts as a change.
    check("deleteRow", [&] { sh.deleteRow(5); });
    check("format", [&] { sh.setNumberFormat(RangeRef::columns(1, 1), s("@")); });
    check("width", [&] { sh.setColumnWidth(1, 12); });
    check("height", [&] { sh.setRowHeight(1, 20); });
    check("freeze", [&] { sh.freezePanes({2, 1}); });
    check("page setup", [&] { sh.editPageSetup().scale = 90; });
    check("autofit", [&] { sh.autoFitColumns(); });
    check("rename", [&] { sh.rename(s("Registro")); });

    // Reads, setScrollArea and select must leave the flag untouched.
    f.book.setModified(false);
    (void)sh.text(1, 1);
    (void)sh.value(1, 3);
    (void)sh.endDown(1, 1);
    (void)sh.pageSetup();
    sh.setScrollArea(s("A1:Q10"));
    sh.select({3, 3});
    EXPECT_FALSE(f.book.isModified());
}

TEST(SheetWrites, ClearContentsKeepsStyles)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    sh.setDate(1, 1, QDate(2026, 1, 1));
    sh.setText(1, 2, s("b"));
    sh.setText(2, 1, s("c"));
    sh.setText(3, 3, s("outside"));
    // A1:B2 is cleared; C3 stays, and A1 keeps its date format.
    sh.clearContents(RangeRef::cells(1, 1, 2, 2));
    EXPECT_TRUE(sh.isEmpty(1, 1));
    EXPECT_TRUE(sh.isEmpty(1, 2));
    EXPECT_TRUE(sh.isEmpty(2, 1));
    EXPECT_EQ(sh.text(3, 3), s("outside"));
    EXPECT_EQ(sh.numberFormat(1, 1), s("dd/mm/yyyy"));
    // cellCount counts only cells with a value, so the styled but empty A1 is not counted.
    EXPECT_EQ(sh.cellCount(), 1);
}

TEST(SheetNavigation, EndDownFollowsExcel)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // Column A: block 1..3, gap, block 6..7, gap, 10.
    for (const int row : {1, 2, 3, 6, 7, 10})
        sh.setNumber(row, 1, row);
    EXPECT_EQ(sh.endDown(1, 1), 3);   // inside a block: its last cell
    EXPECT_EQ(sh.endDown(2, 1), 3);
    EXPECT_EQ(sh.endDown(3, 1), 6);   // last of a block: the next value below
    EXPECT_EQ(sh.endDown(4, 1), 6);   // empty: the next value below
    EXPECT_EQ(sh.endDown(6, 1), 7);
    EXPECT_EQ(sh.endDown(7, 1), 10);
    EXPECT_EQ(sh.endDown(10, 1), 65536);  // nothing below
    EXPECT_EQ(sh.endDown(11, 1), 65536);
    EXPECT_EQ(sh.endDown(65536, 1), 65536);
    EXPECT_EQ(sh.endDown(1, 2), 65536);   // empty column

    // endUp mirrors endDown. From 10, the next value above is 7. From 7, the top of its block, it
    // goes to 6. With nothing above, it stops at row 1.
    EXPECT_EQ(sh.endUp(10, 1), 7);
    EXPECT_EQ(sh.endUp(7, 1), 6);
    EXPECT_EQ(sh.endUp(5, 1), 3);
    EXPECT_EQ(sh.endUp(3, 1), 1);
    EXPECT_EQ(sh.endUp(1, 1), 1);
    EXPECT_EQ(sh.endUp(65536, 2), 1);
    // Row 0 lies outside the sheet and comes back as 0.
    EXPECT_EQ(sh.endDown(0, 1), 0);

    // A formatted blank is no value; an empty text (a formula's "") is one.
    sh.setNumberFormat(RangeRef::cell(12, 1), s("@"));
    EXPECT_EQ(sh.endDown(10, 1), 65536);
    // rows[11] is row 12, created by the format write. Setting its kind to Text without any text
    // makes an empty text, and endDown now stops on it.
    xls::Cell& blankText = f.book.data().sheets[0].rows[11].cells[0];
    blankText.kind = xls::CellKind::Text;
    EXPECT_EQ(sh.endDown(10, 1), 12);
}

TEST(SheetNavigation, LastFilledRow)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // A column that is empty, or holds only a header, gives row 1.
    EXPECT_EQ(sh.lastFilledRow(1), 1);  // empty column
    sh.setText(1, 1, s("Numero"));
    EXPECT_EQ(sh.lastFilledRow(1), 1);
    sh.setNumber(2, 1, 1);
    sh.setNumber(3, 1, 2);
    sh.setNumber(40, 1, 3);
    EXPECT_EQ(sh.lastFilledRow(1), 40);
    // Clearing the bottom value moves the answer back up.
    sh.clear(40, 1);
    EXPECT_EQ(sh.lastFilledRow(1), 3);

    // Row 65536 filled: End(xlUp) starts from a value, so Excel walks to the
    // top of that bottom block, or on to the next value above it (row 1 if none).
    sh.setNumber(65536, 2, 1);
    EXPECT_EQ(sh.lastFilledRow(2), 1);
    sh.setNumber(7, 2, 1);
    EXPECT_EQ(sh.lastFilledRow(2), 7);
    sh.setNumber(65535, 2, 1);
    sh.setNumber(65534, 2, 1);
    sh.setNumber(100, 2, 1);
    // Rows 65534 to 65536 now form the bottom block, so the walk ends at its top, 65534.
    EXPECT_EQ(sh.lastFilledRow(2), 65534);
}

TEST(SheetNavigation, EndAcrossColumns)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    for (const int column : {1, 2, 3, 17})
        sh.setText(1, column, s("x"));
    // The same rules apply across columns: a block 1 to 3, then 17, then column 256 as the edge.
    EXPECT_EQ(sh.endRight(1, 1), 3);
    EXPECT_EQ(sh.endRight(1, 3), 17);
    EXPECT_EQ(sh.endRight(1, 17), 256);
    EXPECT_EQ(sh.endLeft(1, 256), 17);
    EXPECT_EQ(sh.endLeft(1, 17), 3);
    EXPECT_EQ(sh.endLeft(1, 3), 1);
    EXPECT_EQ(sh.endRight(2, 1), 256);
}

TEST(SheetRows, DeleteRowMovesValuesHeightsAndLayout)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    for (int row = 1; row <= 6; ++row)
        sh.setNumber(row, 1, row * 10);
    sh.setRowHeight(2, 30);
    sh.setRowHeight(4, 40);
    auto& setup = sh.editPageSetup();
    setup.rowBreaks = {2, 3, 5};                   // 0-based rows below each break
    setup.titleRows = xls::Span{0, 0};
    setup.printArea = {xls::CellRange{0, 5, 0, 3}};
    auto& merged = f.book.data().sheets[0].mergedCells;
    // Page setup and merges are written straight into the model with 0-based rows. Ranges are
    // firstRow, lastRow, firstColumn, lastColumn.
    merged = {xls::CellRange{1, 2, 1, 2}, xls::CellRange{3, 4, 1, 1}, xls::CellRange{4, 4, 2, 3}};

    ASSERT_TRUE(sh.deleteRow(3));  // 0-based 2

    // Rows below the deleted one shift up: 40 moves from row 4 to 3, and 60 from 6 to 5.
    EXPECT_EQ(sh.text(2, 1), s("20"));
    EXPECT_EQ(sh.text(3, 1), s("40"));
    EXPECT_EQ(sh.text(5, 1), s("60"));
    EXPECT_TRUE(sh.isEmpty(6, 1));
    // Heights move with their rows: 40 is now on row 3, and row 4 takes old row 5's default of
    // 12.75.
    EXPECT_EQ(sh.rowHeight(2), 30);
    EXPECT_EQ(sh.rowHeight(3), 40);
    EXPECT_EQ(sh.rowHeight(4), 12.75);
    // Breaks 2 and 3 both fall on 2 once the row at 2 is gone, and 5 becomes 4; the print area
    // loses one row at its end.
    EXPECT_EQ(sh.pageSetup().rowBreaks, (std::vector<std::uint16_t>{2, 4}));
    EXPECT_EQ(sh.pageSetup().titleRows, (xls::Span{0, 0}));
    EXPECT_EQ(sh.pageSetup().printArea, (std::vector<xls::CellRange>{{0, 4, 0, 3}}));
    // B2:C3 lost its deleted row, B4:B5 and C5:D5 moved up.
    EXPECT_EQ(sh.data().mergedCells,
              (std::vector<xls::CellRange>{{1, 1, 1, 2}, {2, 3, 1, 1}, {3, 3, 2, 3}}));

    // A merge left as a single cell disappears; the title row itself goes.
    ASSERT_TRUE(sh.deleteRow(1));
    EXPECT_EQ(sh.text(1, 1), s("20"));
    // titleRows covered only 0-based row 0, which was just deleted, so it is cleared.
    EXPECT_FALSE(sh.pageSetup().titleRows);
    EXPECT_EQ(sh.data().mergedCells, (std::vector<xls::CellRange>{{0, 0, 1, 2}, {1, 2, 1, 1}, {2, 2, 2, 3}}));
    // 0-based row 1 goes: merge {1,2,1,1} shrinks to a single cell and is dropped, and {2,2,2,3}
    // moves up.
    ASSERT_TRUE(sh.deleteRow(2));
    EXPECT_EQ(sh.data().mergedCells, (std::vector<xls::CellRange>{{0, 0, 1, 2}, {1, 1, 2, 3}}));

    // Row 0 is refused; a row past the data succeeds without moving anything.
    EXPECT_FALSE(sh.deleteRow(0));
    EXPECT_TRUE(sh.deleteRow(60000));  // past the data: nothing moves
    EXPECT_EQ(sh.text(1, 1), s("20"));
}

TEST(SheetFormats, WholeColumnFormatReachesNewCells)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    sh.setNumber(1, 9, 12);
    sh.setText(2, 10, s("x"));
    sh.setNumber(1, 1, 5);
    sh.setNumberFormat(RangeRef::columns(9, 10), s("@"));

    EXPECT_EQ(sh.numberFormat(1, 9), s("@"));
    EXPECT_EQ(sh.numberFormat(2, 10), s("@"));
    EXPECT_EQ(sh.numberFormat(500, 9), s("@"));   // a cell that does not exist yet
    EXPECT_EQ(sh.numberFormat(1, 1), s("General"));
    EXPECT_EQ(sh.numberFormat(1, 11), s("General"));

    sh.setText(3000, 9, s("00184"));
    // A new cell in a formatted column takes the column's style index.
    EXPECT_EQ(sh.data().rows[2999].cells[8].style, sh.data().columns[8].style);
    EXPECT_EQ(sh.numberFormat(3000, 9), s("@"));
    // A cell with a style of its own keeps it in a formatted column.
    sh.setDate(3001, 9, QDate(2026, 1, 1));
    EXPECT_EQ(sh.numberFormat(3001, 9), s("dd/mm/yyyy"));
    // No blanks were made for the rows in between.
    EXPECT_EQ(sh.data().rows[1500].cells.size(), 0u);
}

TEST(SheetFormats, StylesAreRemappedNotMultiplied)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // These 5000 rows use only the default and date styles.
    for (int row = 1; row <= 5000; ++row) {
        sh.setText(row, 1, s("t"));
        if (row % 2 == 0)
            sh.setDate(row, 2, QDate(2026, 1, 1));
        else
            sh.setNumber(row, 2, row);
    }
    const auto before = f.book.data().styles.size();  // default + date
    // Aligning the whole sheet maps each style in use to one aligned copy, so the table grows by
    // two, not once per cell.
    sh.setHorizontalAlignment(RangeRef::wholeSheet(), xls::HorizontalAlignment::Left);
    // One left-aligned copy of each style in use.
    EXPECT_EQ(f.book.data().styles.size(), before + 2);
    EXPECT_EQ(sh.numberFormat(2, 2), s("dd/mm/yyyy"));
    EXPECT_EQ(sh.numberFormat(3, 2), s("General"));
    const auto& styles = f.book.data().styles;
    EXPECT_EQ(styles[sh.data().rows[1].cells[1].style].horizontal, xls::HorizontalAlignment::Left);
    // columns[200] was never set, yet the whole-sheet change gives it the aligned style too.
    EXPECT_EQ(styles[sh.data().columns[200].style].horizontal, xls::HorizontalAlignment::Left);
    EXPECT_EQ(sh.text(2, 2), s("01/01/2026"));
}

TEST(SheetFormats, BoundedRangeFormatsItsEmptyCells)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // The range covers rows 2 to 3 and columns 1 to 2. Its cells report the format, yet none of
    // them counts as a cell with a value.
    sh.setNumberFormat(RangeRef::cells(2, 1, 3, 2), s("0.00"));
    EXPECT_EQ(sh.numberFormat(3, 2), s("0.00"));
    EXPECT_EQ(sh.numberFormat(4, 2), s("General"));
    EXPECT_EQ(sh.numberFormat(1, 1), s("General"));
    EXPECT_EQ(sh.cellCount(), 0);
    sh.setNumber(3, 2, 1.5);
    EXPECT_EQ(sh.numberFormat(3, 2), s("0.00"));
}

TEST(SheetFormats, ResetAlignmentLeavesValuesAlone)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    sh.setText(1, 1, s("Oggetto"));
    sh.setDate(1, 2, QDate(2026, 12, 7));
    sh.setNumber(2, 1, 0.974);
    const RangeRef all = RangeRef::wholeSheet();
    sh.setHorizontalAlignment(all, xls::HorizontalAlignment::Center);
    ASSERT_TRUE(sh.setRotation(all, 45));
    ASSERT_TRUE(sh.setIndent(all, 3));
    sh.setShrinkToFit(all, true);
    sh.setReadingOrder(all, xls::ReadingOrder::RightToLeft);
    auto& merged = f.book.data().sheets[0].mergedCells;
    // 0-based merges: C1:D1 lies in the reset rows, and A10:A11 does not.
    merged = {xls::CellRange{0, 0, 2, 3}, xls::CellRange{9, 10, 0, 0}};

    // Over rows 1 to 5, rotation, indent, shrink and reading order return to defaults, and the
    // merge there is removed. Horizontal alignment and number formats stay.
    sh.resetAlignment(RangeRef::rows(1, 5));

    EXPECT_EQ(sh.text(1, 1), s("Oggetto"));
    EXPECT_EQ(sh.text(1, 2), s("07/12/2026"));
    EXPECT_EQ(sh.text(2, 1), s("0,974"));
    EXPECT_EQ(sh.numberFormat(1, 2), s("dd/mm/yyyy"));
    const auto& style = f.book.data().styles[sh.data().rows[0].cells[0].style];
    EXPECT_EQ(style.rotation, 0);
    EXPECT_EQ(style.indent, 0);
    EXPECT_FALSE(style.shrinkToFit);
    EXPECT_EQ(style.readingOrder, xls::ReadingOrder::Context);
    EXPECT_EQ(style.horizontal, xls::HorizontalAlignment::Center);  // not part of the reset
    EXPECT_EQ(sh.data().mergedCells, (std::vector<xls::CellRange>{{9, 10, 0, 0}}));
    // Columns outside the reset rows keep their rotation.
    EXPECT_EQ(f.book.data().styles[sh.data().columns[0].style].rotation, 45);
}

TEST(SheetFormats, SetterLimits)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    const RangeRef a1 = RangeRef::cell(1, 1);
    // Returns a copy of the style A1 points at, read again after each write.
    const auto styleOfA1 = [&] { return f.book.data().styles[sh.data().rows[0].cells[0].style]; };
    // Out-of-range values are refused without touching the book: indent 16 or -1, rotation beyond
    // ±90, and font sizes 0.5 and 410.
    EXPECT_FALSE(sh.setIndent(a1, 16));
    EXPECT_FALSE(sh.setIndent(a1, -1));
    EXPECT_FALSE(sh.setRotation(a1, 91));
    EXPECT_FALSE(sh.setRotation(a1, -91));
    EXPECT_FALSE(sh.setFontSize(a1, 0.5));
    EXPECT_FALSE(sh.setFontSize(a1, 410));
    EXPECT_FALSE(f.book.isModified());

    ASSERT_TRUE(sh.setRotation(a1, -30));
    // A negative angle is stored as 90 plus its size: -30 becomes 120.
    EXPECT_EQ(styleOfA1().rotation, 120);
    ASSERT_TRUE(sh.setRotation(a1, Sheet::kStackedRotation));
    EXPECT_EQ(styleOfA1().rotation, 255);
    ASSERT_TRUE(sh.setFontSize(a1, 12.5));
    // Font height is held in twips, twenty per point: 12.5 gives 250.
    EXPECT_EQ(styleOfA1().font.heightTwips, 250);
    sh.setWrap(a1, true);
    sh.setVerticalAlignment(a1, xls::VerticalAlignment::Top);
    sh.setBold(a1, true);
    EXPECT_TRUE(styleOfA1().wrap);
    EXPECT_EQ(styleOfA1().vertical, xls::VerticalAlignment::Top);
    // Bold is weight 700.
    EXPECT_EQ(styleOfA1().font.weight, 700);
}

TEST(SheetSizes, ColumnWidthFormula)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    EXPECT_DOUBLE_EQ(sh.columnWidth(1), 8.43);  // DEFCOLWIDTH 8
    ASSERT_TRUE(sh.setColumnWidth(1, 8.43));
    ASSERT_TRUE(sh.setColumnWidth(2, 10));
    ASSERT_TRUE(sh.setColumnWidth(3, 32.86));
    // Widths are stored in the model's raw units. 8.43, 10 and 32.86 characters give 2340, 2742
    // and 8595, and each reads back unchanged.
    EXPECT_EQ(sh.data().columns[0].width, 2340);
    EXPECT_EQ(sh.data().columns[1].width, 2742);
    EXPECT_EQ(sh.data().columns[2].width, 8595);
    EXPECT_DOUBLE_EQ(sh.columnWidth(1), 8.43);
    EXPECT_DOUBLE_EQ(sh.columnWidth(2), 10.0);
    EXPECT_DOUBLE_EQ(sh.columnWidth(3), 32.86);

    // Width 0 hides the column, and it reads back as 0.
    ASSERT_TRUE(sh.setColumnWidth(4, 0));
    EXPECT_TRUE(sh.data().columns[3].hidden);
    EXPECT_EQ(sh.columnWidth(4), 0);
    // Width 256, negative widths and column 257 are refused.
    EXPECT_FALSE(sh.setColumnWidth(5, 256));
    EXPECT_FALSE(sh.setColumnWidth(5, -1));
    EXPECT_FALSE(sh.setColumnWidth(257, 10));

    // A set standardWidth replaces the default for unset columns: 2742 reads as 10 characters,
    // like column 2.
    f.book.data().sheets[0].standardWidth = 2742;
    EXPECT_DOUBLE_EQ(sh.columnWidth(6), 10.0);
}

TEST(SheetSizes, RowHeights)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    EXPECT_EQ(sh.rowHeight(1), 12.75);
    ASSERT_TRUE(sh.setRowHeight(3, 15));
    // Heights are stored in twips: 15 points is 300, with customHeight set.
    EXPECT_EQ(sh.data().rows[2].heightTwips, 300);
    EXPECT_TRUE(sh.data().rows[2].customHeight);
    EXPECT_EQ(sh.rowHeight(3), 15);
    EXPECT_EQ(sh.rowHeight(2), 12.75);
    // Height 0 reads back as 0. Setting a height afterwards leaves the row not hidden.
    ASSERT_TRUE(sh.setRowHeight(3, 0));
    EXPECT_EQ(sh.rowHeight(3), 0);
    ASSERT_TRUE(sh.setRowHeight(3, 20.25));
    EXPECT_EQ(sh.rowHeight(3), 20.25);
    EXPECT_FALSE(sh.data().rows[2].hidden);
    // 410 points and row 0 are refused.
    EXPECT_FALSE(sh.setRowHeight(3, 410));
    EXPECT_FALSE(sh.setRowHeight(0, 10));
}

TEST(SheetSizes, AutoFitFollowsTheTexts)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    sh.setText(1, 1, s("Numero"));
    sh.setNumber(2, 1, 1234);
    sh.setText(1, 2, s("Oggetto della corrispondenza in arrivo"));
    sh.setText(1, 3, s("iiiiiiiiii"));
    sh.setText(1, 4, s("MMMMMMMMMM"));
    sh.setText(1, 6, s("Nascosta"));
    // Column 5 is empty but has a width, column 6 is hidden with text in it, and column 7 has
    // 20-point text.
    sh.setColumnWidth(5, 30);      // empty column with a width
    sh.setColumnWidth(6, 0);       // hidden
    sh.setText(1, 7, s("Numero"));
    sh.setFontSize(RangeRef::cell(1, 7), 20);
    sh.setText(1, 8, QString(30000, u'W'));

    // With no range, every row is measured.
    sh.autoFitColumns();
    const auto& columns = sh.data().columns;
    EXPECT_GT(columns[0].width, 0);
    EXPECT_GT(columns[1].width, 3 * columns[0].width);
    EXPECT_GT(columns[3].width, 2 * columns[2].width);  // wide letters against narrow ones
    // A column with nothing in it gets width 0, which reads as the default 8.43.
    EXPECT_EQ(columns[4].width, 0);                      // back to the default
    EXPECT_TRUE(columns[5].hidden);
    EXPECT_GT(columns[6].width, columns[0].width * 3 / 2);  // bigger font
    // Column 8's 30000 Ws are clamped to 255 characters, the largest width setColumnWidth accepts.
    EXPECT_DOUBLE_EQ(sh.columnWidth(8), 255.0);             // clamped
    EXPECT_DOUBLE_EQ(sh.columnWidth(5), 8.43);

    // Fitting a range considers only its rows.
    sh.autoFitColumns(RangeRef::cells(2, 1, 2, 2));
    // Only row 2 counts: column A now fits 1234 alone, and column B, empty in row 2, goes back to
    // 0.
    EXPECT_LT(sh.data().columns[0].width, 2000);
    EXPECT_EQ(sh.data().columns[1].width, 0);
}

// Fits are kept by block of rows between calls: what a later fit gives must
// be what a fit of the same rows from scratch gives.
TEST(SheetSizes, AutoFitAgainFollowsEveryChange)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    for (int row = 1; row <= 200; ++row)
        sh.setText(row, 1, QStringLiteral("riga %1").arg(row));
    sh.setText(100, 2, s("Un oggetto piuttosto lungo da misurare"));
    sh.setText(150, 3, s("WWWWWWWWWWWWWWWW"));
    // Fits the sheet, then fits a fresh copy of the same model and compares the first four widths,
    // so a stale kept fit shows up as a difference.
    const auto fitAndCompare = [&](const char* step) {
        sh.autoFitColumns();
        // std::as_const reads data() through a const workbook, and the new Workbook is built from
        // that model alone.
        Workbook scratch(std::as_const(f.book).data());   // a copy, without the kept fits
        Sheet other = *scratch.sheetAt(0);
        other.autoFitColumns();
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(sh.data().columns[c].width, other.data().columns[c].width) << step << " column " << c;
    };
    fitAndCompare("first");
    const auto wide = sh.data().columns[1].width;
    // A longer text at row 40 must widen column B even though fits were kept from the first call.
    sh.setText(40, 2, s("Un oggetto ancora più lungo, scritto dopo la prima misura"));
    fitAndCompare("a longer text");
    EXPECT_GT(sh.data().columns[1].width, wide);
    ASSERT_TRUE(sh.deleteRow(40));
    // After row 40 goes, old row 100 is row 99; removing both long texts narrows column B.
    ASSERT_TRUE(sh.deleteRow(99));   // the former row 100
    fitAndCompare("rows deleted");
    EXPECT_LT(sh.data().columns[1].width, wide);
    // Old row 150 is now 148; its Ws in column C get a bigger font.
    sh.setFontSize(RangeRef::cell(148, 3), 20);
    fitAndCompare("a bigger font");
    sh.clearContents(RangeRef::cell(148, 3));
    fitAndCompare("a cell cleared");
    // With C148 cleared, column C holds nothing and returns to 0.
    EXPECT_EQ(sh.data().columns[2].width, 0);
}

// A merge across two row blocks that a deletion shortens to one cell is
// dropped: the cell it covered above counts again.
TEST(SheetSizes, AutoFitCountsACellFreedFromItsMerge)
{
    xls::Workbook model;
    model.styles.emplace_back();
    xls::Sheet& data = model.sheets.emplace_back();
    data.name = s("Protocollo");
    data.rows.resize(40);
    for (std::size_t row = 0; row < data.rows.size(); ++row)
        data.putText(data.rows[row].cells.emplace_back(), row == 31 ? s("Un testo lungo sopra il confine dei blocchi") : s("breve"));
    data.mergedCells.push_back({31, 32, 0, 0});   // rows 32 and 33, column A
    Workbook book(std::move(model));
    Sheet sh = *book.sheetAt(0);
    sh.autoFitColumns();
    const auto narrow = sh.data().columns[0].width;
    // 1-based row 33 is 0-based 32. Deleting it shrinks the merge to a single cell, which is
    // dropped.
    ASSERT_TRUE(sh.deleteRow(33));
    ASSERT_TRUE(sh.data().mergedCells.empty());
    sh.autoFitColumns();
    // The long text now counts, so column A widens.
    EXPECT_GT(sh.data().columns[0].width, narrow);
}

TEST(SheetWindow, FreezePanes)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    // freezePanes takes the first cell of the scrolling pane: {2,1} freezes one row and no
    // columns, and topRow is that row, 0-based.
    sh.freezePanes({2, 1});
    EXPECT_EQ(sh.frozenRows(), 1);
    EXPECT_EQ(sh.frozenColumns(), 0);
    EXPECT_EQ(sh.data().topRow, 1);
    EXPECT_EQ(sh.data().leftColumn, 0);

    sh.freezePanes({3, 3});
    EXPECT_EQ(sh.frozenRows(), 2);
    EXPECT_EQ(sh.frozenColumns(), 2);
    EXPECT_EQ(sh.data().topRow, 2);
    EXPECT_EQ(sh.data().leftColumn, 2);

    sh.unfreeze();
    EXPECT_EQ(sh.frozenRows(), 0);
    EXPECT_EQ(sh.frozenColumns(), 0);
    // Freezing at {1,1} freezes nothing.
    sh.freezePanes({1, 1});
    EXPECT_EQ(sh.frozenRows(), 0);
}

TEST(SheetWindow, ScrollAreaSelectionAndPageSetup)
{
    OneSheet f;
    Sheet& sh = f.sheet;
    Sheet other = *f.book.addSheet(s("Rubrica"));
    EXPECT_TRUE(sh.scrollArea().isEmpty());
    // Addresses are accepted in any case and either corner order, and are stored absolute with the
    // top-left corner first.
    ASSERT_TRUE(sh.setScrollArea(s("q100:a1")));
    EXPECT_EQ(sh.scrollArea(), s("$A$1:$Q$100"));
    // Row 0 makes the address invalid, and the refused call keeps the old area.
    EXPECT_FALSE(sh.setScrollArea(s("A0:B2")));
    EXPECT_EQ(sh.scrollArea(), s("$A$1:$Q$100"));
    // The area belongs to its own sheet only.
    EXPECT_TRUE(other.scrollArea().isEmpty());
    // An empty string clears it.
    ASSERT_TRUE(sh.setScrollArea(QString()));
    EXPECT_TRUE(sh.scrollArea().isEmpty());

    sh.select({5, 3});
    EXPECT_EQ(sh.activeCell(), (CellRef{5, 3}));
    // The model's activeRow is 0-based.
    EXPECT_EQ(sh.data().activeRow, 4);

    sh.editPageSetup().orientation = xls::Orientation::Landscape;
    EXPECT_EQ(sh.pageSetup().orientation, xls::Orientation::Landscape);
}

TEST(WorkbookSheets, NamesAndHandles)
{
    Workbook book;
    EXPECT_EQ(book.sheetCount(), 0);
    ASSERT_TRUE(book.addSheet(s("Protocollo")));
    EXPECT_TRUE(book.isModified());
    // Names compare without regard to case, so PROTOCOLLO duplicates Protocollo. Empty names and
    // names over 31 characters are refused.
    EXPECT_FALSE(book.addSheet(s("PROTOCOLLO")));
    EXPECT_FALSE(book.addSheet(QString()));
    EXPECT_FALSE(book.addSheet(QString(32, u'x')));
    EXPECT_TRUE(book.addSheet(QString(31, u'x')));
    // checkSheetName says why a name fails: /, [, ] and : are invalid; an apostrophe is refused at
    // either end but allowed inside; history is reserved; accented letters pass.
    EXPECT_EQ(book.checkSheetName(s("a/b")), SheetNameError::InvalidCharacter);
    EXPECT_EQ(book.checkSheetName(s("a[1]")), SheetNameError::InvalidCharacter);
    EXPECT_EQ(book.checkSheetName(s("a:b")), SheetNameError::InvalidCharacter);
    EXPECT_EQ(book.checkSheetName(s("'ab")), SheetNameError::Apostrophe);
    EXPECT_EQ(book.checkSheetName(s("ab'")), SheetNameError::Apostrophe);
    EXPECT_EQ(book.checkSheetName(s("l'ab")), SheetNameError::None);
    EXPECT_EQ(book.checkSheetName(s("history")), SheetNameError::Reserved);
    EXPECT_EQ(book.checkSheetName(s("protocollo")), SheetNameError::Duplicate);
    EXPECT_EQ(book.checkSheetName(s("Città")), SheetNameError::None);

    // Lookup ignores case and returns the stored spelling.
    Sheet p = *book.sheet(s("pRoToCoLlO"));
    EXPECT_EQ(p.name(), s("Protocollo"));
    EXPECT_EQ(p.index(), 0);
    EXPECT_FALSE(book.sheet(s("Protocollo2")));
    EXPECT_EQ(book.sheets().size(), 2u);
    EXPECT_EQ(book.sheets()[1].index(), 1);

    // A handle survives adding sheets and moving the workbook.
    p.setText(1, 1, s("kept"));
    for (int i = 0; i < 20; ++i)
        book.addSheet(QStringLiteral("S%1").arg(i));
    // The handle p stays usable after twenty more sheets and a move of the workbook.
    Workbook moved(std::move(book));
    EXPECT_EQ(p.text(1, 1), s("kept"));
    EXPECT_EQ(moved.sheetAt(0)->text(1, 1), s("kept"));

    EXPECT_EQ(p.rename(s("S3")), SheetNameError::Duplicate);
    // Renaming a sheet to its own name in another case is allowed, and it changes the stored
    // spelling.
    EXPECT_EQ(p.rename(s("PROTOCOLLO")), SheetNameError::None);  // own name, other case
    EXPECT_EQ(p.name(), s("PROTOCOLLO"));

    // takeData moves the model out, leaving no sheets and one style behind.
    const xls::Workbook taken = moved.takeData();
    EXPECT_EQ(taken.sheets.size(), 22u);
    EXPECT_EQ(moved.sheetCount(), 0);
    EXPECT_EQ(moved.data().styles.size(), 1u);
}

TEST(WorkbookSheets, SheetByNameInTheModel)
{
    xls::Workbook model;
    model.sheets.resize(2);
    model.sheets[0].name = s("Città");
    model.sheets[1].name = s("РУБРИКА");
    // Case folding reaches beyond ASCII (À, Cyrillic), but accents still count: Citta does not
    // match Città.
    EXPECT_EQ(model.sheetByName(s("CITTÀ")), &model.sheets[0]);
    EXPECT_EQ(model.sheetByName(s("рубрика")), &model.sheets[1]);
    EXPECT_EQ(model.sheetByName(s("Citta")), nullptr);
    const xls::Workbook& constModel = model;
    EXPECT_EQ(constModel.sheetByName(s("città")), &model.sheets[0]);

    xls::Style bold;
    bold.font.weight = 700;
    // internStyle returns the index of an equal style already present and appends otherwise: the
    // default style is 0, and bold is added once, at 1.
    EXPECT_EQ(model.internStyle(xls::Style{}), 0);
    EXPECT_EQ(model.internStyle(bold), 1);
    EXPECT_EQ(model.internStyle(bold), 1);
    EXPECT_EQ(model.styles.size(), 2u);
}

TEST(SheetLists, TheRunDownAColumnAndItsFirstEmptyCell)
{
    OneSheet one;
    Sheet& sheet = one.sheet;
    // In an empty column the first empty row is 1, and there is no run to list.
    EXPECT_EQ(sheet.firstEmptyRow(2), 1);
    EXPECT_TRUE(sheet.columnTextsDown(1, 2).isEmpty());
    sheet.setText(1, 2, s("Intestazione"));
    sheet.setText(2, 2, s("ALFA"));
    sheet.setNumber(3, 2, 7);
    sheet.setText(5, 2, s("dopo il vuoto"));
    sheet.setText(9, 4, s("altra colonna"));
    // Lists shown texts from the start row down to the first empty cell, so row 5, after the gap
    // at 4, is left out. Numbers come as their text.
    EXPECT_EQ(sheet.columnTextsDown(1, 2), (QStringList{s("Intestazione"), s("ALFA"), s("7")}));
    EXPECT_EQ(sheet.columnTextsDown(2, 2), (QStringList{s("ALFA"), s("7")}));
    EXPECT_EQ(sheet.firstEmptyRow(2), 4) << "a gap is filled first";
    EXPECT_EQ(sheet.firstEmptyRow(1), 1);
    sheet.setText(4, 2, s("x"));
    // Once row 4 is filled, rows 1 to 5 form one run and 6 is the first empty row.
    EXPECT_EQ(sheet.firstEmptyRow(2), 6);
}
