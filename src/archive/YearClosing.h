#pragma once

// Closing a year: the records of both registers registered in a past year
// leave Protocollo.xls for Archivio/Protocollo-ANNO.xls beside it, a workbook
// of the same layout and password. The closed year's file is written whole
// and checked before anything leaves the register, which then loses them in
// one save: stopped at any point, every record is in at least one of the two
// files, and running it again finishes the work or says there is none.
// Records registered in a year after its closing join its file the same way.

#include "store/Session.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quadrilo::archive {

struct YearClosing {
    enum class Outcome { Closed, NothingToDo, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    QString message;        // what was done, or why not, in Italian
    int entrata = 0;        // records moved
    int uscita = 0;
    QString closedFile;
};

// Archivio/Protocollo-2025.xls in the workbook's folder.
QString closedYearFile(const QString& workbookPath, int year);

// The earliest year before thisYear that still has records in the registers
// (some may have been registered in it after it was closed).
std::optional<int> oldestPastYear(store::Workbook& workbook, int thisYear);

// The closed year's file beside workbookPath: NotClosed when there is none,
// Unreadable when it cannot be read; Read fills into.
enum class ClosedYearRead { NotClosed, Read, Unreadable };
ClosedYearRead readClosedYear(const QString& workbookPath, int year, std::optional<store::Workbook>& into);

// Closes year (before thisYear) in the open workbook, which it saves.
YearClosing closeYear(store::WorkbookSession& session, int year, int thisYear, const QString& user, const QDateTime& when);

} // namespace quadrilo::archive
