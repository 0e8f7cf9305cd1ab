#pragma once

// The way between a workbook and the shared archive: a whole workbook and its
// attachments' folder moved into an empty database, and the database written
// back as a workbook of the program's layout with its attachments beside it.
// What the tables do not say of a cell (its kind, a cell or sheet of the
// office's own) travels beside them, so that there and back keeps every cell.

#include "archive/Database.h"
#include "store/Workbook.h"

#include <QString>

#include <optional>

namespace quadrilo::archive {

// What a workbook brought into a shared archive, or an archive out to one.
struct Transferred {
    int entrata = 0;
    int uscita = 0;
    int contacts = 0;
    int users = 0;
    int listValues = 0;
    int history = 0;
    int attachments = 0;
};

// A whole workbook and its attachments' folder into an empty database, in
// one transaction: counters, settings, users (their passwords hashed), lookup
// lists, contacts, the records as they stand, the history entry for entry and
// the cells the tables do not say. The workbook the database now gives back
// is compared with this one, every cell but the passwords, before the move
// is committed. Refused when the database holds an archive.
std::optional<Transferred> moveIntoDatabase(Database& database, store::Workbook& workbook, const QString& attachmentFolder,
                                            QString& error);

// The shared archive as a workbook of the program's layout. The archive keeps
// only the passwords' hashes: every user, the users area and Excel get
// password. What it holds is counted in `counted` (attachments aside).
std::optional<store::Workbook> workbookOfDatabase(Database& database, const QString& password, Transferred& counted, QString& error);

// The sheet of that name (Varie, Cliente, Entrata or Uscita) as the workbook
// lays it out, with the settings of Varie, from one snapshot of the shared
// archive: what is printed from it. Its other sheets stay empty.
std::optional<store::Workbook> sheetOfDatabase(Database& database, const QString& sheet, QString& error);

// Every attachment into folder (made when missing), by its path in it; how
// many, or nullopt with why. A name that would lead out of folder is refused.
std::optional<int> writeAttachments(Database& database, const QString& folder, QString& error);

} // namespace quadrilo::archive
