// The address book printed page by page from the contact panel.

#include "printing/ContactListPrinting.h"
#include "support/MainWindowFixture.h"

#include <QPushButton>
#include <QTest>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// Tests for printing the contact list from the contacts panel: the run asks a zoom percentage,
// then asks page by page whether to print, sends each confirmed page to the printer and leaves its
// page setup on the Cliente sheet. addressBook builds an archive with a given number of contacts
// and an owner name; ContactListPrintingWindow opens the panel and clicks its print button. Dialog
// answers are queued before print() runs, and printed jobs are read back as PDF text.
store::Workbook addressBook(int count)
{
    store::Workbook workbook = makeArchive();
    auto cliente = *workbook.sheet(layout::kCliente);
    // Row i+1 holds contact i: its number in column 1, a name zero-padded to three digits in
    // column 2 (contact 5 reads CONTATTO 005) and a note in column 17.
    for (int i = 1; i <= count; ++i) {
        cliente.setNumber(i + 1, 1, i);
        cliente.setText(i + 1, 2, QStringLiteral("CONTATTO %1").arg(i, 3, 10, QLatin1Char('0')));
        cliente.setText(i + 1, 17, QStringLiteral("nota %1").arg(i));
    }
    // The owner name set in Varie appears in the printed title.
    workbook.sheet(layout::kVarie)->setText(2, 18, s("Comune di Prova"));
    return workbook;
}

class ContactListPrintingWindow : public MainWindowTest {
protected:
    // Opens the contacts panel through its menu action and clicks Command72, so every answer the
    // run needs must be queued beforehand.
    void print()
    {
        trigger("MnContatti");
        QTest::mouseClick(child<QPushButton>(*form, "Command72"), Qt::LeftButton);
    }
};

using ContactListPrintingTest = OnEitherArchive<ContactListPrintingWindow>;

} // namespace

// Five contacts fit on one page: the zoom is asked, then a single page 1 of 1 confirmation.
TEST_F(ContactListPrintingWindow, AOnePageListAsksOnceAndPrintsIt)
{
    open(addressBook(5));
    dialogs.answerInput(s("70"));
    dialogs.answerYes();
    print();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0],
              (RecordedBox{Kind::Input, s("Quadrilo"), s("Digita la percentuale di Zoom della Stampa 50-60-70-80-90-100.................."), MessageIcon::None}));
    EXPECT_EQ(dialogs.boxes()[1],
              (RecordedBox{Kind::YesNo, s("Stampa Risultato "), s("Vuoi Procedere alla stampa   ?  Pagine     1    di    1"), MessageIcon::None}));
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(printers.jobs[0].printer, s("Ufficio"));
    const QString text = pdfText(printers.jobs[0].pdfPath).simplified();
    EXPECT_TRUE(text.contains(s("Stampa Contatti Comune di Prova------ del 08/12/2026"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("CONTATTO 005")));

    const xls::PageSetup& page = sheet(layout::kCliente).pageSetup();
    EXPECT_EQ(page.orientation, xls::Orientation::Landscape);
    // The print area A1:Q6 is the header row plus five contacts across columns A to Q; the first
    // row and columns A and B repeat as titles.
    EXPECT_EQ(page.printArea[0], (xls::CellRange{0, 5, 0, 16})) << "A1:Q6";
    EXPECT_EQ(page.titleRows, (xls::Span{0, 0}));
    EXPECT_EQ(page.titleColumns, (xls::Span{0, 1}));
    EXPECT_EQ(page.scale, 70);
    // Cells (1,47) and (1,48) end up holding the page reached and the page total, both 1 here.
    EXPECT_EQ(sheet(layout::kCliente).value(1, 47), CellValue::fromNumber(1));
    EXPECT_EQ(sheet(layout::kCliente).value(1, 48), CellValue::fromNumber(1));
}

// At 100% zoom, 120 contacts take at least three pages; Yes prints page 1 and No on page 2 stops
// the run, so there is one job.
TEST_F(ContactListPrintingWindow, NoStopsThePagesThatFollow)
{
    open(addressBook(120));
    dialogs.answerInput(s("100"));
    dialogs.answerYes();
    dialogs.answerNo();
    print();
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    const QString second = dialogs.boxes()[2].text;
    EXPECT_TRUE(second.startsWith(s("Vuoi Procedere alla stampa   ?  Pagine     2    di    "))) << second.toStdString();
    // The page total is the last space-separated word of the second question.
    const int count = second.section(QLatin1Char(' '), -1).toInt();
    EXPECT_GE(count, 3);
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_EQ(sheet(layout::kCliente).value(1, 47), CellValue::fromNumber(2));
    EXPECT_EQ(sheet(layout::kCliente).value(1, 48), CellValue::fromNumber(count));
}

// The first run declines page 1; the second prints pages 1 and 2 and stops at page 3, so the
// second job is page 2.
TEST_P(ContactListPrintingTest, EveryPageCarriesTheHeaderRowAndTheNames)
{
    open(addressBook(120));
    dialogs.answerInput(s("100"));
    dialogs.answerNo();
    print();
    dialogs.answerInput(s("100"));
    dialogs.answerYes();
    dialogs.answerYes();
    dialogs.answerNo();
    print();
    ASSERT_EQ(printers.jobs.size(), 2u);
    const QString page2 = pdfText(printers.jobs[1].pdfPath);
    EXPECT_TRUE(page2.contains(s("Sociale/Cognome"))) << "the header row on top";
    EXPECT_FALSE(page2.contains(s("CONTATTO 001 "))) << "page 2 has its own rows";
    EXPECT_TRUE(page2.contains(s("CONTATTO 060")));
}

TEST_P(ContactListPrintingTest, AnEmptyAddressBookOrACancelPrintsNothing)
{
    open(makeArchive());
    print();
    EXPECT_EQ(dialogs.texts(), QStringList{s(" La stampa non può essere eseguita in assenza di Contatti inseriti ..................")});
    // TearDown is called directly so a second archive can be opened in the same test.
    TearDown();
    dialogs.clear();
    open(addressBook(3));
    // A cancelled zoom input ends the run: no page question follows and nothing prints.
    dialogs.answerInput(std::nullopt);
    print();
    EXPECT_TRUE(printers.jobs.empty());
    EXPECT_EQ(dialogs.boxes().size(), 1u);
}

// With no printer names and no default, the run reports the missing printer before asking anything
// else.
TEST_P(ContactListPrintingTest, WithoutAnyPrinterNoPageIsOffered)
{
    printers.names.clear();
    printers.defaultName.clear();
    open(addressBook(3));
    print();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(s(" ERRORE: La stampa non è stata eseguita !\nSu questo computer non è stata trovata nessuna stampante.")))
        << dialogs.boxes()[0].text.toStdString();
    EXPECT_TRUE(printers.jobs.empty());
}

QUADRILO_ON_EITHER_ARCHIVE(ContactListPrintingTest);
