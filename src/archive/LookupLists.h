#pragma once

// The five lookup lists (correspondence types, document types, sectors,
// assignees, contact types), numbered 1 to 5 as the columns A to E of sheet
// Varie that keep them in a workbook. A list runs from its first entry down
// to the first one missing, as the column down to its first empty cell.

#include "store/Workbook.h"

#include <QStringList>

#include <memory>

namespace quadrilo::archive {

class Database;

// How many entries a list can hold: the rows of a sheet below its caption.
inline constexpr int kMaxListEntries = 65535;

class LookupLists {
public:
    enum class Added { Yes, Full, Failed };

    virtual ~LookupLists() = default;
    // The entries in order; empty when the archive did not answer.
    virtual QStringList entries(int list) = 0;
    // value into the first free place of the list (after the last entry);
    // Failed with why in error.
    virtual Added add(int list, const QString& value, QString& error) = 0;
    // The entry at position (0 the first) becomes value; false with why in error.
    virtual bool replace(int list, int position, const QString& value, QString& error) = 0;
};

// The lists of the workbook's sheet Varie, which reading selects.
std::unique_ptr<LookupLists> workbookLookupLists(store::Workbook& workbook);
// The lists of the shared archive; database must outlive them.
std::unique_ptr<LookupLists> sharedLookupLists(Database& database);

} // namespace quadrilo::archive
