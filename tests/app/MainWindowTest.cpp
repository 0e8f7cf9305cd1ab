// The main window driven offscreen: caption, menu, frames, the navigation
// table, activation, clock, guide, logo and exit.

#include "contacts/ContactPanel.h"
#include "register/ProtocolPanel.h"
#include "support/MainWindowFixture.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;

namespace {

// Which of Frame1 to Frame8 are not hidden, as "1 6".
QString shownFrames(const Form1& form)
{
    // Counts a frame when its own hidden flag is clear, and isHidden ignores the parent, so Frame6
    // and Frame8 count even while the Frame1 around them is hidden. The result lists the numbers
    // in ascending order, separated by single spaces, and is empty when every frame is hidden.
    QStringList shown;
    for (int number = 1; number <= 8; ++number)
        if (!form.frame(number)->isHidden())
            shown << QString::number(number);
    return shown.join(QLatin1Char(' '));
}

// Returns every entry's text in index order so a whole selector list can be compared at once. An
// empty combo gives an empty list.
QStringList items(const QComboBox& combo)
{
    QStringList list;
    for (int i = 0; i < combo.count(); ++i)
        list << combo.itemText(i);
    return list;
}

// Builds an archive whose Varie sheet has lookup values from row 2 down, with setText taking (row,
// column). Column 1 holds two values, so its selectors must list both. The value in row 5 checks
// that reading stops at the first empty cell. Columns 18 to 23 of row 2 hold the owner data and
// the two passwords that the activation test expects in Text40 to Text43, Text8 and Text14. The
// Cliente sheet pairs a number in column 1 with a name in column 2.
store::Workbook workbookWithLists()
{
    store::Workbook workbook = makeArchive();
    auto varie = workbook.sheet(layout::kVarie);
    varie->setText(2, 1, s("Raccomandata"));
    varie->setText(3, 1, s("PEC"));
    varie->setText(2, 2, s("Fattura"));
    varie->setText(2, 3, s("Ragioneria"));
    varie->setText(2, 4, s("Rossi"));
    varie->setText(2, 5, s("Fornitore"));
    varie->setText(5, 1, s("dopo il vuoto"));  // below the empty A4: not listed
    varie->setText(2, 18, s("Comune di Prova"));
    varie->setText(2, 19, s("Piazza Grande 1"));
    varie->setText(2, 20, s("CMNPRV00A01H501X"));
    varie->setText(2, 21, s("01234567890"));
    varie->setText(2, 22, s("excel1"));
    varie->setText(2, 23, s("utenti1"));
    auto cliente = workbook.sheet(layout::kCliente);
    cliente->setNumber(2, 1, 1);
    cliente->setText(2, 2, s("ALFA SRL"));
    cliente->setNumber(3, 1, 2);
    cliente->setText(3, 2, s("BETA SPA"));
    return workbook;
}

using MainWindowCommandsTest = OnEitherArchive<MainWindowTest>;

} // namespace

// After the default open, checks the fixed shape of the window: the caption, the top menu entries
// in order, the two register entries, the named actions and each frame's title and object name.
TEST_P(MainWindowCommandsTest, CaptionMenuAndFrames)
{
    openDefault();
    EXPECT_EQ(form->windowTitle(), s("Quadrilo versione 3.2 - Release del 4-8-2009"));

    QStringList menu;
    for (QAction* action : form->menuBar()->actions())
        menu << action->text();
    EXPECT_EQ(menu, (QStringList{s("Quadrilo"), s("&Gestione Contatti"), s("&Stampe"), s("&Impostazioni"),
                                 s("&Utenti/Password"), s("&Istruzioni"), s("&Norme di Utilizzo"), s("&Excel"),
                                 s("&Esci dal programma")}));
    // Both register entries are checked by object name as well as text, because the other tests
    // trigger them by these names.
    auto* registers = child<QMenu>(*form, "MenuPratiche");
    ASSERT_NE(registers, nullptr);
    ASSERT_EQ(registers->actions().size(), 2);
    EXPECT_EQ(registers->actions()[0]->objectName(), s("MenuClienti"));
    EXPECT_EQ(registers->actions()[0]->text(), s("Gestione &in Entrata"));
    EXPECT_EQ(registers->actions()[1]->objectName(), s("MenuArchiviazione"));
    EXPECT_EQ(registers->actions()[1]->text(), s("Gestione &in Uscita"));
    // Each name must resolve to a QAction, since trigger() in the other tests finds its command
    // this way.
    for (const char* name : {"MnContatti", "MnCoopertina", "MnImpostazioni", "MnUtente", "MnIstruzioni", "Norme",
                             "MnExcel", "MenuEsci"})
        EXPECT_NE(form->findChild<QAction*>(s(name)), nullptr) << name;

    // Frame6 is absent from this table and only its object name is checked below, so it need not
    // be a QGroupBox.
    const std::pair<int, const char*> captions[] = {{1, "Quadrilo"},      {2, "Calendario"},      {3, "Gestione Contatto"},
                                                    {4, "Impostazioni"},  {5, "Stampe"},          {7, "Utente/Password"},
                                                    {8, "Seleziona Contatto"}};
    for (const auto& [number, caption] : captions) {
        auto* box = qobject_cast<QGroupBox*>(form->frame(number));
        ASSERT_NE(box, nullptr) << number;
        EXPECT_EQ(box->title(), s(caption));
        EXPECT_EQ(box->objectName(), QStringLiteral("Frame%1").arg(number));
    }
    EXPECT_EQ(form->frame(6)->objectName(), s("Frame6"));

    // Form_Load hides the panels: only the menu, the clock and the logo show.
    EXPECT_EQ(shownFrames(*form), s("6 8"));  // inside the hidden Frame1
    // Frame1 itself is hidden, so it reports not visible. The clock field and the logo sit outside
    // it and report visible.
    EXPECT_FALSE(form->frame(1)->isVisible());
    EXPECT_TRUE(child<QLineEdit>(*form, "Text9")->isVisible());
    EXPECT_TRUE(child<QLabel>(*form, "Image1")->isVisible());
    EXPECT_EQ(child<QPushButton>(*form, "Command4")->text(), s("Istruzioni"));
}

// Runs each command in turn from one starting state, so every row's expected frames depend on the
// rows before it. Reordering or removing a row changes the expectations of the rows that follow.
TEST_P(MainWindowCommandsTest, TheNavigationTable)
{
    openDefault();
    // One row of the table: the object name to run and the frames expected afterwards, in the
    // format of shownFrames.
    struct Step {
        const char* command;  // an action or a button
        const char* shown;    // frames not hidden afterwards
    };
    const Step steps[] = {
        {"MenuClienti", "1 6"},
        {"MnContatti", "3 6"},
        {"MnCoopertina", "5 6"},
        {"MnImpostazioni", "4 6"},
        {"MenuArchiviazione", "1 6"},
        {"cmd14", "1 6"},           // no contacts: the picker closes again
        {"Command20", ""},          // Esci of the protocol panel hides 6 and 1
        {"MnContatti", "3"},
        {"Command12", ""},
        {"MnCoopertina", "5"},
        {"Command5", ""},
        {"MnImpostazioni", "4"},
        {"Command2", ""},
        {"MenuClienti", "1 6"},
        {"Command15", "3 6"},       // Nuovo Contatto: contact panel over the protocol panel
        {"MenuClienti", "1 6"},
        {"Norme", ""},
    };
    // Drops any box recorded while opening, so the final check sees only the boxes raised by these
    // steps. Here that is the one no-contact error from cmd14.
    dialogs.clear();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        // A name that resolves to a QAction is triggered; any other name is taken as a push button
        // and clicked.
        if (form->findChild<QAction*>(s(step.command)))
            trigger(step.command);
        else
            QTest::mouseClick(child<QPushButton>(*form, step.command), Qt::LeftButton);
        // Checked after every step, with SCOPED_TRACE putting the command's name in any failure
        // message.
        EXPECT_EQ(shownFrames(*form), s(step.shown));
    }
    // The last step, Norme, leaves no frame of the main window shown and brings up the separate
    // notes window with its usage-rules frame.
    EXPECT_TRUE(notes->isVisible());
    EXPECT_FALSE(notes->usageRulesFrame()->isHidden());
    EXPECT_EQ(dialogs.texts(), QStringList{s("ERRORE: Non c'è alcun Cliente inserito !")});
}

// The five edit boxes are enabled as soon as the panel opens. The selectors are then disabled by
// hand to show that leaving through Command2 enables all five again.
TEST_P(MainWindowCommandsTest, SettingsPanelOpensWithItsEditBoxesOpen)
{
    openDefault();
    trigger("MnImpostazioni");
    for (const char* name : {"Text34", "Text35", "Text36", "Text37", "Text38"})
        EXPECT_TRUE(child<QLineEdit>(*form, name)->isEnabled()) << name;
    for (const char* name : {"Combo9", "Combo10", "Combo11", "Combo12", "Combo13"})
        child<QComboBox>(*form, name)->setEnabled(false);
    QTest::mouseClick(child<QPushButton>(*form, "Command2"), Qt::LeftButton);
    for (const char* name : {"Combo9", "Combo10", "Combo11", "Combo12", "Combo13"})
        EXPECT_TRUE(child<QComboBox>(*form, name)->isEnabled()) << name;
}

// Each Varie column feeds two selectors: one on the settings panel and one on the protocol panel.
// For example, column 1's two values fill both Combo9 and Combo1. Combo4 lists the Cliente names
// in row order.
TEST_P(MainWindowCommandsTest, ActivationFillsTheListsAndShowsTheSettings)
{
    open(workbookWithLists());
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo9")), (QStringList{s("Raccomandata"), s("PEC")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo1")), (QStringList{s("Raccomandata"), s("PEC")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo10")), (QStringList{s("Fattura")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo2")), (QStringList{s("Fattura")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo11")), (QStringList{s("Ragioneria")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo7")), (QStringList{s("Ragioneria")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo12")), (QStringList{s("Rossi")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo8")), (QStringList{s("Rossi")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo13")), (QStringList{s("Fornitore")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo3")), (QStringList{s("Fornitore")}));
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo4")), (QStringList{s("ALFA SRL"), s("BETA SPA")}));
    // Filling a selector leaves nothing chosen: the index is -1 and the shown text is empty.
    EXPECT_EQ(child<QComboBox>(*form, "Combo9")->currentIndex(), -1) << "a selector starts with nothing chosen";
    EXPECT_TRUE(child<QComboBox>(*form, "Combo1")->currentText().isEmpty());

    // Pairs each owner field with the text that workbookWithLists put in columns 18 to 23 of row
    // 2.
    const std::pair<const char*, const char*> owner[] = {{"Text40", "Comune di Prova"}, {"Text41", "Piazza Grande 1"},
                                                         {"Text42", "CMNPRV00A01H501X"}, {"Text43", "01234567890"},
                                                         {"Text8", "excel1"},            {"Text14", "utenti1"}};
    for (const auto& [name, text] : owner) {
        // Text8 and Text14 are the password fields. On a workbook they show the stored text, while
        // on the other archive they stay empty, as the streamed message explains.
        const bool password = QByteArray(name) == "Text8" || QByteArray(name) == "Text14";
        EXPECT_EQ(child<QLineEdit>(*form, name)->text(), onWorkbook() || !password ? s(text) : QString())
            << name << ": the server keeps a password's hash only";
    }
    // The calendar takes the fixture clock's day on activation but remains hidden.
    EXPECT_EQ(child<QCalendarWidget>(*form, "Calendario")->selectedDate(), QDate(2026, 12, 8));
    EXPECT_TRUE(child<QCalendarWidget>(*form, "Calendario")->isHidden());
}

// With the Cliente counter cell at row 1, column 256 cleared, activation writes 1 there and shows
// 1 in Text10.
TEST_P(MainWindowCommandsTest, AnEmptyContactCounterBecomesOne)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kCliente)->clear(1, 256);
    open(workbook);
    EXPECT_EQ(sheet(layout::kCliente).value(1, 256), store::CellValue::fromNumber(1));
    EXPECT_EQ(child<QLineEdit>(*form, "Text10")->text(), s("1"));
}

// Workbook only: a hand-written heading in row 1, column 6 of Entrata is overwritten on open with
// the heading the program expects.
TEST_F(MainWindowTest, ActivationPreparesTheSheets)
{
    store::Workbook workbook = makeArchive();
    workbook.sheet(layout::kEntrata)->setText(1, 6, s("scritto a mano"));
    open(workbook);
    EXPECT_EQ(sheet(layout::kEntrata).text(1, 6), s("Mittente"));
}

// Changes the sheets behind the form's back. It then checks that a bare WindowActivate reloads
// nothing, while coming back from the notes window reloads the lists and rewrites the headings.
TEST_F(MainWindowTest, ReturningFromAnotherWindowOfTheProgramActivatesAgain)
{
    open(workbookWithLists());
    trigger("MenuClienti");
    auto* list = child<QTreeView>(*form, "ListView1");
    // One record written straight into the sheet; the second trigger of MenuClienti then lists it,
    // so opening the panel rereads the register.
    sheet(layout::kEntrata).setNumber(2, 1, 1);
    sheet(layout::kEntrata).setText(2, 6, s("ALFA SRL"));
    trigger("MenuClienti");
    ASSERT_EQ(list->model()->rowCount(), 1);
    // These two edits are what the reload must pick up: a second value in Combo2's column and a
    // damaged heading in row 1.
    sheet(layout::kVarie).setText(3, 2, s("Circolare"));
    sheet(layout::kEntrata).setText(1, 1, s("numero"));

    // A message box or input box going away does not count.
    QEvent activate(QEvent::WindowActivate);
    // Sent directly to the form. Afterwards the list and Combo2 still hold their earlier contents.
    QApplication::sendEvent(form.get(), &activate);
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(child<QComboBox>(*form, "Combo2")->count(), 1);

    // returnFrom is the fixture's way of coming back to the form from the notes window, and it
    // triggers the full reload checked below.
    trigger("Norme");
    returnFrom(*notes);
    EXPECT_EQ(list->model()->rowCount(), 0) << "the register list is emptied";
    EXPECT_EQ(list->model()->columnCount(), 11) << "its columns stay";
    EXPECT_EQ(items(*child<QComboBox>(*form, "Combo2")), (QStringList{s("Fattura"), s("Circolare")}));
    EXPECT_EQ(sheet(layout::kEntrata).text(1, 1), s("N.Prot.")) << "header rows rewritten";
}

// The clock field first shows the fixture clock's time. After clock.time changes, only a tick of
// Timer2, which fires every 1000 ms, can bring the new time into the field, so the check waits up
// to three seconds.
TEST_P(MainWindowCommandsTest, TheClockShowsTimeAndDate)
{
    openDefault();
    auto* clockField = child<QLineEdit>(*form, "Text9");
    EXPECT_EQ(clockField->text(), s("Ore...09:05:07    08/12/2026"));
    clock.time = QDateTime(QDate(2027, 1, 2), QTime(23, 59, 58));
    auto* timer = child<QTimer>(*form, "Timer2");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(clockField->text(), s("Ore...23:59:58    02/01/2027"), 3000);
}

// The menu entry and Command4 each ask the desktop to open the same Guida.pdf path in the test
// folder, so the recorded list holds that path twice.
TEST_P(MainWindowCommandsTest, GuideAndLogoOpenWithTheDefaultPrograms)
{
    openDefault();
    const QString guide = folder.filePath(s("Guida.pdf"));
    trigger("MnIstruzioni");
    QTest::mouseClick(child<QPushButton>(*form, "Command4"), Qt::LeftButton);
    EXPECT_EQ(desktop.documents, (QStringList{guide, guide}));
    EXPECT_TRUE(dialogs.boxes().empty()) << "a missing guide is not reported";

    // A right click on the logo switches its frame from none to a box and asks the desktop to open
    // kProductWebPage once.
    auto* logo = child<QLabel>(*form, "Image1");
    EXPECT_EQ(logo->frameShape(), QFrame::NoFrame);
    QTest::mouseClick(logo, Qt::RightButton);
    EXPECT_EQ(logo->frameShape(), QFrame::Box);
    EXPECT_EQ(desktop.webPages, QStringList{kProductWebPage});
}

// close() returns false when the close event is ignored. The window stays shown, the end callback
// is not counted and the session stays open.
TEST_F(MainWindowTest, TheCloseBoxIsRefused)
{
    openDefault();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(session->isOpen());
}

// Exits with the notes window open. The Varie edit reaches the saved file, the session releases
// the file, the notes window is hidden and no box is shown.
TEST_F(MainWindowTest, ExitSavesClosesAndEnds)
{
    openDefault();
    trigger("Norme");
    sheet(layout::kVarie).setText(2, 1, s("Raccomandata"));
    trigger("MenuEsci");
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(session->isOpen());
    EXPECT_FALSE(notes->isVisible());
    EXPECT_FALSE(store::WorkbookSession::isFileInUse(workbookPath));
    EXPECT_EQ(saved().sheet(layout::kVarie)->text(2, 1), s("Raccomandata"));
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(MainWindowTest, AnExitWhoseSaveFailsAsksBeforeLosingChanges)
{
    openDefault();
    // Read before the session data is altered, so the final comparison shows the file was never
    // rewritten.
    const QByteArray before = readFileBytes(workbookPath);
    // A text longer than the format holds makes every save fail.
    xls::Sheet& first = session->workbook().data().sheets[0];
    auto& rows = first.rows;
    rows.resize(std::max<size_t>(rows.size(), 6));
    rows[5].cells.resize(std::max<size_t>(rows[5].cells.size(), 1));
    first.putText(rows[5].cells[0], QString(40000, QLatin1Char('x')));

    // First a No answer: the exit is cancelled and one Stop-icon Yes/No box is recorded. Then a
    // Yes answer: the program ends without a successful save.
    dialogs.answerNo();
    trigger("MenuEsci");
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].kind, RecordedBox::Kind::YesNo);
    EXPECT_EQ(dialogs.boxes()[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(s("ERRORE: Il salvataggio del file ")));
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith(s("Uscire comunque dal programma? Le modifiche non salvate andranno perse.")));
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(session->isOpen());

    dialogs.answerYes();
    trigger("MenuEsci");
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(session->isOpen());
    // The file on disk is byte for byte what it was before the failed saves.
    EXPECT_EQ(readFileBytes(workbookPath), before);
}

// For each panel, puts a distinct value in Varie row 2, column 2, opens the panel and leaves it by
// its exit button. The saved file then holding that value shows that leaving the panel wrote the
// workbook. The button's name serves as the value, so the two passes differ.
TEST_F(MainWindowTest, LeavingTheContactAndPrintingPanelsSaves)
{
    openDefault();
    for (const auto& [menu, button] : {std::pair{"MnContatti", "Command12"}, std::pair{"MnCoopertina", "Command5"}}) {
        SCOPED_TRACE(button);
        const QString value = s(button);
        sheet(layout::kVarie).setText(2, 2, value);
        trigger(menu);
        QTest::mouseClick(child<QPushButton>(*form, button), Qt::LeftButton);
        EXPECT_EQ(saved().sheet(layout::kVarie)->text(2, 2), value);
    }
}

// Each listed field must be the buddy of some label, which is how a label's mnemonic moves focus
// to it. The second table checks the accessible names of the list views and of fields set beside
// date boxes.
TEST_P(MainWindowCommandsTest, FieldsCarryTheirCaptionsForTheKeyboardAndScreenReaders)
{
    openDefault();
    trigger("MenuClienti");
    for (const char* name : {"Text1", "Text2", "Combo1", "Combo2", "Text3", "Text4", "Text5", "Text6", "Text70",
                             "Combo7", "Combo8", "Text40", "Text26", "Combo4"}) {
        QWidget* field = form->findChild<QWidget*>(s(name));
        ASSERT_NE(field, nullptr) << name;
        bool hasBuddy = false;
        // Scans every label in the form; one label naming the field as its buddy is enough.
        for (QLabel* label : form->findChildren<QLabel*>())
            hasBuddy = hasBuddy || label->buddy() == field;
        EXPECT_TRUE(hasBuddy) << name;
    }
    // What a screen reader says of the fields beside their date boxes and of the lists.
    const std::pair<const char*, const char*> named[] = {
        {"Text2", "Data"}, {"Text3", "Data Documento"}, {"ListView1", "Lista/ Seleziona  Protocolli"},
        {"ListView2", "Utenti Abilitati"}, {"ListView3", "Seleziona Contatto"}, {"Text4", "Contatto/Mittente/Destinatario"}};
    for (const auto& [name, caption] : named) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(form->findChild<QWidget*>(s(name)));
        ASSERT_NE(accessible, nullptr) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), s(caption)) << name;
    }
}

// Alt and a letter that several captions share goes from one control to the
// next; the menu bar's entries of that letter (Excel, the exit) never run.
TEST_P(MainWindowCommandsTest, ASharedAltLetterRunsNoMenuEntry)
{
    openDefault();
    trigger("MenuClienti");
    // Key events from QTest reach shortcuts only in the active window, so the form is made active
    // first.
    QApplication::setActiveWindow(form.get());
    for (int press = 0; press < 8; ++press) {
        QTest::keyClick(form.get(), Qt::Key_E, Qt::AltModifier);
        QTest::keyClick(form.get(), Qt::Key_I, Qt::AltModifier);
    }
    EXPECT_EQ(ended, 0) << "the program did not end";
    EXPECT_TRUE(dialogs.boxes().empty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(form->findChild<QWidget*>(s("Frame1"))->isVisible()) << "the protocol panel stays";
}

TEST_P(MainWindowCommandsTest, ReloadingAListKeepsTheTextOfAnEditableField)
{
    // Combo1 is given an edit text that is not among its items. After the reload on return from
    // the notes window, the text survives and the list again holds the two Varie values.
    open(workbookWithLists());
    trigger("MenuClienti");
    auto* type = child<QComboBox>(*form, "Combo1");
    type->setEditText(s("Fax"));
    trigger("Norme");
    returnFrom(*notes);
    EXPECT_EQ(type->currentText(), s("Fax"));
    EXPECT_EQ(type->count(), 2);
}

// Instantiates every TEST_P above for each archive kind the fixture offers.
QUADRILO_ON_EITHER_ARCHIVE(MainWindowCommandsTest);
