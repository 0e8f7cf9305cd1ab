#pragma once

// An e-mail or PEC message as the register takes it: who sent it to whom,
// its subject and date, its attachments decoded, and for PEC the provider's
// certification and whether its signature still holds.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quadrilo::mail {

struct Address {
    QString name;      // as displayed, decoded; may be empty
    QString address;   // local@domain
    // "Name <address>", or the address alone.
    QString shown() const;
    // The name, or the address when there is none.
    QString nameOrAddress() const { return name.isEmpty() ? address : name; }
};

struct Attachment {
    QString name;        // as the sender's program named it, decoded; never empty
    QByteArray content;  // decoded
};

// What a PEC provider certified (daticert.xml).
struct Certification {
    QString type;          // "posta-certificata", "avvenuta-consegna", ...
    QString error;         // "nessuno", "no-dest", ...
    QString sender;
    QStringList recipients;
    QString subject;
    QString provider;      // gestore-emittente
    QString day;           // dd/mm/yyyy, as written
    QString time;          // hh:mm:ss
    QString zone;          // "+0100"
    QString identifier;    // identificativo
    QString messageId;     // msgid of the original message
};

enum class PecKind {
    None,      // plain e-mail
    Certified, // transport envelope (X-Trasporto: posta-certificata)
    Anomaly,   // anomaly envelope (X-Trasporto: errore)
    Receipt,   // acceptance, delivery and the like (X-Ricevuta)
};

struct Signature {
    enum class State {
        Absent,      // not signed
        Intact,      // the signature matches the content
        Altered,     // the content changed after signing
        Unreadable,  // a signature part that is no valid S/MIME signature
    };
    State state = State::Absent;
    QString signer;   // the signing certificate's subject, readable
};

struct Message {
    // The message registered: for a PEC envelope, the certified message it
    // carries (postacert.eml) where there is one.
    QList<Address> from;
    QList<Address> to;
    QList<Address> cc;
    QString subject;
    QDateTime date;              // invalid when the message has none
    QString messageId;           // without angle brackets
    std::vector<Attachment> attachments;

    PecKind pec = PecKind::None;
    QString receiptType;         // X-Ricevuta, for receipts
    QString referencedMessageId; // X-Riferimento-Message-ID, without angle brackets
    std::optional<Certification> certification;
    Signature signature;
};

// The most a message's attachments may hold together: the PEC system's own
// limit.
inline constexpr qint64 kMaxAttachmentBytes = 30LL * 1024 * 1024;
// The largest file taken as a message at all.
inline constexpr qint64 kMaxMessageFileBytes = 64LL * 1024 * 1024;

struct ReadResult {
    std::optional<Message> message;
    QString problem;   // why not, in Italian, when there is no message
};

// Reads a message as saved by a mail program (RFC 5322, MIME). Broken but
// readable messages are read as mail programs read them; not a message, a
// message cut short, nesting deeper than mail programs go or attachments over
// kMaxAttachmentBytes are refused with the reason.
ReadResult readMessage(const QByteArray& raw);
// The same from a file, refused unread beyond kMaxMessageFileBytes.
ReadResult readMessageFile(const QString& path, QByteArray* raw = nullptr);

// For a PEC envelope whose provider signature does not vouch for it, what is
// wrong ("è stata alterata dopo la firma del gestore (…)"); "" otherwise.
QString signatureDoubt(const Message& message);

// The lines the protocol's note gets: the certification of a PEC (or the
// message's own data for a plain e-mail), the state of the signature, the
// anomaly's warning.
QStringList noteLines(const Message& message);

} // namespace quadrilo::mail
