/*
 * Prints the contact list sheet page by page, after asking for a zoom and before each page asking
 * whether to go on. The printer is resolved first, then the sheet's page setup is rewritten for
 * landscape printing of the filled rows and columns, and the page count comes from planning the
 * print of that setup. Row 1 cells AU and AV hold the current page and the total while each page
 * is offered, and the workbook is saved at the end. It returns the number of pages printed, or
 * nothing when printing never started.
 */
#include "printing/ContactListPrinting.h"

#include "printing/PrintedWorkbook.h"
#include "desktop/Printers.h"
#include "printing/ListPrinting.h"
#include "printing/PrintOutcome.h"
#include "printing/SheetPrint.h"
#include "store/Layout.h"
#include "store/Sheet.h"

namespace quadrilo::printing {

namespace layout = store::layout;

namespace {

// Column numbers are 1-based: 47 is AU and 48 is AV.
constexpr int kPageCell = 47;   // AU1: the page being offered
constexpr int kCountCell = 48;  // AV1: the page count

void layOutContacts(store::Workbook& workbook, store::Sheet& sheet, QDate today, int zoom)
{
    const QString owner = headerOwnerName(workbook);
    // With A1 empty the print area is only the first row; otherwise it runs down to the last
    // filled cell of column A.
    const int lastRow = sheet.isEmpty(1, 1) ? 1 : sheet.endDown(1, 1);
    xls::PageSetup& page = sheet.editPageSetup();
    // The range is 0-based: rows 0 to lastRow-1 and the columns of the contact headers.
    page.printArea = {xls::CellRange{0, lastRow - 1, 0, layout::contact::kHeaderCount - 1}};
    // The first row and the first two columns repeat on every page.
    page.titleRows = xls::Span{0, 0};
    page.titleColumns = xls::Span{0, 1};
    // "&C" centres the header text; it carries the owner's name and today's date as dd/MM/yyyy.
    page.header = QStringLiteral("&CStampa  Contatti       ") + owner + QStringLiteral("------") + QStringLiteral(" del     ")
        + today.toString(QStringLiteral("dd/MM/yyyy"));
    setListPage(page, zoom);
    page.printHeadings = false;
    page.printNotes = false;
    page.horizontalResolution = 600;
    page.verticalResolution = 600;
    page.centerHorizontally = false;
    page.centerVertically = false;
    page.draft = false;
    page.firstPageNumber.reset();
    page.overThenDown = false;
    page.blackAndWhite = false;
    page.printErrors = 0;
    page.orientation = xls::Orientation::Landscape;
}

} // namespace

// Builds the question asked before each page, with the page number and the total, for example page
// 2 of 5.
QString pageQuestion(int page, int count)
{
    return QStringLiteral("Vuoi Procedere alla stampa   ? ") + QStringLiteral(" Pagine     ") + QString::number(page)
        + QStringLiteral("    di    ") + QString::number(count);
}

std::optional<int> printContactList(PanelContext& context, QWidget* parent)
{
    Dialogs& dialogs = context.dialogs;
    std::optional<store::Workbook> snapshot;
    // The workbook to print may be a snapshot held in snapshot, which must outlive every use of
    // source and workbook below.
    store::Workbook* source = workbookToPrint(context, parent, layout::kCliente, snapshot);
    if (!source)
        return std::nullopt;
    store::Workbook& workbook = *source;
    auto sheet = workbook.sheet(layout::kCliente);
    // Row 2, column A empty means no contact below the header row, so nothing is printed.
    if (!sheet || sheet->isEmpty(2, 1)) {
        dialogs.message(parent, kProductName,
                        QStringLiteral(" La stampa non può essere eseguita in assenza di Contatti inseriti .................."),
                        MessageIcon::Information);
        return std::nullopt;
    }
    // Where it goes is known before a page is offered.
    const QString printer = context.printers.currentPrinter();
    if (printer.isEmpty()) {
        tellNoPrinter(dialogs, context.printers, parent, QStringLiteral("la stampa non è stata eseguita"));
        return std::nullopt;
    }
    sheet->activate();
    // The page cells are emptied before the prompts, so a cancelled run leaves no stale page
    // numbers.
    sheet->clear(1, kPageCell);
    sheet->clear(1, kCountCell);
    const auto answer = dialogs.inputBox(
        parent, kProductName, QStringLiteral("Digita la percentuale di Zoom della Stampa 50-60-70-80-90-100.................."),
        QStringLiteral("70"));
    // An empty optional means the dialog was dismissed, which ends printing without an error
    // message.
    if (!answer)
        return std::nullopt;  // Annulla: nothing printed
    // Zoom values outside kMinZoom to kMaxZoom, or text that is not a number, come back empty and
    // are reported.
    const auto zoom = parseZoom(*answer);
    if (!zoom) {
        dialogs.message(parent, kProductName,
                        QStringLiteral(" ERRORE: La percentuale di Zoom deve essere un numero da %1 a %2 !").arg(kMinZoom).arg(kMaxZoom),
                        MessageIcon::Information);
        return std::nullopt;
    }
    layOutContacts(workbook, *sheet, context.clock.now().date(), *zoom);
    // The page count is the number of pages down, taken after layOutContacts has set the zoom and
    // print area it depends on.
    const int count = planPrint(*sheet).pagesDown;
    const PageFacts facts = pageFacts(context.clock.now(), printedFileName(context));
    int printed = 0;
    // Each page is printed as its own job, so declining page 3 of 5 still leaves pages 1 and 2
    // printed.
    for (int page = 1; page <= count; ++page) {
        sheet->setNumber(1, kPageCell, page);
        sheet->setNumber(1, kCountCell, count);
        // A No answer stops the loop; the pages printed so far are kept and counted.
        if (!dialogs.askYesNo(parent, QStringLiteral("Stampa Risultato "), pageQuestion(page, count)))
            break;
        const PrintJob job = context.printers.print(printer, QStringLiteral("Stampa Contatti"), [&](QPagedPaintDevice& device) {
            printSheet(device, *sheet, page, {}, facts);
            return true;
        });
        // A job reported as failed stops the loop before the page is counted.
        if (!tellPrintOutcome(dialogs, parent, job, printer))
            break;
        ++printed;
    }
    // The page setup and page cells changed above are saved even when no page was printed.
    context.saveWorkbook();
    return printed;
}

} // namespace quadrilo::printing
