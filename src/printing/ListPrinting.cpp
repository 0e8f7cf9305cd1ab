/*
 * Looks up, for a list code, the sheet, the last column to print and the header title, reads the
 * zoom the user typed, and lays out that sheet's page before it is printed. applyListPageSetup is
 * the entry point: it takes the spec from listSpec, the owner's name from Varie for the header and
 * the used rows from column A. It then writes the margins, scale, gridlines, header and print area
 * into the sheet's page setup.
 */
#include "printing/ListPrinting.h"

#include "store/Layout.h"
#include "store/Sheet.h"

#include <QLocale>

#include <cmath>

namespace quadrilo::printing {

namespace layout = store::layout;

ListSpec listSpec(ListCode code)
{
    switch (code) {
    case ListCode::Lists: return {layout::kVarie, 5, QStringLiteral("Stampa  Causali e Varie  ---")};
    case ListCode::Entrata: return {layout::kEntrata, 11, QStringLiteral("Stampa  Lista Protocolli in Entrata  ---")};
    case ListCode::Uscita: return {layout::kUscita, 11, QStringLiteral("Stampa  Lista Protocolli in Uscita  ---")};
    }
    // Reached only for a value outside the three enumerators; it falls back to Entrata's sheet and
    // columns with an empty title.
    return {layout::kEntrata, 11, QString()};
}

std::optional<int> parseZoom(const QString& text)
{
    bool ok = false;
    // Read with Italian conventions, so a comma is the decimal separator; surrounding spaces are
    // trimmed first.
    const double value = QLocale(QLocale::Italian).toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    const double rounded = std::round(value);
    // The bounds are checked on the rounded value, so "85,5" reads as 85.5, rounds half away from
    // zero to 86, and is accepted if 86 lies within the bounds.
    if (rounded < kMinZoom || rounded > kMaxZoom)
        return std::nullopt;
    return static_cast<int>(rounded);
}

QString headerOwnerName(store::Workbook& workbook)
{
    const auto varie = workbook.sheet(layout::kVarie);
    // With no Varie sheet the owner is empty, and the header goes straight from the title to the
    // date part.
    QString owner = varie ? varie->text(layout::kOwnerName.row, layout::kOwnerName.column) : QString();
    return owner.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a plain "&" in a header starts a code
}

void setListPage(xls::PageSetup& page, int zoom)
{
    page.leftMargin = 0.21;
    page.rightMargin = 0.21;
    page.topMargin = 0.5;
    page.bottomMargin = 0.21;
    page.headerMargin = 0.21;
    page.footerMargin = 0.21;
    page.fitWidth = 1;
    page.fitHeight = 1;
    page.printGridlines = true;
    page.paperSize = 9;
    page.printerSettingsValid = true;
    // A zoom of its own governs the scale, as it does once set after the fit.
    page.fitToPage = false;
    page.scale = static_cast<std::uint16_t>(zoom);
}

void applyListPageSetup(store::Workbook& workbook, ListCode code, QDate today, int zoom)
{
    const ListSpec list = listSpec(code);
    auto sheet = workbook.sheet(list.sheet);
    if (!sheet)
        return;
    const QString owner = headerOwnerName(workbook);
    sheet->activate();
    // With A1 empty the print area covers row 1 only; otherwise it ends at the row endDown reports
    // from A1.
    const int lastRow = sheet->isEmpty(1, 1) ? 1 : sheet->endDown(1, 1);

    xls::PageSetup& page = sheet->editPageSetup();
    // &C centres the header, which reads the title, the owner, " --del     " and today as
    // dd/MM/yyyy.
    page.header = QStringLiteral("&C") + list.title + owner + QStringLiteral(" --del     ") + today.toString(QStringLiteral("dd/MM/yyyy"));
    setListPage(page, zoom);
    page.orientation = xls::Orientation::Portrait;
    // A register with cancelled records prints their mark too (column M, L between).
    int lastColumn = list.lastColumn;
    // A last non-empty row of 2 or more in the cancelled column means at least one record below
    // the heading row carries the mark.
    if (code != ListCode::Lists && sheet->lastNonEmptyRow(layout::reg::kCancelled) >= 2)
        lastColumn = layout::reg::kCancelled;
    // Each value is one less than the 1-based row and column counts used above.
    page.printArea = {xls::CellRange{0, lastRow - 1, 0, lastColumn - 1}};
}

} // namespace quadrilo::printing
