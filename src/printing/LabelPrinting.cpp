#include "printing/LabelPrinting.h"

#include "desktop/Printers.h"
#include "printing/Barcode.h"
#include "printing/PrintOutcome.h"
#include "printing/SheetPrint.h"
#include "store/Sheet.h"

#include <QPainter>
#include <QRectF>

namespace quadrilo::printing {

namespace layout = store::layout;
using layout::RegisterKind;

namespace {

constexpr int kLabelRow = 1;
constexpr int kLabelColumn = 47;  // AU

} // namespace

QString labelText(RegisterKind kind, const LabelFields& fields)
{
    const bool entrata = kind == RegisterKind::Entrata;
    return (entrata ? QStringLiteral("N.Prot/Entrata       ") : QStringLiteral("N.Prot/Uscita       ")) + fields.number
        + QLatin1Char('\n') + QStringLiteral("Data      ") + fields.date + QLatin1Char('\n')
        + (entrata ? QStringLiteral("Mittente : ") : QStringLiteral("Destinatario :")) + fields.correspondent
        + QLatin1Char('\n') + (entrata ? QStringLiteral("Settore:  ") : QStringLiteral("Settore: ")) + fields.sector
        + QLatin1Char('\n') + (entrata ? QStringLiteral("Assegnata a: ") : QStringLiteral("Assegnata a:")) + fields.assignee;
}

LabelOutcome printProtocolLabel(PanelContext& context, QWidget* parent, RegisterKind kind, const LabelFields& fields)
{
    for (const QString* field : {&fields.number, &fields.date, &fields.correspondent, &fields.sector, &fields.assignee})
        if (field->isEmpty()) {
            context.dialogs.message(parent, kProductName,
                                    QStringLiteral(" ERRORE- I Campi DATA /MITTENTE - DESTINATARIO/OGGETTO  devono essere sempre compilati !"),
                                    MessageIcon::None);
            return LabelOutcome::MissingField;
        }
    auto sheet = context.workbook().sheet(layout::kEntrata);
    if (!sheet)
        return LabelOutcome::PrintFailed;
    sheet->activate();
    sheet->select(store::CellRef{kLabelRow, kLabelColumn});
    const store::RangeRef cell = store::RangeRef::cell(kLabelRow, kLabelColumn);
    sheet->setRowHeight(kLabelRow, 107);
    sheet->setColumnWidth(kLabelColumn, 32.86);
    sheet->setFontSize(cell, 9);
    sheet->setHorizontalAlignment(cell, xls::HorizontalAlignment::Left);
    sheet->setVerticalAlignment(cell, xls::VerticalAlignment::Top);
    sheet->setWrap(cell, true);
    sheet->setIndent(cell, 2);
    sheet->setShrinkToFit(cell, false);
    sheet->setRotation(cell, 0);
    sheet->setReadingOrder(cell, xls::ReadingOrder::Context);
    sheet->unmerge(cell);
    // Blank lines under the text keep the barcode's room when the text wraps.
    sheet->setText(kLabelRow, kLabelColumn, labelText(kind, fields) + (fields.segnatura.isEmpty() ? QString() : QStringLiteral("\n\n\n")));

    // The cell alone prints, at its size, where a label sheet's first label
    // is: without the list's header and footer, titles, grid or zoom. The
    // sheet's own page setup comes back afterwards, its print area emptied.
    const xls::PageSetup sheetPage = sheet->pageSetup();
    xls::PageSetup& labelPage = sheet->editPageSetup();
    labelPage.printArea = {xls::CellRange{kLabelRow - 1, kLabelRow - 1, kLabelColumn - 1, kLabelColumn - 1}};
    labelPage.header.clear();
    labelPage.footer.clear();
    labelPage.titleRows.reset();
    labelPage.titleColumns.reset();
    labelPage.printGridlines = false;
    labelPage.fitToPage = false;
    labelPage.scale = 100;
    const QString printer = context.printers.currentPrinter();
    PrintJob job;
    if (!printer.isEmpty())
        job = context.printers.print(printer, QStringLiteral("Etichetta protocollo"), [&](QPagedPaintDevice& device) {
            printSheet(device, *sheet, std::nullopt, {}, pageFacts(context.clock.now(), context.session.path()),
                       [&](QPainter& painter, const QRectF& cell) {
                           if (!fields.segnatura.isEmpty())
                               drawCode128(painter, QRectF(cell.left() + 4, cell.bottom() - 30, cell.width() - 8, 24), fields.segnatura);
                       });
            return true;
        });
    sheet->editPageSetup() = sheetPage;
    sheet->editPageSetup().printArea = {};

    sheet->select(store::CellRef{5, 46});  // AT5
    sheet->clear(kLabelRow, kLabelColumn);
    sheet->select(store::CellRef{kLabelRow, kLabelColumn});
    sheet->setRowHeight(kLabelRow, 14);
    if (printer.isEmpty()) {
        tellNoPrinter(context.dialogs, context.printers, parent, QStringLiteral("l'etichetta non è stata stampata"));
        return LabelOutcome::PrintFailed;
    }
    return tellPrintOutcome(context.dialogs, parent, job, printer) ? LabelOutcome::Printed : LabelOutcome::PrintFailed;
}

} // namespace quadrilo::printing
