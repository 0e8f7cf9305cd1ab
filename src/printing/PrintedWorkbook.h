#pragma once

// The workbook a list is laid out and printed from: the open one, or on the
// shared archive a snapshot of the server laid out as the program's sheets.

#include "desktop/PanelContext.h"

#include <optional>

namespace quadrilo::printing {

// The workbook holding the sheet to print; on the shared archive it is made
// in snapshot, for this print only. Null when the server did not give it
// (the user has been told).
store::Workbook* workbookToPrint(PanelContext& context, QWidget* parent, const QString& sheet, std::optional<store::Workbook>& snapshot);

// What a page's &F names: the workbook's file, or the shared archive.
QString printedFileName(const PanelContext& context);

} // namespace quadrilo::printing
