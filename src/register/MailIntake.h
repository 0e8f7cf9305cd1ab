#pragma once

// A saved e-mail or PEC message taken into the protocol panel: the fields it
// fills, and once the protocol is registered, its files kept in Prot.

#include "desktop/PanelContext.h"
#include "mail/Message.h"
#include "store/Layout.h"
#include "store/Workbook.h"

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
MailFields mailFields(const mail::Message& message, RegisterKind kind, store::Workbook& workbook);

// The Uscita row a PEC receipt belongs to: the record whose note names the
// receipt's message, else shown (the row the user chose), else the last
// whose subject is the receipt's.
std::optional<int> receiptRecord(store::Workbook& workbook, const mail::Message& receipt, std::optional<int> shown);

// Whether the record's note already names a file of exactly these bytes.
bool holdsFile(store::Workbook& workbook, RegisterKind kind, int row, const QByteArray& raw);

// The protocol a message was registered as ("Entrata 12 del 07/12/2026"),
// found by its Message-ID in the notes of both registers.
std::optional<QString> registeredAs(store::Workbook& workbook, const mail::Message& message);

// The name of the contact whose e-mail address is address (case not
// counting), if the address book has one.
std::optional<QString> contactWithAddress(store::Workbook& workbook, const QString& address);

// The message and its attachments copied into programFolder's Prot under
// names that begin with the register and number (and what), named with their
// fingerprints in the note of the record of that row, the change recorded in
// the history; not saved. "" when done, else why nothing was copied.
QString keepMessageFilesIn(store::Workbook& workbook, const QString& programFolder, const PendingMail& pending, RegisterKind kind,
                           int row, const QString& number, const QString& what, const QString& user, const QDateTime& when);

// After the save that registered the protocol of that row: the message and
// its attachments copied into Prot under names that begin with the register
// and number, named with their fingerprints in the record's note (the change
// recorded in the history) and saved. A copy that fails leaves nothing in
// Prot and says so; the record stays as registered.
// what is added after the number in each name (a receipt's kind).
// Whether they were kept.
bool keepMessageFiles(PanelContext& context, QWidget* parent, const PendingMail& pending, RegisterKind kind, int row,
                      const QString& number, const QString& what = {});

} // namespace quadrilo::protocol
