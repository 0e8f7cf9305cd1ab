#pragma once

// "Ricevuta": the receipt an office hands the sender of an incoming
// document, as a PDF: the office's heading, the protocol's number and date,
// its subject, its attachments and the segnatura's barcode.

#include "archive/Records.h"
#include "desktop/PanelContext.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quadrilo::printing {

struct ReceiptFacts {
    QStringList owner;      // name, seat, fiscal code and VAT number as the office gave them
    QString number;         // as the register shows it
    QString date;           // of registration
    QString correspondent;
    QString subject;
    QString attachments;    // the record's "Allegati"
    QString segnatura;      // also as a barcode
    QString issuedBy;
    QDateTime issuedAt;
};

// Writes the receipt (A4, upright) whole or not at all; "" when done,
// otherwise why not, in Italian.
QString writeReceipt(const ReceiptFacts& facts, const QString& path);

// What the receipts of an incoming protocol are named after, before " (2)"
// and ".pdf": "Entrata-12 ricevuta", "Entrata-0000012-2026 ricevuta" with
// yearly numbers.
QString receiptBaseName(const archive::Fields& fields, bool yearly);

// The receipt of the incoming protocol shown, kept beside its
// attachments ("Entrata-12 ricevuta.pdf", "Entrata-0000012-2026 ricevuta.pdf"
// with yearly numbers) and opened; its path, "" when
// none was written (the user was told why).
QString makeReceipt(PanelContext& context, QWidget* parent, const std::optional<archive::Protocol>& shown);

} // namespace quadrilo::printing
