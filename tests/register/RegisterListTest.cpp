// LoadRegisterList and RefreshRegisterList over hand-made registers.

#include "register/RegisterList.h"
#include "desktop/PanelContext.h"
#include "store/Layout.h"
#include "store/Sheet.h"
#include "support/WindowTestSupport.h"

#include <QHeaderView>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace quadrilo;
using namespace quadrilo::protocol;
namespace layout = quadrilo::store::layout;
using layout::RegisterKind;

namespace {

using quadrilo::testsupport::s;

// Collects each column's display header in order, so a whole header row can be compared at once.
QStringList headers(const QAbstractItemModel& model)
{
    QStringList list;
    for (int column = 0; column < model.columnCount(); ++column)
        list << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return list;
}

// Collects the display text of every column in one list row.
QStringList rowTexts(const QAbstractItemModel& model, int row)
{
    QStringList list;
    for (int column = 0; column < model.columnCount(); ++column)
        list << model.index(row, column).data().toString();
    return list;
}

// Fills columns 1 to 12 of one row. The column 2 date is January 2026 with the day equal to the
// number (number 20 gives 20/01/2026), and the marker is always "E".
void addRecord(store::Sheet& sheet, int row, int number, const QString& name)
{
    sheet.setNumber(row, 1, number);
    sheet.setDate(row, 2, QDate(2026, 1, number));
    sheet.setText(row, 3, s("PEC"));
    sheet.setText(row, 4, s("Lettera"));
    sheet.setDate(row, 5, QDate(2025, 12, 31));
    sheet.setText(row, 6, name);
    sheet.setText(row, 7, s("Oggetto ") + QString::number(number));
    sheet.setText(row, 8, s("nota"));
    sheet.setText(row, 9, s("2"));
    sheet.setText(row, 10, s("Ragioneria"));
    sheet.setText(row, 11, s("Rossi"));
    sheet.setText(row, 12, s("E"));
}

class RegisterListTest : public testing::Test {
protected:
    store::Workbook workbook = testsupport::makeArchive();
    store::Sheet entrata = *workbook.sheet(layout::kEntrata);
    QTreeView view;
    RegisterListModel model;

    // The view shows the model before any load, so loadRegisterList can set the view's column
    // widths.
    void SetUp() override { view.setModel(&model); }
};

} // namespace

TEST_F(RegisterListTest, AnEmptyRegisterHasItsElevenHeadersAndNoItems)
{
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    // Only eleven headers appear: the marker column 12 is not listed.
    EXPECT_EQ(headers(model), (QStringList{s("N.Prot."), s("Data"), s("Tipo Corrispondenza"), s("Tipo Documento"),
                                          s("Data Doc."), s("Mittente"), s("Oggetto"), s("Nota"), s("Allegati"),
                                          s("Settore"), s("Assegnato")}));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(RegisterListTest, WidthsAreTheTwipsAtTheScreensResolution)
{
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    const int dpi = view.logicalDpiX();
    const int twips[] = {900, 1200, 1500, 1500, 1200, 2000, 2000, 2000, 1000, 1000, 1000};
    for (int column = 0; column < 11; ++column)
        EXPECT_EQ(view.header()->sectionSize(column), (twips[column] * dpi + 720) / 1440) << column;
    // 1440 twips make one inch, so they convert to exactly the screen's dots per inch.
    EXPECT_EQ(twipsToPixels(1440, view), dpi);
}

TEST_F(RegisterListTest, ItemsFollowTheSheetUpToTheFirstEmptyNumber)
{
    addRecord(entrata, 2, 1, s("ALFA"));
    addRecord(entrata, 3, 2, s("BETA"));
    addRecord(entrata, 4, 3, s("GAMMA"));
    addRecord(entrata, 6, 5, s("below the gap"));
    // Another sheet is made active first, so the last check can show that loading makes the
    // register's sheet (index 0) the active one.
    workbook.sheet(layout::kVarie)->activate();
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    // Row 5 has no number, so the list stops after three items and the record in row 6 is left
    // out.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(rowTexts(model, 0), (QStringList{s("1"), s("01/01/2026"), s("PEC"), s("Lettera"), s("31/12/2025"), s("ALFA"),
                                              s("Oggetto 1"), s("nota"), s("2"), s("Ragioneria"), s("Rossi")}));
    EXPECT_EQ(rowTexts(model, 2)[5], s("GAMMA"));
    EXPECT_EQ(workbook.data().activeSheet, 0) << "the register's sheet becomes the active one";
}

TEST_F(RegisterListTest, ASingleRecordAndAnEmptyColumnE)
{
    addRecord(entrata, 2, 1, s("ALFA"));
    entrata.clear(2, 5);
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    ASSERT_EQ(model.rowCount(), 1);
    const QStringList texts = rowTexts(model, 0);
    // The empty document date shows as an empty string, and the columns after it keep their
    // places.
    EXPECT_EQ(texts[4], QString());
    EXPECT_EQ(texts[5], s("ALFA"));
    EXPECT_EQ(texts[10], s("Rossi"));
}

TEST_F(RegisterListTest, RefreshKeepsTheHeadersOfTheLastLoad)
{
    addRecord(entrata, 2, 1, s("ALFA"));
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    entrata.setText(1, 6, s("Cambiato"));
    addRecord(entrata, 3, 2, s("BETA"));
    // A refresh reloads the items but keeps the headers from the last load. The changed header in
    // row 1, column 6 appears only after the next full load.
    refreshRegisterList(model, workbook, RegisterKind::Entrata);
    EXPECT_EQ(headers(model)[5], s("Mittente"));
    EXPECT_EQ(model.rowCount(), 2);
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    EXPECT_EQ(headers(model)[5], s("Cambiato"));
}

TEST_F(RegisterListTest, SwitchingRegisterReplacesItemsAndTheSixthHeader)
{
    addRecord(entrata, 2, 1, s("ALFA"));
    auto uscita = *workbook.sheet(layout::kUscita);
    addRecord(uscita, 2, 7, s("ZETA"));
    addRecord(uscita, 3, 8, s("ETA"));
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    ASSERT_EQ(model.rowCount(), 1);
    loadRegisterList(view, model, workbook, RegisterKind::Uscita);
    // Uscita's sixth header reads "Destinatario" where Entrata's reads "Mittente".
    EXPECT_EQ(headers(model)[5], s("Destinatario"));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowTexts(model, 0)[0], s("7"));
    EXPECT_EQ(rowTexts(model, 1)[5], s("ETA"));
}

TEST_F(RegisterListTest, AMissingSheetGivesAnEmptyListInsteadOfFailing)
{
    store::Workbook bare;
    bare.addSheet(s("Altro"));
    loadRegisterList(view, model, bare, RegisterKind::Entrata);
    EXPECT_EQ(model.rowCount(), 0);
    // Without a register sheet, the model ends up with neither rows nor columns, and no error is
    // raised.
    EXPECT_EQ(model.columnCount(), 0);
}

TEST_F(RegisterListTest, TheNewestIsTheLatestDayUpToTodayOfTheRegisterInUse)
{
    const QDate today(2026, 1, 25);
    addRecord(entrata, 2, 3, s("ALFA"));
    addRecord(entrata, 3, 20, s("latest day"));   // 20/01
    addRecord(entrata, 4, 5, s("BETA"));
    addRecord(entrata, 5, 6, s("a slip"));
    // Moving this record's date to 2062 puts it after today, so it is never taken as the newest.
    entrata.setDate(5, 2, QDate(2062, 1, 6));
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    EXPECT_EQ(model.newestListRow(RegisterKind::Entrata, today), 1) << "sorted by name, the newest sits in the middle; 2062 is a slip";
    entrata.setDate(2, 2, QDate(2026, 1, 20));
    refreshRegisterList(model, workbook, RegisterKind::Entrata);
    // ALFA's date is moved to 20/01 as well. With two records on the same day, the one lower in
    // the list wins, and the result stays on row 1.
    EXPECT_EQ(model.newestListRow(RegisterKind::Entrata, today), 1) << "same day: the lower in the list";

    auto uscita = *workbook.sheet(layout::kUscita);
    addRecord(uscita, 2, 1, s("GAMMA"));
    // The extra true loads both registers. Only Uscita records are weighed here because Uscita is
    // the register asked for.
    loadRegisterList(view, model, workbook, RegisterKind::Uscita, true);
    EXPECT_EQ(model.newestListRow(RegisterKind::Uscita, today), 4) << "both registers: the one in use";
    model.setSearch(parseSearch(s("BETA"), {}, {}, {}, today));
    EXPECT_EQ(model.newestListRow(RegisterKind::Uscita, today), 0) << "among the rows shown";
    model.setSearch(parseSearch(s("nessuno"), {}, {}, {}, today));
    // When the search leaves no rows, there is no newest row.
    EXPECT_EQ(model.newestListRow(RegisterKind::Uscita, today), std::nullopt);
}

TEST_F(RegisterListTest, ACompliantRegisterShowsEachNumberWithItsYearAndFindsItByYear)
{
    addRecord(entrata, 2, 31, s("ALFA"));   // 31/01/2026
    addRecord(entrata, 3, 1, s("BETA"));
    entrata.setDate(3, 2, QDate(2027, 1, 1));
    ASSERT_TRUE(layout::setCompliantRegister(workbook, true));
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    EXPECT_EQ(rowTexts(model, 0)[0], s("0000031/2026"));
    EXPECT_EQ(rowTexts(model, 1)[0], s("0000001/2027"));
    // The list shows the number with its year, while model.rowTexts returns the stored number for
    // the form.
    EXPECT_EQ(model.rowTexts(1)[0], s("1")) << "the form takes the number as stored";
    EXPECT_GT(view.columnWidth(0), view.fontMetrics().horizontalAdvance(s("0000001/2027")));
    const QDate today(2027, 1, 2);
    // The fourth search field takes a year and a range of numbers. "2027/1-40" keeps only BETA,
    // number 1 of 2027.
    model.setSearch(parseSearch({}, {}, {}, s("2027/1-40"), today));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(rowTexts(model, 0)[5], s("BETA"));
    model.setSearch(parseSearch(s("0000031/2026"), {}, {}, {}, today));
    EXPECT_EQ(model.rowCount(), 1) << "the number as shown is found among the words too";
}

TEST_F(RegisterListTest, ADeletedRowLeavesTheListAndTheRowsBelowFollowTheSheet)
{
    addRecord(entrata, 2, 1, s("ALFA"));
    addRecord(entrata, 3, 2, s("BETA"));
    addRecord(entrata, 4, 3, s("GAMMA"));
    loadRegisterList(view, model, workbook, RegisterKind::Entrata);
    model.setSearch(parseSearch(s("a"), {}, {}, {}, QDate(2026, 2, 1)));
    // The sheet loses row 3 first, and removeRecord then tells the model. GAMMA therefore moves
    // from sheet row 4 to sheet row 3.
    entrata.deleteRow(3);
    model.removeRecord(RegisterKind::Entrata, 3);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowTexts(model, 1)[5], s("GAMMA"));
    EXPECT_EQ(model.record(1).sheetRow, 3);
    model.setSearch(parseSearch(s("gamma"), {}, {}, {}, QDate(2026, 2, 1)));
    // The search still reads the moved rows from their new sheet rows.
    ASSERT_EQ(model.rowCount(), 1) << "the search still finds what the rows below hold";
    EXPECT_EQ(model.rowTexts(0)[0], s("3"));
    model.setSearch(parseSearch(s("beta"), {}, {}, {}, QDate(2026, 2, 1)));
    EXPECT_EQ(model.rowCount(), 0);
}
