// Sorting the register in use and picking dates from the calendar, driven
// offscreen.

#include "register/ProtocolPanel.h"
#include "support/MainWindowFixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;

namespace {

// Writes one record on a register sheet: its number in column 1, its name in column 6 and E in
// column 12. The E lets the tests check that a sort moves whole rows. Row 1 is left to the header.
void addRecord(store::Sheet sheet, int row, int number, const char* name)
{
    sheet.setNumber(row, 1, number);
    sheet.setText(row, 6, s(name));
    sheet.setText(row, 12, s("E"));
}

class SortAndCalendarWindow : public MainWindowTest {
protected:
    // Joins the texts of one column from firstRow to lastRow inclusive, separated by spaces, so a
    // whole sorted column is checked as one string such as N.Prot. 1 2 3 4.
    QString column(const QString& sheetName, int columnNumber, int firstRow, int lastRow)
    {
        QStringList texts;
        for (int row = firstRow; row <= lastRow; ++row)
            texts << sheet(sheetName).text(row, columnNumber);
        return texts.join(QLatin1Char(' '));
    }
    // Clicks a button of the form, found by object name, with the left mouse button, as a user
    // would.
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(*form, name), Qt::LeftButton); }
    QCheckBox* box(const char* name) { return child<QCheckBox>(*form, name); }
};

// Four records out of order fill rows 2 to 5: numbers 3, 1, 2 and 4 with names BETA, alfa, BETA
// and Zeta. The two BETAs test the order within one name, and the lower-case alfa tests that names
// sort without regard to case.
store::Workbook unsorted(const QString& register_)
{
    store::Workbook workbook = makeArchive();
    auto sheet = *workbook.sheet(register_);
    addRecord(sheet, 2, 3, "BETA");
    addRecord(sheet, 3, 1, "alfa");
    addRecord(sheet, 4, 2, "BETA");
    addRecord(sheet, 5, 4, "Zeta");
    return workbook;
}

using SortAndCalendarTest = OnEitherArchive<SortAndCalendarWindow>;

} // namespace

// The two sort buttons carry only a picture, so each needs an accessible name. Both must sit below
// Check3, with Command24 to the left of Command26.
TEST_P(SortAndCalendarTest, TwoPictureButtonsUnderTheBox)
{
    openDefault();
    trigger("MenuClienti");
    form->resize(1100, 900);
    QApplication::processEvents();
    // Positions are measured inside frame(1) through rectIn, so both widgets share one set of
    // coordinates.
    QWidget& panel = *form->frame(1);
    for (const char* name : {"Command24", "Command26"}) {
        auto* button = child<QPushButton>(*form, name);
        EXPECT_TRUE(button->text().isEmpty()) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
        EXPECT_LE(rectIn(panel, *box("Check3")).bottom(), rectIn(panel, *button).top()) << name;
    }
    EXPECT_EQ(box("Check3")->text(), s("Ordina per Mittente/Destinatario"));
    EXPECT_LT(rectIn(panel, *child<QPushButton>(*form, "Command24")).left(),
              rectIn(panel, *child<QPushButton>(*form, "Command26")).left());
}

TEST_F(SortAndCalendarWindow, ByNumberBothWaysKeepingTheHeader)
{
    open(unsorted(layout::kEntrata));
    trigger("MenuClienti");
    // Command24 sorts by number upwards; row 1 keeps its N.Prot. header and only rows 2 to 5 are
    // reordered.
    click("Command24");
    EXPECT_EQ(column(layout::kEntrata, 1, 1, 5), s("N.Prot. 1 2 3 4"));
    EXPECT_EQ(column(layout::kEntrata, 6, 2, 5), s("alfa BETA BETA Zeta"));
    EXPECT_EQ(column(layout::kEntrata, 12, 2, 5), s("E E E E")) << "rows move whole";
    auto* list = child<QTreeView>(*form, "ListView1");
    // The list is refreshed from the sorted sheet, so its first row shows number 1.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), s("1"));

    // Command26 sorts the other way, giving 4 3 2 1 on the sheet and 4 at the top of the list.
    click("Command26");
    EXPECT_EQ(column(layout::kEntrata, 1, 1, 5), s("N.Prot. 4 3 2 1"));
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), s("4"));
    expectSavedAsShown();
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(SortAndCalendarWindow, BySenderThenNumber)
{
    for (const auto& [menu, name] : {std::pair{"MenuClienti", layout::kEntrata}, std::pair{"MenuArchiviazione", layout::kUscita}}) {
        SCOPED_TRACE(menu);
        // Each pass closes the previous window and opens a fresh unsorted workbook, so the second
        // register does not start from the first pass's sorted rows.
        TearDown();
        open(unsorted(name));
        trigger(menu);
        box("Check3")->setChecked(true);
        click("Command26");
        // With Check3 ticked, Command26 sorts names from Z down, ignoring case: Zeta 4, BETA 3,
        // BETA 2, alfa 1. The tie between the BETAs is broken by number, highest first.
        EXPECT_EQ(column(name, 6, 2, 5), s("Zeta BETA BETA alfa"));
        EXPECT_EQ(column(name, 1, 2, 5), s("4 3 2 1")) << "within a name, by number from the highest";
        click("Command24");
        // Upwards, the order is alfa 1, BETA 2, BETA 3, Zeta 4.
        EXPECT_EQ(column(name, 6, 2, 5), s("alfa BETA BETA Zeta"));
        EXPECT_EQ(column(name, 1, 2, 5), s("1 2 3 4"));
        // The header of column 6 depends on the register: Mittente on Entrata, Destinatario on
        // Uscita. It stays in row 1 after both sorts.
        EXPECT_EQ(column(name, 6, 1, 1), name == layout::kUscita ? s("Destinatario") : s("Mittente"));
        expectSavedAsShown();
        EXPECT_TRUE(box("Check3")->isChecked()) << "the box stays as left";
    }
}

TEST_F(SortAndCalendarWindow, ALongRegisterIsSortedWhole)
{
    store::Workbook workbook = makeArchive();
    auto sheet = *workbook.sheet(layout::kEntrata);
    // Records numbered from 2500 down to 1 fill rows 2 to 2501. After sorting upwards, each row r
    // must hold number r − 1: row 2 holds 1, row 2001 holds 2000 and row 2501 holds 2500.
    const int records = 2500;
    for (int i = 0; i < records; ++i)
        addRecord(sheet, i + 2, records - i, "X");
    open(workbook);
    trigger("MenuClienti");
    click("Command24");
    EXPECT_EQ(this->sheet(layout::kEntrata).value(2, 1), CellValue::fromNumber(1));
    EXPECT_EQ(this->sheet(layout::kEntrata).value(2001, 1), CellValue::fromNumber(2000));
    EXPECT_EQ(this->sheet(layout::kEntrata).value(records + 1, 1), CellValue::fromNumber(records));
    expectSavedAsShown();
}

TEST_P(SortAndCalendarTest, TheCalendarFillsTheTickedDateFields)
{
    openDefault();
    trigger("MenuClienti");
    // frame(2) holds the calendar and stays hidden until Check1 is ticked.
    auto* calendarFrame = form->frame(2);
    auto* calendar = child<QCalendarWidget>(*form, "Calendario");
    EXPECT_TRUE(calendarFrame->isHidden());

    box("Check1")->setChecked(true);
    EXPECT_FALSE(calendarFrame->isHidden());
    EXPECT_FALSE(calendar->isHidden());
    calendar->setSelectedDate(QDate(2026, 12, 7));
    // The clicked signal is emitted directly, without the mouse; the next test clicks the real
    // grid.
    emit calendar->clicked(QDate(2026, 12, 7));
    // With Check1 ticked, the date goes to Text2 as day/month/year; Text3 stays empty while Check2
    // is unticked.
    EXPECT_EQ(child<QLineEdit>(*form, "Text2")->text(), s("07/12/2026"));
    EXPECT_TRUE(child<QLineEdit>(*form, "Text3")->text().isEmpty());
    // After one date, the box is unticked and the calendar hidden again.
    EXPECT_FALSE(box("Check1")->isChecked());
    EXPECT_TRUE(calendarFrame->isHidden());

    box("Check1")->setChecked(true);
    box("Check2")->setChecked(true);
    // With both boxes ticked, one click fills Text2 and Text3 alike.
    emit calendar->clicked(QDate(2027, 1, 2));
    EXPECT_EQ(child<QLineEdit>(*form, "Text2")->text(), s("02/01/2027"));
    EXPECT_EQ(child<QLineEdit>(*form, "Text3")->text(), s("02/01/2027"));

    emit calendar->clicked(QDate(2027, 3, 3));  // neither ticked: nothing
    EXPECT_EQ(child<QLineEdit>(*form, "Text2")->text(), s("02/01/2027"));

    box("Check2")->setChecked(true);
    click("Command18");  // Pulisci unticks and hides
    EXPECT_FALSE(box("Check2")->isChecked());
    EXPECT_TRUE(calendarFrame->isHidden());
}

TEST_P(SortAndCalendarTest, ClickingADayWithTheMouse)
{
    openDefault();
    trigger("MenuClienti");
    box("Check1")->setChecked(true);
    auto* calendar = child<QCalendarWidget>(*form, "Calendario");
    // December 2026 is put in view with 1 December chosen, so only the click on the 7th can write
    // 07/12/2026.
    calendar->setCurrentPage(2026, 12);
    calendar->setSelectedDate(QDate(2026, 12, 1));
    // The form is enlarged and laid out before anything is measured, so the cell of the 7th has a
    // real rectangle to click.
    form->resize(1100, 1000);
    QApplication::processEvents();
    // The calendar's day grid is reached as its item view child; the test stops if there is none.
    auto* days = calendar->findChild<QAbstractItemView*>();
    ASSERT_NE(days, nullptr);
    // Find the cell of 7 December on the grid and click it.
    QModelIndex seven;
    // The search stops at the first 7 in the early rows, because the grid's last rows can show
    // days of January.
    for (int r = 0; r < days->model()->rowCount() && !seven.isValid(); ++r)
        for (int c = 0; c < days->model()->columnCount(); ++c) {
            const QModelIndex index = days->model()->index(r, c);
            if (index.data().toString() == s("7") && r < 4) {
                seven = index;
                break;
            }
        }
    ASSERT_TRUE(seven.isValid());
    // The click lands at the centre of the cell, in the viewport coordinates that visualRect
    // gives.
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, days->visualRect(seven).center());
    EXPECT_EQ(child<QLineEdit>(*form, "Text2")->text(), s("07/12/2026"));
}

// A wide screen: the columns share the width of the list, until the user
// sets one by hand; the calendar opens beside the list, which keeps its rows.
TEST_P(SortAndCalendarTest, TheListsColumnsTakeTheWidthThereIs)
{
    open(unsorted(layout::kEntrata));
    form->resize(1920, 1040);
    trigger("MenuClienti");
    QApplication::processEvents();
    auto* list = child<QTreeView>(*form, "ListView1");
    // Sums the widths of every header section, to compare with the width the list can show.
    const auto total = [&] {
        int sum = 0;
        for (int column = 0; column < list->header()->count(); ++column)
            sum += list->header()->sectionSize(column);
        return sum;
    };
    // On a 1920-wide form, the columns fill the viewport exactly, with no gap left over.
    EXPECT_EQ(total(), list->viewport()->width());
    EXPECT_GT(list->viewport()->width(), 1500);
    const int height = list->height();
    // Ticking Check1 opens the calendar beside the list. The list narrows but keeps its height,
    // and the columns shrink to the new width.
    box("Check1")->setChecked(true);
    QApplication::processEvents();
    EXPECT_EQ(list->height(), height) << "the calendar takes no rows";
    EXPECT_EQ(total(), list->viewport()->width()) << "narrower, the columns follow";

    // Both registers: the twelfth column, which tells them apart, in view too.
    box("searchBoth")->setChecked(true);
    // Searching both registers adds a twelfth column, and the last section must end at the
    // viewport's right edge.
    QApplication::processEvents();
    ASSERT_EQ(list->header()->count(), 12);
    EXPECT_EQ(list->header()->sectionViewportPosition(11) + list->header()->sectionSize(11), list->viewport()->width());

    // A width set by hand on column 6 must survive the relayout when the calendar closes and the
    // list widens again.
    list->header()->resizeSection(6, 700);
    box("Check1")->setChecked(false);
    QApplication::processEvents();
    EXPECT_EQ(list->header()->sectionSize(6), 700) << "a width set by hand stays";
}

// The TEST_P cases above run only once the suite is instantiated here.
QUADRILO_ON_EITHER_ARCHIVE(SortAndCalendarTest);
