// Changing and deleting stored protocols from the register list, driven
// offscreen.

#include "register/ProtocolPanel.h"
#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// Fills columns 1 to 12 of one row in the layout the panel uses. The number doubles as the day of
// both dates (registration in month 11, document in month 10) and appears in subject and note, so
// each field tells which record it came from.
void addRecord(store::Sheet sheet, int row, int number, const char* name, const char* marker)
{
    sheet.setNumber(row, 1, number);
    sheet.setDate(row, 2, QDate(2026, 11, number));
    sheet.setText(row, 3, s("PEC"));
    sheet.setText(row, 4, s("Lettera"));
    sheet.setDate(row, 5, QDate(2026, 10, number));
    sheet.setText(row, 6, s(name));
    sheet.setText(row, 7, s("Oggetto ") + QString::number(number));
    sheet.setText(row, 8, s("nota ") + QString::number(number));
    sheet.setText(row, 9, s("1"));
    sheet.setText(row, 10, s("Ragioneria"));
    sheet.setText(row, 11, s("Rossi"));
    sheet.setText(row, 12, s(marker));
}

// Three records in each register, counters at 3.
store::Workbook threeRecords()
{
    store::Workbook workbook = makeArchive();
    for (const auto& [name, marker] : {std::pair{layout::kEntrata, "E"}, std::pair{layout::kUscita, "U"}}) {
        auto sheet = *workbook.sheet(name);
        addRecord(sheet, 2, 1, "ALFA", marker);
        addRecord(sheet, 3, 2, "BETA", marker);
        addRecord(sheet, 4, 3, "GAMMA", marker);
    }
    // Varie column 256 counts Entrata and column 255 counts Uscita.
    workbook.sheet(layout::kVarie)->setNumber(1, 256, 3);
    workbook.sheet(layout::kVarie)->setNumber(1, 255, 3);
    return workbook;
}

class ProtocolModifyWindow : public MainWindowTest {
protected:
    QLineEdit* line(const char* name) { return child<QLineEdit>(*form, name); }
    QComboBox* combo(const char* name) { return child<QComboBox>(*form, name); }
    QPushButton* button(const char* name) { return child<QPushButton>(*form, name); }
    QTreeView* list() { return child<QTreeView>(*form, "ListView1"); }

    // Clicks the centre of a list row's first column. A row that is not laid out gives an invalid
    // rect, and the helper stops before clicking.
    void clickRow(int row)
    {
        const QRect rect = list()->visualRect(list()->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Clicks the button, answers Sì to its question and gives the box that follows.
    RecordedBox afterYes(const char* name)
    {
        dialogs.clear();
        dialogs.answerYes();
        click(name);
        // Expects exactly the question and its result. If the count differs, a default box is
        // returned, so the caller's comparison fails instead of reading past the end.
        EXPECT_EQ(dialogs.boxes().size(), 2u);
        return dialogs.boxes().size() == 2 ? dialogs.boxes()[1] : RecordedBox{};
    }
    // A new window for the next register of a loop.
    void reopenWith(const char* menu)
    {
        // Runs the fixture's TearDown before opening again, so each loop iteration starts from a
        // new threeRecords archive.
        TearDown();
        dialogs.clear();
        openWith(menu);
    }
    void openWith(const char* menu, const store::Workbook& workbook = threeRecords())
    {
        open(workbook);
        trigger(menu);
        // A fixed size and one event round lay the rows out before clickRow measures them.
        form->resize(1100, 900);
        QApplication::processEvents();
    }
};

using ProtocolModifyTest = OnEitherArchive<ProtocolModifyWindow>;

} // namespace

// List row 2 is sheet row 4, number 3. Every field is loaded, dates are padded day first, and
// insert turns off while a stored record is loaded.
TEST_P(ProtocolModifyTest, ClickingARowLoadsItIntoTheFields)
{
    openWith("MenuClienti");
    clickRow(2);
    EXPECT_EQ(line("Text1")->text(), s("3"));
    EXPECT_EQ(line("Text2")->text(), s("03/11/2026"));
    EXPECT_EQ(combo("Combo1")->currentText(), s("PEC"));
    EXPECT_EQ(combo("Combo2")->currentText(), s("Lettera"));
    EXPECT_EQ(line("Text3")->text(), s("03/10/2026"));
    EXPECT_EQ(line("Text4")->text(), s("GAMMA"));
    EXPECT_EQ(line("Text5")->text(), s("Oggetto 3"));
    EXPECT_EQ(child<QPlainTextEdit>(*form, "Text6")->toPlainText(), s("nota 3"));
    EXPECT_EQ(line("Text70")->text(), s("1"));
    EXPECT_EQ(combo("Combo7")->currentText(), s("Ragioneria"));
    EXPECT_EQ(combo("Combo8")->currentText(), s("Rossi"));
    EXPECT_FALSE(button("Command16")->isEnabled());
    EXPECT_TRUE(dialogs.boxes().empty());
}

// List row 1 is sheet row 3 (BETA). Columns 1 to 11 are rewritten from the fields, the letter in
// column 12 stays, and no row is added. The form returns to entering, with insert back on and an
// offer of 3 + 1 = 4.
TEST_P(ProtocolModifyTest, ModifyingRewritesAToKKeepsLAndSaves)
{
    openWith("MenuClienti");
    clickRow(1);
    line("Text2")->setText(s("5/11/26"));
    combo("Combo1")->setEditText(s("Raccomandata"));
    combo("Combo2")->setEditText(s("Fattura"));
    // The emptied document date leaves column 5 as an empty CellValue, as row3[4] expects.
    line("Text3")->clear();
    line("Text4")->setText(s("BETA NUOVA"));
    line("Text5")->setText(s("Oggetto nuovo"));
    child<QPlainTextEdit>(*form, "Text6")->setPlainText(s("riga 1\nriga 2"));
    // 03 keeps its leading zero because column 9 is stored as text.
    line("Text70")->setText(s("03"));
    combo("Combo7")->setEditText(s("Protocollo"));
    combo("Combo8")->setEditText(s("Bianchi"));
    dialogs.answerYes();
    click("Command17");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::YesNo, s("Quadrilo"), s("Vuoi modificare protocollo  selezionato  ?"), MessageIcon::None}));
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Message, s("Brenvaldo"), s("Protocollo  Modificato"), MessageIcon::Information}));

    auto sheet = this->sheet(layout::kEntrata);
    // Column 2 is compared with itself here and checked as a date below, since its exact CellValue
    // is not spelled out.
    const CellValue row3[] = {CellValue::fromNumber(2),
                              sheet.value(3, 2),  // checked as a date below
                              CellValue::fromText(s("Raccomandata")),
                              CellValue::fromText(s("Fattura")),
                              CellValue(),
                              CellValue::fromText(s("BETA NUOVA")),
                              CellValue::fromText(s("Oggetto nuovo")),
                              CellValue::fromText(s("riga 1\nriga 2")),
                              CellValue::fromText(s("03")),
                              CellValue::fromText(s("Protocollo")),
                              CellValue::fromText(s("Bianchi")),
                              CellValue::fromText(s("E"))};
    for (int column = 1; column <= 12; ++column)
        EXPECT_EQ(sheet.value(3, column), row3[column - 1]) << "column " << column;
    EXPECT_TRUE(sheet.value(3, 2).isDate()) << "the date stays a date";
    EXPECT_EQ(sheet.value(3, 2).date(), QDate(2026, 11, 5));
    EXPECT_EQ(sheet.text(2, 6), s("ALFA")) << "the other records are untouched";
    EXPECT_EQ(sheet.text(4, 6), s("GAMMA"));
    EXPECT_EQ(sheet.lastUsedRow(), 4);
    EXPECT_EQ(list()->model()->index(1, 5).data().toString(), s("BETA NUOVA"));
    EXPECT_EQ(list()->model()->index(1, 1).data().toString(), s("05/11/2026"));
    EXPECT_TRUE(button("Command16")->isEnabled());
    EXPECT_EQ(line("Text1")->text(), s("4"));
    expectSavedAsShown();
}

// The success title for Uscita differs from the one Entrata shows in the previous test.
TEST_P(ProtocolModifyTest, UscitaModificationIsTitledQuadrilo)
{
    openWith("MenuArchiviazione");
    clickRow(0);
    dialogs.answerYes();
    click("Command17");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].title, s("Quadrilo"));
}

// Fields typed by hand are not a loaded record, so modify is refused in each register with focus
// on the date. Then, in the Uscita window left by the loop, a loaded record with its subject
// cleared gets the missing-field message, and the sheet keeps its subject.
TEST_P(ProtocolModifyTest, NothingLoadedOrMissingFieldsModifyNothing)
{
    for (const char* menu : {"MenuClienti", "MenuArchiviazione"}) {
        SCOPED_TRACE(menu);
        reopenWith(menu);
        line("Text2")->setText(s("1/1/2026"));
        line("Text4")->setText(s("X"));
        line("Text5")->setText(s("Y"));
        click("Command17");
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text,
                  s(" ERRORE- Si può modificare solo una registrazione  già inserita , seleziona prima la registrazione !"));
        EXPECT_EQ(form->focusWidget(), line("Text2"));
    }
    dialogs.clear();
    clickRow(0);
    line("Text5")->clear();
    click("Command17");
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE- I Campi DATA /MITTENTE - DESTINATARIO/OGGETTO  devono essere sempre compilati !")});
    EXPECT_EQ(sheet(layout::kUscita).text(2, 7), s("Oggetto 1"));
}

// Answering No writes nothing and keeps the edited fields in both registers. Afterwards insert
// stays off for Entrata and is back on for Uscita.
TEST_P(ProtocolModifyTest, AnsweringNoKeepsTheRecordAndOnlyUscitaGivesProtocollaBack)
{
    for (const auto& [menu, enabledAfter] : {std::pair{"MenuClienti", false}, std::pair{"MenuArchiviazione", true}}) {
        SCOPED_TRACE(menu);
        reopenWith(menu);
        clickRow(0);
        line("Text4")->setText(s("CAMBIATO"));
        dialogs.answerNo();
        click("Command17");
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(line("Text4")->text(), s("CAMBIATO")) << "the fields keep their texts";
        EXPECT_EQ(button("Command16")->isEnabled(), enabledAfter);
    }
    // The loop ends in the Uscita window, so that sheet is checked.
    EXPECT_EQ(sheet(layout::kUscita).text(2, 6), s("ALFA"));
}

// Sheet row 4 is removed after list row 2 was loaded. Modify detects the change, writes nothing,
// reloads the list to two rows and forgets the choice, so a delete then finds nothing chosen.
TEST_F(ProtocolModifyWindow, ARecordGoneMeanwhileIsReportedNotClaimedDone)
{
    openWith("MenuClienti");
    clickRow(2);
    sheet(layout::kEntrata).deleteRow(4);  // removed behind the list's back
    EXPECT_EQ(afterYes("Command17"),
              (RecordedBox{Kind::Message, s("Quadrilo"),
                           s(" ERRORE: Il registro è cambiato dopo la scelta del protocollo 3: selezionarlo di nuovo dalla lista. "
                             "Nulla è stato modificato !"),
                           MessageIcon::Stop}));
    // Row 4 stays empty: the record is not written back where it was.
    EXPECT_TRUE(sheet(layout::kEntrata).isEmpty(4, 1));
    EXPECT_FALSE(button("Command16")->isEnabled());
    EXPECT_EQ(line("Text4")->text(), s("GAMMA")) << "the fields stay for another try";
    EXPECT_EQ(list()->model()->rowCount(), 2) << "the list shows the register as it is";

    // Nothing is chosen any more: nothing is deleted.
    dialogs.clear();
    click("Command19");
    EXPECT_EQ(dialogs.texts(), QStringList{s("ERRORE: Bisogna Selezionare una registrazione !")});
    // Rows 2 and 3 remain, so the delete removed nothing.
    EXPECT_EQ(sheet(layout::kEntrata).lastUsedRow(), 3);
}

// Each register is emptied after a row was loaded. Modify then reports that there are no records
// and writes nothing, and insert follows the same Entrata/Uscita rule as after a No.
TEST_F(ProtocolModifyWindow, AnEmptyRegisterHasNothingToModify)
{
    for (const auto& [menu, enabledAfter] : {std::pair{"MenuClienti", false}, std::pair{"MenuArchiviazione", true}}) {
        SCOPED_TRACE(menu);
        reopenWith(menu);
        clickRow(0);
        // Emptied in the spreadsheet window meanwhile.
        auto register_ = sheet(std::string_view(menu) == "MenuClienti" ? layout::kEntrata : layout::kUscita);
        // Each deletion of row 2 moves the next record up into it, so three calls empty rows 2 to
        // 4.
        for (int i = 0; i < 3; ++i)
            register_.deleteRow(2);
        EXPECT_EQ(afterYes("Command17"),
                  (RecordedBox{Kind::Message, s("Quadrilo"), s(" ERRORE: Non ci sono protocolli registrati "), MessageIcon::Information}));
        EXPECT_EQ(button("Command16")->isEnabled(), enabledAfter);
        EXPECT_TRUE(register_.isEmpty(2, 1)) << "nothing written";
    }
}

// The sheet rows now hold the numbers 1, 2 and 1 and the text 07, and list rows 0 to 3 follow
// sheet rows 2 to 5. Changing or deleting acts on the sheet row chosen, not on the first row with
// that number.
TEST_P(ProtocolModifyTest, TheRowChosenIsChangedWhenNumbersRepeatOrAreStoredAsText)
{
    // After the counter was set back 1 came again; "07" was typed by hand.
    store::Workbook workbook = threeRecords();
    auto entrata = *workbook.sheet(layout::kEntrata);
    addRecord(entrata, 4, 1, "GAMMA", "E");
    addRecord(entrata, 5, 7, "DELTA", "E");
    entrata.setText(5, 1, s("07"));
    openWith("MenuClienti", workbook);

    // List row 2 is sheet row 4, the second record numbered 1, and only it gets the new subject.
    clickRow(2);
    line("Text5")->setText(s("Oggetto corretto"));
    EXPECT_EQ(afterYes("Command17").text, s("Protocollo  Modificato"));
    EXPECT_EQ(sheet(layout::kEntrata).text(4, 7), s("Oggetto corretto"));
    EXPECT_EQ(sheet(layout::kEntrata).text(2, 7), s("Oggetto 1")) << "the other record numbered 1 is untouched";

    clickRow(3);
    // The number is shown as stored, 07 with its zero. Deleting sheet row 5 lowers the last used
    // row to 4.
    EXPECT_EQ(line("Text1")->text(), s("07"));
    EXPECT_EQ(afterYes("Command19").text, s("Operazione eseguita"));
    EXPECT_EQ(sheet(layout::kEntrata).lastUsedRow(), 4);

    // Deleting list row 2 removes sheet row 4, leaving ALFA and BETA in rows 2 and 3.
    clickRow(2);
    EXPECT_EQ(afterYes("Command19").text, s("Operazione eseguita"));
    EXPECT_EQ(sheet(layout::kEntrata).lastUsedRow(), 3);
    EXPECT_EQ(sheet(layout::kEntrata).text(2, 6), s("ALFA"));
    EXPECT_EQ(sheet(layout::kEntrata).text(3, 6), s("BETA"));
    expectSavedAsShown();
}

// A non-date is refused on modify, and column 2 keeps day 1.
TEST_P(ProtocolModifyTest, ADateThatIsNoDateIsRefusedOnModification)
{
    openWith("MenuClienti");
    clickRow(0);
    line("Text2")->setText(s("primo novembre"));
    click("Command17");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(s(" ERRORE- Il Campo DATA non contiene una data valida")));
    EXPECT_EQ(sheet(layout::kEntrata).value(2, 2).date(), QDate(2026, 11, 1));
}

// Deleting sheet row 2 moves numbers 2 and 3 up into rows 2 and 3. The counter stays 3, so the
// offer is 4, and the question defaults to No.
TEST_P(ProtocolModifyTest, DeletingTheFirstRecordMovesTheOthersUpAndKeepsTheCounter)
{
    openWith("MenuClienti");
    clickRow(0);
    dialogs.answerYes();
    click("Command19");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::YesNo, s("Quadrilo"), s("Si vuole eliminare il protocollo  selezionato ?\nProtocollo n. 1 in Entrata"),
                                               MessageIcon::None, DefaultAnswer::No}));
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Message, s(" Brenvaldo"), s("Operazione eseguita"), MessageIcon::Information}));
    auto sheet = this->sheet(layout::kEntrata);
    EXPECT_EQ(sheet.value(2, 1), CellValue::fromNumber(2));
    EXPECT_EQ(sheet.value(3, 1), CellValue::fromNumber(3));
    EXPECT_TRUE(sheet.isEmpty(4, 1));
    EXPECT_EQ(list()->model()->rowCount(), 2);
    EXPECT_EQ(this->sheet(layout::kVarie).value(1, 256), CellValue::fromNumber(3));
    EXPECT_EQ(line("Text1")->text(), s("4"));
    EXPECT_FALSE(button("Command16")->isEnabled()) << "stays off until Pulisci";
    expectSavedAsShown();

    // The next entry takes the counter plus one, never the freed number.
    click("Command18");
    line("Text2")->setText(s("7/12/2026"));
    line("Text4")->setText(s("DELTA"));
    line("Text5")->setText(s("Nuovo"));
    dialogs.answerYes();
    click("Command16");
    // After Pulisci, the new record goes to row 4, the first without a number after the shift, and
    // takes 3 + 1 = 4; number 1 is not reused.
    EXPECT_EQ(this->sheet(layout::kEntrata).value(4, 1), CellValue::fromNumber(4));
    EXPECT_EQ(this->sheet(layout::kVarie).value(1, 256), CellValue::fromNumber(4));
}

// Three refusals in Uscita, each showing one box and deleting nothing: nothing loaded, an empty
// number field, and a No to the question.
TEST_P(ProtocolModifyTest, DeletionNeedsALoadedRecord)
{
    openWith("MenuArchiviazione");
    click("Command19");
    EXPECT_EQ(dialogs.texts(), QStringList{s("ERRORE: Bisogna Selezionare una registrazione !")});
    EXPECT_EQ(list()->model()->rowCount(), 3);

    dialogs.clear();
    line("Text4")->setText(s("ALFA"));
    // With Text1 emptied, the refusal is a different message from the one for nothing loaded.
    line("Text1")->clear();
    click("Command19");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::Message, s("Quadrilo"), s("Bisogna selezionare  il protocollo......"), MessageIcon::Information}));

    dialogs.clear();
    clickRow(1);
    dialogs.answerNo();
    click("Command19");
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(sheet(layout::kUscita).text(3, 6), s("BETA"));
}

// List row 2 is sheet row 4, GAMMA. After the deletion, row 3 is the last used row and still holds
// BETA.
TEST_P(ProtocolModifyTest, UscitaDeletionIsTitledQuadriloWithABlank)
{
    openWith("MenuArchiviazione");
    clickRow(2);
    dialogs.answerYes();
    click("Command19");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[1].title, s(" Quadrilo"));
    EXPECT_EQ(sheet(layout::kUscita).lastUsedRow(), 3);
    EXPECT_EQ(sheet(layout::kUscita).text(3, 6), s("BETA"));
    expectSavedAsShown();
}

// Words are matched after folding case and accents, and each word must be in some column of the
// record. A number range and a from-date narrow the list further, and an unreadable to-date is
// marked. A record changed through the filtered list stays listed and chosen.
TEST_P(ProtocolModifyTest, ASearchNarrowsTheListAndTheRecordFoundIsTheOneChanged)
{
    store::Workbook workbook = threeRecords();
    workbook.sheet(layout::kEntrata)->setText(3, 6, s("Comune di Forlì"));
    openWith("MenuClienti", workbook);
    line("searchWords")->setText(s("forli"));
    ASSERT_EQ(list()->model()->rowCount(), 1) << "an accented word typed plainly";
    line("searchWords")->setText(s("oggetto ragioneria"));
    // oggetto is in every subject and ragioneria in every sector column, so all three records
    // match.
    EXPECT_EQ(list()->model()->rowCount(), 3) << "every word, each in some column";
    line("searchNumbers")->setText(s("2-3"));
    line("searchFrom")->setText(s("3/11/2026"));
    // Numbers 2 and 3 pass the range, and only number 3's date, day 3, is on or after the
    // from-date. That leaves one row, GAMMA.
    ASSERT_EQ(list()->model()->rowCount(), 1);
    EXPECT_EQ(list()->model()->index(0, 5).data().toString(), s("GAMMA"));
    EXPECT_EQ(child<QLabel>(*form, "searchFound")->text(), s("Trovati 1 di 3"));
    line("searchTo")->setText(s("31/3"));   // no date: marked, not silently passed over
    EXPECT_FALSE(line("searchTo")->styleSheet().isEmpty());
    EXPECT_EQ(list()->model()->rowCount(), 1);
    line("searchTo")->clear();

    clickRow(0);
    line("Text5")->setText(s("Oggetto trovato"));
    // Filtered list row 0 is sheet row 4, so that is the row changed.
    EXPECT_EQ(afterYes("Command17").text, s("Protocollo  Modificato"));
    EXPECT_EQ(sheet(layout::kEntrata).text(4, 7), s("Oggetto trovato"));
    EXPECT_EQ(line("searchWords")->text(), s("oggetto ragioneria")) << "the search stays";
    // The new subject still contains oggetto, so the record stays in the filtered list.
    ASSERT_EQ(list()->model()->rowCount(), 1);
    EXPECT_EQ(list()->currentIndex().row(), 0) << "the record changed stays chosen";

    line("searchWords")->clear();
    line("searchNumbers")->clear();
    line("searchFrom")->clear();
    EXPECT_EQ(list()->model()->rowCount(), 3) << "no search: the whole register";
}

// searchBoth lists both registers: six rows with a Registro column. List row 4 is Uscita's second
// record, and modifying it writes Uscita row 3, not the Entrata row in the same position.
TEST_P(ProtocolModifyTest, BothRegistersListedEachRecordChangedInItsOwn)
{
    openWith("MenuClienti");
    child<QCheckBox>(*form, "searchBoth")->setChecked(true);
    ASSERT_EQ(list()->model()->rowCount(), 6);
    EXPECT_EQ(list()->model()->headerData(11, Qt::Horizontal).toString(), s("Registro"));
    EXPECT_EQ(list()->model()->index(4, 11).data().toString(), s("Uscita"));
    clickRow(4);
    line("Text5")->setText(s("Risposta corretta"));
    EXPECT_EQ(afterYes("Command17"), (RecordedBox{Kind::Message, s("Quadrilo"), s("Protocollo  Modificato"), MessageIcon::Information}));
    EXPECT_EQ(sheet(layout::kUscita).text(3, 7), s("Risposta corretta"));
    EXPECT_EQ(sheet(layout::kEntrata).text(3, 7), s("Oggetto 2"));
}

// parseSearch takes words, from-date, to-date, numbers and a day. Words are folded and split on
// blanks, and dates are read day first with two-digit years. An unreadable date stays unset, and a
// range typed high first with blanks is put in order.
TEST(RegisterSearch, WordsDatesAndNumbersAreReadAsTyped)
{
    const QDate kDay(2026, 12, 13);
    EXPECT_EQ(protocol::foldForSearch(s("Località CÀ ROSSA, Forlì")), s("localita ca rossa, forli"));
    const protocol::RegisterSearch search = protocol::parseSearch(s("  Forlì  perizia "), s("1/3/26"), s("non è una data"), s("180 - 120"), kDay);
    EXPECT_EQ(search.words, (QStringList{s("forli"), s("perizia")}));
    EXPECT_EQ(search.from, QDate(2026, 3, 1));
    EXPECT_FALSE(search.to.has_value());
    EXPECT_EQ(search.lowestNumber, 120);
    EXPECT_EQ(search.highestNumber, 180);
    EXPECT_EQ(protocol::parseSearch({}, {}, {}, s("7"), kDay).highestNumber, 7);
    EXPECT_FALSE(protocol::parseSearch({}, {}, {}, s("7"), kDay).year.has_value());
    // With yearly numbering: numbers of one year.
    const protocol::RegisterSearch ofYear = protocol::parseSearch({}, {}, {}, s("2027/120-180"), kDay);
    EXPECT_EQ(std::tuple(ofYear.year, ofYear.lowestNumber, ofYear.highestNumber), std::tuple(std::optional(2027), std::optional(120.0), std::optional(180.0)));
    const protocol::RegisterSearch quoted = protocol::parseSearch({}, {}, {}, s("0000120/2027"), kDay);
    EXPECT_EQ(std::tuple(quoted.year, quoted.lowestNumber, quoted.highestNumber), std::tuple(std::optional(2027), std::optional(120.0), std::optional(120.0)));
    // Blank words and a non-numeric number field leave a search with nothing set.
    EXPECT_TRUE(protocol::parseSearch(s("  "), {}, {}, s("sette"), kDay).isEmpty());
    // Typing on narrows; deleting a letter widens.
    EXPECT_TRUE(protocol::parseSearch(s("forli"), {}, {}, {}, kDay).narrows(protocol::parseSearch(s("forl"), {}, {}, {}, kDay)));
    EXPECT_FALSE(protocol::parseSearch(s("forl"), {}, {}, {}, kDay).narrows(protocol::parseSearch(s("forli"), {}, {}, {}, kDay)));
}

// Row 5 is empty and ZETA sits in row 6. Entering ETA fills row 5 with number 4, so the run
// reaches row 6 and the list grows from 3 to 5 rows, with the new record current at list row 3.
// TETA then takes number 5 at list row 5.
TEST_F(ProtocolModifyWindow, AnEntryIsChosenInTheListAndAFilledGapBringsTheRecordsBelowIt)
{
    store::Workbook workbook = threeRecords();
    addRecord(*workbook.sheet(layout::kEntrata), 6, 9, "ZETA", "E");   // below an empty row 5
    openWith("MenuClienti", workbook);
    ASSERT_EQ(list()->model()->rowCount(), 3);
    const auto enter = [&](const char* who) {
        line("Text2")->setText(s("8/12/2026"));
        line("Text4")->setText(s(who));
        line("Text5")->setText(s("Nuova"));
        dialogs.answerYes();
        click("Command16");
    };
    enter("ETA");   // into row 5: the run now reaches row 6
    ASSERT_EQ(list()->model()->rowCount(), 5);
    EXPECT_EQ(list()->currentIndex().row(), 3);
    EXPECT_EQ(list()->model()->index(4, 5).data().toString(), s("ZETA"));
    enter("TETA");  // after the last: taken without reading the register again
    ASSERT_EQ(list()->model()->rowCount(), 6);
    EXPECT_EQ(list()->currentIndex().row(), 5);
    EXPECT_EQ(list()->model()->index(5, 5).data().toString(), s("TETA"));
}

// With 300 records, the list is scrolled to 150, and the top visible row is chosen and deleted.
// The scroll bar must keep its value afterwards.
TEST_P(ProtocolModifyTest, TheListKeepsItsScrollAfterADeletion)
{
    store::Workbook workbook = threeRecords();
    for (int number = 4; number <= 300; ++number)
        addRecord(*workbook.sheet(layout::kEntrata), number + 1, number, "DELTA", "E");
    openWith("MenuClienti", workbook);
    QScrollBar* scroll = list()->verticalScrollBar();
    scroll->setValue(150);
    const int place = scroll->value();
    ASSERT_GT(place, 0);
    // The row at the viewport's top-left corner is in view, so clickRow can reach it.
    const QModelIndex shown = list()->indexAt(QPoint(5, 5));
    clickRow(shown.row());
    EXPECT_EQ(afterYes("Command19").text, s("Operazione eseguita"));
    EXPECT_EQ(scroll->value(), place);
}

QUADRILO_ON_EITHER_ARCHIVE(ProtocolModifyTest);
