// The address book commands of the contact panel, driven offscreen.

#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QTreeWidget>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// Writes a minimal contact row: the id goes in column 1, the name in column 2, and "Roma" in
// column 7. Later tests read column 7 back through Text23.
void addContact(store::Sheet sheet, int row, int id, const QString& name)
{
    sheet.setNumber(row, 1, id);
    sheet.setText(row, 2, name);
    sheet.setText(row, 7, s("Roma"));
}

class ContactPanelWindow : public MainWindowTest {
protected:
    QLineEdit* line(const char* name) { return child<QLineEdit>(*form, name); }
    QComboBox* chooser() { return child<QComboBox>(*form, "Combo4"); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(*form, name), Qt::LeftButton); }
    store::Sheet cliente() { return sheet(layout::kCliente); }
    // Joins the names in column 2 from row 2 down and stops at the first empty name cell. A gap in
    // the sheet therefore ends the list.
    QString names()
    {
        QStringList list;
        for (int row = 2; !cliente().isEmpty(row, 2); ++row)
            list << cliente().text(row, 2);
        return list.join(QLatin1Char(','));
    }
    // Emits activated by hand because setCurrentIndex only emits currentIndexChanged. The panel
    // loads a contact on activated, the signal a user's pick sends.
    void choose(int position)
    {
        chooser()->setCurrentIndex(position);
        emit chooser()->activated(position);
    }
    // Contacts fill rows from 2 down, because row 1 holds the header captions. The counter goes in
    // row 1, column 256, the same cell the counter tests use.
    void openWith(const std::vector<std::pair<int, QString>>& contacts, int counter)
    {
        store::Workbook workbook = makeArchive();
        auto sheet = *workbook.sheet(layout::kCliente);
        int row = 2;
        for (const auto& [id, name] : contacts)
            addContact(sheet, row++, id, name);
        sheet.setNumber(1, 256, counter);
        open(workbook);
        trigger("MnContatti");
    }
};

using ContactPanelTest = OnEitherArchive<ContactPanelWindow>;

} // namespace

// On an empty book with counter 1, the first insert lands in row 2 with id 1. The counter then
// moves to 2, and Text10 shows it. The name typed in lower case is stored in capitals, and the
// postal code "00184" is stored as text so its zeros are kept.
TEST_P(ContactPanelTest, TheFirstContactTakesIdOneAndRowTwo)
{
    openWith({}, 1);
    QTest::keyClicks(line("Text26"), s("alfa srl"));
    line("Text24")->setText(s("00184"));
    line("Text21")->setText(s("06 1234567"));
    child<QComboBox>(*form, "Combo3")->setEditText(s("Fornitore"));
    child<QPlainTextEdit>(*form, "Text13")->setPlainText(s("prima\nseconda"));
    dialogs.answerYes();
    click("Command70");
    // Answering Yes gives two boxes: the confirmation question, then the notice that the contact
    // was added.
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::YesNo, s("Brenvaldo"), s(" Vuoi Inserire questo Cliente ?"), MessageIcon::None}));
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Message, s("Quadrilo"), s(" Contatto aggiunto"), MessageIcon::Information}));
    EXPECT_EQ(cliente().value(2, 1), CellValue::fromNumber(1));
    EXPECT_EQ(cliente().value(2, 2), CellValue::fromText(s("ALFA SRL"))) << "typed in capitals";
    EXPECT_EQ(cliente().value(2, 3), CellValue::fromText(s("Fornitore")));
    EXPECT_EQ(cliente().value(2, 6), CellValue::fromText(s("00184"))) << "the zeros stay";
    EXPECT_EQ(cliente().value(2, 9), CellValue::fromText(s("06 1234567")));
    EXPECT_EQ(cliente().value(2, 17), CellValue::fromText(s("prima\nseconda")));
    EXPECT_EQ(cliente().value(1, 256), CellValue::fromNumber(2));
    EXPECT_EQ(line("Text10")->text(), s("2"));
    EXPECT_TRUE(line("Text26")->text().isEmpty());
    // After the insert the chooser is reloaded, and it holds only the new contact.
    EXPECT_EQ(chooser()->count(), 1);
    expectSavedAsShown();
}

TEST_P(ContactPanelTest, LeadingZerosSurviveSavingAndReopening)
{
    openWith({}, 1);
    line("Text26")->setText(s("ROSSI MARIO"));
    line("Text24")->setText(s("00184"));
    line("Text21")->setText(s("0612345678"));
    line("Text20")->setText(s("0698765432"));
    QTest::keyClicks(line("Text19"), s("rssmra80a01h501u"));
    line("Text11")->setText(s("01234567890"));
    dialogs.answerYes();
    click("Command70");
    // Columns 6, 9, 10, 13 and 14 hold the postal code, phone, fax, fiscal code and VAT number as
    // text. The same table is checked again after reopen(), which shows the zeros survive the
    // saved file as well as the live sheet.
    const std::pair<int, const char*> typed[] = {
        {6, "00184"}, {9, "0612345678"}, {10, "0698765432"}, {13, "RSSMRA80A01H501U"}, {14, "01234567890"}};
    for (const auto& [column, text] : typed)
        EXPECT_EQ(cliente().value(2, column), CellValue::fromText(s(text))) << "column " << column;
    expectSavedAsShown();

    reopen();
    trigger("MnContatti");
    choose(0);
    for (const auto& [field, text] : {std::pair{"Text24", "00184"}, std::pair{"Text21", "0612345678"},
                                      std::pair{"Text20", "0698765432"}, std::pair{"Text19", "RSSMRA80A01H501U"},
                                      std::pair{"Text11", "01234567890"}})
        EXPECT_EQ(line(field)->text(), s(text)) << field;
    for (const auto& [column, text] : typed)
        EXPECT_EQ(cliente().value(2, column), CellValue::fromText(s(text))) << "reopened, column " << column;
}

// With no contacts, cmd14 only shows an error, and the picker frame (frame 8) stays hidden. Once a
// contact is added through Command15, which shows the panel in frame 3, the picker opens and lists
// it in ListView3.
TEST_P(ContactPanelTest, ThePickerOfAnEmptyAddressBookSaysSoAndStaysClosed)
{
    openWith({}, 1);
    trigger("MenuClienti");
    click("cmd14");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{Kind::Message, s("Quadrilo"), s("ERRORE: Non c'è alcun Cliente inserito !"), MessageIcon::Information}));
    EXPECT_TRUE(form->frame(8)->isHidden());

    // Nuovo Contatto, the first contact, and the picker has it.
    click("Command15");
    EXPECT_FALSE(form->frame(3)->isHidden());
    line("Text26")->setText(s("ALFA"));
    dialogs.answerYes();
    click("Command70");
    trigger("MenuClienti");
    // Clearing the recorded boxes first means the empty check below covers only the second cmd14
    // click.
    dialogs.clear();
    click("cmd14");
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_FALSE(form->frame(8)->isHidden());
    EXPECT_EQ(child<QTreeWidget>(*form, "ListView3")->topLevelItem(0)->text(0), s("ALFA"));
}

TEST_P(ContactPanelTest, TheFieldsStandTopToBottomUnderTheirCaptions)
{
    openWith({}, 1);
    // The form is given a fixed size and its events are run, so the layout has settled before any
    // geometry is read.
    form->resize(1100, 900);
    QApplication::processEvents();
    QWidget& panel = *form->frame(3);
    const auto rect = [&](const char* name) { return rectIn(panel, *child<QWidget>(panel, name)); };

    // Lines top to bottom; on each line, left to right.
    const std::vector<std::vector<const char*>> lines = {
        {"Command70", "Command10", "Command11", "Command73", "Command72", "Command12"},
        {"Combo4", "Text18"},
        {"Text26", "Combo3", "Text10"},
        {"Text25", "Text24", "Text23", "Text22"},
        {"Text21", "Text20", "Text15", "Text16"},
        {"Text19", "Text11", "Text7"},
        {"Text12"},
        {"Text13"},
    };
    // For each line, the first widget must start no higher than the bottom of the first widget of
    // the line above. Each other widget must keep its vertical centre within one height of the
    // first widget's centre and start to the right of its neighbour. For example, a 20-pixel-high
    // Combo4 centred at y=60 allows Text18 a centre between 41 and 79.
    for (size_t line = 0; line < lines.size(); ++line) {
        const QRect first = rect(lines[line][0]);
        if (line > 0) {
            EXPECT_GE(first.top(), rect(lines[line - 1][0]).bottom()) << lines[line][0];
        }
        for (size_t i = 1; i < lines[line].size(); ++i) {
            const QRect here = rect(lines[line][i]);
            EXPECT_LT(std::abs(here.center().y() - first.center().y()), first.height()) << lines[line][i] << " on its line";
            EXPECT_GT(here.left(), rect(lines[line][i - 1]).left()) << lines[line][i] << " right of " << lines[line][i - 1];
        }
    }
    // The two check boxes, one above the other, at the right edge of the chooser's line.
    EXPECT_GT(rect("Check7").top(), rect("Check6").top());
    EXPECT_GE(rect("Check6").left(), rect("Text18").right());
    // Check7 ends above the bottom of the name caption, so both check boxes sit on the chooser's
    // line, not beside the name field.
    EXPECT_LT(rect("Check7").bottom(), rectIn(panel, *captionOf(panel, line("Text26"))).bottom());

    const std::pair<const char*, const char*> captions[] = {
        {"Combo4", "Seleziona Contatto"}, {"Text18", "Data"}, {"Text26", "INSERISCI-Ragione Sociale/Cognome-Nome"},
        {"Combo3", "Tipo Contatto"}, {"Text10", "ID Progressivo"}, {"Text25", "Indirizzo"}, {"Text24", "C.A.P."},
        {"Text23", "Località"}, {"Text22", "(PR)"}, {"Text21", "Telefono"}, {"Text20", "Fax"}, {"Text15", "Cellullare"},
        {"Text16", "E-Mail"}, {"Text19", "Codice Fiscale"}, {"Text11", "Partita IVA"},
        {"Text7", "Referente/Legale Rappresentante"}, {"Text12", "Annotazioni"}};
    // Each caption must end no lower than the top of its field, with a gap smaller than twice the
    // caption's height. Its left edge must also lie within 8 pixels of the field's left edge.
    for (const auto& [name, text] : captions) {
        SCOPED_TRACE(name);
        QLabel* caption = captionOf(panel, child<QWidget>(panel, name));
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), s(text));
        const QRect above = rectIn(panel, *caption);
        EXPECT_LE(above.bottom(), rect(name).top()) << "just above its field";
        EXPECT_LT(rect(name).top() - above.bottom(), 2 * above.height());
        EXPECT_LT(std::abs(above.left() - rect(name).left()), 8);
    }
    // The texts are compared exactly, including the & mnemonics and the trailing space in
    // "Inserisci ".
    const char* const buttons[][2] = {{"Command70", "Inserisci "}, {"Command10", "&Modifica"}, {"Command11", "&Pulisci"},
                                      {"Command73", "&Elimina"},   {"Command72", "&Stampa"},   {"Command12", "&Esci"}};
    for (const auto& [name, text] : buttons)
        EXPECT_EQ(child<QPushButton>(panel, name)->text(), s(text));
    EXPECT_EQ(child<QCheckBox>(panel, "Check6")->text(), s("Azzera Contatore "));
    EXPECT_EQ(child<QCheckBox>(panel, "Check7")->text(), s("Cambia IDProgressivo"));
    EXPECT_EQ(line("Text26")->toolTip(),
              s("Occorre Selezionare il Cliente , se non presente bisogna accedere alla Maschera Assegnazione Cliente"));
    EXPECT_TRUE(line("Text10")->isReadOnly());
    EXPECT_EQ(line("Text10")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

// An empty name gives an error and moves focus to Text26. Answering No to the confirmation empties
// the typed fields but leaves the sheet and the counter as they were.
TEST_P(ContactPanelTest, AnEmptyNameOrANoWritesNothing)
{
    openWith({{1, s("ALFA")}}, 2);
    click("Command70");
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE- Il Campo RAGIONE/COGNOME deve essere compilato")});
    EXPECT_EQ(form->focusWidget(), line("Text26"));

    dialogs.clear();
    line("Text26")->setText(s("BETA"));
    line("Text23")->setText(s("Milano"));
    dialogs.answerNo();
    click("Command70");
    EXPECT_TRUE(line("Text26")->text().isEmpty());
    EXPECT_TRUE(line("Text23")->text().isEmpty());
    EXPECT_EQ(names(), s("ALFA"));
    EXPECT_EQ(cliente().value(1, 256), CellValue::fromNumber(2));
}

// Row 3 has lost its id, so BETA overwrites that row and DELTA disappears; BETA takes id 3 from
// the counter. Later, CHARLIE in row 4 is renamed "alfa". A new ALFA then sorts as
// ALFA,alfa,ALFA,BETA: names that differ only in case count as equal, and equal names keep their
// row order with the new one last. This test and PulisciEmptiesAndReloads use TEST_F, so they are
// not part of the parameterized suite.
TEST_F(ContactPanelWindow, ANewContactIsSortedInAndAnIdlessRowIsReused)
{
    openWith({{1, s("ALFA")}, {2, s("DELTA")}}, 3);
    cliente().clear(3, 1);  // DELTA lost its id in the spreadsheet
    line("Text26")->setText(s("BETA"));
    dialogs.answerYes();
    click("Command70");
    EXPECT_EQ(names(), s("ALFA,BETA"));
    EXPECT_EQ(cliente().value(3, 1), CellValue::fromNumber(3));

    line("Text26")->setText(s("CHARLIE"));
    dialogs.answerYes();
    click("Command70");
    cliente().setText(4, 2, s("alfa"));  // edited by hand in lower case
    line("Text26")->setText(s("ALFA"));
    dialogs.answerYes();
    click("Command70");
    EXPECT_EQ(names(), s("ALFA,alfa,ALFA,BETA")) << "case does not separate a name";
    EXPECT_EQ(chooser()->itemText(3), s("BETA"));
}

TEST_P(ContactPanelTest, ALongAddressBookIsSortedWhole)
{
    std::vector<std::pair<int, QString>> contacts;
    // The 1005 names run from N1000 to N2004, so "A NUOVO" sorts before all of them. This checks
    // that the sort and the chooser reach every row, not only the first thousand.
    for (int i = 0; i < 1005; ++i)
        contacts.emplace_back(i + 1, QStringLiteral("N%1").arg(i + 1000));
    openWith(contacts, 1006);
    line("Text26")->setText(s("A NUOVO"));
    dialogs.answerYes();
    click("Command70");
    EXPECT_EQ(cliente().text(2, 2), s("A NUOVO"));
    EXPECT_EQ(cliente().value(2, 1), CellValue::fromNumber(1006));
    EXPECT_EQ(chooser()->itemText(0), s("A NUOVO"));
    EXPECT_EQ(chooser()->count(), 1006);
}

// choose(2) shows row 4, the third data row, which has id 3. Modify writes back to that same row
// and keeps its id, and it does not sort again. Choosing position 3 then reaches the second BETA
// in row 5, not the first one in row 3.
TEST_P(ContactPanelTest, ChoosingShowsTheRowOfThatPositionAndModifyWritesIt)
{
    openWith({{1, s("ALFA")}, {2, s("BETA")}, {3, s("GAMMA")}, {4, s("BETA")}}, 5);
    choose(2);
    EXPECT_EQ(line("Text26")->text(), s("GAMMA"));
    EXPECT_EQ(line("Text23")->text(), s("Roma"));
    EXPECT_EQ(line("Text10")->text(), s("3"));

    line("Text26")->setText(s("GAMMA NUOVA"));
    line("Text23")->setText(s("Napoli"));
    click("Command10");
    EXPECT_EQ(dialogs.texts(), QStringList{s("Cliente modificato")});
    EXPECT_EQ(dialogs.boxes()[0].icon, MessageIcon::None);
    EXPECT_EQ(cliente().text(4, 2), s("GAMMA NUOVA"));
    EXPECT_EQ(cliente().text(4, 7), s("Napoli"));
    EXPECT_EQ(cliente().value(4, 1), CellValue::fromNumber(3));
    EXPECT_EQ(names(), s("ALFA,BETA,GAMMA NUOVA,BETA")) << "not sorted again";
    expectSavedAsShown();

    // The second of two equal names is its own row.
    choose(3);
    EXPECT_EQ(line("Text10")->text(), s("4"));
    line("Text23")->setText(s("Torino"));
    click("Command10");
    EXPECT_EQ(cliente().text(5, 7), s("Torino"));
    EXPECT_EQ(cliente().text(3, 7), s("Roma"));
}

// Modify without a chosen contact only complains. Text typed into the chooser's edit field is not
// a choice either, so row 1 keeps its header caption and no row is written.
TEST_P(ContactPanelTest, ModifyWithoutAChosenContactTouchesNoRow)
{
    openWith({{1, s("ALFA")}}, 2);
    click("Command10");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{Kind::Message, s("Quadrilo"), s(" Il campo :  CLIENTE  , deve essere compilato"), MessageIcon::Information}));
    // A name typed into the chooser is no choice: the header row stays.
    dialogs.clear();
    chooser()->setEditText(s("ALF"));
    line("Text26")->setText(s("HEADER?"));
    click("Command10");
    EXPECT_EQ(dialogs.texts(), QStringList{s(" Il campo :  CLIENTE  , deve essere compilato")});
    EXPECT_EQ(cliente().text(1, 2), s("Ragione Sociale/Cognome Nome"));
    EXPECT_EQ(cliente().text(2, 2), s("ALFA"));
}

// The row to delete is found by the id shown in Text10 (7), not by the edited name. The
// confirmation defaults to No. The counter stays at 10, so the next insert gets id 10 and does not
// reuse the freed 7.
TEST_P(ContactPanelTest, DeletionFindsTheContactByItsId)
{
    openWith({{5, s("ALFA")}, {7, s("BETA")}, {9, s("GAMMA")}}, 10);
    choose(1);
    line("Text26")->setText(s("NOME CAMBIATO"));
    dialogs.answerYes();
    click("Command73");
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::YesNo, s("Quadrilo"), s("Si vuole Eliminare il Contatto  Selezionato ?"), MessageIcon::None,
                                               DefaultAnswer::No}));
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Message, s("Quadrilo"), s("Contatto eliminato"), MessageIcon::Information}));
    EXPECT_EQ(names(), s("ALFA,GAMMA"));
    EXPECT_EQ(cliente().value(1, 256), CellValue::fromNumber(10));
    EXPECT_EQ(chooser()->count(), 2);
    expectSavedAsShown();

    line("Text26")->setText(s("DELTA"));
    dialogs.answerYes();
    click("Command70");
    EXPECT_EQ(names(), s("ALFA,DELTA,GAMMA"));
    EXPECT_EQ(cliente().value(3, 1), CellValue::fromNumber(10)) << "the id comes from the counter, not the freed 7";
}

// Delete with no name asks for a choice, and answering No keeps both the row and the fields. An id
// that no row has (99) gives an error, and no row is removed.
TEST_P(ContactPanelTest, DeletionNeedsANameAndAFoundId)
{
    openWith({{5, s("ALFA")}}, 6);
    click("Command73");
    EXPECT_EQ(dialogs.texts(), QStringList{s("Bisogna Selezionare il Contatto .......")});
    dialogs.clear();
    choose(0);
    dialogs.answerNo();
    click("Command73");
    EXPECT_EQ(line("Text26")->text(), s("ALFA")) << "No keeps the fields";
    EXPECT_EQ(names(), s("ALFA"));

    dialogs.clear();
    line("Text26")->setText(s("ALFA"));
    line("Text10")->setText(s("99"));
    dialogs.answerYes();
    click("Command73");
    EXPECT_EQ(dialogs.texts().last(), s(" ERRORE: Nessun contatto ha l'ID 99: nulla è stato eliminato !"));
    EXPECT_EQ(names(), s("ALFA"));
}

// A letter typed in the middle of the name is turned to a capital at the cursor, and the cursor
// moves one place past it, from 2 to 3. The fiscal code is cut at its 16-character limit, so
// "extra" never gets in.
TEST_P(ContactPanelTest, NamesAndFiscalCodesAreTypedInCapitals)
{
    openWith({}, 1);
    auto* name = line("Text26");
    QTest::keyClicks(name, s("ROSSI"));
    name->setCursorPosition(2);
    QTest::keyClicks(name, s("x"));
    EXPECT_EQ(name->text(), s("ROXSSI"));
    EXPECT_EQ(name->cursorPosition(), 3);
    auto* fiscal = line("Text19");
    QTest::keyClicks(fiscal, s("rssmra80a01h501uextra"));
    EXPECT_EQ(fiscal->text(), s("RSSMRA80A01H501U"));
    const std::pair<const char*, int> limits[] = {{"Text19", 16}, {"Text11", 11}, {"Text24", 5}, {"Text22", 2}, {"Text18", 10}};
    for (const auto& [field, length] : limits)
        EXPECT_EQ(line(field)->maxLength(), length) << field;
}

// Pulisci empties the fields and reloads the chooser from the sheet. BETA, written straight into
// row 3, therefore appears, giving 2 entries, and Text10 shows the counter value of 2.
TEST_F(ContactPanelWindow, PulisciEmptiesAndReloads)
{
    openWith({{1, s("ALFA")}}, 2);
    line("Text26")->setText(s("X"));
    cliente().setNumber(3, 1, 2);
    cliente().setText(3, 2, s("BETA"));
    click("Command11");
    EXPECT_TRUE(line("Text26")->text().isEmpty());
    EXPECT_EQ(chooser()->count(), 2);
    EXPECT_EQ(line("Text10")->text(), s("2"));
}

TEST_P(ContactPanelTest, AStoredTextLongerThanAFieldShowsWholeAndTheLimitComesBack)
{
    store::Workbook workbook = makeArchive();
    auto sheet = *workbook.sheet(layout::kCliente);
    addContact(sheet, 2, 1, s("ALFA"));
    addContact(sheet, 3, 2, s("BETA"));
    // A stored postal code of 10 characters is shown whole, even though the field's limit is 5.
    // After choosing a contact with a 5-character code, and again after Pulisci, typing is cut
    // back to 5 characters.
    sheet.setText(2, 6, s("00184-1234"));   // typed in a spreadsheet program
    sheet.setText(3, 6, s("47121"));
    sheet.setNumber(1, 256, 3);
    open(workbook);
    trigger("MnContatti");
    choose(0);
    EXPECT_EQ(line("Text24")->text(), s("00184-1234"));
    choose(1);
    EXPECT_EQ(line("Text24")->maxLength(), 5) << "the next contact's code is typed within the limit";
    click("Command11");
    line("Text24")->setFocus();
    QTest::keyClicks(line("Text24"), s("0018412345"));
    EXPECT_EQ(line("Text24")->text(), s("00184"));
}

QUADRILO_ON_EITHER_ARCHIVE(ContactPanelTest);
