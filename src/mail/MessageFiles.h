#pragma once

// A registered message kept in the attachment folder: the message as
// received and each of its attachments, with their SHA-256 fingerprints.

#include "mail/Message.h"

#include <QDir>

namespace quadrilo::mail {

struct StoredFile {
    QString name;     // in the folder
    QString sha256;   // hexadecimal, lower case
};

struct StoreResult {
    std::vector<StoredFile> files;   // the message first, then its attachments
    QString problem;                 // why nothing was kept, in Italian
};

// Writes raw (the message byte for byte) and each attachment of message into
// folder, under names that begin with prefix and are made safe there. All or
// nothing: when one cannot be written, those written are removed again.
StoreResult storeMessageFiles(const QByteArray& raw, const Message& message, const QDir& folder, const QString& prefix);

// Removes files stored by storeMessageFiles, when they cannot be named.
void removeStoredFiles(const std::vector<StoredFile>& files, const QDir& folder);

// The note lines that name the stored files ("Allegato:-…") and their
// fingerprints.
QStringList storedFileLines(const std::vector<StoredFile>& files);

} // namespace quadrilo::mail
