/*
 * Reads an RFC 5322/MIME message with GMime into a Message, or gives an Italian reason for
 * refusing it. readMessage checks the size, parses with a warning callback that records truncation
 * and nesting overflow, and refuses input without a sender. It then classifies PEC from the
 * X-Trasporto and X-Ricevuta headers, checks nesting depth, and walks the parts with PartWalker.
 * For PEC it checks the signature, reads daticert.xml, and replaces headers and attachments with
 * those of the certified message inside. The total attachment size is checked last. signatureDoubt
 * and noteLines turn the finished Message into text.
 */
#include "mail/Message.h"
#include "mail/Pec.h"

#include <gmime/gmime.h>

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quadrilo::mail {

namespace {

// Deeper than any mail program nests its parts.
constexpr int kMaxDepth = 24;

void ensureGMime()
{
    // call_once makes g_mime_init run a single time, even if messages are read from several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct Unref {
    // Lets unique_ptr release a GObject reference, so each owned stream, parser and message is
    // released on every early return.
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

QString fromUtf8(const char* text)
{
    // A null header becomes an empty string; surrounding whitespace is trimmed.
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

QString withoutAngles(QString id)
{
    id = id.trimmed();
    // "<id@host>" becomes "id@host"; an id with only one bracket is left unchanged.
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        id = id.mid(1, id.size() - 2);
    return id;
}

void appendAddresses(QList<Address>& out, InternetAddressList* list)
{
    if (!list)
        return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* entry = internet_address_list_get_address(list, i);
        // Group members are added in place, recursively, so a group comes out as its mailboxes.
        if (INTERNET_ADDRESS_IS_GROUP(entry)) {
            appendAddresses(out, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)));
        } else if (INTERNET_ADDRESS_IS_MAILBOX(entry)) {
            Address address{fromUtf8(internet_address_get_name(entry)),
                            fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry)))};
            // An entry with neither a name nor an address is dropped.
            if (!address.address.isEmpty() || !address.name.isEmpty())
                out << address;
        }
    }
}

QString header(GMimeObject* object, const char* name)
{
    return fromUtf8(g_mime_object_get_header(object, name));
}

QByteArray streamBytes(GMimeStream* stream)
{
    // Copies the memory stream's bytes into a QByteArray.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

// What the parser found wrong that leaves no message to register.
struct ParseTrouble {
    bool truncated = false;
    bool tooDeep = false;
};

void parserWarning(gint64, GMimeParserWarning code, const gchar*, gpointer data)
{
    // data is the ParseTrouble that readMessage passed to the options; all other warning codes are
    // ignored.
    auto* trouble = static_cast<ParseTrouble*>(data);
    if (code == GMIME_WARN_TRUNCATED_MESSAGE)
        trouble->truncated = true;
    else if (code == GMIME_CRIT_NESTING_OVERFLOW)
        trouble->tooDeep = true;
}

// The parts of one message, walked in order.
class PartWalker {
public:
    std::vector<Attachment> attachments;
    qint64 attachmentBytes = 0;
    bool tooDeep = false;
    // These two pointers are taken from the parsed tree and used only while readMessage still owns
    // the parsed message.
    GMimeObject* certificationPart = nullptr;    // daticert.xml
    GMimeMessage* certifiedMessage = nullptr;    // postacert.eml
    bool inEnvelope = false;                     // looking for the two above

    void walk(GMimeObject* object, int depth)
    {
        if (!object)
            return;
        // Depth 0 is the message body; a branch below kMaxDepth is not walked, and the whole
        // message is refused later.
        if (depth > kMaxDepth) {
            tooDeep = true;
            return;
        }
        if (GMIME_IS_MULTIPART_SIGNED(object)) {
            // The signed content; the signature itself is no attachment.
            walk(g_mime_multipart_get_part(GMIME_MULTIPART(object), GMIME_MULTIPART_SIGNED_CONTENT), depth + 1);
            return;
        }
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
                walk(g_mime_multipart_get_part(multipart, i), depth + 1);
            return;
        }
        if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            const QString name = fromUtf8(g_mime_object_get_content_disposition_parameter(object, "filename"));
            // Inside a PEC envelope, the first message part named postacert.eml, or with no name,
            // becomes the certified message instead of an attachment.
            if (inEnvelope && !certifiedMessage && (name.isEmpty() || name.compare(QLatin1String("postacert.eml"), Qt::CaseInsensitive) == 0)) {
                certifiedMessage = inner;
                return;
            }
            if (!inner)
                return;
            // A forwarded message stays whole, as its own .eml.
            Owned<GMimeStream> stream(g_mime_stream_mem_new());
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream.get());
            const QString subject = fromUtf8(g_mime_message_get_subject(inner));
            // The forwarded message is serialised whole: subject "Fattura" gives "Fattura.eml",
            // and no subject gives "messaggio.eml".
            add({(subject.isEmpty() ? QStringLiteral("messaggio") : subject) + QStringLiteral(".eml"), streamBytes(stream.get())});
            return;
        }
        if (!GMIME_IS_PART(object))
            return;
        const QString fileName = fromUtf8(g_mime_part_get_filename(GMIME_PART(object)));
        // daticert.xml in an envelope is kept for readCertification and never listed as an
        // attachment.
        if (inEnvelope && fileName.compare(QLatin1String("daticert.xml"), Qt::CaseInsensitive) == 0) {
            certificationPart = object;
            return;
        }
        GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
        const bool attached = disposition && g_mime_content_disposition_is_attachment(disposition);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        // Texts without a name are the body (the envelope's are the provider's): the .eml keeps them.
        if (g_mime_content_type_is_type(type, "text", "*") && fileName.isEmpty() && (!attached || inEnvelope))
            return;
        QString name = fileName;
        if (name.isEmpty()) {
            const char* subtype = g_mime_content_type_get_media_subtype(type);
            // An unnamed image/png gives "allegato.png"; without a subtype the name is just
            // "allegato".
            name = QStringLiteral("allegato") + (subtype ? QLatin1Char('.') + QString::fromLatin1(subtype) : QString());
        }
        add({name, decodedContent(GMIME_PART(object))});
    }

    static QByteArray decodedContent(GMimePart* part)
    {
        GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
        if (!wrapper)
            return {};
        Owned<GMimeStream> stream(g_mime_stream_mem_new());
        // Writing through the data wrapper undoes the transfer encoding, so base64 or
        // quoted-printable content comes out as the original bytes.
        g_mime_data_wrapper_write_to_stream(wrapper, stream.get());
        return streamBytes(stream.get());
    }

private:
    void add(Attachment attachment)
    {
        // The running total is what readMessage compares with kMaxAttachmentBytes.
        attachmentBytes += attachment.content.size();
        attachments.push_back(std::move(attachment));
    }
};

// How deep parts and forwarded messages go below object, counted until past kMaxDepth.
int depthOf(GMimeObject* object, int depth = 0)
{
    if (!object || depth > kMaxDepth)
        return depth;
    int deepest = depth;
    if (GMIME_IS_MESSAGE(object)) {
        deepest = depthOf(g_mime_message_get_mime_part(GMIME_MESSAGE(object)), depth + 1);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        deepest = depthOf(GMIME_OBJECT(g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))), depth + 1);
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart) && deepest <= kMaxDepth; ++i)
            deepest = std::max(deepest, depthOf(g_mime_multipart_get_part(multipart, i), depth + 1));
    }
    return deepest;
}

void readHeaders(GMimeMessage* source, Message& into)
{
    // The lists are cleared first, so calling this again for the certified message replaces the
    // envelope's addresses instead of adding to them.
    into.from.clear();
    into.to.clear();
    into.cc.clear();
    appendAddresses(into.from, g_mime_message_get_from(source));
    appendAddresses(into.to, g_mime_message_get_to(source));
    appendAddresses(into.cc, g_mime_message_get_cc(source));
    into.subject = fromUtf8(g_mime_message_get_subject(source));
    into.messageId = withoutAngles(fromUtf8(g_mime_message_get_message_id(source)));
    // Reset first, so a certified message without a Date header leaves the date invalid rather
    // than keeping the envelope's.
    into.date = {};
    if (GDateTime* date = g_mime_message_get_date(source)) {
        // GLib gives the UTC offset in microseconds; dividing by G_TIME_SPAN_SECOND turns it into
        // seconds for a fixed-offset QTimeZone.
        const auto offset = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND);
        into.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), QTimeZone(offset));
    }
}

QString refusal(const QString& why)
{
    return QStringLiteral("Il messaggio non si può protocollare: ") + why;
}

} // namespace

QString Address::shown() const
{
    if (name.isEmpty())
        return address;
    return address.isEmpty() ? name : name + QStringLiteral(" <") + address + QLatin1Char('>');
}

ReadResult readMessage(const QByteArray& raw)
{
    ensureGMime();
    // The size limit is applied before parsing, so an oversized buffer is never handed to GMime.
    if (raw.size() > kMaxMessageFileBytes)
        return {std::nullopt, refusal(QStringLiteral("il file supera i %1 MB.").arg(kMaxMessageFileBytes / (1024 * 1024)))};
    ParseTrouble trouble;
    Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<gsize>(raw.size())));
    Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GMimeParserOptions* options = g_mime_parser_options_new();
    // trouble is filled while g_mime_parser_construct_message runs; the options are freed right
    // after, so the callback cannot be called later.
    g_mime_parser_options_set_warning_callback(options, parserWarning, &trouble);
    Owned<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);

    // A message needs at least one From entry; anything else GMime parses is treated as not being
    // a message.
    if (!parsed || !g_mime_message_get_from(parsed.get()) || internet_address_list_length(g_mime_message_get_from(parsed.get())) == 0)
        return {std::nullopt, refusal(QStringLiteral("il file non è un messaggio di posta elettronica (manca il mittente)."))};
    if (trouble.truncated)
        return {std::nullopt, refusal(QStringLiteral("il messaggio è incompleto (il file è stato troncato o una sua parte non finisce)."))};

    Message message;
    GMimeObject* top = GMIME_OBJECT(parsed.get());
    readHeaders(parsed.get(), message);
    message.referencedMessageId = withoutAngles(header(top, "X-Riferimento-Message-ID"));
    const QString transport = header(top, "X-Trasporto").toLower();
    message.receiptType = header(top, "X-Ricevuta").toLower();
    // X-Trasporto is checked first, so an envelope that also carries X-Ricevuta is classed as
    // Certified or Anomaly, not as a Receipt.
    if (transport == QLatin1String("posta-certificata"))
        message.pec = PecKind::Certified;
    else if (transport == QLatin1String("errore"))
        message.pec = PecKind::Anomaly;
    else if (!message.receiptType.isEmpty())
        message.pec = PecKind::Receipt;

    // Depth is measured across forwarded messages too, before any part is walked or decoded.
    if (depthOf(GMIME_OBJECT(parsed.get())) > kMaxDepth)
        return {std::nullopt, refusal(QStringLiteral("le sue parti sono annidate oltre ogni programma di posta (più di %1 livelli).").arg(kMaxDepth))};
    PartWalker walker;
    // Only a PEC envelope's walk looks for daticert.xml and postacert.eml; in a plain e-mail these
    // are ordinary attachments.
    walker.inEnvelope = message.pec != PecKind::None;
    GMimeObject* body = g_mime_message_get_mime_part(parsed.get());
    walker.walk(body, 0);
    if (walker.tooDeep || trouble.tooDeep)
        return {std::nullopt, refusal(QStringLiteral("le sue parti sono annidate oltre ogni programma di posta (più di %1 livelli).").arg(kMaxDepth))};

    if (message.pec != PecKind::None) {
        if (GMIME_IS_MULTIPART_SIGNED(body))
            message.signature = checkSignature(raw);
        if (walker.certificationPart)
            message.certification = readCertification(PartWalker::decodedContent(GMIME_PART(walker.certificationPart)));
        if (walker.certifiedMessage) {
            // The certified message is what is registered: its sender, subject and attachments.
            readHeaders(walker.certifiedMessage, message);
            // The inner walker is not in envelope mode, so files named daticert.xml inside the
            // certified message count as attachments.
            PartWalker inner;
            inner.walk(g_mime_message_get_mime_part(walker.certifiedMessage), 0);
            if (inner.tooDeep)
                return {std::nullopt, refusal(QStringLiteral("le sue parti sono annidate oltre ogni programma di posta (più di %1 livelli).").arg(kMaxDepth))};
            walker.attachments = std::move(inner.attachments);
            walker.attachmentBytes = inner.attachmentBytes;
        } else if (message.pec == PecKind::Receipt) {
            // A receipt without a certified message keeps no attachments: its parts belong to the
            // provider, not to a sender.
            walker.attachments.clear();
            walker.attachmentBytes = 0;
        }
        if (message.certification) {
            const Certification& certified = *message.certification;
            if (!certified.subject.isEmpty())
                message.subject = certified.subject;
            // The certified sender replaces From only when it differs, ignoring case, from the
            // first From address. A receipt keeps its own From, because the provider sent it.
            if (!certified.sender.isEmpty() && message.pec != PecKind::Receipt
                && (message.from.isEmpty() || message.from.front().address.compare(certified.sender, Qt::CaseInsensitive) != 0))
                message.from = {Address{QString(), certified.sender}};
            // The header value wins; the certification's msgid only fills an absent
            // X-Riferimento-Message-ID.
            if (!certified.messageId.isEmpty() && message.referencedMessageId.isEmpty())
                message.referencedMessageId = certified.messageId;
        }
        // An envelope without the certification still names the subject after its prefix.
        for (const char* prefix : {"POSTA CERTIFICATA: ", "ANOMALIA MESSAGGIO: "})
            if (message.subject.startsWith(QLatin1String(prefix)))
                message.subject.remove(0, static_cast<qsizetype>(qstrlen(prefix)));
    }
    // Checked after the PEC handling, so the limit applies to the attachments that will actually
    // be registered.
    if (walker.attachmentBytes > kMaxAttachmentBytes)
        return {std::nullopt, refusal(QStringLiteral("i suoi allegati superano i %1 MB, il limite della posta certificata.")
                                          .arg(kMaxAttachmentBytes / (1024 * 1024)))};
    message.attachments = std::move(walker.attachments);
    return {std::move(message), {}};
}

ReadResult readMessageFile(const QString& path, QByteArray* raw)
{
    QFile file(path);
    const QString shown = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("Il file %1 non si può leggere: %2").arg(shown, file.errorString())};
    // The file size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > kMaxMessageFileBytes)
        return {std::nullopt, refusal(QStringLiteral("il file %1 supera i %2 MB.").arg(shown).arg(kMaxMessageFileBytes / (1024 * 1024)))};
    const QByteArray bytes = file.readAll();
    // The caller gets the exact bytes that were parsed, whether the read then succeeds or is
    // refused.
    if (raw)
        *raw = bytes;
    return readMessage(bytes);
}

QString signatureDoubt(const Message& message)
{
    // Plain e-mail and receipts never get a doubt here; only Certified and Anomaly envelopes are
    // judged by their signature.
    if (message.pec == PecKind::None || message.pec == PecKind::Receipt)
        return {};
    switch (message.signature.state) {
    case Signature::State::Intact: return {};
    case Signature::State::Altered: return QStringLiteral("è stata alterata dopo la firma del gestore (%1)").arg(message.signature.signer);
    case Signature::State::Unreadable: return QStringLiteral("ha una firma del gestore che non si legge: non se ne può provare l'integrità");
    case Signature::State::Absent: return QStringLiteral("non porta la firma del gestore: non se ne può provare l'integrità");
    }
    return {};
}

QStringList noteLines(const Message& message)
{
    QStringList lines;
    const auto dateText = [](const QDateTime& when) { return when.toString(QStringLiteral("dd/MM/yyyy 'alle' HH:mm")); };
    switch (message.pec) {
    case PecKind::None:
        // A plain e-mail gives at most two lines: who sent it and when, then its Message-ID when
        // present.
        lines << (message.date.isValid() ? QStringLiteral("E-mail del %1 da %2").arg(dateText(message.date), message.from.front().shown())
                                         : QStringLiteral("E-mail senza data da %1").arg(message.from.front().shown()));
        if (!message.messageId.isEmpty())
            lines << QStringLiteral("Message-ID: <%1>").arg(message.messageId);
        return lines;
    case PecKind::Certified:
        lines << QStringLiteral("Posta elettronica certificata");
        break;
    case PecKind::Anomaly:
        lines << QStringLiteral("ATTENZIONE: busta di anomalia. Il gestore ha ricevuto il messaggio senza le garanzie della posta "
                                "certificata (mittente non certificato o messaggio non integro).");
        break;
    case PecKind::Receipt:
        lines << QStringLiteral("Ricevuta di posta certificata: %1").arg(message.receiptType);
        break;
    }
    if (const auto& certified = message.certification) {
        // The zone is added in parentheses only when the certification has one: "+0100" gives "
        // (+0100)".
        lines << QStringLiteral("Certificata il %1 alle %2%3 dal gestore %4")
                     .arg(certified->day, certified->time,
                          certified->zone.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(certified->zone), certified->provider);
        lines << QStringLiteral("Mittente: %1").arg(certified->sender);
        lines << QStringLiteral("Oggetto: %1").arg(certified->subject);
        lines << QStringLiteral("Identificativo: %1").arg(certified->identifier);
    } else {
        lines << QStringLiteral("La busta non contiene i dati di certificazione (daticert.xml).");
    }
    switch (message.signature.state) {
    case Signature::State::Intact:
        lines << QStringLiteral("Firma del gestore: busta integra, firmata da %1 (elenco pubblico dei gestori non consultato)")
                     .arg(message.signature.signer);
        break;
    case Signature::State::Altered:
        lines << QStringLiteral("Firma del gestore: ATTENZIONE, la busta è stata alterata dopo la firma di %1").arg(message.signature.signer);
        break;
    case Signature::State::Unreadable:
        lines << QStringLiteral("Firma del gestore: non leggibile");
        break;
    case Signature::State::Absent:
        lines << QStringLiteral("Firma del gestore: assente");
        break;
    }
    // A receipt's Message-ID is left out; every other PEC kind ends with it when present.
    if (!message.messageId.isEmpty() && message.pec != PecKind::Receipt)
        lines << QStringLiteral("Message-ID: <%1>").arg(message.messageId);
    return lines;
}

} // namespace quadrilo::mail
