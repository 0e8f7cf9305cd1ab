// Setting the protocol counters by hand on the settings panel.

#include "support/MainWindowFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

class CounterSettingsWindow : public MainWindowTest {
protected:
    QLineEdit* line(const char* name) { return child<QLineEdit>(*form, name); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(*form, name), Qt::LeftButton); }
    // The counters live on row 1 of Varie, column 256 for Entrata and 255 for Uscita, as the
    // questions about ENTRATA and USCITA below show.
    CellValue counter(int column) { return sheet(layout::kVarie).value(1, column); }
};

using CounterSettingsTest = OnEitherArchive<CounterSettingsWindow>;

} // namespace

TEST_P(CounterSettingsTest, TypingAValueMakesItTheLastNumberUsed)
{
    openDefault();
    trigger("MnImpostazioni");
    // Text33 with Command27 sets the Entrata counter; Text27 with Command14 sets the Uscita one.
    QTest::keyClicks(line("Text33"), s("100"));
    dialogs.answerYes();
    click("Command27");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{Kind::YesNo, s("Quadrilo"), s("Vuoi  modificare  il numero ID progressivo del Protocollo in ENTRATA  ?"), MessageIcon::None}));
    EXPECT_EQ(dialogs.boxes()[1],
              (RecordedBox{Kind::Message, s("Quadrilo"), s(" Operazione eseguita il nuovo numero ID progressivo del Protocollo   è 100"),
                           MessageIcon::Information}));
    // The typed value is stored as the last number used, so MenuClienti below offers 101 for the
    // next record.
    EXPECT_EQ(counter(256), CellValue::fromNumber(100));
    EXPECT_TRUE(line("Text33")->text().isEmpty());
    expectSavedAsShown();

    trigger("MenuClienti");
    EXPECT_EQ(line("Text1")->text(), s("101"));
}

TEST_P(CounterSettingsTest, UscitaAndTheNoAnswer)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kVarie)->setNumber(1, 255, 7);
    open(workbook);
    trigger("MnImpostazioni");
    line("Text27")->setText(s("20"));
    // Answering No keeps the stored 7 but still empties the field.
    dialogs.answerNo();
    click("Command14");
    EXPECT_EQ(dialogs.texts(), QStringList{s("Vuoi  modificare  il numero ID progressivo del Protocollo in USCITA  ?")});
    EXPECT_TRUE(line("Text27")->text().isEmpty());
    EXPECT_EQ(counter(255), CellValue::fromNumber(7));

    dialogs.clear();
    line("Text27")->setText(s("20"));
    dialogs.answerYes();
    click("Command14");
    EXPECT_EQ(counter(255), CellValue::fromNumber(20));
    // Setting Uscita leaves the Entrata cell empty.
    EXPECT_TRUE(sheet(layout::kVarie).isEmpty(1, 256)) << "Entrata untouched";
    expectSavedAsShown();
}

TEST_P(CounterSettingsTest, EmptyAndBadValuesAreRefused)
{
    openDefault();
    trigger("MnImpostazioni");
    click("Command27");
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE :Il campo    numero ID progressivo del Protocollo deve essere compilato ! ")});
    // After the refusal of an empty field, focus goes back to that field.
    EXPECT_EQ(form->focusWidget(), line("Text33"));
    // A word, trailing letters, a negative, a number past 99998 and a fraction each get the same
    // range message.
    for (const char* bad : {"dieci", "12a", "-1", "99999", "1.5"}) {
        SCOPED_TRACE(bad);
        dialogs.clear();
        line("Text33")->setText(s(bad));
        click("Command27");
        EXPECT_EQ(dialogs.texts(),
                  QStringList{s(" ERRORE :Il numero ID progressivo del Protocollo deve essere un numero intero da 0 a 99998 ! ")});
        EXPECT_EQ(line("Text33")->text(), s(bad)) << "kept for correcting";
    }
    // None of the refused values reached the sheet.
    EXPECT_TRUE(sheet(layout::kVarie).isEmpty(1, 256));
}

TEST_P(CounterSettingsTest, SettingTheCounterBelowStoredNumbersAsksFirst)
{
    store::Workbook workbook = makeArchive();
    auto entrata = *workbook.sheet(layout::kEntrata);
    // Numbers 41 and 42 are already stored and the counter is at 42, so setting 0 goes below
    // numbers in use and brings a second question.
    entrata.setNumber(2, 1, 41);
    entrata.setNumber(3, 1, 42);
    workbook.sheet(layout::kVarie)->setNumber(1, 256, 42);
    open(workbook);
    trigger("MnImpostazioni");
    line("Text33")->setText(s("0"));
    dialogs.answerYes();
    // Yes to the first question and No to the warning, so the counter keeps 42.
    dialogs.answerNo();
    click("Command27");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].text,
              s("Attenzione: nel registro in Entrata c'è già il protocollo numero 42: i prossimi protocolli ripeteranno numeri già usati. Vuoi continuare ?"));
    // Lowering the counter: Enter answers No to both questions.
    EXPECT_EQ(dialogs.boxes()[0].preset, DefaultAnswer::No);
    EXPECT_EQ(dialogs.boxes()[1].preset, DefaultAnswer::No);
    EXPECT_EQ(counter(256), CellValue::fromNumber(42));

    // A new year starting from 1 again.
    dialogs.clear();
    line("Text33")->setText(s("0"));
    dialogs.answerYes();
    dialogs.answerYes();
    click("Command27");
    EXPECT_EQ(counter(256), CellValue::fromNumber(0));
    // Three boxes: both questions plus the confirmation, which the run above never reached.
    EXPECT_EQ(dialogs.boxes().size(), 3u);
}

QUADRILO_ON_EITHER_ARCHIVE(CounterSettingsTest);
