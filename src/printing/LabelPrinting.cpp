#include "printing/LabelPrinting.h"

#include "printing/PrintedWorkbook.h"
#include "desktop/Printers.h"
#include "printing/Barcode.h"
#include "printing/PrintOutcome.h"
#include "printing/SheetPrint.h"
#include "store/Sheet.h"

#include <QPainter>
#include <QRectF>

#include <algorithm>

namespace quadrilo::printing {

namespace layout = store::layout;
using layout::RegisterKind;

namespace {

constexpr int kLabelRow = 1;
constexpr int kLabelColumn = 47;  // AU
constexpr double kBarcodeRoom = 30;   // points under the lines: 24 of bars and a gap

// The label's lines within a label of a sheet, which cannot grow: each one
// line, but for the sender's name, which takes the lines left and is cut short
// when even they are too few.
QString fittedLabelText(RegisterKind kind, const LabelFields& fields, double width, double height)
{
    const double barcode = fields.segnatura.isEmpty() ? 0 : kBarcodeRoom;
    int lines = 5;
    while (cellTextHeight(lines + 1) + barcode <= height)
        ++lines;
    QStringList fitted;
    const QStringList given = labelText(kind, fields).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < given.size(); ++i)
        fitted << cellTextLines(given[i], width, i == 2 ? lines - 4 : 1);
    return fitted.join(QLatin1Char('\n'));
}

} // namespace

bool hasEveryLabelField(const LabelFields& fields)
{
    return std::ranges::none_of(std::initializer_list<const QString*>{&fields.number, &fields.date, &fields.correspondent, &fields.sector, &fields.assignee},
                                [](const QString* field) { return field->isEmpty(); });
}

QString labelText(RegisterKind kind, const LabelFields& fields)
{
    const bool entrata = kind == RegisterKind::Entrata;
    return (entrata ? QStringLiteral("N.Prot/Entrata       ") : QStringLiteral("N.Prot/Uscita       ")) + fields.number
        + QLatin1Char('\n') + QStringLiteral("Data      ") + fields.date + QLatin1Char('\n')
        + (entrata ? QStringLiteral("Mittente : ") : QStringLiteral("Destinatario :")) + fields.correspondent
        + QLatin1Char('\n') + (entrata ? QStringLiteral("Settore:  ") : QStringLiteral("Settore: ")) + fields.sector
        + QLatin1Char('\n') + (entrata ? QStringLiteral("Assegnata a: ") : QStringLiteral("Assegnata a:")) + fields.assignee;
}

std::optional<LabelSheet> labelSheetOf(const QString& text)
{
    const QStringList parts = text.trimmed().toLower().split(QLatin1Char('x'));
    bool columnsOk = false, rowsOk = false;
    const int columns = parts.value(0).trimmed().toInt(&columnsOk);
    const int rows = parts.value(1).trimmed().toInt(&rowsOk);
    if (parts.size() != 2 || !columnsOk || !rowsOk || columns < 1 || columns > 3 || rows < 1 || rows > 8)
        return std::nullopt;   // the label needs 62 x 36 mm
    return LabelSheet{columns, rows};
}

QStringList labelSheetChoices() { return {QString(), QStringLiteral("3x8"), QStringLiteral("3x7"), QStringLiteral("2x8"), QStringLiteral("2x7")}; }

LabelOutcome printProtocolLabel(PanelContext& context, QWidget* parent, RegisterKind kind, const LabelFields& fields,
                                const std::optional<LabelSlot>& slot)
{
    if (!hasEveryLabelField(fields)) {
        context.dialogs.message(parent, kProductName,
                                QStringLiteral(" ERRORE- I Campi DATA /MITTENTE - DESTINATARIO/OGGETTO  devono essere sempre compilati !"),
                                MessageIcon::None);
        return LabelOutcome::MissingField;
    }
    // The label is laid out in a cell of Entrata; on the shared archive, of a sheet of its own.
    store::Workbook scratch;
    if (context.onSharedArchive())
        scratch.addSheet(layout::kEntrata);
    auto sheet = (context.onSharedArchive() ? scratch : context.workbook()).sheet(layout::kEntrata);
    if (!sheet)
        return LabelOutcome::PrintFailed;
    sheet->activate();
    sheet->select(store::CellRef{kLabelRow, kLabelColumn});
    const store::RangeRef cell = store::RangeRef::cell(kLabelRow, kLabelColumn);
    // A4 is 595 x 842 points: a sheet's label fills its place on the sheet, less a margin.
    constexpr double kA4Width = 595.0, kA4Height = 842.0, kInset = 6.0;
    const double labelWidth = slot ? kA4Width / slot->sheet.columns - 2 * kInset : 0;
    const double labelHeight = slot ? kA4Height / slot->sheet.rows - 2 * kInset : 0;
    sheet->setRowHeight(kLabelRow, slot ? labelHeight : 107);
    sheet->setColumnWidth(kLabelColumn, slot ? columnCharactersFor(labelWidth) : 32.86);
    sheet->setFontSize(cell, 9);
    sheet->setHorizontalAlignment(cell, xls::HorizontalAlignment::Left);
    sheet->setVerticalAlignment(cell, xls::VerticalAlignment::Top);
    sheet->setWrap(cell, true);
    sheet->setIndent(cell, 2);
    sheet->setShrinkToFit(cell, false);
    sheet->setRotation(cell, 0);
    sheet->setReadingOrder(cell, xls::ReadingOrder::Context);
    sheet->unmerge(cell);
    // On a label printer blank lines under the text keep the barcode's room
    // however the text wraps; a sheet's label keeps its size.
    sheet->setText(kLabelRow, kLabelColumn,
                   slot ? fittedLabelText(kind, fields, labelWidth, labelHeight)
                        : labelText(kind, fields) + (fields.segnatura.isEmpty() ? QString() : QStringLiteral("\n\n\n")));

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
    if (slot) {
        const int index = slot->position - 1;
        labelPage.paperSize = 9;   // A4
        labelPage.orientation = xls::Orientation::Portrait;
        labelPage.leftMargin = ((index % slot->sheet.columns) * kA4Width / slot->sheet.columns + kInset) / 72.0;
        labelPage.topMargin = ((index / slot->sheet.columns) * kA4Height / slot->sheet.rows + kInset) / 72.0;
        labelPage.rightMargin = labelPage.bottomMargin = labelPage.headerMargin = labelPage.footerMargin = 0;
        labelPage.centerHorizontally = labelPage.centerVertically = false;
    }
    const QString printer = context.printers.currentPrinter();
    PrintJob job;
    if (!printer.isEmpty())
        job = context.printers.print(printer, QStringLiteral("Etichetta protocollo"), [&](QPagedPaintDevice& device) {
            printSheet(device, *sheet, std::nullopt, {}, pageFacts(context.clock.now(), printedFileName(context)),
                       [&](QPainter& painter, const QRectF& cell) {
                           if (!fields.segnatura.isEmpty())
                               drawCode128(painter, QRectF(cell.left(), cell.bottom() - kBarcodeRoom, cell.width(), 24), fields.segnatura);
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
