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

// The name of the contact whose e-mail address is address (case not
// counting), if the address book has one.
std::optional<QString> contactWithAddress(store::Workbook& workbook, const QString& address);

// After the save that registered the protocol of that row: the message and
// its attachments copied into Prot under names that begin with the register
// and number, named with their fingerprints in the record's note (the change
// recorded in the history) and saved. A copy that fails leaves nothing in
// Prot and says so; the record stays as registered.
// what is added after the number in each name (a receipt's kind).
void keepMessageFiles(PanelContext& context, QWidget* parent, const PendingMail& pending, RegisterKind kind, int row,
                      const QString& number, const QString& what = {});

} // namespace quadrilo::protocol
