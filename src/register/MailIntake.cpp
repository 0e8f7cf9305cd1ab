/*
 * Ties mail messages to protocol records: which Uscita record a receipt answers, whether a record
 * already names a file, whether a message is already registered, what fields and record a new
 * protocol from a message gets, and storing a message's files with their names added to a record's
 * notes. keepMessageFilesIn stores the files first and then rewrites the note through
 * RegisterStore::change; every failure after storing removes the stored files again.
 * keepMessageFiles shows its problem to the user and saves the workbook only when it succeeded.
 */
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

std::optional<archive::RecordId> receiptRecord(const archive::Archive& records, const mail::Message& receipt,
                                               std::optional<archive::RecordId> shown)
{
    // The referenced id in angle brackets, as notes hold it; with no referenced id the notes are
    // not searched.
    const QString named = receipt.referencedMessageId.isEmpty() ? QString() : QLatin1Char('<') + receipt.referencedMessageId + QLatin1Char('>');
    std::optional<archive::RecordId> byNote;
    std::optional<archive::RecordId> bySubject;
    records.forEachProtocol(RegisterKind::Uscita, [&](archive::Protocol& record) {
        // The first record whose note names the message is kept.
        if (!byNote && !named.isEmpty() && archive::fieldText(record.fields, archive::Field::Note).contains(named))
            byNote = record.id;
        // Every record whose trimmed subject equals the receipt's, case aside, overwrites the last
        // one, so the last such record is kept.
        if (archive::fieldText(record.fields, archive::Field::Subject).trimmed().compare(receipt.subject, Qt::CaseInsensitive) == 0)
            bySubject = record.id;
    });
    // The note wins over the record shown, and that over a subject match; all empty gives no
    // record.
    return byNote ? byNote : shown ? shown : bySubject;
}

bool holdsFile(const archive::Protocol& record, const QByteArray& raw)
{
    // Compared as the hex SHA-256 of the raw bytes against each file the note names.
    const QString fingerprint = QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
    const auto named = store::attachmentsNamedIn(archive::fieldText(record.fields, archive::Field::Note));
    return std::any_of(named.begin(), named.end(), [&](const store::NamedAttachment& file) { return file.sha256 == fingerprint; });
}

std::optional<QString> registeredAs(const archive::Archive& records, const mail::Message& message)
{
    // Without a Message-ID nothing can be matched, and the registers are not read.
    if (message.messageId.isEmpty())
        return std::nullopt;
    const QString named = QStringLiteral("Message-ID: <%1>").arg(message.messageId);
    std::optional<QString> found;
    // Entrata is searched before Uscita and the first note holding "Message-ID: <id>" wins, giving
    // the sheet name, number and date of that record.
    for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita})
        records.forEachProtocol(kind, [&](archive::Protocol& record) {
            if (!found && archive::fieldText(record.fields, archive::Field::Note).contains(named))
                found = QStringLiteral("%1 %2 del %3")
                            .arg(layout::registerSheetName(kind), record.number(), archive::fieldText(record.fields, archive::Field::Date));
        });
    return found;
}

MailFields mailFields(const mail::Message& message, RegisterKind kind, archive::AddressBook& contacts)
{
    MailFields fields;
    // Entrata: who sent it; Uscita: to whom it went.
    const QList<mail::Address> people = kind == RegisterKind::Entrata ? message.from : message.to + message.cc;
    QStringList names;
    for (const mail::Address& person : people)
        names << contacts.nameWithEmail(person.address).value_or(person.nameOrAddress());
    fields.correspondent = names.join(QStringLiteral("; "));
    fields.subject = message.subject;
    // The certified day of a PEC comes first, then the message's own date; with neither the
    // document date stays empty.
    if (message.certification && !message.certification->day.isEmpty())
        fields.documentDate = message.certification->day;
    else if (message.date.isValid())
        fields.documentDate = message.date.toString(QStringLiteral("dd/MM/yyyy"));
    fields.correspondenceType = message.pec == mail::PecKind::None ? QStringLiteral("E-mail") : QStringLiteral("PEC");
    fields.note = mail::noteLines(message);
    return fields;
}

ProtocolRecord mailRecord(const MailFields& fields, QDate today, const QString& number)
{
    ProtocolRecord record;
    record.number = number;
    // The protocol is dated today; the message's date goes in documentDate.
    record.date = today.toString(QStringLiteral("dd/MM/yyyy"));
    record.correspondenceType = fields.correspondenceType;
    record.documentDate = fields.documentDate;
    record.correspondent = fields.correspondent;
    // An empty subject becomes "(senza oggetto)", so the record never has an empty subject.
    record.subject = fields.subject.isEmpty() ? QStringLiteral("(senza oggetto)") : fields.subject;
    record.note = fields.note.join(QLatin1Char('\n'));
    return record;
}

namespace {

// Copies every field as text, in the order of ProtocolRecord's members: the aggregate
// initialisation depends on that order.
ProtocolRecord recordOf(const archive::Fields& fields)
{
    using archive::Field;
    const auto text = [&](Field field) { return archive::fieldText(fields, field); };
    return {text(Field::Number),        text(Field::Date),    text(Field::CorrespondenceType), text(Field::DocumentType),
            text(Field::DocumentDate),  text(Field::Correspondent), text(Field::Subject),    text(Field::Note),
            text(Field::Attachments),   text(Field::Sector),  text(Field::Assignee)};
}

} // namespace

QString keepMessageFilesIn(RegisterStore& registers, archive::AttachmentStore& attachments, const PendingMail& pending,
                           const archive::RecordId& id, const QString& what, const QString& user, const QDateTime& when)
{
    const QString registerName = layout::registerSheetName(id.kind);
    const auto before = registers.protocol(id);
    // The record is read once here; the same copy is handed to change at the end.
    if (!before)
        return QStringLiteral("il protocollo non è più nel registro.");
    // Stored files are named from the register, the number and what, as "Entrata-12 ricevuta".
    const QString prefix = QStringLiteral("%1-%2 %3").arg(registerName, before->number(), what);
    const QString note = archive::fieldText(before->fields, archive::Field::Note);
    const auto noteWith = [&](const std::vector<mail::StoredFile>& files, const QString& more) {
        QString text = note;
        for (const QString& line : mail::storedFileLines(files))
            text += QLatin1Char('\n') + line;
        return more.isEmpty() ? text : text + QLatin1Char('\n') + more;
    };
    mail::StoreResult stored = mail::storeMessageFiles(pending.raw, pending.message, attachments, prefix);
    if (!stored.problem.isEmpty())
        return stored.problem;
    QString written = noteWith(stored.files, {});
    // A note over the cell's limit while the message has attachments is retried with the message
    // alone, which still contains them.
    if (written.size() > store::Sheet::kMaxTextLength && !pending.message.attachments.empty()) {
        // Too many names for a cell: the message alone, which holds them all.
        mail::removeStoredFiles(stored.files, attachments);
        mail::Message alone = pending.message;
        alone.attachments.clear();
        stored = mail::storeMessageFiles(pending.raw, alone, attachments, prefix);
        if (!stored.problem.isEmpty())
            return stored.problem;
        // The added sentence counts the attachments left inside the stored message.
        written = noteWith(stored.files, QStringLiteral("I suoi %1 allegati restano nel messaggio conservato: i loro nomi non entrano nelle note.")
                                             .arg(pending.message.attachments.size()));
    }
    // Still too long, with or without attachments: nothing stays stored.
    if (written.size() > store::Sheet::kMaxTextLength) {
        mail::removeStoredFiles(stored.files, attachments);
        return QStringLiteral("le note del protocollo non possono contenere anche i nomi dei file.");
    }
    ProtocolRecord record = recordOf(before->fields);
    record.note = written;
    const QString reason = QStringLiteral("Messaggio e allegati conservati %1").arg(attachments.where());
    QString error;
    // Any outcome but Done removes the files just stored, so no stored file is left that the note
    // does not name.
    if (registers.change(*before, record, when.date(), reason, user, when, error) != StoreOutcome::Done) {
        mail::removeStoredFiles(stored.files, attachments);
        return error.isEmpty() ? QStringLiteral("il protocollo è cambiato nel frattempo.") : error;
    }
    return {};
}

bool keepMessageFiles(PanelContext& context, QWidget* parent, RegisterStore& registers, const PendingMail& pending,
                      const archive::RecordId& id, const QString& what)
{
    archive::AttachmentStore& attachments = context.attachments();
    const auto record = registers.protocol(id);
    // The number is read before the attempt, so the error message can name the record even after
    // it has gone.
    const QString number = record ? record->number() : QString();
    const QString problem = keepMessageFilesIn(registers, attachments, pending, id, what, context.loggedInUser, context.clock.now());
    if (!problem.isEmpty()) {
        context.dialogs.message(parent, kProductName,
                                QStringLiteral("ERRORE: Il messaggio e i suoi allegati non sono stati copiati %1: %2\n"
                                               "Il protocollo %3 in %4 resta registrato senza di essi: rimediate e allegateli con \"Allega file\".")
                                    .arg(attachments.where(), problem, number, layout::registerSheetName(id.kind)),
                                MessageIcon::Stop);
        return false;
    }
    // Only a success saves the workbook, and its result is returned.
    return context.saveWorkbook();
}

} // namespace quadrilo::protocol
