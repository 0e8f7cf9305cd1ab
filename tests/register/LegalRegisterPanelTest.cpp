// The protocol panel over a register kept as DPR 445/2000 asks: fixed number
// and date, reasons for changes, cancellation instead of deletion, and the
// history of every step, driven offscreen.

#include "archive/WorkbookArchive.h"
#include "register/ProtocolPanel.h"
#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// Builds a workbook with one Entrata record in row 2, number 1 dated 01/12/2026, then sets the
// compliant-register flag through WorkbookArchive. Row 2 is the first record, so the panel lists
// it as row 0; the record the tests insert lands in sheet row 3 and list row 1.
store::Workbook oneRecord(bool compliant)
{
    store::Workbook workbook = makeArchive();
    // Columns 6 and 7 hold what Text4 and Text5 show, as the later rowTexts checks on the inserted
    // row bear out.
    auto entrata = *workbook.sheet(layout::kEntrata);
    entrata.setNumber(2, 1, 1);
    entrata.setDate(2, 2, QDate(2026, 12, 1));
    entrata.setText(2, 6, s("ALFA"));
    entrata.setText(2, 7, s("Oggetto 1"));
    entrata.setText(2, 12, s("E"));
    // Varie row 1 column 256 starts at 1; after one insertion the last test reads the same cell
    // back as 2.
    workbook.sheet(layout::kVarie)->setNumber(1, 256, 1);
    // The flag is set after the sheets are filled. With true, the panel locks number and date and
    // cancels instead of deleting; with false, it edits and deletes freely.
    archive::WorkbookArchive(workbook).setCompliantRegister(compliant);
    return workbook;
}

// Shortcuts to the protocol form's widgets by object name. form, dialogs, records(), trigger and
// sheet come from MainWindowTest.
class LegalRegisterPanelWindow : public MainWindowTest {
protected:
    QLineEdit* line(const char* name) { return child<QLineEdit>(*form, name); }
    QTreeView* list() { return child<QTreeView>(*form, "ListView1"); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(*form, name), Qt::LeftButton); }
    // Clicks the centre of the row's first cell inside the viewport, so selection goes through the
    // same mouse path a user takes.
    void clickRow(int row)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(list()->model()->index(row, 0)).center());
    }
    // Command18 clears the form for a new record and Command16 inserts it. The queued Yes answers
    // the insertion confirmation, so the call leaves no dialog waiting.
    void enter(const char* sender, const char* subject)
    {
        click("Command18");
        line("Text4")->setText(s(sender));
        line("Text5")->setText(s(subject));
        dialogs.answerYes();
        click("Command16");
    }
    // Entries come oldest first: the checks below expect insertion, then change, then cancellation
    // in that order.
    std::vector<archive::HistoryEntry> history() { return records()->history(); }
};

using LegalRegisterPanelTest = OnEitherArchive<LegalRegisterPanelWindow>;

} // namespace

TEST_F(LegalRegisterPanelWindow, ACompliantRegisterDatesItselfAsksReasonsAndCancels)
{
    open(oneRecord(true));
    trigger("MenuClienti");
    // 08/12/2026 is not the seeded record's 01/12/2026, so the panel sets the registration date
    // itself rather than taking it from the last record.
    EXPECT_EQ(line("Text2")->text(), s("08/12/2026"));
    EXPECT_TRUE(line("Text2")->isReadOnly());
    EXPECT_FALSE(child<QCheckBox>(*form, "Check1")->isEnabled());

    enter("BETA", "Nuovo");
    auto entrata = sheet(layout::kEntrata);
    // The new record takes row 3 with number 2, one past the seeded 1, and the same date the
    // locked field showed.
    EXPECT_EQ(entrata.rowTexts(3, 1, 2), QStringList({s("2"), s("08/12/2026")}));

    // A change of subject needs a reason: none given, nothing changes.
    clickRow(1);
    line("Text5")->setText(s("Oggetto corretto"));
    // Clearing first makes the indexes of boxes() count only from this click.
    dialogs.clear();
    dialogs.answerYes();
    // The Yes is consumed by the confirmation and the blank input by the reason prompt. An answer
    // of only spaces counts as no reason, so row 3 column 7 keeps Nuovo.
    dialogs.answerInput(s("  "));
    click("Command17");
    EXPECT_EQ(dialogs.boxes().back().text, s(" ERRORE- Il motivo della modifica è obbligatorio: il protocollo non è stato modificato !"));
    EXPECT_EQ(entrata.text(3, 7), s("Nuovo"));
    dialogs.clear();
    dialogs.answerYes();
    dialogs.answerInput(s("Refuso"));
    click("Command17");
    // Three boxes: the confirmation, the reason prompt and the success message. The prompt names
    // the field and the record as 0000002/2026, with the number padded to seven digits and
    // followed by the year.
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Input, s("Quadrilo"), s("Motivo della modifica di Oggetto del protocollo 0000002/2026 in Entrata:")}));
    EXPECT_EQ(dialogs.boxes()[2].text, s("Protocollo  Modificato"));

    // The date of registration never changes.
    clickRow(1);
    line("Text2")->setText(s("01/12/2026"));
    dialogs.clear();
    dialogs.answerYes();
    // Only a Yes is queued, so the refusal comes before any reason is asked; it names both number
    // and date as fixed.
    click("Command17");
    EXPECT_EQ(dialogs.boxes().back().text,
              s(" ERRORE- Nel registro conforme al DPR 445/2000 il Num.Prot. e la Data di registrazione non si possono modificare !"));

    // "&Elimina" cancels: the row stays, marked, its number never given again.
    clickRow(1);
    dialogs.clear();
    dialogs.answerYes();
    dialogs.answerInput(s("Delibera n. 5"));
    // Command19 asks Yes/No with No as default, then the reason, then reports the cancellation.
    click("Command19");
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::YesNo, s("Quadrilo"), s("Si vuole annullare il protocollo  selezionato ?\nProtocollo n. 0000002/2026 in Entrata"),
                                               MessageIcon::None, DefaultAnswer::No}));
    EXPECT_EQ(dialogs.boxes()[1].text, s("Motivo dell'annullamento o estremi del provvedimento"));
    EXPECT_EQ(dialogs.boxes()[2].text, s("Operazione eseguita: protocollo 0000002/2026 in Entrata annullato"));
    // The cancelled row keeps columns 1 to 7, including the corrected subject. Columns 3 to 5 stay
    // empty because enter never filled them.
    EXPECT_EQ(entrata.rowTexts(3, 1, 7), QStringList({s("2"), s("08/12/2026"), {}, {}, {}, s("BETA"), s("Oggetto corretto")}));
    // Columns 13 to 16 take the mark ANNULLATO, a timestamp, the user and the reason given.
    EXPECT_EQ(entrata.rowTexts(3, 13, 16), QStringList({s("ANNULLATO"), s("08/12/2026 09:05:07"), s("mario"), s("Delibera n. 5")}));
    EXPECT_EQ(list()->model()->index(1, 0).data().toString(), s("0000002/2026 ANNULLATO"));
    // The first column must be wider than the padded number plus the mark.
    EXPECT_GT(list()->columnWidth(0), list()->fontMetrics().horizontalAdvance(s("0000002/2026 ANNULLATO"))) << "the number and the mark show whole";
    // Hiding cancelled rows leaves only the seeded record.
    child<QCheckBox>(*form, "searchHideCancelled")->setChecked(true);
    EXPECT_EQ(list()->model()->rowCount(), 1);
    child<QCheckBox>(*form, "searchHideCancelled")->setChecked(false);
    // The word search matches the mark although it is typed in lower case, and finds only the
    // cancelled row.
    child<QLineEdit>(*form, "searchWords")->setText(s("annullato"));
    EXPECT_EQ(list()->model()->rowCount(), 1);
    child<QLineEdit>(*form, "searchWords")->clear();
    // The next insertion gets 3, so the cancelled number 2 is not given again.
    enter("GAMMA", "Dopo");
    EXPECT_EQ(entrata.text(4, 1), s("3"));

    clickRow(1);
    dialogs.clear();
    dialogs.answerYes();
    // A cancelled record refuses changes, with no reason asked.
    click("Command17");
    EXPECT_EQ(dialogs.boxes().back().text, s(" ERRORE- Il protocollo 0000002/2026 in Entrata è annullato: non si può modificare !"));

    QStringList events;
    // Each entry is flattened to "event number reason"; an entry with an empty number and reason
    // ends in two spaces, as "Impostazione  " shows.
    for (const auto& entry : history())
        events.append(archive::eventName(entry.event) + QLatin1Char(' ') + entry.number + QLatin1Char(' ') + entry.reason);
    EXPECT_EQ(events, QStringList({s("Inizio dello storico 1 "), s("Inizio dello storico 0 "), s("Impostazione  "), s("Inserimento 0000002/2026 "),
                                   s("Modifica 0000002/2026 Refuso"), s("Annullamento 0000002/2026 Delibera n. 5"), s("Inserimento 0000003/2026 ")}));
    // Entry 4, the Modifica, records the old and new subject between guillemets with an arrow.
    EXPECT_EQ(history()[4].changes, s("Oggetto: «Nuovo» → «Oggetto corretto»"));
    expectSavedAsShown();

    // "Storico" shows the record's entries and prints them.
    clickRow(1);
    // The check is queued before the click because the history window runs inside it: the print
    // job exists as soon as click returns. The zero timer fires from within, finds the visible
    // RecordHistory window, prints and closes it so the click can return.
    QTimer::singleShot(0, [this] {
        QWidget* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("RecordHistory") && top->isVisible())
                window = top;
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), s("Storico del protocollo 0000002/2026 in Entrata"));
        auto* entries = window->findChild<QTreeWidget*>(QStringLiteral("historyList"));
        // Three entries for 0000002/2026 (insertion, change, cancellation); the third shows the
        // reason in column 3.
        ASSERT_EQ(entries->topLevelItemCount(), 3);
        EXPECT_EQ(entries->topLevelItem(2)->text(3), s("Delibera n. 5"));
        window->findChild<QPushButton*>(QStringLiteral("historyPrint"))->click();
        window->findChild<QPushButton*>(QStringLiteral("historyClose"))->click();
    });
    click("cmdStorico");
    ASSERT_EQ(printers.jobs.size(), 1u);
    // The print goes to a PDF whose text, with whitespace collapsed by simplified(), must hold the
    // title and the cancellation line.
    const QString printed = pdfText(printers.jobs[0].pdfPath).simplified();
    EXPECT_TRUE(printed.contains(s("Storico del protocollo 0000002/2026 in Entrata"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(s("Annullamento Delibera n. 5"))) << printed.toStdString();
}

TEST_P(LegalRegisterPanelTest, ALooseRegisterDeletesAsBeforeAndKeepsTheHistory)
{
    open(oneRecord(false));
    trigger("MenuClienti");
    // With the flag off, the date field is editable and a typed date is taken.
    EXPECT_FALSE(line("Text2")->isReadOnly());
    click("Command18");
    line("Text2")->setText(s("7/12/2026"));
    line("Text4")->setText(s("BETA"));
    line("Text5")->setText(s("Nuovo"));
    dialogs.answerYes();
    click("Command16");
    clickRow(1);
    dialogs.clear();
    dialogs.answerYes();
    click("Command19");
    // No reason is asked: only a Yes is queued, and the final box is the bare "Operazione
    // eseguita".
    EXPECT_EQ(dialogs.boxes().back().text, s("Operazione eseguita"));
    // Row 3 column 1 is empty afterwards, so the row itself was removed, not marked.
    EXPECT_TRUE(sheet(layout::kEntrata).isEmpty(3, 1));
    const auto entries = history();
    // Entry 3 is the insertion, carrying the user, and entry 4 the deletion, which records the
    // subject going to empty.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3].user, s("mario"));
    EXPECT_EQ(entries[4].event, archive::Event::Deletion);
    EXPECT_TRUE(entries[4].changes.contains(s("Oggetto: «Nuovo» → «»")));
}

TEST_P(LegalRegisterPanelTest, TheSettingIsTurnedOnFreelyAndOffOnlyWithTheUsersAreaPassword)
{
    store::Workbook workbook = oneRecord(false);
    // The users' area password is stored in Varie at kUsersPassword; turning the flag off will ask
    // for it.
    workbook.sheet(layout::kVarie)->setText(layout::kUsersPassword.row, layout::kUsersPassword.column, s("area"));
    open(workbook);
    trigger("MnImpostazioni");
    auto* box = child<QCheckBox>(*form, "checkCompliant");
    // The settings form is resized and events processed so the checkbox is laid out and visible
    // before it is clicked near its left edge at mid-height.
    form->resize(1100, 900);
    QApplication::processEvents();
    ASSERT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isChecked());
    dialogs.answerYes();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(dialogs.boxes().back().text, s("Operazione eseguita: registro conforme al DPR 445/2000 attivato"));
    // Varie row 2 column 24 stores the setting as "Sì" or "No".
    EXPECT_EQ(sheet(layout::kVarie).text(2, 24), s("Sì"));

    dialogs.clear();
    // A wrong password leaves the box checked and shows the error; the right one, queued next,
    // unchecks it.
    dialogs.answerInput(s("sbagliata"));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(dialogs.texts().back(), s("ERRORE: La Password  di Accesso è ERRATA"));
    dialogs.answerInput(s("area"));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(sheet(layout::kVarie).text(2, 24), s("No"));
    const auto entries = history();
    ASSERT_GE(entries.size(), 2u);
    // The switch-off is logged with the setting's old and new value and the user.
    EXPECT_EQ(entries.back().changes, s("Registro conforme al DPR 445/2000: «Sì» → «No»"));
    EXPECT_EQ(entries.back().user, s("mario"));
    expectSavedAsShown();
}

// A compliant register never gives a number twice, and a record changed
// outside the program is not changed again before the change is accepted.
TEST_F(LegalRegisterPanelWindow, NoNumberTwiceAndNoOutsideChangeHiddenByAnother)
{
    open(oneRecord(true));
    trigger("MenuClienti");
    enter("BETA", "Nuovo");
    trigger("MnImpostazioni");
    // Text33 with Command27 tries to set the Entrata counter to 1 while 2 is already given. The
    // refusal names 2 as the floor, and Varie row 1 column 256 stays 2.
    child<QLineEdit>(*form, "Text33")->setText(s("1"));
    dialogs.clear();
    click("Command27");
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE- Nel registro conforme al DPR 445/2000 i numeri già dati non si assegnano di "
                                             "nuovo: il progressivo in Entrata non può essere minore di 2 !")});
    EXPECT_EQ(sheet(layout::kVarie).value(1, 256), store::CellValue::fromNumber(2));

    // As a spreadsheet program would change it.
    sheet(layout::kEntrata).setText(3, 7, s("Cambiato fuori"));
    // The panel is reopened after the sheet was written directly, so it finds the record changed
    // outside the program.
    trigger("MenuClienti");
    clickRow(1);
    child<QPlainTextEdit>(*form, "Text6")->setPlainText(s("visto"));
    dialogs.clear();
    // Command17 refuses before storing the note typed in Text6, so row 3 column 8 stays empty.
    click("Command17");
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE- Il protocollo 0000002/2026 in Entrata è stato modificato fuori dal programma: prima di "
                                             "modificarlo la modifica va accettata nello storico, all'accesso, con la Password di "
                                             "Accesso Area Utenti !")});
    EXPECT_TRUE(sheet(layout::kEntrata).isEmpty(3, 8));
    dialogs.clear();
    // Cancelling is refused the same way, and column 13 gets no mark.
    click("Command19");
    EXPECT_TRUE(dialogs.texts().join(QString()).contains(s("prima di annullarlo"))) << dialogs.texts().join(QString()).toStdString();
    EXPECT_TRUE(sheet(layout::kEntrata).isEmpty(3, 13));
}

// "Anni precedenti" lists the closed years' records too: they are found and
// shown, never changed.
TEST_F(LegalRegisterPanelWindow, ClosedYearsAreFoundAndReadOnly)
{
    store::Workbook closed = makeArchive();
    auto old = *closed.sheet(layout::kEntrata);
    // The closed year's record also has number 7, the same as this year's. Only the year and the
    // archive file tell them apart.
    old.setNumber(2, layout::reg::kNumber, 7);
    old.setDate(2, layout::reg::kDate, QDate(2025, 3, 4));
    old.setText(2, layout::reg::kCorrespondent, s("Anna Verdi"));
    old.setText(2, layout::reg::kSubject, s("Domanda di contributo"));
    QDir(folder.path()).mkpath(s("Archivio"));
    // The closed year goes to Archivio/Protocollo-2025.xls under the test folder; the refusal
    // below names that relative path.
    writeArchive(closed, folder.filePath(s("Archivio/Protocollo-2025.xls")));
    store::Workbook workbook = makeArchive();
    auto entrata = *workbook.sheet(layout::kEntrata);
    entrata.setNumber(2, layout::reg::kNumber, 7);
    entrata.setDate(2, layout::reg::kDate, QDate(2026, 12, 1));
    entrata.setText(2, layout::reg::kCorrespondent, s("BETA SPA"));
    entrata.setText(2, layout::reg::kSubject, s("Lettera di quest'anno"));
    open(workbook);
    trigger("MenuClienti");
    ASSERT_EQ(list()->model()->rowCount(), 1);

    // The checkbox adds the closed records and lists them before this year's.
    child<QCheckBox>(*form, "searchClosedYears")->setChecked(true);
    ASSERT_EQ(list()->model()->rowCount(), 2);
    EXPECT_EQ(list()->model()->index(0, 6).data().toString(), s("Domanda di contributo")) << "the closed years first";
    line("searchWords")->setText(s("contributo"));
    ASSERT_EQ(list()->model()->rowCount(), 1);
    clickRow(0);
    EXPECT_EQ(line("Text5")->text(), s("Domanda di contributo"));
    // The workbook's bytes are taken before both attempts; equal bytes afterwards show neither
    // attempt saved anything.
    const QByteArray before = readFileBytes(workbookPath);
    dialogs.clear();
    line("Text5")->setText(s("Cambiato"));
    click("Command17");
    click("Command19");
    // The closed record is named just "7", not in the padded number/year form. Change and delete
    // give the same refusal.
    const QString refused = s(" ERRORE- Il protocollo 7 in Entrata è di un anno chiuso: si consulta in Archivio/Protocollo-2025.xls ma non "
                              "si modifica né si elimina !");
    EXPECT_EQ(dialogs.texts(), (QStringList{refused, refused}));
    EXPECT_EQ(readFileBytes(workbookPath), before);

    line("searchWords")->clear();
    child<QCheckBox>(*form, "searchClosedYears")->setChecked(false);
    // Unchecking drops the closed record again.
    EXPECT_EQ(list()->model()->rowCount(), 1);
}

// Instantiates the TEST_P cases of LegalRegisterPanelTest.
QUADRILO_ON_EITHER_ARCHIVE(LegalRegisterPanelTest);
