// The BIFF8 reader on hand-built streams: one record kind per case.

#include "support/BiffBuilder.h"
#include "xls/Reader.h"

#include <gtest/gtest.h>

using namespace quadrilo;
using quadrilo::testing::BiffBuilder;
using Bytes = quadrilo::testing::Bytes;

namespace {

// Globals with one sheet "S" whose records the test supplies.
xls::Result<xls::ReadResult> readSheet(const std::vector<std::pair<std::uint16_t, Bytes>>& sheetRecords,
                                       const std::vector<std::pair<std::uint16_t, Bytes>>& globals = {})
{
    // Builds one workbook stream: the globals substream first, then a single worksheet substream
    // holding the records under test. `readSheet` serves tests that need one sheet and at most a
    // few extra global records; tests that need their own globals build a `BiffBuilder` by hand in
    // the same order.
    BiffBuilder b;
    b.minimalGlobals();
    // Extra global records go after the minimal globals and before BOUNDSHEET and the globals EOF,
    // so the reader meets them inside the globals substream, as NAME and FORMAT records must be.
    for (const auto& [type, data] : globals)
        b.record(type, data);
    b.boundSheet(QStringLiteral("S")).eof();
    // The sheet substream follows the globals EOF; its records come in the order given, which
    // matters where one record depends on the one before, as STRING does on FORMULA.
    b.sheetStart();
    for (const auto& [type, data] : sheetRecords)
        b.record(type, data);
    b.eof();
    return xls::readWorkbook(b.file());
}

const xls::Cell& cellOf(const xls::ReadResult& r, int row, int column)
{
    // A shared default cell stands in for any cell the reader never created, so the checks can
    // read kind, number or style of an absent cell without a null check; it is expected to have
    // kind Empty and style 0.
    static const xls::Cell empty;
    // `at(0)` throws rather than reading past the end if the reader produced no sheet.
    const xls::Cell* c = r.workbook.sheets.at(0).cellAt(row, column);
    return c ? *c : empty;
}

// Text is resolved through the sheet, not read from the cell, so labels, shared strings and
// formula strings are compared the same way.
QString textOf(const xls::ReadResult& r, int row, int column) { return r.workbook.sheets.at(0).textOf(cellOf(r, row, column)); }

} // namespace

TEST(Reader, RkValuesInAllFourEncodings)
{
    using B = BiffBuilder;
    // Bit 0 of an RK value asks for division by 100 and bit 1 for a 30-bit integer in the upper
    // bits. 0x3FF00000 has neither bit and gives the top half of the double 1.0. 0x3FF00001 gives
    // 1.0/100 = 0.01. 0x004B5646 >> 2 = 1234321. 0x004B5647 gives 1234321/100 = 12343.21.
    // 0xFFFFFFFE gives -2 >> 2 = -1.
    auto r = readSheet({{xls::rt::Rk, B::concat({B::cell(0, 0), B::u32(0x3FF00000)})},
                        {xls::rt::Rk, B::concat({B::cell(0, 1), B::u32(0x3FF00001)})},
                        {xls::rt::Rk, B::concat({B::cell(0, 2), B::u32(0x004B5646)})},
                        {xls::rt::Rk, B::concat({B::cell(0, 3), B::u32(0x004B5647)})},
                        {xls::rt::Rk, B::concat({B::cell(0, 4), B::u32(0xFFFFFFFE)})}});
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(cellOf(*r, 0, 0).number, 1.0);
    EXPECT_EQ(cellOf(*r, 0, 1).number, 0.01);
    EXPECT_EQ(cellOf(*r, 0, 2).number, 1234321.0);
    EXPECT_EQ(cellOf(*r, 0, 3).number, 12343.21);
    EXPECT_EQ(cellOf(*r, 0, 4).number, -1.0);   // arithmetic shift of a negative integer
}

TEST(Reader, MulRkAndMulBlankFillTheirColumns)
{
    using B = BiffBuilder;
    // MULRK is row 3, first column 2, then XF and RK pairs, then last column 3. RK 0x12 is 18 >> 2
    // = 4 and 0x16 is 22 >> 2 = 5. MULBLANK is row 4, columns 0 to 1, with two XFs.
    auto r = readSheet({{xls::rt::MulRk, B::concat({B::u16(3), B::u16(2), B::u16(15), B::u32(0x00000012), B::u16(15),
                                                    B::u32(0x00000016), B::u16(3)})},
                        {xls::rt::MulBlank, B::concat({B::u16(4), B::u16(0), B::u16(15), B::u16(15), B::u16(1)})}});
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(cellOf(*r, 3, 2).number, 4.0);
    EXPECT_EQ(cellOf(*r, 3, 3).number, 5.0);
    // A blank cell still reads as kind Empty; this would fail if MULBLANK columns were skipped and
    // the default cell came back with another kind.
    EXPECT_EQ(cellOf(*r, 4, 1).kind, xls::CellKind::Empty);
}

TEST(Reader, LabelRStringBoolErrAndFormulaResults)
{
    using B = BiffBuilder;
    // In an 8-byte formula result, 0xFFFF in the last two bytes marks a non-number and the first
    // byte picks the kind: 0 for text in a following STRING record, 1 for a boolean, 2 for an
    // error and 3 for empty. The third byte holds the value.
    const Bytes stringResult{0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const Bytes boolResult{0x01, 0, 0x01, 0, 0, 0, 0xFF, 0xFF};
    const Bytes errorResult{0x02, 0, 0x07, 0, 0, 0, 0xFF, 0xFF};
    const Bytes emptyResult{0x03, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // Formula flags, four unused bytes and a token size of zero, so no expression follows.
    const Bytes formulaTail = B::concat({B::u16(0), B::u32(0), B::u16(0)});
    // RSTRING carries one formatting run after its text. The reader keeps the text and reports
    // rich text as dropped.
    auto r = readSheet({{xls::rt::Label, B::concat({B::cell(0, 0), B::latin1("caff\xE8")})},
                        {xls::rt::RString, B::concat({B::cell(0, 1), B::latin1("rich"), B::u16(1), B::u16(0), B::u16(5)})},
                        {xls::rt::BoolErr, B::concat({B::cell(1, 0), Bytes{1, 0}})},
                        {xls::rt::BoolErr, B::concat({B::cell(1, 1), Bytes{0x2A, 1}})},
                        {xls::rt::Formula, B::concat({B::cell(2, 0), stringResult, formulaTail})},
                        {xls::rt::ShrFmla, Bytes(10, 0)},
                        {xls::rt::String, B::latin1("risultato")},
                        {xls::rt::Formula, B::concat({B::cell(2, 1), boolResult, formulaTail})},
                        {xls::rt::Formula, B::concat({B::cell(2, 2), errorResult, formulaTail})},
                        {xls::rt::Formula, B::concat({B::cell(2, 3), emptyResult, formulaTail})},
                        {xls::rt::Formula, B::concat({B::cell(2, 4), B::f64(2.5), formulaTail})}});
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(textOf(*r, 0, 0), QStringLiteral("caffè"));
    EXPECT_EQ(textOf(*r, 0, 1), QStringLiteral("rich"));
    EXPECT_EQ(cellOf(*r, 1, 0).kind, xls::CellKind::Boolean);
    EXPECT_EQ(cellOf(*r, 1, 0).code, 1);
    EXPECT_EQ(cellOf(*r, 1, 1).kind, xls::CellKind::Error);
    EXPECT_EQ(cellOf(*r, 1, 1).code, 0x2A);
    EXPECT_EQ(textOf(*r, 2, 0), QStringLiteral("risultato"));
    EXPECT_EQ(cellOf(*r, 2, 1).kind, xls::CellKind::Boolean);
    EXPECT_EQ(cellOf(*r, 2, 2).code, 0x07);
    EXPECT_TRUE(cellOf(*r, 2, 3).isEmpty());
    EXPECT_EQ(cellOf(*r, 2, 4).number, 2.5);
    // Formula expressions are not kept, only their cached results, so reading any FORMULA sets the
    // Formulas flag.
    EXPECT_TRUE(xls::hasAny(r->workbook.dropped, xls::DroppedContent::Formulas));
    EXPECT_TRUE(xls::hasAny(r->workbook.dropped, xls::DroppedContent::RichText));
}

TEST(Reader, SharedStringsSplitAcrossContinueSwitchWidth)
{
    using B = BiffBuilder;
    // "abcdéЖ": four 8-bit characters in the SST, the rest in a CONTINUE that
    // restarts with a 16-bit flags byte; then a string with runs and phonetic
    // data, both skipped.
    Bytes sst = B::concat({B::u32(2), B::u32(2), B::u16(6), Bytes{0x00}, Bytes{'a', 'b', 'c', 'd'}});
    // The CONTINUE opens with a flags byte of 0x01, so the last two characters of the first string
    // are 16-bit. The second string has flags 0x0C, with one run and three bytes of phonetic data.
    // Its two 8-bit characters are followed by 4 bytes of run and 3 phonetic bytes, all of which
    // must be skipped exactly.
    Bytes cont = B::concat({Bytes{0x01}, B::u16(0x00E9), B::u16(0x0416), B::u16(2), Bytes{0x0C}, B::u16(1), B::u32(3),
                            Bytes{'x', 'y'}, B::u32(0), Bytes{9, 9, 9}});
    BiffBuilder b;
    b.minimalGlobals();
    b.record(xls::rt::Sst, sst).record(xls::rt::Continue, cont);
    b.boundSheet(QStringLiteral("S")).eof();
    b.sheetStart();
    b.record(xls::rt::LabelSst, B::concat({B::cell(0, 0), B::u32(0)}));
    b.record(xls::rt::LabelSst, B::concat({B::cell(1, 0), B::u32(1)}));
    b.eof();
    auto r = xls::readWorkbook(b.file());
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(textOf(*r, 0, 0), QStringLiteral("abcdéЖ"));
    EXPECT_EQ(textOf(*r, 1, 0), QStringLiteral("xy"));
}

TEST(Reader, RowsColumnsPanesAndPageSetup)
{
    using B = BiffBuilder;
    auto r = readSheet({
        {xls::rt::DefColWidth, B::u16(8)},
        {xls::rt::ColInfo, B::concat({B::u16(2), B::u16(3), B::u16(8595), B::u16(15), B::u16(0x0002), B::u16(0)})},
        {xls::rt::ColInfo, B::concat({B::u16(4), B::u16(4), B::u16(2340), B::u16(15), B::u16(0x0000), B::u16(0)})},
        {xls::rt::Row, B::concat({B::u16(5), B::u16(0), B::u16(1), B::u16(0x8000 | 2140), B::u16(0), B::u16(0), B::u16(0x0140), B::u16(15)})},
        {xls::rt::Number, B::concat({B::cell(5, 0), B::f64(1)})},
        {xls::rt::Window2, B::concat({B::u16(0x06BE), B::u16(0), B::u16(0), B::u16(64), Bytes(10, 0)})},
        {xls::rt::Pane, B::concat({B::u16(0), B::u16(1), B::u16(1), B::u16(0), Bytes{2, 0}})},
        {xls::rt::Header, B::latin1("&CProtocollo &P/&N")},
        {xls::rt::WsBool, B::u16(0x05C1)},
        {xls::rt::Setup, B::concat({B::u16(9), B::u16(70), B::u16(1), B::u16(1), B::u16(0), B::u16(0x0000), B::u16(600),
                                    B::u16(600), B::f64(0.21), B::f64(0.22), B::u16(1)})},
        {xls::rt::LeftMargin, B::f64(0.21)},
        {xls::rt::HorizontalPageBreaks, B::concat({B::u16(2), B::u16(40), B::u16(0), B::u16(255), B::u16(20), B::u16(0), B::u16(255)})},
    });
    ASSERT_TRUE(r) << r.error().detail;
    const xls::Sheet& s = r->workbook.sheets[0];
    EXPECT_EQ(s.columns[2].width, 8595);
    EXPECT_EQ(s.columns[3].width, 8595);
    EXPECT_EQ(s.columns[4].width, 0) << "a default-width COLINFO not set by hand is the default";
    EXPECT_EQ(s.rows[5].heightTwips, 2140) << "bit 15 of the height is masked";
    EXPECT_TRUE(s.rows[5].customHeight);
    EXPECT_EQ(s.frozenRows, 1);
    EXPECT_EQ(s.frozenColumns, 0);
    EXPECT_EQ(s.topRow, 1);
    EXPECT_EQ(s.pageSetup.header, QStringLiteral("&CProtocollo &P/&N"));
    EXPECT_TRUE(s.pageSetup.fitToPage);
    EXPECT_EQ(s.pageSetup.paperSize, 9);
    EXPECT_EQ(s.pageSetup.orientation, xls::Orientation::Landscape);
    EXPECT_EQ(s.pageSetup.scale, 70);
    EXPECT_DOUBLE_EQ(s.pageSetup.leftMargin, 0.21);
    EXPECT_DOUBLE_EQ(s.pageSetup.footerMargin, 0.22);
    EXPECT_EQ(s.pageSetup.rowBreaks, (std::vector<std::uint16_t>{20, 40})) << "breaks come sorted";
}

TEST(Reader, FontIndexGapDateModeAndFormats)
{
    using B = BiffBuilder;
    BiffBuilder b;
    // No minimalGlobals here: the whole globals substream is hand-built so that FONT, FORMAT and
    // XF indexes are known exactly.
    b.bof(0x0005);
    b.record(xls::rt::DateMode, B::u16(1));
    // Four fonts take indexes 0 to 3. Index 4 is never used, so the fifth FONT record, Verdana, is
    // reached through index 5.
    for (int i = 0; i < 4; ++i)
        b.record(xls::rt::Font, B::concat({B::u16(200), B::u16(0), B::u16(0x7FFF), B::u16(400), B::u16(0), Bytes{0, 0, 0, 0}, B::shortString(QStringLiteral("Arial"))}));
    b.record(xls::rt::Font, B::concat({B::u16(180), B::u16(0), B::u16(0x7FFF), B::u16(700), B::u16(0), Bytes{0, 0, 0, 0}, B::shortString(QStringLiteral("Verdana"))}));
    b.record(xls::rt::Format, B::concat({B::u16(164), B::latin1("dd/mm/yyyy")}));
    for (int i = 0; i < 15; ++i)
        b.record(xls::rt::Xf, B::xf(true));
    b.record(xls::rt::Xf, B::xf(false));
    // XF 16: font index 5 (the fifth FONT record), format 164.
    b.record(xls::rt::Xf, B::concat({B::u16(5), B::u16(164), B::u16(1), Bytes{0x1B, 0, 0x02, 0}, B::u32(0), B::u32(0), B::u16(0x20C0)}));
    b.boundSheet(QStringLiteral("S")).eof();
    b.sheetStart();
    b.record(xls::rt::Number, B::concat({B::cell(0, 0, 16), B::f64(1)}));
    // XF 999 lies past the XF table; the reader must fall back to style 0 rather than index out of
    // range.
    b.record(xls::rt::Number, B::concat({B::cell(0, 1, 999), B::f64(2)}));
    b.eof();
    auto r = xls::readWorkbook(b.file());
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(r->workbook.dateSystem, xls::DateSystem::Date1904);
    const xls::Style& style = r->workbook.styles[cellOf(*r, 0, 0).style];
    EXPECT_EQ(style.font.name, QStringLiteral("Verdana"));
    EXPECT_EQ(style.font.heightTwips, 180);
    EXPECT_EQ(style.font.weight, 700);
    EXPECT_EQ(style.numberFormat, QStringLiteral("dd/mm/yyyy"));
    EXPECT_TRUE(xls::isDateFormat(style.numberFormat));
    EXPECT_EQ(style.horizontal, xls::HorizontalAlignment::Right);
    EXPECT_TRUE(style.wrap);
    EXPECT_EQ(style.vertical, xls::VerticalAlignment::Center);
    EXPECT_EQ(style.indent, 2);
    EXPECT_EQ(cellOf(*r, 0, 1).style, 0) << "an XF index beyond the table falls back to the default";
}

TEST(Reader, PrintAreaAndTitlesFromBuiltInNames)
{
    using B = BiffBuilder;
    // A 3-D area token on sheet index 0 spanning rows 0 to 30 and columns 0 to 3.
    const Bytes area = B::concat({Bytes{0x3B}, B::u16(0), B::u16(0), B::u16(30), B::u16(0), B::u16(3)});
    // The print-titles formula holds two areas: rows 0 to 0xFFFF on columns 0 to 1, which is whole
    // columns, and row 0 on columns 0 to 0xFF, which is a whole row. They are wrapped as a
    // memory-function token and joined by list and parenthesis tokens.
    const Bytes titles = B::concat({Bytes{0x29}, B::u16(0x17), Bytes{0x3B}, B::u16(0), B::u16(0), B::u16(0xFFFF), B::u16(0),
                                    B::u16(1), Bytes{0x3B}, B::u16(0), B::u16(0), B::u16(0), B::u16(0), B::u16(0xFF), Bytes{0x10, 0x15}});
    // Builds a NAME record with option 0x0020, a one-character name whose single byte is the
    // built-in code, and the given formula. Code 6 is the print area and 7 the print titles.
    auto name = [](std::uint8_t code, const Bytes& formula) {
        return B::concat({B::u16(0x0020), Bytes{0, 1}, B::u16(static_cast<std::uint16_t>(formula.size())), B::u16(0), B::u16(1),
                          Bytes{0, 0, 0, 0}, Bytes{0, code}, formula});
    };
    auto r = readSheet({}, {{xls::rt::Name, name(6, area)}, {xls::rt::Name, name(7, titles)}});
    ASSERT_TRUE(r) << r.error().detail;
    const auto& page = r->workbook.sheets[0].pageSetup;
    ASSERT_EQ(page.printArea.size(), 1u);
    EXPECT_EQ(page.printArea[0], (xls::CellRange{0, 30, 0, 3}));
    ASSERT_TRUE(page.titleRows && page.titleColumns);
    // The whole-row area gives the title rows and the whole-column area gives the title columns,
    // whatever their order in the formula.
    EXPECT_EQ(*page.titleRows, (xls::Span{0, 0}));
    EXPECT_EQ(*page.titleColumns, (xls::Span{0, 1}));
}

TEST(Reader, FormulasUnderTheExcel4NumberReadAsFormulas)
{
    using B = BiffBuilder;
    const Bytes stringResult{0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const Bytes boolResult{0x01, 0, 0x01, 0, 0, 0, 0xFF, 0xFF};
    // BIFF8 layout: flags, 4 unused bytes, token size, tokens (=1+1).
    const Bytes biff8Tail = B::concat({B::u16(0), B::u32(0), B::u16(7), Bytes{0x1E, 1, 0, 0x1E, 1, 0, 0x03}});
    // Excel 4 layout: no unused bytes (=TRUE).
    const Bytes biff4Tail = B::concat({B::u16(0), B::u16(2), Bytes{0x1D, 0x01}});
    // The Excel 4 formula record type is read with either tail layout. The first two use the BIFF8
    // layout with four unused bytes and a token list; the last uses the older layout, where the
    // token size follows the flags directly.
    auto r = readSheet({{xls::rt::Formula4, B::concat({B::cell(0, 0), B::f64(2.5), biff8Tail})},
                        {xls::rt::Formula4, B::concat({B::cell(0, 1), stringResult, biff8Tail})},
                        {xls::rt::String, B::latin1("somma")},
                        {xls::rt::Formula4, B::concat({B::cell(0, 2), boolResult, biff4Tail})}});
    ASSERT_TRUE(r) << r.error().detail;
    EXPECT_EQ(cellOf(*r, 0, 0).kind, xls::CellKind::Number);
    EXPECT_EQ(cellOf(*r, 0, 0).number, 2.5);
    EXPECT_EQ(cellOf(*r, 0, 1).kind, xls::CellKind::Text);
    EXPECT_EQ(textOf(*r, 0, 1), QStringLiteral("somma"));
    EXPECT_EQ(cellOf(*r, 0, 2).kind, xls::CellKind::Boolean);
    EXPECT_EQ(cellOf(*r, 0, 2).code, 1);
    // Dropped must be exactly Formulas: the old record kind adds no other flag.
    EXPECT_EQ(r->workbook.dropped, xls::DroppedContent::Formulas);
}

TEST(Reader, ShortFormatRecordsKeepWhatTheyHold)
{
    using B = BiffBuilder;
    BiffBuilder b;
    b.minimalGlobals();
    // Each declares more characters than the record holds.
    b.record(xls::rt::Format, B::concat({B::u16(164), B::u16(10), Bytes{0}, Bytes{'d', 'd', '/', 'm', 'm', '/', 'y'}}));
    // Declares 8 but holds 6, and the quoted text is left open at `" k`. The test expects the open
    // quote and what follows it to be left out, leaving "0.0".
    b.record(xls::rt::Format, B::concat({B::u16(165), B::u16(8), Bytes{0}, Bytes{'0', '.', '0', '"', ' ', 'k'}}));
    // Flags 1 makes the characters 16-bit. Three bytes hold one whole character '#' and half of
    // the next.
    b.record(xls::rt::Format, B::concat({B::u16(166), B::u16(3), Bytes{1}, Bytes{'#', 0, '0'}}));
    // An id with no string after it must leave id 14 on its built-in format.
    b.record(xls::rt::Format, B::u16(14));
    // A one-byte record cannot even hold an id; reading must still succeed.
    b.record(xls::rt::Format, Bytes{0xA7});
    for (std::uint16_t format : {164, 165, 166, 14})
        b.record(xls::rt::Xf, B::xf(false, format));
    b.boundSheet(QStringLiteral("S")).eof();
    b.sheetStart();
    for (std::uint16_t column = 0; column < 4; ++column)
        b.record(xls::rt::Number, B::concat({B::cell(0, column, static_cast<std::uint16_t>(16 + column)), B::f64(46363)}));
    b.eof();
    auto r = xls::readWorkbook(b.file());
    ASSERT_TRUE(r) << r.error().detail;
    auto formatOf = [&](int column) { return r->workbook.styles[cellOf(*r, 0, column).style].numberFormat; };
    EXPECT_EQ(formatOf(0), QStringLiteral("dd/mm/y"));
    EXPECT_EQ(formatOf(1), QStringLiteral("0.0")) << "a quoted text cut short is left out";
    EXPECT_EQ(formatOf(2), QStringLiteral("#")) << "a 16-bit character cut in half is left out";
    EXPECT_EQ(formatOf(3), QStringLiteral("m/d/yy")) << "an id without its string keeps its built-in format";
}

TEST(Reader, CustomViewsKeepTheirPanesAndPageSetupToThemselves)
{
    using B = BiffBuilder;
    const std::vector<std::pair<std::uint16_t, Bytes>> own{
        {xls::rt::Number, B::concat({B::cell(0, 0), B::f64(1)})},
        {xls::rt::PrintGridlines, B::u16(0)},
        {xls::rt::Header, B::latin1("&CRegistro")},
        {xls::rt::LeftMargin, B::f64(0.3)},
        {xls::rt::Setup, B::concat({B::u16(9), B::u16(80), B::u16(1), B::u16(1), B::u16(1), B::u16(0x0000), B::u16(600),
                                    B::u16(600), B::f64(0.4), B::f64(0.4), B::u16(1)})},
        {xls::rt::Window2, B::concat({B::u16(0x06BE), B::u16(0), B::u16(0), B::u16(64), Bytes(10, 0)})},
        {xls::rt::Pane, B::concat({B::u16(0), B::u16(1), B::u16(1), B::u16(0), Bytes{2, 0}})},
        {xls::rt::Selection, B::concat({Bytes{2}, B::u16(4), B::u16(1), B::u16(0), B::u16(1), B::u16(4), B::u16(4), Bytes{1, 1}})},
    };
    // Everything between USERSVIEWBEGIN and USERSVIEWEND belongs to a custom view. Every record in
    // it differs from the sheet's own, so any one that leaked into the sheet would change a
    // checked field.
    const std::vector<std::pair<std::uint16_t, Bytes>> view{
        {xls::rt::UserSViewBegin, Bytes(64, 0x11)},
        {xls::rt::Selection, B::concat({Bytes{3}, B::u16(9), B::u16(9), B::u16(0), B::u16(1), B::u16(9), B::u16(9), Bytes{9, 9}})},
        {xls::rt::Pane, B::concat({B::u16(2), B::u16(3), B::u16(3), B::u16(2), Bytes{0, 0}})},
        {xls::rt::HorizontalPageBreaks, B::concat({B::u16(1), B::u16(30), B::u16(0), B::u16(255)})},
        {xls::rt::Header, B::latin1("&CVista")},
        {xls::rt::Footer, B::latin1("&P")},
        {xls::rt::HCenter, B::u16(1)},
        {xls::rt::VCenter, B::u16(1)},
        {xls::rt::LeftMargin, B::f64(2)},
        {xls::rt::RightMargin, B::f64(2)},
        {xls::rt::TopMargin, B::f64(2)},
        {xls::rt::BottomMargin, B::f64(2)},
        {xls::rt::PrintGridlines, B::u16(1)},
        {xls::rt::PrintHeaders, B::u16(1)},
        {xls::rt::WsBool, B::u16(0x05C1)},
        {xls::rt::Setup, B::concat({B::u16(1), B::u16(50), B::u16(1), B::u16(1), B::u16(1), B::u16(0x0002), B::u16(300),
                                    B::u16(300), B::f64(1), B::f64(1), B::u16(3)})},
        {xls::rt::Scl, B::concat({B::u16(1), B::u16(2)})},
        {xls::rt::UserSViewEnd, B::u16(1)},
    };
    auto withView = own;
    withView.insert(withView.end(), view.begin(), view.end());
    auto plain = readSheet(own);
    auto viewed = readSheet(withView);
    // Only the failed read has a valid error, so the message picks whichever of the two failed.
    ASSERT_TRUE(plain && viewed) << (plain ? viewed.error().detail : plain.error().detail);
    const xls::Sheet& s = viewed->workbook.sheets[0];
    // Whole-sheet equality shows that the view records change no field of the sheet, not just the
    // fields checked below.
    EXPECT_TRUE(s == plain->workbook.sheets[0]) << "the view changes nothing of the sheet";
    EXPECT_EQ(s.pageSetup.header, QStringLiteral("&CRegistro"));
    EXPECT_EQ(s.pageSetup.footer, QString());
    EXPECT_DOUBLE_EQ(s.pageSetup.leftMargin, 0.3);
    // RIGHTMARGIN appears only inside the view, so the sheet keeps its default of 0.75.
    EXPECT_DOUBLE_EQ(s.pageSetup.rightMargin, 0.75);
    EXPECT_EQ(s.pageSetup.paperSize, 9);
    EXPECT_EQ(s.pageSetup.scale, 80);
    EXPECT_EQ(s.pageSetup.orientation, xls::Orientation::Landscape);
    EXPECT_FALSE(s.pageSetup.printGridlines || s.pageSetup.printHeadings || s.pageSetup.fitToPage);
    EXPECT_FALSE(s.pageSetup.centerHorizontally || s.pageSetup.centerVertically);
    EXPECT_TRUE(s.pageSetup.rowBreaks.empty());
    EXPECT_EQ(s.frozenRows, 1);
    EXPECT_EQ(s.frozenColumns, 0);
    // The active row comes from the sheet's own SELECTION (row 4), not the view's (row 9).
    EXPECT_EQ(s.activeRow, 4);
    // The view's SCL of 1/2 must not set a 50% zoom; the sheet stays at 100.
    EXPECT_EQ(s.zoom, 100);
    EXPECT_EQ(viewed->workbook.dropped, xls::DroppedContent::CustomViews) << "the writer does not keep custom views";
}
