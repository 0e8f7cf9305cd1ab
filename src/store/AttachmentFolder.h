#pragma once

// The attachment folder Prot beside the workbook: the names of the files
// kept there and the note lines that name them.

#include <QDir>
#include <QString>

namespace quadrilo::store {

// The line a file kept in Prot adds to the protocol's note.
QString attachmentLine(const QString& fileName);

// A name for a copy of the file named original in folder that replaces
// nothing and leads nowhere else: letters, digits, blanks, dots, dashes and
// underscores kept, anything else made "_", and " (2)", " (3)"... before the
// extension while the name is taken.
QString safeAttachmentName(const QString& original, const QDir& folder);

} // namespace quadrilo::store
