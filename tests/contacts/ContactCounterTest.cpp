// The contact id counter on the contact panel: reset, and typed by hand.

#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;

namespace {

// Fixture for the counter tests: it opens the contact panel on an archive whose counter cell is
// set in advance, and gives short access to the id field (Text10), the check boxes and the stored
// counter.
class ContactCounterWindow : public MainWindowTest {
protected:
    QLineEdit* idField() { return child<QLineEdit>(*form, "Text10"); }
    QCheckBox* box(const char* name) { return child<QCheckBox>(*form, name); }
    // The counter is kept in row 1, column 256 of the Cliente sheet. Reading it through sheet()
    // shows the live archive, not the saved file.
    CellValue counter() { return sheet(layout::kCliente).value(1, 256); }

    void openWithCounter(double value)
    {
        // The counter is written before open() so that the panel reads it on load. Triggering
        // MnContatti afterwards shows the panel with that value already in Text10.
        store::Workbook workbook = makeArchive();
        workbook.sheet(layout::kCliente)->setNumber(1, 256, value);
        open(workbook);
        trigger("MnContatti");
    }
};

using ContactCounterTest = OnEitherArchive<ContactCounterWindow>;

} // namespace

// Ticking Check6 sets the counter to 1 in the live sheet, in the field and in the saved workbook
// at the same time. It shows no dialog.
TEST_P(ContactCounterTest, AzzeraContatoreResetsToOne)
{
    openWithCounter(57);
    EXPECT_EQ(idField()->text(), s("57"));
    box("Check6")->click();
    EXPECT_EQ(counter(), CellValue::fromNumber(1));
    EXPECT_EQ(idField()->text(), s("1"));
    EXPECT_FALSE(box("Check6")->isChecked()) << "the box unticks itself";
    EXPECT_EQ(saved().sheet(layout::kCliente)->value(1, 256), CellValue::fromNumber(1));
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_P(ContactCounterTest, CambiaIdProgressivoLetsTheNextIdBeTyped)
{
    openWithCounter(57);
    form->activateWindow();
    EXPECT_TRUE(idField()->isReadOnly());
    // Ticking Check7 shows a single information box and unlocks the id field. It also empties the
    // field, so the new number is typed from scratch.
    box("Check7")->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{RecordedBox::Kind::Message, s(" Brenvaldo"), s("Ora puoi Cambiare il Progressivo compilando il campo ID PROGRESSIVO"),
                           MessageIcon::Information}));
    EXPECT_FALSE(idField()->isReadOnly());
    EXPECT_TRUE(idField()->text().isEmpty());
    EXPECT_FALSE(box("Check7")->isChecked());

    // Typing "12x0" leaves "120": the x is dropped and the digits on either side of it join up.
    QTest::keyClicks(idField(), s("12x0"));  // only digits get in
    EXPECT_EQ(idField()->text(), s("120"));
    // The typed id only reaches the counter when focus leaves the field. At that point 120 is
    // stored and the field locks again.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(idField(), &leave);
    EXPECT_EQ(counter(), CellValue::fromNumber(120));
    EXPECT_TRUE(idField()->isReadOnly());
    expectSavedAsShown();
}

TEST_P(ContactCounterTest, LeavingTheIdFieldEmptyKeepsTheCounter)
{
    openWithCounter(57);
    box("Check7")->click();
    // A focus-out on an empty field keeps the old counter of 57. It still locks the field again,
    // and the field stays empty instead of showing 57.
    QFocusEvent leave(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(idField(), &leave);
    EXPECT_EQ(counter(), CellValue::fromNumber(57));
    EXPECT_TRUE(idField()->isReadOnly());
    EXPECT_TRUE(idField()->text().isEmpty());
}

QUADRILO_ON_EITHER_ARCHIVE(ContactCounterTest);
