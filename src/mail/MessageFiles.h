#pragma once

// A registered message kept where the protocols' files are: the message as
// received and each of its attachments, with their SHA-256 fingerprints.

#include "archive/AttachmentStore.h"
#include "mail/Message.h"

namespace quadrilo::mail {

struct StoredFile {
    QString name;     // where the files are kept
    QString sha256;   // hexadecimal, lower case
};

struct StoreResult {
    std::vector<StoredFile> files;   // the message first, then its attachments
    QString problem;                 // why nothing was kept, in Italian
};

// Keeps raw (the message byte for byte) and each attachment of message in
// store, under names that begin with prefix and are made safe and new there.
// All or nothing: when one cannot be kept, those kept are taken back.
StoreResult storeMessageFiles(const QByteArray& raw, const Message& message, archive::AttachmentStore& store, const QString& prefix);

// Takes back files kept by storeMessageFiles, when they cannot be named.
void removeStoredFiles(const std::vector<StoredFile>& files, archive::AttachmentStore& store);

// The note lines that name the stored files ("Allegato:-…") and their
// fingerprints.
QStringList storedFileLines(const std::vector<StoredFile>& files);

} // namespace quadrilo::mail
