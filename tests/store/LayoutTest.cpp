/*
 * These tests check the store layout code. prepareSheets finds the four archive sheets by name in
 * any case and writes the fixed header texts into row 1. It resets some alignment, undoes merged
 * cells, fits column widths and gives certain columns a text format. It also freezes row 1, sets
 * scroll areas and a selection, and returns the names of sheets it could not find. createArchive
 * builds a new archive with the headers and one user. Workbooks are built through Sheet handles
 * that write into the Workbook, and they are checked both through those handles and through the
 * xls::Workbook from data().
 */
#include "support/TestSupport.h"
#include "store/CellListing.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "store/Workbook.h"
#include "xls/Reader.h"
#include "xls/Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <utility>

using namespace quadrilo::store;
namespace layout = quadrilo::store::layout;
namespace xls = quadrilo::xls;

namespace {

using quadrilo::testsupport::s;

// Column numbers by letter, so the tests read like the sheet.
constexpr int col(const char* name)
{
    int n = 0;
    for (const char* p = name; *p; ++p)
        n = n * 26 + (*p - 'A' + 1);
    return n;
}

// Expected texts of row 1 in Entrata, column A first, so column c is found at index c-1.
const char* const kEntrataHeaders[] = {"N.Prot.", "Data",   "Tipo Corrispondenza", "Tipo Documento", "Data Doc.", "Mittente",
                                       "Oggetto", "Nota",   "Allegati",            "Settore",        "Assegnato"};
const char* const kUscitaHeaders[] = {"N.Prot.", "Data", "Tipo Corrispondenza", "Tipo Documento", "Data Doc.", "Destinatario",
                                      "Oggetto", "Nota", "Allegati",            "Settore",        "Assegnato"};
// Seventeen headers, from A through Q.
const char* const kClienteHeaders[] = {"ID",       "Ragione Sociale/Cognome Nome", "TipoContatto", "Data",          "Indirizzo",
                                       "CAP",      "Località",                     "PR",           "Telefono",      "Fax",
                                       "Cellulare", "Email",                       "Codice Fiscale", "Partita IVA", "Referente/Rappresentante",
                                       "Annotazioni", "Nota"};
// The Varie headers are not contiguous: F–J and Q are skipped, so each text comes with its column
// letter. That makes 17 headers in all.
const std::pair<const char*, const char*> kVarieHeaders[] = {
    {"A", "TipoCorrispondenza"}, {"B", "TipoDocumento"}, {"C", "Settore"},       {"D", "Assegnata"}, {"E", "TipoContatto"},
    {"K", "ID"},                 {"L", "Cognome"},       {"M", "Nome"},          {"N", "USERID"},    {"O", "PWD"},
    {"P", "Accesso"},            {"R", "Intestatario"},  {"S", "Sede"},          {"T", "CodiceFiscale"},
    {"U", "P.IVA"},              {"V", "PWD EXCEL"},     {"W", "PWD UTENTI"}};

// Four empty sheets in the order of a new archive.
Workbook fourEmptySheets()
{
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
    Workbook book;
    for (const char* name : {"Entrata", "Uscita", "Cliente", "Varie"})
        EXPECT_TRUE(book.addSheet(s(name)).has_value());
    return book;
}

// The Sheet is returned by value, yet writes through it reach book, as the helpers and tests that
// fill sheets this way rely on.
Sheet sheetOf(Workbook& book, const char* name)
{
    auto sheet = book.sheet(s(name));
    EXPECT_TRUE(sheet.has_value()) << name;
    return *sheet;
}

void expectHeaderRow(Sheet sheet, const char* const* texts, int count)
{
    // Row 1 and columns 1 to count, compared as text.
    for (int c = 1; c <= count; ++c) {
        const CellValue value = sheet.value(1, c);
        EXPECT_TRUE(value.isText()) << sheet.name().toStdString() << " column " << c;
        EXPECT_EQ(value.text(), s(texts[c - 1])) << sheet.name().toStdString() << " column " << c;
    }
}

void expectAllHeaders(Workbook& book)
{
    expectHeaderRow(sheetOf(book, "Entrata"), kEntrataHeaders, 11);
    expectHeaderRow(sheetOf(book, "Uscita"), kUscitaHeaders, 11);
    expectHeaderRow(sheetOf(book, "Cliente"), kClienteHeaders, 17);
    Sheet varie = sheetOf(book, "Varie");
    for (const auto& [column, text] : kVarieHeaders) {
        EXPECT_TRUE(varie.value(1, col(column)).isText()) << "Varie " << column << "1";
        EXPECT_EQ(varie.text(1, col(column)), s(text)) << "Varie " << column << "1";
    }
}

// The listing lines of rows 2 and below.
QStringList dataLines(const xls::Workbook& data)
{
    // The second tab-separated field of each listing line is read as a cell address, and its
    // leading letters are skipped to get the row. "G2" gives "2" and is kept, while "IV1" gives
    // "1" and is dropped, so header and counter cells never count.
    QStringList lines;
    for (const QString& line : cellListing(data).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString cell = line.section(QLatin1Char('\t'), 1, 1);
        int firstDigit = 0;
        while (firstDigit < cell.size() && !cell[firstDigit].isDigit())
            ++firstDigit;
        if (cell.mid(firstDigit) != QLatin1String("1"))
            lines << line;
    }
    return lines;
}

// An archive filled by hand as an office would have it, with an empty row 1
// everywhere.
Workbook filledArchiveWithoutHeaders()
{
    // Row 1 stays empty on every sheet. The data covers rows 2 and 3, including a cell in Entrata
    // column 12, past its 11 headers, and a text "0" in I3.
    Workbook book = fourEmptySheets();
    Sheet entrata = sheetOf(book, "Entrata");
    entrata.setNumber(2, 1, 1);
    entrata.setDate(2, 2, QDate(2026, 12, 7));
    entrata.setText(2, 3, s("Raccomandata"));
    entrata.setText(2, 6, s("Comune di Roma"));
    entrata.setText(2, 7, s("Richiesta documentazione per la pratica edilizia n. 14/2026"));
    entrata.setText(2, 12, s("E"));
    entrata.setNumber(3, 1, 2);
    entrata.setDate(3, 2, QDate(2026, 12, 8));
    entrata.setText(3, 9, s("0"));
    Sheet uscita = sheetOf(book, "Uscita");
    uscita.setNumber(2, 1, 1);
    // The date-time is given in UTC so the stored value does not depend on the test machine's time
    // zone.
    uscita.setDateTime(2, 5, QDateTime(QDate(2026, 12, 7), QTime(10, 30), Qt::UTC));
    uscita.setText(2, 6, s("Agenzia delle Entrate"));
    uscita.setBoolean(2, 9, true);
    Sheet cliente = sheetOf(book, "Cliente");
    cliente.setNumber(2, 1, 1);
    cliente.setText(2, 2, s("Rossi Mario"));
    cliente.setText(2, 6, s("00184"));
    cliente.setNumber(2, col("I"), 612345);        // a telephone typed as a number long ago
    cliente.setText(2, col("M"), s("RSSMRA80A01H501U"));
    cliente.setNumber(3, 1, 2);
    cliente.setText(3, 2, s("Bianchi & C. s.r.l."));
    Sheet varie = sheetOf(book, "Varie");
    varie.setText(2, 1, s("Posta ordinaria"));
    varie.setText(3, 1, s("PEC"));
    varie.setText(2, 2, s("Lettera"));
    varie.setNumber(2, col("K"), 1);
    varie.setText(2, col("N"), s("admin"));
    varie.setText(2, col("O"), s("0123"));
    varie.setNumber(2, col("P"), 1);
    varie.setText(2, col("R"), s("Studio Mora"));
    return book;
}

} // namespace

TEST(LayoutHeaders, EmptyRowOneGetsEveryHeaderAndDataRowsStay)
{
    Workbook book = filledArchiveWithoutHeaders();
    // Must not be empty, or the comparison after preparation would prove nothing.
    const QStringList before = dataLines(book.data());
    ASSERT_FALSE(before.isEmpty());

    // An empty list means all four sheets were found.
    EXPECT_TRUE(layout::prepareSheets(book).isEmpty());

    expectAllHeaders(book);
    EXPECT_EQ(dataLines(book.data()), before);
    // The date cells still read as dates, the number as a number.
    EXPECT_EQ(sheetOf(book, "Entrata").text(2, 2), s("07/12/2026"));
    EXPECT_TRUE(sheetOf(book, "Cliente").value(2, col("I")).isNumber());
}

TEST(LayoutHeaders, FreshSheetsGetExactlyTheNamedHeaderCells)
{
    // On empty sheets the headers are the only cells, which the counts below check.
    Workbook book = fourEmptySheets();
    EXPECT_TRUE(layout::prepareSheets(book).isEmpty());
    expectAllHeaders(book);

    // Nothing else is written: 11 + 11 + 17 + 17 header cells.
    EXPECT_EQ(sheetOf(book, "Entrata").cellCount(), 11);
    EXPECT_EQ(sheetOf(book, "Uscita").cellCount(), 11);
    EXPECT_EQ(sheetOf(book, "Cliente").cellCount(), 17);
    EXPECT_EQ(sheetOf(book, "Varie").cellCount(), 17);
    // L is the first column past Entrata's headers, and R the first past Cliente's 17th column, Q.
    EXPECT_TRUE(sheetOf(book, "Entrata").isEmpty(1, col("L")));
    EXPECT_TRUE(sheetOf(book, "Cliente").isEmpty(1, col("R")));
    // The columns skipped in kVarieHeaders, plus X just past W, must stay empty.
    for (const char* column : {"F", "G", "H", "I", "J", "Q", "X"})
        EXPECT_TRUE(sheetOf(book, "Varie").isEmpty(1, col(column))) << column;
}

TEST(LayoutHeaders, EditedHeadersAreRewrittenUnnamedHeaderCellsAndCountersStay)
{
    Workbook book = fourEmptySheets();
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());
    Sheet entrata = sheetOf(book, "Entrata");
    Sheet uscita = sheetOf(book, "Uscita");
    Sheet cliente = sheetOf(book, "Cliente");
    Sheet varie = sheetOf(book, "Varie");

    // These are named header cells: a changed text, a number in A1 and a cleared K1 must all be
    // rewritten.
    entrata.setText(1, col("G"), s("Argomento"));
    entrata.setNumber(1, col("A"), 5);
    entrata.clear(1, col("K"));
    uscita.setText(1, col("F"), s("Mittente"));
    cliente.setText(1, col("I"), s("Tel."));
    varie.setText(1, col("D"), s("Assegnato"));
    varie.setText(1, col("P"), s("Livello"));

    // These row-1 cells are not in any header list, so preparation must leave them as they are.
    entrata.setText(1, col("L"), s("Marca"));
    uscita.setText(1, col("L"), s("Segno"));
    varie.setText(1, col("F"), s("Colonna mia"));
    varie.setText(1, col("J"), s("Note varie"));
    varie.setText(1, col("Q"), s("Riservato"));
    // Counters and the next contact id live in row 1 as well.
    varie.setNumber(1, col("IV"), 41);
    varie.setNumber(1, col("IU"), 17);
    varie.setNumber(1, col("IT"), 3);
    cliente.setNumber(1, col("IV"), 250);

    // The second preparation, this time over edited headers, extra row-1 cells and counters.
    EXPECT_TRUE(layout::prepareSheets(book).isEmpty());

    expectAllHeaders(book);
    // The edited texts are back to their fixed values.
    EXPECT_EQ(entrata.text(1, col("G")), s("Oggetto"));
    EXPECT_EQ(uscita.text(1, col("F")), s("Destinatario"));
    EXPECT_EQ(varie.text(1, col("D")), s("Assegnata"));

    // Unnamed cells keep their type and text as well as their content.
    EXPECT_EQ(entrata.value(1, col("L")), CellValue::fromText(s("Marca")));
    EXPECT_EQ(uscita.value(1, col("L")), CellValue::fromText(s("Segno")));
    EXPECT_EQ(varie.value(1, col("F")), CellValue::fromText(s("Colonna mia")));
    EXPECT_EQ(varie.value(1, col("J")), CellValue::fromText(s("Note varie")));
    EXPECT_EQ(varie.value(1, col("Q")), CellValue::fromText(s("Riservato")));
    // Counter cells in the far columns are left with their numbers.
    EXPECT_EQ(varie.value(1, col("IV")), CellValue::fromNumber(41));
    EXPECT_EQ(varie.value(1, col("IU")), CellValue::fromNumber(17));
    EXPECT_EQ(varie.value(1, col("IT")), CellValue::fromNumber(3));
    EXPECT_EQ(cliente.value(1, col("IV")), CellValue::fromNumber(250));
}

namespace {

// Runs the preparation twice and checks the second run changed nothing at all.
void expectSecondRunChangesNothing(Workbook& book)
{
    // A first run to tidy up, then a copy of the data to compare against after the second run.
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());
    const xls::Workbook once = book.data();
    // Scroll areas are read through Sheet and compared on their own, after the data.
    std::vector<QString> areasOnce;
    for (Sheet sheet : book.sheets())
        areasOnce.push_back(sheet.scrollArea());

    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());
    // A reference to the live data, taken after the second run.
    const xls::Workbook& twice = book.data();
    // The whole comparison comes first. The finer checks below only locate a difference: styles,
    // active sheet, listing, then each column with its width before and after.
    EXPECT_TRUE(twice == once);
    EXPECT_EQ(twice.styles.size(), once.styles.size());
    EXPECT_EQ(twice.activeSheet, once.activeSheet);
    EXPECT_EQ(cellListing(twice), cellListing(once));
    ASSERT_EQ(twice.sheets.size(), once.sheets.size());
    for (std::size_t i = 0; i < once.sheets.size(); ++i) {
        // Columns are 0-based in the raw sheet, hence columnName(c + 1) in the message.
        for (int c = 0; c < xls::kMaxColumns; ++c)
            EXPECT_TRUE(twice.sheets[i].columns[c] == once.sheets[i].columns[c])
                << once.sheets[i].name.toStdString() << " column " << columnName(c + 1).toStdString() << ": width "
                << once.sheets[i].columns[c].width << " -> " << twice.sheets[i].columns[c].width;
        // A whole-sheet comparison also catches differences outside the columns checked above.
        EXPECT_TRUE(twice.sheets[i] == once.sheets[i]) << once.sheets[i].name.toStdString();
    }
    std::vector<QString> areasTwice;
    for (Sheet sheet : book.sheets())
        areasTwice.push_back(sheet.scrollArea());
    EXPECT_EQ(areasTwice, areasOnce);
}

// Some disorder for the first run to clean up.
void disarrange(Workbook& book)
{
    // A rotation on G2, a merged range added straight to the raw first sheet (Entrata), and a
    // manual width on Uscita column C.
    sheetOf(book, "Entrata").setRotation(RangeRef::cell(2, col("G")), 45);
    book.data().sheets[0].mergedCells.push_back(xls::CellRange{4, 5, 0, 3});
    sheetOf(book, "Uscita").setColumnWidth(col("C"), 50);
}

} // namespace

TEST(LayoutPrepare, SecondRunOnAnArchiveWithHeadersChangesNothing)
{
    // A new archive with one filled Entrata row. Its disorder is what the first run inside the
    // helper has to clean up.
    Workbook book = layout::createArchive(s("admin"), s("admin"));
    Sheet entrata = sheetOf(book, "Entrata");
    entrata.setNumber(2, 1, 1);
    entrata.setText(2, 7, s("Richiesta documentazione per la pratica edilizia n. 14/2026"));
    disarrange(book);
    expectSecondRunChangesNothing(book);
}

TEST(LayoutPrepare, SecondRunOnAnArchiveWithoutHeadersChangesNothing)
{
    // Row 1 empty (and one header edited): the first run writes the headers,
    // the second must find nothing left to do, column widths included.
    Workbook book = filledArchiveWithoutHeaders();
    // Here the first run writes the headers too, and the edited Cliente B1 must be rewritten then
    // and not again.
    disarrange(book);
    sheetOf(book, "Cliente").setText(1, col("B"), s("Nominativo"));
    expectSecondRunChangesNothing(book);
}

TEST(LayoutPrepare, AlignmentIsResetAndMergedCellsUndone)
{
    Workbook book = filledArchiveWithoutHeaders();
    // The same set of overrides goes on rows 2–3, columns A–B, of every sheet, plus a stacked
    // rotation on Z40.
    for (const char* name : {"Entrata", "Uscita", "Cliente", "Varie"}) {
        Sheet sheet = sheetOf(book, name);
        const RangeRef block = RangeRef::cells(2, 1, 3, 2);
        ASSERT_TRUE(sheet.setRotation(block, 90));
        ASSERT_TRUE(sheet.setIndent(block, 3));
        sheet.setShrinkToFit(block, true);
        sheet.setReadingOrder(block, xls::ReadingOrder::RightToLeft);
        sheet.setHorizontalAlignment(block, xls::HorizontalAlignment::Center);
        sheet.setWrap(block, true);
        ASSERT_TRUE(sheet.setRotation(RangeRef::cell(40, col("Z")), Sheet::kStackedRotation));
    }
    // The merges are set in the raw data, replacing any on every sheet.
    for (auto& sheet : book.data().sheets)
        sheet.mergedCells = {xls::CellRange{1, 2, 0, 1}, xls::CellRange{9, 9, 4, 8}};

    // Preparation must clear the merges and the rotation, indent, shrink and reading-order
    // overrides.
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());

    const xls::Workbook& data = book.data();
    for (const xls::Sheet& sheet : data.sheets) {
        SCOPED_TRACE(sheet.name.toStdString());
        EXPECT_TRUE(sheet.mergedCells.empty());
        // Zero-based coordinates: {1, 0} is A2, {2, 1} is B3 and {39, Z-1} is Z40, all cells
        // styled above.
        for (const auto& [row0, column0] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{39, col("Z") - 1}}) {
            const xls::Cell* cell = sheet.cellAt(row0, column0);
            ASSERT_NE(cell, nullptr);
            const xls::Style& style = data.styles.at(cell->style);
            EXPECT_EQ(style.rotation, 0);
            EXPECT_EQ(style.indent, 0);
            EXPECT_FALSE(style.shrinkToFit);
            EXPECT_EQ(style.readingOrder, xls::ReadingOrder::Context);
        }
        // Alignment proper and wrapping are not part of the reset.
        const xls::Style& kept = data.styles.at(sheet.cellAt(1, 0)->style);
        EXPECT_EQ(kept.horizontal, xls::HorizontalAlignment::Center);
        EXPECT_TRUE(kept.wrap);
    }
}

TEST(LayoutPrepare, ColumnsAreFittedToTheirTexts)
{
    Workbook book = filledArchiveWithoutHeaders();
    // A first run, then manual widths: M is empty, A is made wide and G narrow.
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());
    // Widths set by hand since the last preparation.
    Sheet entrata = sheetOf(book, "Entrata");
    ASSERT_TRUE(entrata.setColumnWidth(col("M"), 40));
    ASSERT_TRUE(entrata.setColumnWidth(col("A"), 60));
    ASSERT_TRUE(entrata.setColumnWidth(col("G"), 2));
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());

    // G holds the long subject, A "N.Prot." and small numbers.
    EXPECT_GT(entrata.columnWidth(col("G")), 30);
    EXPECT_LT(entrata.columnWidth(col("A")), 12);
    EXPECT_GT(entrata.columnWidth(col("A")), 4);
    // C ("Tipo Corrispondenza", "Raccomandata") must come out wider than B, which holds dates.
    EXPECT_GT(entrata.columnWidth(col("C")), entrata.columnWidth(col("B")));
    // A column with nothing in it goes back to the default width.
    EXPECT_DOUBLE_EQ(entrata.columnWidth(col("M")), 8.43);
    // B holds the long names, while H holds only the short header "PR".
    EXPECT_GT(sheetOf(book, "Cliente").columnWidth(col("B")), sheetOf(book, "Cliente").columnWidth(col("H")));
}

TEST(LayoutFormats, TextColumnsOfClienteAndVarie)
{
    Workbook book = filledArchiveWithoutHeaders();
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());
    Sheet cliente = sheetOf(book, "Cliente");
    Sheet varie = sheetOf(book, "Varie");

    // Rows 5 and 65536 have no cells, so the format belongs to the whole column, and it reaches
    // the header in row 1 too.
    for (const char* column : {"I", "J", "K", "M", "N", "R", "T", "U"}) {
        EXPECT_EQ(cliente.numberFormat(5, col(column)), s("@")) << "Cliente " << column;
        EXPECT_EQ(cliente.numberFormat(65536, col(column)), s("@")) << "Cliente " << column;
        EXPECT_EQ(cliente.numberFormat(1, col(column)), s("@")) << "Cliente " << column << "1";
    }
    // The other Cliente columns keep General, so the text format is not applied sheet-wide.
    for (const char* column : {"A", "B", "D", "F", "H", "L", "O", "P", "Q", "S", "V"})
        EXPECT_EQ(cliente.numberFormat(5, col(column)), s("General")) << "Cliente " << column;
    for (const char* column : {"N", "O", "T", "U"})
        EXPECT_EQ(varie.numberFormat(5, col(column)), s("@")) << "Varie " << column;
    for (const char* column : {"A", "K", "L", "M", "P", "R", "S", "V", "W"})
        EXPECT_EQ(varie.numberFormat(5, col(column)), s("General")) << "Varie " << column;
    // The registers get no text columns.
    for (int c = 1; c <= 14; ++c)
        EXPECT_NE(sheetOf(book, "Entrata").numberFormat(5, c), s("@")) << c;

    // Cells that were there already take the format too, keeping their values.
    EXPECT_EQ(cliente.numberFormat(2, col("I")), s("@"));
    EXPECT_EQ(cliente.value(2, col("I")), CellValue::fromNumber(612345));
    EXPECT_EQ(cliente.numberFormat(2, col("M")), s("@"));
    EXPECT_EQ(varie.numberFormat(2, col("O")), s("@"));

    // Written after the preparation: new cells take the column's format.
    ASSERT_TRUE(cliente.setText(5, col("I"), s("0612345")));
    EXPECT_TRUE(cliente.value(5, col("I")).isText());
    EXPECT_EQ(cliente.text(5, col("I")), s("0612345"));
    EXPECT_EQ(cliente.numberFormat(5, col("I")), s("@"));
    ASSERT_TRUE(varie.setText(5, col("O"), s("0123")));
    EXPECT_TRUE(varie.value(5, col("O")).isText());
    EXPECT_EQ(varie.text(5, col("O")), s("0123"));
    EXPECT_EQ(varie.numberFormat(5, col("O")), s("@"));
}

TEST(LayoutWindow, FrozenHeaderRowScrollAreasAndSelection)
{
    Workbook book = filledArchiveWithoutHeaders();
    // A sheet frozen elsewhere by hand goes back to the header row.
    sheetOf(book, "Cliente").freezePanes(CellRef{4, 3});
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());

    for (const char* name : {"Entrata", "Uscita", "Cliente", "Varie"}) {
        Sheet sheet = sheetOf(book, name);
        // Exactly one frozen row and no frozen columns on every sheet.
        EXPECT_EQ(sheet.frozenRows(), 1) << name;
        EXPECT_EQ(sheet.frozenColumns(), 0) << name;
    }
    // Each scroll area starts below the header row and runs down to row 65536. Its last column
    // differs per sheet: N for the registers, S for Cliente, G for Varie.
    EXPECT_EQ(sheetOf(book, "Entrata").scrollArea(), s("$A$2:$N$65536"));
    EXPECT_EQ(sheetOf(book, "Uscita").scrollArea(), s("$A$2:$N$65536"));
    EXPECT_EQ(sheetOf(book, "Cliente").scrollArea(), s("$A$2:$S$65536"));
    EXPECT_EQ(sheetOf(book, "Varie").scrollArea(), s("$A$2:$G$65536"));

    // The active cell of Cliente differs from the one on the registers.
    EXPECT_EQ(sheetOf(book, "Entrata").activeCell(), (CellRef{1, 1}));
    EXPECT_EQ(sheetOf(book, "Uscita").activeCell(), (CellRef{1, 1}));
    EXPECT_EQ(sheetOf(book, "Cliente").activeCell(), (CellRef{2, 1}));
}

TEST(LayoutPrepare, MissingSheetIsReportedAndTheOthersArePrepared)
{
    Workbook book;
    // Cliente is missing, and Appunti is a sheet the layout does not know.
    for (const char* name : {"Entrata", "Uscita", "Varie", "Appunti"})
        ASSERT_TRUE(book.addSheet(s(name)).has_value());
    Sheet appunti = sheetOf(book, "Appunti");
    appunti.setText(1, 1, s("mio"));

    // Only the missing name is returned, and the sheets that were found are still prepared.
    EXPECT_EQ(layout::prepareSheets(book), QStringList{s("Cliente")});

    expectHeaderRow(sheetOf(book, "Entrata"), kEntrataHeaders, 11);
    expectHeaderRow(sheetOf(book, "Uscita"), kUscitaHeaders, 11);
    EXPECT_EQ(sheetOf(book, "Varie").text(1, col("W")), s("PWD UTENTI"));
    for (const char* name : {"Entrata", "Uscita", "Varie"}) {
        EXPECT_EQ(sheetOf(book, name).frozenRows(), 1) << name;
        EXPECT_FALSE(sheetOf(book, name).scrollArea().isEmpty()) << name;
    }
    // Varie gets its text format even without Cliente.
    EXPECT_EQ(sheetOf(book, "Varie").numberFormat(3, col("O")), s("@"));
    // A sheet of someone else's stays as it was; no sheet is added.
    EXPECT_EQ(book.sheetCount(), 4);
    EXPECT_EQ(appunti.text(1, 1), s("mio"));
    EXPECT_EQ(appunti.frozenRows(), 0);
    EXPECT_EQ(appunti.scrollArea(), QString());
}

TEST(LayoutPrepare, NoSheetsAtAllAreFourMissingOnes)
{
    Workbook book;
    // Sorted first, since the order of the returned names is not part of the check.
    QStringList missing = layout::prepareSheets(book);
    missing.sort();
    EXPECT_EQ(missing, (QStringList{s("Cliente"), s("Entrata"), s("Uscita"), s("Varie")}));
    EXPECT_EQ(book.sheetCount(), 0);
}

TEST(LayoutPrepare, SheetNamesAreFoundWhateverTheirCase)
{
    Workbook book;
    // Names in any case are matched, and each sheet keeps the name it had, e.g. "ENTRATA".
    for (const char* name : {"ENTRATA", "uscita", "Cliente", "varie"})
        ASSERT_TRUE(book.addSheet(s(name)).has_value());
    EXPECT_TRUE(layout::prepareSheets(book).isEmpty());
    expectAllHeaders(book);
    EXPECT_EQ(book.sheetAt(0)->name(), s("ENTRATA"));
}

TEST(LayoutArchive, NewArchiveHoldsSheetsHeadersAndOneUser)
{
    // The four sheets in order, with their headers, and the one user in Varie row 2.
    Workbook book = layout::createArchive(s("mario.rossi"), s("0123"));
    ASSERT_EQ(book.sheetCount(), 4);
    EXPECT_EQ(book.sheetAt(0)->name(), s("Entrata"));
    EXPECT_EQ(book.sheetAt(1)->name(), s("Uscita"));
    EXPECT_EQ(book.sheetAt(2)->name(), s("Cliente"));
    EXPECT_EQ(book.sheetAt(3)->name(), s("Varie"));
    expectAllHeaders(book);

    Sheet varie = sheetOf(book, "Varie");
    EXPECT_EQ(varie.value(2, col("K")), CellValue::fromNumber(1));
    EXPECT_EQ(varie.value(2, col("N")), CellValue::fromText(s("mario.rossi")));
    EXPECT_EQ(varie.value(2, col("O")), CellValue::fromText(s("0123")));
    // The user-id counter is 2 after one user with id 1, while both register counters and the
    // contact counter stay empty.
    EXPECT_EQ(varie.value(1, col("IT")), CellValue::fromNumber(2));
    EXPECT_TRUE(varie.isEmpty(1, col("IV")));
    EXPECT_TRUE(varie.isEmpty(1, col("IU")));
    EXPECT_TRUE(sheetOf(book, "Cliente").isEmpty(1, col("IV")));
    EXPECT_TRUE(varie.isEmpty(3, col("K")));
    // No records, no contacts.
    EXPECT_EQ(sheetOf(book, "Entrata").lastUsedRow(), 1);
    EXPECT_EQ(sheetOf(book, "Uscita").lastUsedRow(), 1);
    EXPECT_EQ(sheetOf(book, "Cliente").lastUsedRow(), 1);
    for (const char* name : {"Entrata", "Uscita", "Cliente", "Varie"})
        EXPECT_EQ(sheetOf(book, name).frozenRows(), 1) << name;
    EXPECT_EQ(sheetOf(book, "Cliente").numberFormat(2, col("I")), s("@"));
}

TEST(LayoutArchive, CounterCellsAreWhereTheWorkbookKeepsThem)
{
    // Each location is a sheet name plus a 1-based row and column.
    const auto expectAt = [](const layout::CellLocation& at, const char* sheet, int row, int column) {
        EXPECT_EQ(at.sheet, s(sheet));
        EXPECT_EQ(at.row, row);
        EXPECT_EQ(at.column, column);
    };
    expectAt(layout::registerCounter(layout::RegisterKind::Entrata), "Varie", 1, col("IV"));
    expectAt(layout::registerCounter(layout::RegisterKind::Uscita), "Varie", 1, col("IU"));
    expectAt(layout::kUserIdCounter, "Varie", 1, col("IT"));
    expectAt(layout::kContactIdCounter, "Cliente", 1, col("IV"));
    EXPECT_EQ(layout::kWorkbookPassword, s("Mora4715"));
    EXPECT_EQ(layout::kWorkbookFileName, s("Protocollo.xls"));

    // The same address on two sheets: writing one leaves the other alone.
    Workbook book = layout::createArchive(s("admin"), s("admin"));
    // ASSERT is allowed here because the lambda returns void.
    const auto write = [&](const layout::CellLocation& at, double value) {
        ASSERT_TRUE(book.sheet(at.sheet)->setNumber(at.row, at.column, value));
    };
    const auto read = [&](const layout::CellLocation& at) { return book.sheet(at.sheet)->value(at.row, at.column); };
    write(layout::registerCounter(layout::RegisterKind::Entrata), 12);
    write(layout::registerCounter(layout::RegisterKind::Uscita), 5);
    write(layout::kContactIdCounter, 31);
    EXPECT_EQ(read(layout::registerCounter(layout::RegisterKind::Entrata)), CellValue::fromNumber(12));
    EXPECT_EQ(read(layout::registerCounter(layout::RegisterKind::Uscita)), CellValue::fromNumber(5));
    EXPECT_EQ(read(layout::kContactIdCounter), CellValue::fromNumber(31));
    // The user-id counter, never written here, still holds the 2 from createArchive.
    EXPECT_EQ(read(layout::kUserIdCounter), CellValue::fromNumber(2));

    // And a preparation keeps all four.
    ASSERT_TRUE(layout::prepareSheets(book).isEmpty());
    EXPECT_EQ(sheetOf(book, "Varie").value(1, col("IV")), CellValue::fromNumber(12));
    EXPECT_EQ(sheetOf(book, "Varie").value(1, col("IU")), CellValue::fromNumber(5));
    EXPECT_EQ(sheetOf(book, "Varie").value(1, col("IT")), CellValue::fromNumber(2));
    EXPECT_EQ(sheetOf(book, "Cliente").value(1, col("IV")), CellValue::fromNumber(31));
}

TEST(LayoutArchive, NewArchiveSurvivesWritingAndReading)
{
    Workbook book = layout::createArchive(s("admin"), s("0123"));
    // The archive is written with a password, and the read requires encryption.
    xls::WriteOptions writeOptions;
    writeOptions.password = s("Mora4715");
    auto bytes = xls::writeWorkbook(book.data(), writeOptions);
    ASSERT_TRUE(bytes) << bytes.error().detail;
    xls::ReadOptions readOptions;
    readOptions.password = s("Mora4715");
    readOptions.requireEncryption = true;
    auto read = xls::readWorkbook(*bytes, readOptions);
    ASSERT_TRUE(read) << read.error().detail;

    EXPECT_EQ(cellListing(read->workbook), cellListing(book.data()));
    // The moved-from read->workbook is not used again. Everything below goes through reread.
    Workbook reread(std::move(read->workbook));
    for (const char* name : {"Entrata", "Uscita", "Cliente", "Varie"}) {
        EXPECT_EQ(sheetOf(reread, name).frozenRows(), 1) << name;
        EXPECT_EQ(sheetOf(reread, name).frozenColumns(), 0) << name;
    }
    // Row 500 holds no cell, so the text format there must come from the column format kept in the
    // file.
    EXPECT_EQ(sheetOf(reread, "Cliente").numberFormat(500, col("I")), s("@"));
    EXPECT_EQ(sheetOf(reread, "Varie").numberFormat(500, col("O")), s("@"));
    // The password "0123" reads back as text with its leading zero.
    EXPECT_EQ(sheetOf(reread, "Varie").value(2, col("O")), CellValue::fromText(s("0123")));
    // Preparing what was read back changes nothing but the scroll areas, which
    // the file does not keep.
    const xls::Workbook asRead = reread.data();
    EXPECT_TRUE(layout::prepareSheets(reread).isEmpty());
    EXPECT_EQ(cellListing(reread.data()), cellListing(asRead));
    // Preparation restores the scroll area that the file did not keep.
    EXPECT_EQ(sheetOf(reread, "Cliente").scrollArea(), s("$A$2:$S$65536"));
}
