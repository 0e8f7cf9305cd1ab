#include "register/MailIntake.h"

#include "archive/LegalRegister.h"
#include "archive/WorkbookArchive.h"
#include "mail/MessageFiles.h"
#include "store/AttachmentFolder.h"
#include "store/Sheet.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>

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

std::optional<int> receiptRecord(store::Workbook& workbook, const mail::Message& receipt, std::optional<int> shown)
{
    const auto uscita = workbook.sheet(layout::registerSheetName(RegisterKind::Uscita));
    if (!uscita)
        return shown;
    const QString named = receipt.referencedMessageId.isEmpty() ? QString() : QLatin1Char('<') + receipt.referencedMessageId + QLatin1Char('>');
    std::optional<int> bySubject;
    for (int row = 2; !uscita->isEmpty(row, layout::reg::kNumber); ++row) {
        if (!named.isEmpty() && uscita->text(row, layout::reg::kNote).contains(named))
            return row;
        if (uscita->text(row, layout::reg::kSubject).trimmed().compare(receipt.subject, Qt::CaseInsensitive) == 0)
            bySubject = row;
    }
    return shown ? shown : bySubject;
}

bool holdsFile(store::Workbook& workbook, RegisterKind kind, int row, const QByteArray& raw)
{
    const auto sheet = workbook.sheet(layout::registerSheetName(kind));
    if (!sheet)
        return false;
    const QString fingerprint = QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
    const auto named = store::attachmentsNamedIn(sheet->text(row, layout::reg::kNote));
    return std::any_of(named.begin(), named.end(), [&](const store::NamedAttachment& file) { return file.sha256 == fingerprint; });
}

std::optional<QString> registeredAs(store::Workbook& workbook, const mail::Message& message)
{
    if (message.messageId.isEmpty())
        return std::nullopt;
    const QString named = QStringLiteral("Message-ID: <%1>").arg(message.messageId);
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        const auto sheet = workbook.sheet(layout::registerSheetName(kind));
        if (!sheet)
            continue;
        for (int row = 2; !sheet->isEmpty(row, layout::reg::kNumber); ++row)
            if (sheet->text(row, layout::reg::kNote).contains(named))
                return QStringLiteral("%1 %2 del %3")
                    .arg(layout::registerSheetName(kind), sheet->text(row, layout::reg::kNumber), sheet->text(row, layout::reg::kDate));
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

QString keepMessageFilesIn(store::Workbook& workbook, const QString& programFolder, const PendingMail& pending, RegisterKind kind,
                           int row, const QString& number, const QString& what, const QString& user, const QDateTime& when)
{
    const QString registerName = layout::registerSheetName(kind);
    archive::WorkbookArchive store(workbook);
    const archive::RecordId id{kind, row};
    const auto before = store.protocol(id);
    auto sheet = workbook.sheet(registerName);
    if (!before || !sheet)
        return QStringLiteral("il protocollo %1 non è più nel registro.").arg(number);
    const QDir prot(QDir(programFolder).filePath(layout::kAttachmentFolder));
    const QString prefix = QStringLiteral("%1-%2 %3").arg(registerName, number, what);
    const QString note = sheet->text(row, layout::reg::kNote);
    const auto noteWith = [&](const std::vector<mail::StoredFile>& files, const QString& more) {
        QString text = note;
        for (const QString& line : mail::storedFileLines(files))
            text += QLatin1Char('\n') + line;
        return more.isEmpty() ? text : text + QLatin1Char('\n') + more;
    };
    mail::StoreResult stored = mail::storeMessageFiles(pending.raw, pending.message, prot, prefix);
    if (!stored.problem.isEmpty())
        return stored.problem;
    QString written = noteWith(stored.files, {});
    if (written.size() > store::Sheet::kMaxTextLength && !pending.message.attachments.empty()) {
        // Too many names for a cell: the message alone, which holds them all.
        mail::removeStoredFiles(stored.files, prot);
        mail::Message alone = pending.message;
        alone.attachments.clear();
        stored = mail::storeMessageFiles(pending.raw, alone, prot, prefix);
        if (!stored.problem.isEmpty())
            return stored.problem;
        written = noteWith(stored.files, QStringLiteral("I suoi %1 allegati restano nel messaggio conservato: i loro nomi non entrano nelle note.")
                                             .arg(pending.message.attachments.size()));
    }
    if (!sheet->setText(row, layout::reg::kNote, written)) {
        mail::removeStoredFiles(stored.files, prot);
        return QStringLiteral("le note del protocollo non possono contenere anche i nomi dei file.");
    }
    archive::LegalRegister(store).recordChange(*before, id, QStringLiteral("Messaggio e allegati conservati in Prot"), user, when);
    return {};
}

bool keepMessageFiles(PanelContext& context, QWidget* parent, const PendingMail& pending, RegisterKind kind, int row,
                      const QString& number, const QString& what)
{
    const QString problem = keepMessageFilesIn(context.workbook(), context.programFolder, pending, kind, row, number, what,
                                               context.loggedInUser, context.clock.now());
    if (!problem.isEmpty()) {
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("ERRORE: Il messaggio e i suoi allegati non sono stati copiati nella cartella Prot: %1\n"
                                               "Il protocollo %2 in %3 resta registrato senza di essi: rimediate e allegateli con \"Allega file\".")
                                    .arg(problem, number, layout::registerSheetName(kind)),
                                MessageIcon::Stop);
        return false;
    }
    return context.saveWorkbook();
}

} // namespace quadrilo::protocol
