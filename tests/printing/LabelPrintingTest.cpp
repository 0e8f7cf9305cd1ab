// The protocol label, printed from the fields of the protocol panel.

#include "printing/Barcode.h"
#include "printing/LabelPrinting.h"
#include "support/MainWindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

using namespace quadrilo;
using namespace quadrilo::testsupport;
namespace layout = quadrilo::store::layout;

namespace {

// Tests for the protocol label: the text labelText builds for each register, printing it from the
// protocol panel's fields to the chosen or default printer, the errors when a field or a printer
// is missing, the segnatura barcode, the receipt of an incoming protocol saved in Prot, and
// placement on an A4 sheet of 3 by 8 labels. LabelPrintingWindow fills the four panel fields and
// clicks the label button. scannedBarcode renders a printed PDF at 300 dpi with pdftoppm and
// decodes it with zbarimg, and one test reads word positions with pdftotext, so these tests need
// those tools installed.
class LabelPrintingWindow : public MainWindowTest {
protected:
    // Sets date, correspondent, sector and assignee; the combo boxes take edit text, so the values
    // need not be in their lists.
    void fill(const char* date, const char* who, const char* sector, const char* assignee)
    {
        child<QLineEdit>(*form, "Text2")->setText(s(date));
        child<QLineEdit>(*form, "Text4")->setText(s(who));
        child<QComboBox>(*form, "Combo7")->setEditText(s(sector));
        child<QComboBox>(*form, "Combo8")->setEditText(s(assignee));
    }
    void clickLabel() { QTest::mouseClick(child<QPushButton>(*form, "Command21"), Qt::LeftButton); }
};

// The barcodes of a one-page PDF as zbarimg (zbar-tools) reads a 300 dpi
// scan of it; "" when the page is not one, or nothing reads.
QString scannedBarcode(const QString& pdf)
{
    // The copy goes to the variable's value joined directly with the file name, so the value must
    // end with a path separator.
    if (qEnvironmentVariableIsSet("QUADRILO_KEEP_PDF"))
        QFile::copy(pdf, qEnvironmentVariable("QUADRILO_KEEP_PDF") + QFileInfo(pdf).fileName());
    testsupport::TempDir images;
    QProcess render;
    render.start(s("pdftoppm"), {s("-r"), s("300"), s("-png"), pdf, images.filePath(s("pagina"))});
    // A render that exceeds 30 seconds or exits non-zero yields an empty string.
    if (!render.waitForFinished(30000) || render.exitCode() != 0)
        return {};
    const QStringList pages = QDir(images.path()).entryList({s("pagina*.png")});
    // pdftoppm writes one PNG per page with the given prefix; any count other than one yields an
    // empty string, so a label that runs onto a second page fails the comparison.
    if (pages.size() != 1)
        return {};
    QProcess scan;
    scan.start(s("zbarimg"), {s("--quiet"), s("--raw"), images.filePath(pages[0])});
    scan.waitForFinished(30000);
    // With --raw, zbarimg prints only the decoded data; trimming drops its final newline.
    return QString::fromUtf8(scan.readAllStandardOutput()).trimmed();
}

using LabelPrintingTest = OnEitherArchive<LabelPrintingWindow>;

} // namespace

// Entrata and Uscita labels differ in captions and in the spaces around colons, and each must be
// kept exactly.
TEST(LabelText, CaptionsAsEachRegisterSpacesThem)
{
    const printing::LabelFields fields{s("5"), s("07/12/2026"), s("ALFA"), s("Ragioneria"), s("Rossi"), {}};
    EXPECT_EQ(printing::labelText(layout::RegisterKind::Entrata, fields),
              s("N.Prot/Entrata       5\nData      07/12/2026\nMittente : ALFA\nSettore:  Ragioneria\nAssegnata a: Rossi"));
    EXPECT_EQ(printing::labelText(layout::RegisterKind::Uscita, fields),
              s("N.Prot/Uscita       5\nData      07/12/2026\nDestinatario :ALFA\nSettore: Ragioneria\nAssegnata a:Rossi"));
}

// From the Archiviazione menu the label is for the Uscita register and goes to the default printer
// with no dialog.
TEST_F(LabelPrintingWindow, TheLabelIsPrintedAndTheScratchCellEmptied)
{
    openDefault();
    trigger("MenuArchiviazione");
    fill("07/12/2026", "BETA SPA", "Ragioneria", "Rossi");
    clickLabel();
    EXPECT_TRUE(dialogs.boxes().empty());
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].printer, s("Ufficio")) << "the default printer";
    const QString text = pdfText(printers.jobs[0].pdfPath).simplified();
    EXPECT_TRUE(text.contains(s("N.Prot/Uscita 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("Destinatario :BETA SPA")));
    EXPECT_TRUE(text.contains(s("Assegnata a:Rossi")));
    EXPECT_FALSE(text.contains(s("N.Prot.")));

    // The run uses cell (1,47) of Entrata as scratch and must leave it empty, with row 1 and
    // column 47 at these sizes and no print area.
    auto entrata = sheet(layout::kEntrata);
    EXPECT_TRUE(entrata.isEmpty(1, 47));
    EXPECT_DOUBLE_EQ(entrata.rowHeight(1), 14);
    EXPECT_NEAR(entrata.columnWidth(47), 32.86, 0.01);
    EXPECT_TRUE(entrata.pageSetup().printArea.empty());
    EXPECT_EQ(session->workbook().data().activeSheet, entrata.index()) << "Entrata is selected";

    // A second click must print the same text, so nothing the first run leaves behind changes the
    // layout.
    clickLabel();
    ASSERT_EQ(printers.jobs.size(), 2u);
    EXPECT_EQ(pdfText(printers.jobs[1].pdfPath).simplified(), text) << "the same layout again";
}

// The label stands alone where a label sheet's first label is: the list's
// header, grid and zoom that the sheet keeps are not printed with it, and
// the sheet keeps them.
TEST_F(LabelPrintingWindow, TheLabelPrintsAloneAtTheTopOfThePageAndTheSheetKeepsItsSetup)
{
    // The list's header, footer, gridlines, 70% zoom and half-inch top margin are set before
    // opening; none may show on the label, and all must survive it.
    store::Workbook workbook = makeArchive();
    xls::PageSetup& list = workbook.sheet(layout::kEntrata)->editPageSetup();
    list.header = s("&CStampa  Lista Protocolli in Entrata  ---");
    list.footer = s("&CPagina &P di &N");
    list.printGridlines = true;
    list.scale = 70;
    list.topMargin = 0.5;
    open(workbook);
    trigger("MenuClienti");
    fill("07/12/2026", "ALFA", "Ragioneria", "Rossi");
    clickLabel();
    ASSERT_EQ(printers.jobs.size(), 1u);
    const QString text = pdfText(printers.jobs[0].pdfPath);
    EXPECT_FALSE(text.contains(s("Stampa")) || text.contains(s("Pagina"))) << text.toStdString();
    EXPECT_TRUE(text.trimmed().startsWith(s("N.Prot/Entrata"))) << "first on the page";
    const QStringList words = pdfWordBoxes(printers.jobs[0].pdfPath);
    ASSERT_FALSE(words.isEmpty());
    // The third field of the first word box is its top; the top margin in points is 0.5 × 72 = 36,
    // so the word must start less than 56 points from the page top.
    EXPECT_LT(words[0].section(QLatin1Char(' '), 2, 2).toDouble(), 0.5 * 72 + 20) << words[0].toStdString() << ": under the top margin";

    const xls::PageSetup& kept = sheet(layout::kEntrata).pageSetup();
    EXPECT_EQ(kept.header, list.header);
    EXPECT_EQ(kept.footer, list.footer);
    EXPECT_TRUE(kept.printGridlines);
    EXPECT_EQ(kept.scale, 70);
    EXPECT_TRUE(kept.printArea.empty());
}

TEST_P(LabelPrintingTest, TheLabelGoesToThePrinterChosenDuringTheRun)
{
    openDefault();
    // The label must follow a printer chosen during the run rather than the default.
    printers.choose(s("Segreteria"));   // as the printer window does
    trigger("MenuClienti");
    fill("07/12/2026", "ALFA", "Ragioneria", "Rossi");
    clickLabel();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].printer, s("Segreteria"));
}

TEST_P(LabelPrintingTest, AnEmptyFieldPrintsNothing)
{
    openDefault();
    trigger("MenuClienti");
    // An empty sector refuses the label and puts focus back on the date field.
    fill("07/12/2026", "ALFA", "", "Rossi");
    clickLabel();
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE- I Campi DATA /MITTENTE - DESTINATARIO/OGGETTO  devono essere sempre compilati !")});
    EXPECT_TRUE(printers.jobs.empty());
    EXPECT_EQ(form->focusWidget(), child<QLineEdit>(*form, "Text2"));
    EXPECT_NE(sheet(layout::kEntrata).rowHeight(1), 107);
}

TEST_P(LabelPrintingTest, NoDefaultPrinterIsSaid)
{
    openDefault();
    // Clearing the default gives one error box and leaves the scratch cell empty; clearing every
    // printer too gives a different error that says how to add one.
    printers.defaultName.clear();
    trigger("MenuClienti");
    fill("07/12/2026", "ALFA", "Ragioneria", "Rossi");
    clickLabel();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(s(" ERRORE: Nessuna stampante predefinita: l'etichetta non è stata stampata !\n"
                                                       "Occorre impostare una stampante predefinita")));
    EXPECT_TRUE(sheet(layout::kEntrata).isEmpty(1, 47));

    // No printer at all: said so, with how to add one.
    dialogs.clear();
    printers.names.clear();
    clickLabel();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(s(" ERRORE: L'etichetta non è stata stampata !\n"
                                                       "Su questo computer non è stata trovata nessuna stampante.\n"
                                                       "Per aggiungerne una: Impostazioni di sistema > Stampanti")))
        << dialogs.boxes()[0].text.toStdString();
    EXPECT_TRUE(printers.jobs.empty());
}

// With the compliant register on, the number is padded to seven digits and followed by the year of
// the date.
TEST_P(LabelPrintingTest, ACompliantRegisterLabelsTheNumberWithItsYear)
{
    store::Workbook workbook = makeArchive();
    ASSERT_TRUE(layout::setCompliantRegister(workbook, true));
    open(workbook);
    trigger("MenuArchiviazione");
    fill("07/12/2026", "BETA SPA", "Ragioneria", "Rossi");
    clickLabel();
    ASSERT_EQ(printers.jobs.size(), 1u);
    const QString text = pdfText(printers.jobs[0].pdfPath).simplified();
    EXPECT_TRUE(text.contains(s("N.Prot/Uscita 0000001/2026"))) << text.toStdString();
}

// The barcode under the label's lines gives the segnatura back to a scanner
// (zbarimg reading the page as a 300 dpi scan would).
TEST_P(LabelPrintingTest, TheBarcodeReadsAsTheSegnatura)
{
    store::Workbook workbook = makeArchive();
    // The AOO code set in Varie starts the segnatura; the long sender checks that the label still
    // fits on one page.
    workbook.sheet(layout::kVarie)->setText(layout::kOwnerAooCode.row, layout::kOwnerAooCode.column, s("A3E5B2C"));
    open(workbook);
    trigger("MenuClienti");
    fill("07/12/2026", "Comune di Nessunluogo, Ufficio Tecnico, Servizio Lavori Pubblici e Manutenzioni", "Ragioneria", "Rossi");
    clickLabel();
    ASSERT_EQ(printers.jobs.size(), 1u);
    // The segnatura is the AOO code, E or U for the register, the padded number with its year,
    // then the date, all separated by spaces.
    EXPECT_EQ(scannedBarcode(printers.jobs[0].pdfPath), s("A3E5B2C E 0000001/2026 07/12/2026"));
    // Without an AOO code the segnatura starts at the register letter; a date that does not parse
    // gives an empty string, so no barcode.
    EXPECT_EQ(printing::segnatura({}, layout::RegisterKind::Uscita, s("12"), s("31/12/2026")), s("U 0000012/2026 31/12/2026"));
    EXPECT_EQ(printing::segnatura({}, layout::RegisterKind::Uscita, s("12"), s("domani")), QString()) << "no date, no barcode";
}

// The receipt of an incoming protocol: in Prot, opened, saying what was
// registered, its barcode the segnatura.
TEST_F(LabelPrintingWindow, TheReceiptOfAnIncomingProtocolIsSavedInProtAndOpened)
{
    store::Workbook workbook = makeArchive();
    auto varie = *workbook.sheet(layout::kVarie);
    varie.setText(layout::kOwnerName.row, layout::kOwnerName.column, s("Comune di Prova"));
    varie.setText(layout::kOwnerAooCode.row, layout::kOwnerAooCode.column, s("AOO1"));
    auto entrata = *workbook.sheet(layout::kEntrata);
    // Row 2 holds protocol 12 with two attachments and row 3 a cancelled protocol 13.
    entrata.setNumber(2, layout::reg::kNumber, 12);
    entrata.setDate(2, layout::reg::kDate, QDate(2026, 12, 7));
    entrata.setText(2, layout::reg::kCorrespondent, s("Anna Verdi"));
    entrata.setText(2, layout::reg::kSubject, s("Domanda di contributo"));
    entrata.setText(2, layout::reg::kAttachments, s("2"));
    entrata.setNumber(3, layout::reg::kNumber, 13);
    entrata.setDate(3, layout::reg::kDate, QDate(2026, 12, 7));
    entrata.setText(3, layout::reg::kSubject, s("Doppione"));
    entrata.setText(3, layout::reg::kCancelled, s("ANNULLATO"));
    open(workbook);
    trigger("MenuClienti");
    // Without a selection the receipt button only asks for one.
    QTest::mouseClick(child<QPushButton>(*form, "cmdRicevuta"), Qt::LeftButton);
    EXPECT_EQ(dialogs.texts(), QStringList{s("Scegliere prima dall'elenco il protocollo in Entrata di cui rilasciare la ricevuta.")});

    auto* list = child<QTreeView>(*form, "ListView1");
    dialogs.clear();
    // Clicking the centre of the item's visual rect selects list row 1, protocol 13, as a user
    // would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QTest::mouseClick(child<QPushButton>(*form, "cmdRicevuta"), Qt::LeftButton);
    EXPECT_EQ(dialogs.texts(), QStringList{s("Il protocollo 13 in Entrata è annullato: non se ne rilascia la ricevuta.")});
    EXPECT_TRUE(desktop.documents.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QTest::mouseClick(child<QPushButton>(*form, "cmdRicevuta"), Qt::LeftButton);
    // A valid protocol's receipt is saved in Prot under the register's prefix and opened on the
    // desktop.
    const QString pdf = folder.filePath(s("Prot/Entrata-12 ricevuta.pdf"));
    EXPECT_EQ(desktop.documents, QStringList{pdf});
    const QString text = pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(s("Il documento ricevuto da Anna Verdi è stato registrato al protocollo n. 12 del 07/12/2026."))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("Oggetto: Domanda di contributo Allegati: 2")));
    EXPECT_TRUE(text.contains(s("Rilasciata il 08/12/2026 alle 09:05 da mario")));
    EXPECT_EQ(scannedBarcode(pdf), s("AOO1 E 0000012/2026 07/12/2026"));
}

// On an A4 sheet of 3 x 8 labels the label goes where it was asked, and the
// next one is proposed the next time.
TEST_P(LabelPrintingTest, OnAnA4SheetTheLabelGoesToThePositionChosen)
{
    store::Workbook workbook = makeArchive();
    // 3x8 in the label-sheet cell of Varie prints on A4 sheets of 3 columns by 8 rows, 24
    // positions.
    workbook.sheet(layout::kVarie)->setText(layout::kLabelSheet.row, layout::kLabelSheet.column, s("3x8"));
    open(workbook);
    trigger("MenuClienti");
    // The missing field is refused before any position is asked.
    fill("07/12/2026", "BETA SPA", "", "Rossi");
    clickLabel();
    EXPECT_EQ(dialogs.texts(), QStringList{s(" ERRORE- I Campi DATA /MITTENTE - DESTINATARIO/OGGETTO  devono essere sempre compilati !")})
        << "refused before the position is asked";
    dialogs.clear();
    fill("07/12/2026", "BETA SPA", "Ragioneria", "Rossi");
    dialogs.answerInput(s("25"));
    clickLabel();
    // 25 is one past the last position, so it is refused and nothing prints.
    EXPECT_EQ(dialogs.texts().value(1), s("ERRORE: La posizione deve essere un numero da 1 a 24."));
    EXPECT_TRUE(printers.jobs.empty());

    dialogs.clear();
    // Positions run across rows: 1 to 3 fill the first row and 4 to 6 the second.
    dialogs.answerInput(s("5"));   // second column, second row
    clickLabel();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(dialogs.initialTexts().value(1), s("1"));
    QProcess boxes;
    boxes.start(s("pdftotext"), {s("-bbox"), printers.jobs[0].pdfPath, s("-")});
    ASSERT_TRUE(boxes.waitForFinished(30000));
    const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
    // pdftotext -bbox lists the page size and each word's box in points; the patterns take the
    // page size and the top-left corner of N.Prot/Entrata.
    static const QRegularExpression page(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)")re"));
    static const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>N\.Prot/Entrata<)re"));
    const auto paper = page.match(html);
    const auto found = word.match(html);
    ASSERT_TRUE(paper.hasMatch() && found.hasMatch()) << html.left(600).toStdString();
    EXPECT_NEAR(paper.captured(1).toDouble(), 595, 1) << "A4";
    EXPECT_NEAR(paper.captured(2).toDouble(), 842, 1);
    // A4 is about 595 by 842 points, so position 5 starts past 595/3 ≈ 198 across and 842/8 ≈ 105
    // down, each checked within 40 points.
    EXPECT_GT(found.captured(1).toDouble(), 595.0 / 3) << "in the second column";
    EXPECT_LT(found.captured(1).toDouble(), 595.0 / 3 + 40);
    EXPECT_GT(found.captured(2).toDouble(), 842.0 / 8) << "in the second row";
    EXPECT_LT(found.captured(2).toDouble(), 842.0 / 8 + 40);

    dialogs.clear();
    dialogs.answerInput(std::nullopt);
    clickLabel();
    // After position 5 prints, 6 is proposed next and kept in Varie's next-label cell.
    EXPECT_EQ(dialogs.initialTexts().value(2), s("6")) << "the next label proposed";
    EXPECT_EQ(printers.jobs.size(), 1u) << "Annulla prints nothing";
    EXPECT_EQ(sheet(layout::kVarie).value(layout::kNextLabel.row, layout::kNextLabel.column).number(), 6)
        << "kept in the workbook with its next save, for the next start";
}

// The last label of a sheet and those of its third column stay whole on
// their label, barcode included, however long the sender.
TEST_P(LabelPrintingTest, TheCornerLabelsOfAnA4SheetKeepTheirBarcode)
{
    store::Workbook workbook = makeArchive();
    auto varie = *workbook.sheet(layout::kVarie);
    varie.setText(layout::kLabelSheet.row, layout::kLabelSheet.column, s("3x8"));
    varie.setText(layout::kOwnerAooCode.row, layout::kOwnerAooCode.column, s("c_h501-AOO1"));
    open(workbook);
    trigger("MenuClienti");
    fill("07/12/2026", "Comune di Nessunluogo, Ufficio Tecnico, Servizio Lavori Pubblici e Manutenzioni", "Ragioneria", "Rossi");
    // Position 3 ends the first row and 24 is the last of the sheet; with a long sender each must
    // still print on one page with a barcode that reads whole.
    for (const char* position : {"3", "24"}) {
        dialogs.answerInput(s(position));
        clickLabel();
    }
    ASSERT_EQ(printers.jobs.size(), 2u);
    for (const auto& job : printers.jobs)
        EXPECT_EQ(scannedBarcode(job.pdfPath), s("c_h501-AOO1 E 0000001/2026 07/12/2026")) << "one page, the barcode whole";
}

QUADRILO_ON_EITHER_ARCHIVE(LabelPrintingTest);
