// Printing the registers and the lookup lists through the printer window;
// the printouts go to PDF files and are read back with pdftotext.

#include "printing/SheetPrint.h"
#include "support/MainWindowFixture.h"

#include <QComboBox>
#include <QTimer>
#include <QCalendarWidget>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <cstring>
#include <QRegularExpression>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// Record i goes on row i + 1, so N records fill rows 2 to N + 1 with no gap in column 1. Its date
// is 1 + i % 28 November 2026, so records 1 and 3 fall on 02/11/2026 and 04/11/2026, the range the
// year summary test below expects.
store::Workbook registerWorkbook(int records)
{
    store::Workbook workbook = makeArchive();
    auto entrata = *workbook.sheet(layout::kEntrata);
    for (int i = 1; i <= records; ++i) {
        entrata.setNumber(i + 1, 1, i);
        entrata.setDate(i + 1, 2, QDate(2026, 11, 1 + i % 28));
        entrata.setText(i + 1, 6, QStringLiteral("MITTENTE %1").arg(i));
        entrata.setText(i + 1, 7, QStringLiteral("Oggetto %1").arg(i));
    }
    // Varie gets the name that the printed headers show. It also gets one entry on row 2 of column
    // 1 and two entries in column 2, so column 1 ends on row 2 while column 2 runs on to row 3.
    auto varie = *workbook.sheet(layout::kVarie);
    varie.setText(2, 18, s("Comune di Prova"));
    varie.setText(2, 1, s("Raccomandata"));
    varie.setText(2, 2, s("Fattura"));
    varie.setText(3, 2, s("Nota di credito"));
    return workbook;
}

// Fixture for the printer window: it opens the window from a button of the main form and keeps the
// window it finds in m_window for the test to drive.
class ListPrintingWindow : public MainWindowTest {
protected:
    // Looks the window up among the top-level widgets by its object name each time, so once the
    // window has been closed and deleted the lookup returns null.
    QWidget* findWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("StampaP"))
                return widget;
        return nullptr;
    }
    void openPrinter(const char* button)
    {
        // The eighth character picks the menu that shows the button: "Command13" has '1' there and
        // goes through MnImpostazioni, while "Command8" and "Command22" have '8' and '2' and go
        // through MnCoopertina.
        trigger(button[7] == '1' ? "MnImpostazioni" : "MnCoopertina");
        QTest::mouseClick(child<QPushButton>(*form, button), Qt::LeftButton);
        // The click creates or shows the window, so the lookup has to come after it.
        m_window = findWindow();
        ASSERT_NE(m_window, nullptr);
    }
    void choosePrinter(const char* name) { child<QComboBox>(*m_window, "Combo1")->setEditText(s(name)); }
    void clickSeleziona() { QTest::mouseClick(child<QPushButton>(*m_window, "Command1"), Qt::LeftButton); }
    // The Entrata list of the workbook on printer, at zoom.
    void printEntrataOf(const store::Workbook& workbook, const char* printer, const char* zoom)
    {
        open(workbook);
        openPrinter("Command8");
        choosePrinter(printer);
        // The zoom answer is queued before Seleziona is clicked, since the click itself brings up
        // the zoom prompt, as the recorded Input box in the next test shows.
        dialogs.answerInput(s(zoom));
        clickSeleziona();
    }
    // The Entrata list of a register of that many records, on "Segreteria".
    void printEntrata(int records, const char* zoom) { printEntrataOf(registerWorkbook(records), "Segreteria", zoom); }

    // Set by openPrinter; tests read it after a print to check whether the window stayed visible
    // and what Text1 holds.
    QWidget* m_window = nullptr;
};

using ListPrintingTest = OnEitherArchive<ListPrintingWindow>;

} // namespace

TEST_P(ListPrintingTest, ThePrinterWindowListsThePrinters)
{
    open(registerWorkbook(3));
    openPrinter("Command8");
    EXPECT_EQ(m_window->windowTitle(), s("Seleziona Stampante"));
    EXPECT_TRUE(m_window->isVisible());
    auto* list = child<QComboBox>(*m_window, "Combo1");
    // Two entries, with Segreteria at index 1, while the current text is the placeholder and the
    // default printer Ufficio is named only in the label.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), s("Segreteria"));
    EXPECT_EQ(list->currentText(), s("Seleziona la stampante"));
    EXPECT_EQ(child<QLabel>(*m_window, "Label1")->text(), s("La stampante predefinita è: \r\nUfficio"));
    // Command8 leaves 6 in Text1; the Varie button leaves 5 and Command22 leaves 7, as the tests
    // below check.
    EXPECT_EQ(child<QLineEdit>(*m_window, "Text1")->text(), s("6"));
}

TEST_F(ListPrintingWindow, TheRegisterIsLaidOutAndPrinted)
{
    // 24 records fill rows 2 to 25, which gives the A1:K25 print area checked below.
    printEntrata(24, "90");
    // Exactly one box, the zoom prompt: a print that goes through shows no error or confirmation.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{Kind::Input, s("Quadrilo"), s("Digita la percentuale di Zoom della Stampa 80-90-100.................."), MessageIcon::None}));
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].printer, s("Segreteria"));

    // The page setup is written onto the sheet itself, so it can be read back here and, further
    // down, from the saved workbook.
    const xls::PageSetup& page = sheet(layout::kEntrata).pageSetup();
    EXPECT_EQ(page.header, s("&CStampa  Lista Protocolli in Entrata  ---Comune di Prova --del     08/12/2026"));
    EXPECT_DOUBLE_EQ(page.leftMargin, 0.21);
    EXPECT_DOUBLE_EQ(page.topMargin, 0.5);
    EXPECT_DOUBLE_EQ(page.headerMargin, 0.21);
    EXPECT_TRUE(page.printGridlines);
    EXPECT_EQ(page.paperSize, 9);
    EXPECT_EQ(page.orientation, xls::Orientation::Portrait);
    EXPECT_EQ(page.scale, 90);
    EXPECT_FALSE(page.fitToPage) << "the zoom governs";
    ASSERT_EQ(page.printArea.size(), 1u);
    // CellRange counts from zero, so rows 0 to 24 and columns 0 to 10 are A1:K25.
    EXPECT_EQ(page.printArea[0], (xls::CellRange{0, 24, 0, 10})) << "A1:K25";

    const QString text = pdfText(printers.jobs[0].pdfPath);
    // Setting QUADRILO_KEEP_PDF to a path keeps a copy of the printout to look at by hand.
    if (qEnvironmentVariableIsSet("QUADRILO_KEEP_PDF"))
        QFile::copy(printers.jobs[0].pdfPath, qEnvironmentVariable("QUADRILO_KEEP_PDF"));
    // pdftotext gives runs of blanks as one.
    EXPECT_TRUE(text.simplified().contains(s("Stampa Lista Protocolli in Entrata ---Comune di Prova --del 08/12/2026")))
        << text.toStdString();
    // The last record's sender must appear, so the list is drawn to its end.
    EXPECT_TRUE(text.contains(s("MITTENTE 24")));
    // registerWorkbook never writes "N.Prot.", so this text comes from the archive's own header
    // row.
    EXPECT_TRUE(text.contains(s("N.Prot.")));
    EXPECT_FALSE(m_window->isVisible()) << "hidden, kept for the next print";
    // Text1 is emptied after a print that went through.
    EXPECT_TRUE(child<QLineEdit>(*m_window, "Text1")->text().isEmpty());
    // saved() reads the workbook as written, so the 90 must have reached the file and not only the
    // open sheet.
    EXPECT_EQ(saved().sheet(layout::kEntrata)->pageSetup().scale, 90) << "the layout is saved";
}

TEST_P(ListPrintingTest, ALongListTellsItsPagesAsTheyAreDrawn)
{
    // At 100%, 400 records span more than three pages, which is enough to print a single page and
    // to stop after the second.
    printEntrata(400, "100");
    ASSERT_EQ(printers.jobs.size(), 1u);
    // A null override cursor shows that the wait cursor used while printing was taken down again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor is gone";

    const store::Sheet entrata = sheet(layout::kEntrata);
    const printing::PrintPlan plan = printing::planPrint(entrata);
    ASSERT_GT(plan.pages, 3);
    // Prints the sheet to a throwaway PDF and records every (drawn, total) pair the callback
    // receives; returning true lets printing go on.
    const auto drawnPages = [&](std::optional<int> onlyPage) {
        TempDir scratch;
        QPdfWriter pdf(scratch.filePath(s("pagine.pdf")));
        std::vector<std::pair<int, int>> told;
        printing::printSheet(pdf, entrata, onlyPage, [&](int drawn, int total) {
            told.emplace_back(drawn, total);
            return true;
        });
        return told;
    };
    const auto every = drawnPages(std::nullopt);
    // With no page chosen, the callback runs once per page and counts 1 to N out of N.
    ASSERT_EQ(every.size(), static_cast<std::size_t>(plan.pages));
    for (int page = 1; page <= plan.pages; ++page)
        EXPECT_EQ(every[static_cast<std::size_t>(page - 1)], std::pair(page, plan.pages));
    // Asking for page 2 alone reports it as page 1 of 1: the count covers the pages drawn, not the
    // page's place in the list.
    EXPECT_EQ(drawnPages(2), (std::vector<std::pair<int, int>>{{1, 1}}));

    // Annulla after the second page: nothing more is drawn.
    TempDir scratch;
    QPdfWriter pdf(scratch.filePath(s("annullata.pdf")));
    // The callback returns true after page 1 (1 < 2) and false after page 2, so the plan reports a
    // cancellation with 2 pages drawn.
    const printing::PrintPlan stopped = printing::printSheet(pdf, entrata, std::nullopt, [](int drawn, int) { return drawn < 2; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.pages, 2);
}

// A subject of one long word (an address, a file name) breaks inside its
// column: the list stays one paper wide and every page shows the numbers.
TEST_F(ListPrintingWindow, ALongWordKeepsEveryPageOnePaperWideWithItsNumbers)
{
    store::Workbook workbook = registerWorkbook(120);
    const QString token = s("https://pec.comune-di-prova.it/protocollo/2026/allegati/delibera_giunta_n_12345_firmata_digitale.p7m");
    // The length is asserted so that the word under test really has its 100 characters.
    ASSERT_EQ(token.size(), 100);
    // Row 6, column 7 is the subject of record 5; row 7, column 8 gives record 6 a note.
    workbook.sheet(layout::kEntrata)->setText(6, 7, token);
    workbook.sheet(layout::kEntrata)->setText(7, 8, s("Nota breve"));
    printEntrataOf(workbook, "Ufficio", "100");
    ASSERT_EQ(printers.jobs.size(), 1u);
    const printing::PrintPlan plan = printing::planPrint(sheet(layout::kEntrata));
    // Equal counts mean every page runs down the list and none is split across.
    EXPECT_EQ(plan.pages, plan.pagesDown) << "no page across";
    // pdftotext ends each page with a form feed, so splitting on it gives one string per page.
    const QStringList pages = pdfText(printers.jobs[0].pdfPath).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), plan.pages);
    // Each page holds its records' numbers, their dates whole beside them.
    static const QRegularExpression record(s(R"((^|\n) *\d+ \d\d/\d\d/2026\b)"));
    for (const QString& page : pages)
        EXPECT_TRUE(page.contains(record)) << page.left(600).toStdString();
    EXPECT_TRUE(pages[0].contains(s("N.Prot.")));
    // The word whole, piece after piece, its first piece ending at a slash.
    const QString first = pages[0];
    // Each piece is searched for from where the last one was found, so the pieces must appear in
    // this order on the first page.
    qsizetype at = 0;
    for (const QString& piece : {s("https://"), s("protocollo/"), s("allegati/"), s("p7m")}) {
        at = first.indexOf(piece, at);
        EXPECT_GE(at, 0) << piece.toStdString() << first.toStdString();
    }
}

// Every column filled, at every zoom offered: the long word breaks, dates,
// names and sectors stay whole; at 100% A4 is too narrow for all the words,
// and the longest after it (the note, the sector) break too.
TEST_P(ListPrintingTest, AtEveryZoomOnlyTheLongestWordsBreak)
{
    // 30 records fill rows 2 to 31, the same rows the loop below fills in every column.
    store::Workbook workbook = registerWorkbook(30);
    auto entrata = *workbook.sheet(layout::kEntrata);
    for (int row = 2; row <= 31; ++row) {
        entrata.setText(row, 3, s("Raccomandata A/R"));
        entrata.setText(row, 4, s("Comunicazione"));
        // The same date on every row gives 30 whole copies to expect, as long as no date breaks.
        entrata.setDate(row, 5, QDate(2025, 1, 1));
        entrata.setText(row, 6, s("COMUNE DI FORLI"));
        entrata.setText(row, 8, s("Allegato:-scan0106.bmp"));
        entrata.setText(row, 9, s("documento"));
        entrata.setText(row, 10, s("Amministrazione"));
        entrata.setText(row, 11, s("Dott.ssa Ferri"));
    }
    entrata.setText(6, 7, s("https://pec.comune-di-prova.it/protocollo/2026/allegati/delibera_giunta_n_12345_firmata_digitale.p7m"));
    // One workbook is printed at each zoom, from 70, which the prompt does not suggest but the 10
    // to 400 range allows, up to 100.
    for (const char* zoom : {"70", "80", "90", "100"}) {
        SCOPED_TRACE(zoom);
        printEntrataOf(workbook, "Ufficio", zoom);
        ASSERT_FALSE(printers.jobs.empty());
        // Splitting on any whitespace turns a word broken across lines into two pieces, so it no
        // longer counts as itself.
        const QStringList words = pdfText(printers.jobs.back().pdfPath).split(QRegularExpression(s("\\s+")), Qt::SkipEmptyParts);
        EXPECT_EQ(words.count(s("01/01/2025")), 30) << "the document dates whole";
        for (const char* whole : {"Amministrazione", "Comunicazione", "Raccomandata", "COMUNE", "Dott.ssa"}) {
            // At 100% only "Amministrazione" is allowed to break; every other listed word must
            // appear whole on all 30 rows at every zoom.
            if (std::strcmp(zoom, "100") != 0 || std::strcmp(whole, "Amministrazione") != 0) {
                EXPECT_EQ(words.count(s(whole)), 30) << whole;
            }
        }
        // TearDown is called at the end of each pass, before printEntrataOf opens the workbook
        // again for the next zoom; back() above takes the job of the current pass.
        TearDown();
    }
}

TEST_P(ListPrintingTest, AJobThePrinterRefusesIsToldWithItsReason)
{
    // Setting a refusal makes the job fail, and the refusal text must follow the printer's name in
    // the error.
    printers.refusal = s("la stampante Segreteria non accetta lavori");
    printEntrata(3, "100");
    EXPECT_EQ(dialogs.texts().last(),
              s(" ERRORE: La stampa su Segreteria non è arrivata alla stampante: la stampante Segreteria non accetta lavori !"));
    EXPECT_TRUE(m_window->isVisible()) << "the window stays for another printer";
}

TEST_F(ListPrintingWindow, OnlyTheRunOfColumnAIsPrinted)
{
    store::Workbook workbook = registerWorkbook(24);
    auto entrata = *workbook.sheet(layout::kEntrata);
    // Row 26 stays empty, so the run of column A ends on row 25 and the record on row 27 is left
    // out even though the sheet goes on.
    entrata.setNumber(27, 1, 99);
    entrata.setText(27, 6, s("OLTRE IL VUOTO"));
    printEntrataOf(workbook, "Ufficio", "100");
    ASSERT_EQ(printers.jobs.size(), 1u);
    // Still A1:K25, the same as with 24 records and nothing after them.
    EXPECT_EQ(sheet(layout::kEntrata).pageSetup().printArea[0], (xls::CellRange{0, 24, 0, 10}));
    EXPECT_FALSE(pdfText(printers.jobs[0].pdfPath).contains(s("OLTRE IL VUOTO")));
}

TEST_F(ListPrintingWindow, TheListsOfVarieStopAtColumnAsRun)
{
    open(registerWorkbook(1));
    // Command13 prints Varie rather than Entrata, with its own header and page setup.
    openPrinter("Command13");
    EXPECT_EQ(child<QLineEdit>(*m_window, "Text1")->text(), s("5"));
    choosePrinter("Ufficio");
    dialogs.answerInput(s("80"));
    clickSeleziona();
    ASSERT_EQ(printers.jobs.size(), 1u);
    const xls::PageSetup& page = sheet(layout::kVarie).pageSetup();
    EXPECT_EQ(page.header, s("&CStampa  Causali e Varie  ---Comune di Prova --del     08/12/2026"));
    // Column A of Varie holds a value on row 2 only, so the area stops at row 2 (index 1), and
    // "Nota di credito" on row 3 of column 2 falls outside it.
    EXPECT_EQ(page.printArea[0], (xls::CellRange{0, 1, 0, 4})) << "A1:E2: the second document type is cut";
    const QString text = pdfText(printers.jobs[0].pdfPath);
    EXPECT_TRUE(text.contains(s("Raccomandata")));
    EXPECT_FALSE(text.contains(s("Nota di credito")));
}

TEST_P(ListPrintingTest, AnEmptyListIsNotPrinted)
{
    // makeArchive alone has no records to list.
    open(makeArchive());
    openPrinter("Command22");
    choosePrinter("Ufficio");
    // No zoom answer is queued; the refusal is checked as the last box shown.
    clickSeleziona();
    EXPECT_EQ(dialogs.boxes().back(),
              (RecordedBox{Kind::Message, s("Quadrilo"), s(" La stampa non può essere eseguita in assenza di campi  inseriti .................."),
                           MessageIcon::Information}));
    EXPECT_TRUE(printers.jobs.empty());
    EXPECT_TRUE(m_window->isVisible());
    // The window stays open and Text1 keeps its 7, unlike after a print that went through.
    EXPECT_EQ(child<QLineEdit>(*m_window, "Text1")->text(), s("7"));
}

TEST_P(ListPrintingTest, WithoutAnyPrinterTheWindowSaysHowToAddOne)
{
    // With no printers and no default, the label turns into instructions for adding one.
    printers.names.clear();
    printers.defaultName.clear();
    open(registerWorkbook(3));
    openPrinter("Command8");
    const QString label = child<QLabel>(*m_window, "Label1")->text();
    EXPECT_TRUE(label.startsWith(s("Su questo computer non è stata trovata nessuna stampante.\nPer aggiungerne una:"))) << label.toStdString();
    clickSeleziona();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The box repeats the label after its own first line but leaves out the label's closing
    // sentence "Poi riaprire questa finestra.", which is appended here so both sides match.
    EXPECT_EQ(s(" ERRORE: La stampa non è stata eseguita !\n") + label, dialogs.boxes()[0].text + s("\nPoi riaprire questa finestra."));
    // The window shows its text whole.
    auto* text = child<QLabel>(*m_window, "Label1");
    // A height at least as large as the one the label needs at its width means no line of the
    // instructions is cut off.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_EQ(dialogs.boxes()[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(printers.jobs.empty());
}

TEST_P(ListPrintingTest, NoPrinterCancelOrABadZoomPrintsNothing)
{
    open(registerWorkbook(3));
    openPrinter("Command8");
    clickSeleziona();  // "Seleziona la stampante" untouched
    // texts() holds only this error, so no zoom prompt appears before a printer is chosen.
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE: Selezionare una stampante dall'elenco !")});
    choosePrinter("Ufficio");
    // A cancelled prompt, a word and 500 are each refused; only the last message is checked, and
    // it gives the range 10 to 400.
    dialogs.answerInput(std::nullopt);
    clickSeleziona();
    dialogs.answerInput(s("cento"));
    clickSeleziona();
    dialogs.answerInput(s("500"));
    clickSeleziona();
    EXPECT_EQ(dialogs.texts().last(), s(" ERRORE: La percentuale di Zoom deve essere un numero da 10 a 400 !"));
    EXPECT_TRUE(printers.jobs.empty());
    EXPECT_TRUE(m_window->isVisible());
    // After the refused attempts the scale is still 100, so nothing is written to the layout
    // before a zoom is accepted.
    EXPECT_EQ(sheet(layout::kEntrata).pageSetup().scale, 100) << "the sheet's layout is untouched";
}

TEST_P(ListPrintingTest, ClosingThePrinterWindowUnloadsItAndActivatesTheMainWindow)
{
    open(registerWorkbook(3));
    openPrinter("Command8");
    // MenuClienti lists the 3 records in ListView1, so an empty list after returning from the
    // printer window shows that the main window's activation ran.
    trigger("MenuClienti");
    ASSERT_EQ(child<QTreeView>(*form, "ListView1")->model()->rowCount(), 3);
    returnFrom(*m_window);
    EXPECT_EQ(child<QTreeView>(*form, "ListView1")->model()->rowCount(), 0) << "activation ran";
    m_window->close();
    // Processing the posted DeferredDelete events runs any pending deletion now, so the lookup
    // after it can tell whether the window is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(findWindow(), nullptr);
    openPrinter("Command22");
    // The window opened from Command22 shows its own 7.
    EXPECT_EQ(child<QLineEdit>(*m_window, "Text1")->text(), s("7"));
}

TEST(SheetPrint, TheZoomOrTheFitSetsTheScale)
{
    store::Workbook workbook = makeArchive();
    auto entrata = *workbook.sheet(layout::kEntrata);
    // Rows 2 to 301 get numbers 1 to 300, so together with the header row the print area rows 0 to
    // 300 hold 301 rows.
    for (int row = 2; row <= 301; ++row)
        entrata.setNumber(row, 1, row - 1);
    // editPageSetup returns a reference, so the changes below apply to the setup that planPrint
    // reads.
    xls::PageSetup& page = entrata.editPageSetup();
    page.printArea = {xls::CellRange{0, 300, 0, 10}};
    page.paperSize = 9;
    page.fitToPage = false;
    page.scale = 100;
    const printing::PrintPlan full = printing::planPrint(entrata);
    // A scale of 100 comes back as the factor 1.0.
    EXPECT_DOUBLE_EQ(full.scale, 1.0);
    EXPECT_GT(full.pages, 4) << "301 rows do not fit one page";
    page.fitToPage = true;
    const printing::PrintPlan fitted = printing::planPrint(entrata);
    // Fit to page puts all 301 rows on one page, with a scale below 1.
    EXPECT_LT(fitted.scale, 1.0);
    EXPECT_EQ(fitted.pages, 1);
    // &L, &C and &R open the left, centre and right parts, and && gives a single ampersand.
    const printing::Sections sections = printing::headerSections(s("&LDitta&CTitolo && altro&RPagina"), {});
    EXPECT_EQ(sections.centre, s("Titolo & altro"));
    // The codes LibreOffice and Excel write, fonts and colours dropped.
    const printing::PageFacts facts{3, 12, QDateTime(QDate(2026, 12, 9), QTime(8, 5)), s("Protocollo.xls"), s("Entrata")};
    const printing::Sections coded = printing::headerSections(
        s("&L&\"Liberation Sans,Grassetto\"&14&KFF0000Comune&CPagina &P di &N&R&D &T &F &A"), facts);
    EXPECT_EQ(coded.left, s("Comune"));
    EXPECT_EQ(coded.centre, s("Pagina 3 di 12"));
    EXPECT_EQ(coded.right, s("09/12/2026 08:05 Protocollo.xls Entrata"));
}

TEST_P(ListPrintingTest, TheDailyRegisterOfADayPickedIsSavedUnderRegistriAndOpened)
{
    open(registerWorkbook(3));
    trigger("MnCoopertina");
    // The zero-delay timer is queued before the click and runs only when an event loop processes
    // it; it acts on a visible DailyRegister window, picks 8 December 2026 and asks for the
    // register.
    QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("DailyRegister") && window->isVisible()) {
                window->findChild<QCalendarWidget*>(QStringLiteral("dailyRegisterDay"))->setSelectedDate(QDate(2026, 12, 8));
                window->findChild<QPushButton*>(QStringLiteral("makeDailyRegister"))->click();
            }
    });
    QTest::mouseClick(child<QPushButton>(*form, "dailyRegister"), Qt::LeftButton);
    // The file is named after the day picked and sits in Registri inside the archive folder.
    const QString pdf = folder.filePath(s("Registri/Registro-giornaliero-2026-12-08.pdf"));
    // desktop.documents lists the files opened, so this PDF must have been opened, and nothing
    // else.
    EXPECT_EQ(desktop.documents, QStringList{pdf});
    EXPECT_TRUE(pdfText(pdf).contains(s("Registro giornaliero di protocollo")));
    // The digest file beside the PDF holds 64 characters once trimmed, the length of a SHA-256
    // digest written in hex.
    EXPECT_EQ(readFileBytes(pdf + s(".sha256")).trimmed().size(), 64);
}

TEST_F(ListPrintingWindow, TheYearSummaryIsAskedForItsYearSavedUnderRegistriAndOpened)
{
    open(registerWorkbook(3));
    trigger("MnCoopertina");
    dialogs.answerInput(s("26"));
    QTest::mouseClick(child<QPushButton>(*form, "yearSummary"), Qt::LeftButton);
    // A two-digit year is refused with the allowed range, and nothing is opened.
    EXPECT_EQ(dialogs.texts(), (QStringList{s("Anno del riepilogo:"), s("ERRORE: L'anno deve essere scritto con quattro cifre, dal 1900 al 2026, per esempio 2026.")}));
    EXPECT_TRUE(desktop.documents.isEmpty());

    dialogs.answerInput(s("2026"));
    QTest::mouseClick(child<QPushButton>(*form, "yearSummary"), Qt::LeftButton);
    const QString pdf = folder.filePath(s("Registri/Riepilogo-2026.pdf"));
    EXPECT_EQ(desktop.documents, QStringList{pdf});
    const QString text = pdfText(pdf).simplified();
    // registerWorkbook dates records 1 to 3 from 02/11 to 04/11/2026 and makes no Uscita records.
    EXPECT_TRUE(text.contains(s("Registro in Entrata: 3 protocolli, dal n. 1 del 02/11/2026 al n. 3 del 04/11/2026."))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("Registro in Uscita: nessun protocollo.")));
    EXPECT_TRUE(text.contains(s("Comune di Prova")));

    // With the compliant register turned on, numbers print with seven digits and their year, as in
    // 0000001/2026; the same file is then written again.
    ASSERT_TRUE(layout::setCompliantRegister(session->workbook(), true));
    dialogs.answerInput(s("2026"));
    QTest::mouseClick(child<QPushButton>(*form, "yearSummary"), Qt::LeftButton);
    EXPECT_TRUE(pdfText(pdf).simplified().contains(s("dal n. 0000001/2026 del 02/11/2026 al n. 0000003/2026 del 04/11/2026.")))
        << "numbers with their year";
}

TEST_F(ListPrintingWindow, TheDailyRegisterOfAClosedYearsDayComesFromItsFile)
{
    // A separate workbook for 2025, saved as Archivio/Protocollo-2025.xls, holds record 7 of 4
    // March 2025, a day the open 2026 register has no records for.
    store::Workbook closed = makeArchive();
    auto old = *closed.sheet(layout::kEntrata);
    old.setNumber(2, 1, 7);
    old.setDate(2, 2, QDate(2025, 3, 4));
    old.setText(2, 6, s("Anna Verdi"));
    old.setText(2, 7, s("Domanda di contributo"));
    QDir(folder.path()).mkpath(s("Archivio"));
    writeArchive(closed, folder.filePath(s("Archivio/Protocollo-2025.xls")));
    open(registerWorkbook(3));
    trigger("MnCoopertina");
    // The same timer as in the daily register test above, picking 4 March 2025 instead.
    QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("DailyRegister") && window->isVisible()) {
                window->findChild<QCalendarWidget*>(QStringLiteral("dailyRegisterDay"))->setSelectedDate(QDate(2025, 3, 4));
                window->findChild<QPushButton*>(QStringLiteral("makeDailyRegister"))->click();
            }
    });
    QTest::mouseClick(child<QPushButton>(*form, "dailyRegister"), Qt::LeftButton);
    const QString text = pdfText(folder.filePath(s("Registri/Registro-giornaliero-2025-03-04.pdf"))).simplified();
    // The closed year's record is found even though the open workbook holds only 2026 records.
    EXPECT_TRUE(text.contains(s("Entrata: 1 protocollo, dal n. 7 al n. 7"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("Domanda di contributo")));

    // The year's summary counts the closed year's records too.
    dialogs.answerInput(s("2025"));
    QTest::mouseClick(child<QPushButton>(*form, "yearSummary"), Qt::LeftButton);
    const QString summary = pdfText(folder.filePath(s("Registri/Riepilogo-2025.pdf"))).simplified();
    // The closed year's single record is both the first and the last.
    EXPECT_TRUE(summary.contains(s("Registro in Entrata: 1 protocollo, dal n. 7 del 04/03/2025 al n. 7 del 04/03/2025."))) << summary.toStdString();
}

QUADRILO_ON_EITHER_ARCHIVE(ListPrintingTest);
