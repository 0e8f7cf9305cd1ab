// The protocol panel driven offscreen: opening a register, entering a
// protocol under the next number, clearing, and the contact picker.

#include "desktop/NameCompleter.h"
#include "register/ProtocolPanel.h"
#include "support/MainWindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// The whole text of the one message box that refuses an insert when date, correspondent or subject
// is empty. It is compared character for character, leading blank and double spaces included, so
// any change to the panel's wording must be made here too.
const QString kMissingFields = s(" ERRORE- I Campi DATA /MITTENTE - DESTINATARIO/OGGETTO  devono essere sempre compilati !");

// Helpers that look each widget up by object name under the form the fixture opened. They search
// anew on every call, so they stay valid after a register switch or a new window.
class ProtocolEntryWindow : public MainWindowTest {
protected:
    QLineEdit* line(const char* name) { return child<QLineEdit>(*form, name); }
    QComboBox* combo(const char* name) { return child<QComboBox>(*form, name); }
    // The model behind the register's tree view, so row counts and cell texts are read as the list
    // shows them, not as the sheet holds them.
    QAbstractItemModel* list() { return child<QTreeView>(*form, "ListView1")->model(); }

    // Types a record the way a user does.
    void type(const char* date, const char* correspondent, const char* subject)
    {
        // keyClicks sends one key event per character, so whatever the fields do while typing
        // (length limits, the name completer on Text4) runs as it would for a user; setText would
        // skip that.
        QTest::keyClicks(line("Text2"), s(date));
        QTest::keyClicks(line("Text4"), s(correspondent));
        QTest::keyClicks(line("Text5"), s(subject));
    }
    void clickInsert() { QTest::mouseClick(child<QPushButton>(*form, "Command16"), Qt::LeftButton); }

    store::Sheet entrata() { return sheet(layout::kEntrata); }
    store::Sheet varie() { return sheet(layout::kVarie); }
};

using ProtocolEntryTest = OnEitherArchive<ProtocolEntryWindow>;

} // namespace

// With the Entrata counter cell (row 1, column 256 of Varie) emptied, the register opens offering
// 1. One confirmed insert fills sheet row 2, raises the counter to 1, offers 2, and is on disk at
// once.
TEST_P(ProtocolEntryTest, FirstUseNumbersFromOne)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kVarie)->clear(1, 256);
    open(workbook);
    trigger("MenuClienti");
    // Only when onWorkbook() holds is the emptied counter checked to be written back as the number
    // 0 on opening.
    if (onWorkbook()) {
        EXPECT_EQ(varie().value(1, 256), CellValue::fromNumber(0)) << "an empty counter becomes 0";
    }
    EXPECT_EQ(line("Text1")->text(), s("1"));
    EXPECT_EQ(child<QLabel>(*form, "Label36")->text(), s(" Prot. in Entrata"));
    EXPECT_EQ(child<QLabel>(*form, "Label37")->text(), s("1"));
    // Label37 carries text while hidden. It reads 1 here and 2 for the Uscita register in a later
    // test, where the offer is 21, so it is not the next number.
    EXPECT_TRUE(child<QLabel>(*form, "Label37")->isHidden());

    type("7/12/2026", "ALFA SRL", "Richiesta documenti");
    QTest::keyClicks(combo("Combo1"), s("Raccomandata"));
    QTest::keyClicks(line("Text3"), s("01-12-2026"));
    QTest::keyClicks(child<QPlainTextEdit>(*form, "Text6"), s("prima riga"));
    QTest::keyClicks(line("Text70"), s("2"));
    // answerYes queues the reply for the next Yes/No box, so it must come before the click that
    // raises the question. The recorded boxes are then the question first and the success message
    // second.
    dialogs.answerYes();
    clickInsert();

    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::YesNo, s(" Quadrilo"), s(" Vuoi Inserire questo Protocollo in Entrata ?"), MessageIcon::None}));
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Message, s("Quadrilo"), s(" Protocollo inserito "), MessageIcon::Information}));

    auto sheetE = entrata();
    // Columns as the panel writes them: 1 number, 2 date, 3 Combo1, 4 Combo2 (empty, never
    // touched), 5 document date, 6 correspondent, 7 subject, 8 note, 9 Text70, 12 the register
    // letter E.
    EXPECT_EQ(sheetE.value(2, 1), CellValue::fromNumber(1));
    // The typed 7/12/2026 is stored as a real date read day first: day 7 of month 12.
    EXPECT_EQ(sheetE.value(2, 2).date(), QDate(2026, 12, 7));
    EXPECT_EQ(sheetE.text(2, 3), s("Raccomandata"));
    EXPECT_TRUE(sheetE.isEmpty(2, 4));
    EXPECT_EQ(sheetE.value(2, 5).date(), QDate(2026, 12, 1));
    EXPECT_EQ(sheetE.text(2, 6), s("ALFA SRL"));
    EXPECT_EQ(sheetE.text(2, 7), s("Richiesta documenti"));
    EXPECT_EQ(sheetE.text(2, 8), s("prima riga"));
    // Text70's 2 is kept as text, not converted to a number as column 1 is.
    EXPECT_EQ(sheetE.value(2, 9), CellValue::fromText(s("2")));
    EXPECT_EQ(sheetE.text(2, 12), s("E"));
    EXPECT_EQ(varie().value(1, 256), CellValue::fromNumber(1));
    EXPECT_EQ(line("Text1")->text(), s("2"));
    EXPECT_TRUE(line("Text2")->text().isEmpty());
    EXPECT_TRUE(line("Text4")->text().isEmpty());
    EXPECT_TRUE(combo("Combo1")->currentText().isEmpty());
    ASSERT_EQ(list()->rowCount(), 1);
    EXPECT_EQ(list()->index(0, 0).data().toString(), s("1"));
    // The list shows the stored date zero-padded in day/month/year order, whatever form was typed.
    EXPECT_EQ(list()->index(0, 1).data().toString(), s("07/12/2026"));

    // Saved at once: a crash now loses nothing.
    store::Workbook onDisk = saved();
    // saved() gives the archive as written out. Record and counter are both there, although the
    // test never asks for a save.
    EXPECT_EQ(onDisk.sheet(layout::kEntrata)->text(2, 7), s("Richiesta documenti"));
    EXPECT_EQ(onDisk.sheet(layout::kVarie)->value(1, 256), CellValue::fromNumber(1));

    // "&Pulisci" shows the same next number.
    QTest::mouseClick(child<QPushButton>(*form, "Command18"), Qt::LeftButton);
    // Pulisci recomputes the offer from the counter, 1 + 1 = 2, which matches what the insert
    // left.
    EXPECT_EQ(line("Text1")->text(), s("2"));
}

// With 400 records, opening the register must scroll the list to its last row without selecting
// anything. Opening the contact picker must not move that scroll.
TEST_P(ProtocolEntryTest, ARegisterOpensWithItsNewestRecordInView)
{
    store::Workbook workbook = makeArchive();
    auto entrata = *workbook.sheet(layout::kEntrata);
    for (int number = 1; number <= 400; ++number) {
        entrata.setNumber(number + 1, 1, number);
        // Integer division starts a new day every two numbers: 1 falls on the first day, 2 and 3
        // on the next.
        entrata.setDate(number + 1, 2, QDate(2026, 1, 1).addDays(number / 2));
        entrata.setText(number + 1, 6, s("ALFA"));
        entrata.setText(number + 1, 7, s("Oggetto"));
    }
    workbook.sheet(layout::kCliente)->setText(2, layout::contact::kName, s("Un contatto dal nome piuttosto lungo per la colonna"));
    open(workbook);
    trigger("MenuClienti");
    // Lets queued layout and scrolling run before any row geometry is measured.
    QApplication::processEvents();
    auto* list = child<QTreeView>(*form, "ListView1");
    // Index 399 is the 400th record. It must lie wholly inside the viewport and row 0 wholly
    // outside, which shows the view scrolled to the very end rather than merely being tall.
    const QRect last = list->visualRect(list->model()->index(399, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(last)) << "the bottom row in full view";
    EXPECT_FALSE(list->viewport()->rect().intersects(list->visualRect(list->model()->index(0, 0))));
    EXPECT_FALSE(list->selectionModel()->hasSelection()) << "in view, not chosen";

    // The contact picker opening beside the list keeps the newest in view.
    QTest::mouseClick(child<QPushButton>(*form, "cmd14"), Qt::LeftButton);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->model()->index(399, 0))));
}

// A row with a subject but no number counts as free. The new record takes sheet row 4 with number
// 4 (counter 3 + 1) and overwrites the stray subject. This runs once, not on both archives.
TEST_F(ProtocolEntryWindow, TheNextRecordGoesToTheFirstRowWithoutANumber)
{
    store::Workbook workbook = makeArchive();
    auto sheetE = *workbook.sheet(layout::kEntrata);
    sheetE.setNumber(2, 1, 1);
    sheetE.setNumber(3, 1, 2);
    sheetE.setText(4, 7, s("stray subject"));
    sheetE.setNumber(5, 1, 3);
    workbook.sheet(layout::kVarie)->setNumber(1, 256, 3);
    open(workbook);
    trigger("MenuClienti");
    // The offer follows the counter, 3 + 1 = 4, not the count or position of the rows.
    EXPECT_EQ(line("Text1")->text(), s("4"));
    type("8/12/2026", "BETA", "Secondo");
    dialogs.answerYes();
    clickInsert();
    EXPECT_EQ(entrata().value(4, 1), CellValue::fromNumber(4));
    EXPECT_EQ(entrata().text(4, 7), s("Secondo"));
    // Once row 4 has a number, rows 2 to 5 form one unbroken run, so the list reads through to row
    // 5: four records.
    EXPECT_EQ(list()->rowCount(), 4) << "the gap is filled, so row 5 shows too";
}

// Each round leaves exactly one of date, correspondent and subject empty. Every round gets the
// same single message and focus on the date field, and nothing reaches the Uscita sheet.
TEST_P(ProtocolEntryTest, MissingRequiredFieldsAreRefused)
{
    openDefault();
    trigger("MenuArchiviazione");
    for (const auto& [date, who, subject] : {std::tuple{"", "ALFA", "Oggetto"}, std::tuple{"7/12/2026", "", "Oggetto"},
                                             std::tuple{"7/12/2026", "ALFA", ""}}) {
        SCOPED_TRACE(std::string(date) + "|" + who + "|" + subject);
        dialogs.clear();
        // setText replaces the previous round's values outright, where keyClicks would append to
        // them.
        line("Text2")->setText(s(date));
        line("Text4")->setText(s(who));
        line("Text5")->setText(s(subject));
        // Focus is put on the subject first, so finding it on Text2 afterwards shows the panel
        // moved it there, whichever field was empty.
        line("Text5")->setFocus();
        clickInsert();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::Message, s("Quadrilo"), kMissingFields, MessageIcon::None}));
        EXPECT_EQ(form->focusWidget(), line("Text2"));
    }
    // MenuArchiviazione opens the Uscita register, so that is the sheet that must still have no
    // record.
    EXPECT_TRUE(sheet(layout::kUscita).isEmpty(2, 1));
    EXPECT_EQ(line("Text4")->text(), s("ALFA")) << "the fields keep what was typed";
}

// Three refusals in turn, each writing nothing: not a date, a date after today, and an impossible
// document date. Then an empty document date is accepted.
TEST_P(ProtocolEntryTest, ADateThatIsNoDateOrInTheFutureIsRefusedNotStoredEmpty)
{
    openDefault();
    trigger("MenuClienti");
    // A word is not read as a date; the message asks for day/month/year digits.
    type("ieri", "ALFA", "Oggetto");
    clickInsert();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text,
              s(" ERRORE- Il Campo DATA non contiene una data valida: scriverla come giorno/mese/anno, per esempio 07/12/2026 !"));
    EXPECT_EQ(form->focusWidget(), line("Text2"));

    // A registration is not made in advance.
    dialogs.clear();
    // A two-digit year is accepted and read as 2026. That day comes after the panel's today, which
    // the message names, so it is refused.
    line("Text2")->setText(s("9/12/26"));
    clickInsert();
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE- Il Campo DATA non può essere successivo ad oggi, 08/12/2026 !")});
    EXPECT_TRUE(entrata().isEmpty(2, 1));

    dialogs.clear();
    line("Text2")->setText(s("7/12/2026"));
    // Day 31 of month 11 does not exist. It is refused rather than rolled into the next month, and
    // focus goes to the document-date field, not the date.
    line("Text3")->setText(s("31/11/2026"));
    clickInsert();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(s(" ERRORE- Il Campo DATA DOCUMENTO non contiene una data valida")));
    EXPECT_EQ(form->focusWidget(), line("Text3"));
    EXPECT_TRUE(entrata().isEmpty(2, 1));

    // An empty document date is fine and leaves column E empty.
    dialogs.clear();
    line("Text3")->clear();
    dialogs.answerYes();
    clickInsert();
    EXPECT_EQ(dialogs.texts(), (QStringList{s(" Vuoi Inserire questo Protocollo in Entrata ?"), s(" Protocollo inserito ")}));
    // With Text3 empty, column 5 is left empty instead of holding an empty or zero date.
    EXPECT_TRUE(entrata().isEmpty(2, 5));
    EXPECT_EQ(entrata().text(2, 6), s("ALFA"));
}

// Answering No to the insert question empties the typed fields, keeps the offered number and
// writes no row.
TEST_P(ProtocolEntryTest, AnsweringNoDiscardsTheFieldsAndStoresNothing)
{
    openDefault();
    trigger("MenuClienti");
    // Taken before typing, so the final comparison shows the offer did not move.
    const QString next = line("Text1")->text();
    type("7/12/2026", "ALFA", "Oggetto");
    dialogs.answerNo();
    clickInsert();
    EXPECT_EQ(dialogs.texts(), QStringList{s(" Vuoi Inserire questo Protocollo in Entrata ?")});
    EXPECT_TRUE(line("Text2")->text().isEmpty());
    EXPECT_TRUE(line("Text4")->text().isEmpty());
    EXPECT_TRUE(line("Text5")->text().isEmpty());
    EXPECT_EQ(line("Text1")->text(), next);
    EXPECT_TRUE(entrata().isEmpty(2, 1));
}

// Uscita keeps its counter in column 255 of Varie. The value 20 gives an offer of 21, and the
// insert stores 21 with letter U. It raises only that cell and leaves Entrata's 10 in column 256.
TEST_P(ProtocolEntryTest, UscitaWritesUAndLeavesTheEntrataCounter)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kVarie)->setNumber(1, 256, 10);
    workbook.sheet(layout::kVarie)->setNumber(1, 255, 20);
    open(workbook);
    trigger("MenuArchiviazione");
    EXPECT_EQ(child<QLabel>(*form, "Label36")->text(), s(" Prot. in Uscita"));
    EXPECT_EQ(child<QLabel>(*form, "Label37")->text(), s("2"));
    EXPECT_EQ(line("Text1")->text(), s("21"));
    type("7/12/2026", "BETA SPA", "Risposta");
    dialogs.answerYes();
    clickInsert();
    EXPECT_EQ(dialogs.boxes()[0].text, s(" Vuoi Inserire questo Protocollo in Uscita ?"));
    auto uscita = sheet(layout::kUscita);
    EXPECT_EQ(uscita.value(2, 1), CellValue::fromNumber(21));
    EXPECT_EQ(uscita.text(2, 12), s("U"));
    EXPECT_EQ(varie().value(1, 255), CellValue::fromNumber(21));
    EXPECT_EQ(varie().value(1, 256), CellValue::fromNumber(10));
    EXPECT_TRUE(entrata().isEmpty(2, 1));
}

TEST_P(ProtocolEntryTest, SwitchingRegisterDiscardsWhatWasTyped)
{
    openDefault();
    trigger("MenuClienti");
    type("7/12/2026", "ALFA", "Oggetto");
    // Switching from Entrata to Uscita drops the typed fields, returns focus to the date and
    // relabels the correspondent column for recipients.
    trigger("MenuArchiviazione");
    EXPECT_TRUE(line("Text2")->text().isEmpty());
    EXPECT_TRUE(line("Text4")->text().isEmpty());
    EXPECT_EQ(form->focusWidget(), line("Text2"));
    auto* view = child<QTreeView>(*form, "ListView1");
    // Header index 5 is the sixth list column, the correspondent stored in sheet column 6.
    EXPECT_EQ(view->model()->headerData(5, Qt::Horizontal).toString(), s("Destinatario"));
}

// At 99999 the next number would be 100000, six digits. The insert is refused before any question,
// so there is exactly one box and no row.
TEST_P(ProtocolEntryTest, AFullNumberRangeIsReportedInsteadOfASixDigitNumber)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kVarie)->setNumber(1, 256, 99999);
    open(workbook);
    trigger("MenuClienti");
    type("7/12/2026", "ALFA", "Oggetto");
    clickInsert();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text,
              s(" ERRORE- Il Num.Prot. deve essere compreso tra 1 e 99999: occorre impostare il progressivo in Impostazioni !"));
    EXPECT_TRUE(entrata().isEmpty(2, 1));
}

TEST_P(ProtocolEntryTest, FieldsHaveTheirLimitsLookAndOrder)
{
    openDefault();
    trigger("MenuClienti");
    // Each entry is an object name, its maxLength, and whether its text is centred horizontally.
    const std::tuple<const char*, int, bool> limits[] = {{"Text1", 5, true},   {"Text2", 10, true}, {"Text3", 10, true},
                                                         {"Text4", 78, false}, {"Text5", 100, false}, {"Text70", 10, true}};
    for (const auto& [name, length, centred] : limits) {
        EXPECT_EQ(line(name)->maxLength(), length) << name;
        EXPECT_EQ(line(name)->alignment().testFlag(Qt::AlignHCenter), centred) << name;
    }
    EXPECT_TRUE(line("Text1")->isReadOnly());
    for (const char* name : {"Combo1", "Combo2", "Combo7", "Combo8"})
        EXPECT_TRUE(combo(name)->isEditable()) << name;

    // Tab goes date, types, document date, names, subject, note, attachments, sector, assignee, number.
    const QStringList order{s("Text2"),  s("Combo1"), s("Combo2"), s("Text3"), s("Text4"), s("Text5"),
                            s("Text6"),  s("Text70"), s("Combo7"), s("Combo8"), s("Text1")};
    QStringList chain;
    // Walks the focus chain from the date field. The 200-step cap ends the walk if the chain
    // cycles without meeting all eleven names.
    QWidget* field = form->findChild<QWidget*>(order[0]);
    for (int step = 0; step < 200 && chain.size() < order.size(); ++step, field = field->nextInFocusChain()) {
        // A combo box's own line edit stands for the combo box.
        QWidget* control = qobject_cast<QComboBox*>(field->parentWidget()) ? field->parentWidget() : field;
        // Unnamed widgets and widgets that take no focus are not part of the expected order, so
        // they are passed over.
        if (control->focusPolicy() == Qt::NoFocus || control->objectName().isEmpty())
            continue;
        // A combo box and its inner line edit come one after the other in the chain; keeping only
        // changes of name lists the combo once.
        if (chain.isEmpty() || chain.last() != control->objectName())
            chain << control->objectName();
    }
    EXPECT_EQ(chain, order);
}

// cmd14 shows frame 8 with the contact sheet's names. Clicking one writes it to Text4 without any
// box, and Command6 hides the frame again.
TEST_P(ProtocolEntryTest, ThePickerHandsTheClickedNameToTheSenderField)
{
    store::Workbook workbook = makeArchive();
    auto cliente = *workbook.sheet(layout::kCliente);
    cliente.setNumber(2, 1, 1);
    cliente.setText(2, 2, s("ALFA SRL"));
    cliente.setNumber(3, 1, 2);
    cliente.setText(3, 2, s("BETA SPA"));
    cliente.setText(5, 2, s("below the gap"));
    open(workbook);
    trigger("MenuClienti");
    QTest::mouseClick(child<QPushButton>(*form, "cmd14"), Qt::LeftButton);
    EXPECT_FALSE(form->frame(8)->isHidden());
    auto* picker = child<QTreeWidget>(*form, "ListView3");
    // The sheet's list ends at its first empty row; the server has no rows.
    ASSERT_EQ(picker->topLevelItemCount(), onWorkbook() ? 2 : 3);
    EXPECT_EQ(picker->headerItem()->text(0), s("Ragione Sociale/Cognome Nome"));
    EXPECT_EQ(picker->topLevelItem(1)->text(0), s("BETA SPA"));

    // The item is clicked at its centre in viewport coordinates, as a user would, rather than made
    // current in code.
    const QRect second = picker->visualItemRect(picker->topLevelItem(1));
    QTest::mouseClick(picker->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(line("Text4")->text(), s("BETA SPA"));
    QTest::mouseClick(child<QPushButton>(*form, "Command6"), Qt::LeftButton);
    EXPECT_TRUE(form->frame(8)->isHidden());
    EXPECT_TRUE(dialogs.boxes().empty());
}

// A name matches when each typed word begins some word of the name, ignoring case and accents. The
// picker's search field and the completer on Text4 both narrow this way.
TEST_P(ProtocolEntryTest, TypingFindsAContactByAnyWordOfItsName)
{
    store::Workbook workbook = makeArchive();
    auto cliente = *workbook.sheet(layout::kCliente);
    const QStringList names{s("ALFA SRL"), s("Mario Rossi"), s("Carosi Luca"), s("ROSSELLA MARINI"), s("Ditta Ròssetti")};
    for (qsizetype i = 0; i < names.size(); ++i)
        cliente.setText(static_cast<int>(i) + 2, 2, names[i]);
    open(workbook);
    trigger("MenuClienti");

    // In the picker: the names narrow as one types, Enter takes the first.
    QTest::mouseClick(child<QPushButton>(*form, "cmd14"), Qt::LeftButton);
    auto* search = child<QLineEdit>(*form, "pickerSearch");
    EXPECT_EQ(form->focusWidget(), search);
    QTest::keyClicks(search, s("ros"));
    auto* picker = child<QTreeWidget>(*form, "ListView3");
    QStringList shown;
    for (int i = 0; i < picker->topLevelItemCount(); ++i)
        shown << picker->topLevelItem(i)->text(0);
    // Carosi contains ros only inside a word, so it is left out. Ròssetti is in, so the accent is
    // ignored.
    EXPECT_EQ(shown, (QStringList{s("Mario Rossi"), s("ROSSELLA MARINI"), s("Ditta Ròssetti")})) << "not Carosi";
    // Down then Return takes ROSSELLA MARINI, the second name shown. The picker then closes and
    // focus moves to the subject.
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(line("Text4")->text(), s("ROSSELLA MARINI"));
    EXPECT_TRUE(form->frame(8)->isHidden());
    EXPECT_EQ(form->focusWidget(), line("Text5"));

    // Typed over the list, the letters still narrow it; Escape closes the picker.
    QTest::mouseClick(child<QPushButton>(*form, "cmd14"), Qt::LeftButton);
    picker->setFocus();
    // Letters typed while the list has focus land in the search field; zz matches no name.
    QTest::keyClicks(picker, s("zz"));
    EXPECT_EQ(search->text(), s("zz"));
    EXPECT_EQ(picker->topLevelItemCount(), 0);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(form->frame(8)->isHidden());

    // In the field: names offered, nothing written until one is chosen and taken.
    auto* field = line("Text4");
    field->clear();
    field->setFocus();
    // Two names have one word starting with mari and one starting with ros: Mario Rossi and
    // ROSSELLA MARINI. Ditta Ròssetti has no mari word, so two are offered.
    QTest::keyClicks(field, s("MARI ros"));
    QListWidget* offered = field->findChild<NameCompleter*>()->list();
    ASSERT_TRUE(offered->isVisible());
    EXPECT_EQ(offered->count(), 2);
    // Return with no name chosen only closes the list, and the typed text stays.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), s("MARI ros")) << "Enter alone keeps the typing";
    EXPECT_FALSE(offered->isVisible());
    // Typing reopens the list. Down, Down, Up moves over the offers without writing; only Return
    // writes the one chosen.
    QTest::keyClicks(field, s("s"));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), s("MARI ross")) << "passing over a name does not write it";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), s("Mario Rossi"));
    // No contact has words for e or figli, so the list stays shut and the text stays as typed.
    QTest::keyClicks(field, s(" e figli"));
    EXPECT_FALSE(offered->isVisible()) << "a name not in the address book stays as typed";
    EXPECT_EQ(field->text(), s("Mario Rossi e figli"));
    QTest::keyClicks(field, s(" ros"));
    line("Text5")->setFocus();
    EXPECT_FALSE(offered->isVisible()) << "leaving the field closes the list";
}

// Pulisci empties the fields of every panel, hidden ones too, and refreshes the counters. Text10
// shows the contact sheet's counter 7 as stored, Text1 the Entrata offer 4 + 1 = 5, and insert is
// enabled.
TEST_P(ProtocolEntryTest, ClearFieldsEmptiesEveryPanelAndShowsTheCounters)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kCliente)->setNumber(1, 256, 7);
    workbook.sheet(layout::kVarie)->setNumber(1, 256, 4);
    open(workbook);
    trigger("MenuClienti");
    line("Text2")->setText(s("x"));
    line("Text26")->setText(s("NOME"));  // a field of the hidden contact panel
    combo("Combo4")->setEditText(s("typed"));
    line("Text40")->setText(s("owner"));
    QTest::mouseClick(child<QPushButton>(*form, "Command18"), Qt::LeftButton);
    for (const char* name : {"Text2", "Text26", "Text40"})
        EXPECT_TRUE(line(name)->text().isEmpty()) << name;
    EXPECT_TRUE(combo("Combo4")->currentText().isEmpty());
    EXPECT_EQ(line("Text10")->text(), s("7"));
    EXPECT_EQ(line("Text1")->text(), s("5"));
    EXPECT_TRUE(child<QPushButton>(*form, "Command16")->isEnabled());
}

QUADRILO_ON_EITHER_ARCHIVE(ProtocolEntryTest);
