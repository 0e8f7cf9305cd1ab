#include "register/MailIntake.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "mail/MessageFiles.h"
#include "store/Sheet.h"

#include <QDir>

namespace quadrilo::protocol {

namespace layout = store::layout;

std::optional<QString> contactWithAddress(store::Workbook& workbook, const QString& address)
{
    const auto contacts = workbook.sheet(layout::kCliente);
    if (!contacts || address.isEmpty())
        return std::nullopt;
    const int last = contacts->lastNonEmptyRow(layout::contact::kEmail);
    for (int row = 2; row <= last; ++row)
        if (contacts->text(row, layout::contact::kEmail).trimmed().compare(address, Qt::CaseInsensitive) == 0) {
            const QString name = contacts->text(row, layout::contact::kName);
            if (!name.isEmpty())
                return name;
        }
    return std::nullopt;
}

MailFields mailFields(const mail::Message& message, RegisterKind kind, store::Workbook& workbook)
{
    MailFields fields;
    // Entrata: who sent it; Uscita: to whom it went.
    const QList<mail::Address> people = kind == RegisterKind::Entrata ? message.from : message.to + message.cc;
    QStringList names;
    for (const mail::Address& person : people)
        names << contactWithAddress(workbook, person.address).value_or(person.nameOrAddress());
    fields.correspondent = names.join(QStringLiteral("; "));
    fields.subject = message.subject;
    if (message.certification && !message.certification->day.isEmpty())
        fields.documentDate = message.certification->day;
    else if (message.date.isValid())
        fields.documentDate = message.date.toString(QStringLiteral("dd/MM/yyyy"));
    fields.correspondenceType = message.pec == mail::PecKind::None ? QStringLiteral("E-mail") : QStringLiteral("PEC");
    fields.note = mail::noteLines(message);
    return fields;
}

void keepMessageFiles(PanelContext& context, QWidget* parent, const PendingMail& pending, RegisterKind kind, int row,
                      const QString& number, const QString& what)
{
    const QString registerName = layout::registerSheetName(kind);
    const QDir prot(QDir(context.programFolder).filePath(layout::kAttachmentFolder));
    const mail::StoreResult stored =
        mail::storeMessageFiles(pending.raw, pending.message, prot, QStringLiteral("%1-%2 %3").arg(registerName, number, what));
    if (!stored.problem.isEmpty()) {
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("ERRORE: Il messaggio e i suoi allegati non sono stati copiati nella cartella Prot: %1\n"
                                               "Il protocollo %2 in %3 resta registrato senza di essi: rimediate e allegateli con \"Allega file\".")
                                    .arg(stored.problem, number, registerName),
                                MessageIcon::Stop);
        return;
    }
    archive::WorkbookArchive store(context.workbook());
    const archive::RecordId id{kind, row};
    const auto before = store.protocol(id);
    auto sheet = context.workbook().sheet(registerName);
    if (!before || !sheet)
        return;
    QString note = sheet->text(row, layout::reg::kNote);
    for (const QString& line : mail::storedFileLines(stored.files))
        note += QLatin1Char('\n') + line;
    sheet->setText(row, layout::reg::kNote, note);
    archive::LegalRegister(store).recordChange(*before, id, QStringLiteral("Messaggio e allegati conservati in Prot"),
                                               context.loggedInUser, context.clock.now());
    context.saveWorkbook();
}

} // namespace quadrilo::protocol
