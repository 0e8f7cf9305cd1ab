#pragma once

// A saved e-mail or PEC message taken into the protocol panel: the fields it
// fills, and once the protocol is registered, its files kept with it.

#include "desktop/PanelContext.h"
#include "mail/Message.h"
#include "store/Layout.h"
#include "register/RegisterStore.h"

namespace quadrilo::protocol {

using store::layout::RegisterKind;

// A message read and waiting for "&Protocolla".
struct PendingMail {
    QString fileName;      // as the user chose or dropped it
    QByteArray raw;        // byte for byte
    mail::Message message;
};

// What the message puts into the panel's fields.
struct MailFields {
    QString correspondent;       // the contact of the address book with that e-mail address, else the name or address
    QString subject;
    QString documentDate;        // dd/MM/yyyy; "" when the message has no date
    QString correspondenceType;  // "PEC" or "E-mail"
    QStringList note;
};
MailFields mailFields(const mail::Message& message, RegisterKind kind, archive::AddressBook& contacts);
// The record a script registers from them today under number, without
// asking: "(senza oggetto)" for a message without a subject.
ProtocolRecord mailRecord(const MailFields& fields, QDate today, const QString& number);

// The Uscita record a PEC receipt belongs to: the record whose note names
// the receipt's message, else shown (the record the user chose), else the
// last whose subject is the receipt's.
std::optional<archive::RecordId> receiptRecord(const archive::Archive& records, const mail::Message& receipt,
                                               std::optional<archive::RecordId> shown);

// Whether the record's note already names a file of exactly these bytes.
bool holdsFile(const archive::Protocol& record, const QByteArray& raw);

// The protocol a message was registered as ("Entrata 12 del 07/12/2026"),
// found by its Message-ID in the notes of both registers.
std::optional<QString> registeredAs(const archive::Archive& records, const mail::Message& message);

// The message and its attachments kept in attachments under names that
// begin with the register and number (and what), named with their
// fingerprints in the note of the record, the change recorded in the
// history; a workbook's is not saved. "" when done, else why nothing was kept.
QString keepMessageFilesIn(RegisterStore& registers, archive::AttachmentStore& attachments, const PendingMail& pending,
                           const archive::RecordId& id, const QString& what, const QString& user, const QDateTime& when);

// After the save that registered the protocol: the message and its
// attachments kept where the protocols' files are, under names that begin
// with the register and number, named with their fingerprints in the
// record's note (the change recorded in the history) and saved. A copy that
// fails keeps nothing and says so; the record stays as registered.
// what is added after the number in each name (a receipt's kind).
// Whether they were kept.
bool keepMessageFiles(PanelContext& context, QWidget* parent, RegisterStore& registers, const PendingMail& pending,
                      const archive::RecordId& id, const QString& what = {});

} // namespace quadrilo::protocol
