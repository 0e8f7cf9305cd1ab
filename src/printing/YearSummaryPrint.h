#pragma once

// "Riepilogo dell'anno": the year's summary of both registers as a PDF, with
// its bar charts, and the command of the Stampe panel that makes it.

#include "archive/YearSummary.h"
#include "desktop/PanelContext.h"

#include <QString>

namespace quadrilo::printing {

// Writes the summary (A4, portrait) whole or not at all; "" when done,
// otherwise why not, in Italian. owner heads every page.
QString writeYearSummary(const archive::YearSummary& summary, const QString& owner, const QString& path);

// "Riepilogo-2026.pdf".
QString yearSummaryFileName(int year);

// Asks the year (this year proposed), writes the summary of the workbook's
// registers into the folder Registri and opens it. The path, "" when nothing
// was written.
QString makeYearSummary(PanelContext& context, QWidget* parent);

} // namespace quadrilo::printing
