#pragma once

// The attachment folder Prot beside the workbook: the names of the files
// kept there and the note lines that name them.

#include <QDir>
#include <QString>

#include <functional>
#include <vector>

namespace quadrilo::store {

// The line a file kept in Prot adds to the protocol's note.
QString attachmentLine(const QString& fileName);

// A file named in a note, with the fingerprint recorded on the line after
// its name ("Impronta SHA-256: …"), if any.
struct NamedAttachment {
    QString name;
    QString sha256;   // hexadecimal; empty when none was recorded
};
std::vector<NamedAttachment> attachmentsNamedIn(const QString& note);
// The line that records a file's fingerprint, after its attachment line.
QString fingerprintLine(const QString& sha256);

// A name for a copy of the file named original in folder that replaces
// nothing and leads nowhere else: control characters and <>:"/\|?* made
// "_", no leading dot, and " (2)", " (3)"... before the extension while the
// name is taken.
QString safeAttachmentName(const QString& original, const QDir& folder);
// The same, where taken tells whether a name is already in use.
QString safeAttachmentName(const QString& original, const std::function<bool(const QString&)>& taken);

} // namespace quadrilo::store
