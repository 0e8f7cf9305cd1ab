#pragma once

// The five lookup lists of sheet Varie, columns A to E.

#include "archive/LookupLists.h"

class QComboBox;

namespace quadrilo::settings {

// FillLookupList: the control's entries become the cells of the column of
// Varie from row 2 (below the header) down to the first empty cell, in row
// order: the entry at position p is row p + 2.
// Sheet Varie is selected. An editable control keeps the text it shows; a
// drop-down list is left with no entry chosen.
void fillLookupList(archive::LookupLists& lists, int column, QComboBox& control);

} // namespace quadrilo::settings
