/*
 * Holds what records and their history share: field captions and the fixed and reason-bound
 * groups, the shown form of a number, register and event names, and the flat form of a history
 * entry. entryTexts turns an entry into an ordered list of texts, which the store keeps with the
 * fingerprint last and entryFromTexts reads back. chainFingerprint hashes the previous fingerprint
 * together with those same texts, so any changed text, an event's name included, gives a different
 * fingerprint.
 */
#include "archive/Records.h"

#include "store/TypedInput.h"

#include <QDate>
#include <QCryptographicHash>

namespace quadrilo::archive {

namespace {

struct EventName {
    Event event;
    const char16_t* name;
};
// These names are the texts entries store and the fingerprint covers. If a name changes here,
// every stored entry with the old name reads back as a change, and its recomputed fingerprint
// differs from the stored one.
constexpr EventName kEventNames[] = {
    {Event::HistoryStart, u"Inizio dello storico"},
    {Event::Insertion, u"Inserimento"},
    {Event::Change, u"Modifica"},
    {Event::Cancellation, u"Annullamento"},
    {Event::Deletion, u"Eliminazione"},
    {Event::OutsideChange, u"Modifica esterna accettata"},
    {Event::HistoryRepair, u"Storico alterato accettato"},
    {Event::Setting, u"Impostazione"},
    {Event::YearClosure, u"Chiusura dell'anno"},
    {Event::YearArchive, u"Archivio dell'anno"},
};

} // namespace

QString fieldCaption(Field field)
{
    switch (field) {
    case Field::Number: return QStringLiteral("Num.Prot.");
    case Field::Date: return QStringLiteral("Data");
    case Field::CorrespondenceType: return QStringLiteral("Tipo Corrispondenza");
    case Field::DocumentType: return QStringLiteral("Tipo Documento");
    case Field::DocumentDate: return QStringLiteral("Data Documento");
    case Field::Correspondent: return QStringLiteral("Contatto/Mittente/Destinatario");
    case Field::Subject: return QStringLiteral("Oggetto");
    case Field::Note: return QStringLiteral("Note");
    case Field::Attachments: return QStringLiteral("Allegati");
    case Field::Sector: return QStringLiteral("Settore di appartenenza");
    case Field::Assignee: return QStringLiteral("Assegnata a");
    }
    // Only reached by a value outside the enumeration.
    return {};
}

bool isFixedField(Field field) { return field == Field::Number || field == Field::Date; }

bool needsReason(Field field)
{
    return field == Field::Correspondent || field == Field::Subject || field == Field::DocumentDate || field == Field::DocumentType;
}

std::vector<Field> changedFields(const Fields& before, const Fields& after)
{
    std::vector<Field> changed;
    // Compares by index, so the fields come in column order A to K.
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (before[i] != after[i])
            changed.push_back(static_cast<Field>(i));
    return changed;
}

QString numberText(const QString& number, const QString& date, bool yearly)
{
    if (!yearly)
        return number;
    bool isNumber = false;
    const long long value = number.toLongLong(&isNumber);
    const QDate registered = store::storedDate(date);
    // Example: number "120" with a valid 2027 date gives "0000120/2027". "12345678" keeps all
    // eight digits, since 7 is only a minimum width. "12a", "-5" or an unreadable date leave the
    // number as stored.
    if (!isNumber || value < 0 || !registered.isValid())
        return number;
    return QStringLiteral("%1/%2").arg(value, kYearlyNumberDigits, 10, QLatin1Char('0')).arg(registered.year());
}

// Any kind that is not Entrata is named Uscita.
QString registerName(RegisterKind kind) { return kind == RegisterKind::Entrata ? QStringLiteral("Entrata") : QStringLiteral("Uscita"); }

std::optional<RegisterKind> registerFromName(const QString& name)
{
    // Case is ignored, so "ENTRATA" reads as Entrata; an empty or other text gives no register, as
    // in entries about settings.
    if (name.compare(QLatin1String("Entrata"), Qt::CaseInsensitive) == 0)
        return RegisterKind::Entrata;
    if (name.compare(QLatin1String("Uscita"), Qt::CaseInsensitive) == 0)
        return RegisterKind::Uscita;
    return std::nullopt;
}

QString eventName(Event event)
{
    for (const auto& [e, name] : kEventNames)
        if (e == event)
            return QString::fromUtf16(name);
    return {};
}

std::optional<Event> eventFromName(const QString& name)
{
    for (const auto& [e, text] : kEventNames)
        if (name == QString::fromUtf16(text))
            return e;
    return std::nullopt;
}

bool HistoryEntry::removesRecord() const
{
    // An accepted outside change whose number field is empty records that the record was found
    // gone.
    return event == Event::Deletion || (event == Event::OutsideChange && state[0].isEmpty());
}

QStringList entryTexts(const HistoryEntry& entry)
{
    // Positions: 0 time, 1 user, 2 register, 3 number, 4 event, 5 reason, 6 changes, 7 to 17 the
    // fields, 18 the cancel mark, 19 to 21 the cancellation's time, user and reason, 22 the
    // record's earlier fingerprint; 23 texts in all.
    QStringList texts{entry.when,
                      entry.user,
                      entry.kind ? registerName(*entry.kind) : QString(),
                      entry.number,
                      eventName(entry.event),
                      entry.reason,
                      entry.changes};
    for (const QString& field : entry.state)
        texts.append(field);
    texts.append(entry.cancellation ? kCancelledMark : QString());
    texts.append(entry.cancellation ? entry.cancellation->when : QString());
    texts.append(entry.cancellation ? entry.cancellation->user : QString());
    texts.append(entry.cancellation ? entry.cancellation->reason : QString());
    texts.append(entry.recordBefore);
    return texts;
}

HistoryEntry entryFromTexts(const QStringList& texts)
{
    QStringList t = texts;
    // Padding lets a short stored row read its missing texts as empty; texts past the 24th are
    // ignored.
    while (t.size() < 24)
        t.append(QString());
    HistoryEntry entry;
    entry.when = t[0];
    entry.user = t[1];
    entry.kind = registerFromName(t[2]);
    entry.number = t[3];
    // An operation the program does not know is kept as a change, so that the
    // chain still covers its texts; its name then differs and the check says so.
    entry.event = eventFromName(t[4]).value_or(Event::Change);
    entry.reason = t[5];
    entry.changes = t[6];
    for (std::size_t i = 0; i < kFieldCount; ++i)
        entry.state[i] = t[7 + static_cast<int>(i)];
    // Any text in the mark's place, not only the mark, makes the entry cancelled.
    if (!t[18].isEmpty())
        entry.cancellation = Cancellation{t[19], t[20], t[21]};
    entry.recordBefore = t[22];
    entry.fingerprint = t[23];
    return entry;
}

QString chainFingerprint(const QString& previous, const HistoryEntry& entry)
{
    // Record and unit separators keep "ab"+"c" apart from "a"+"bc".
    const QString text = previous + QChar(0x1E) + entryTexts(entry).join(QChar(0x1F));
    // Gives 64 lowercase hex characters.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString describeChanges(const Fields& before, const Fields& after)
{
    QStringList lines;
    for (Field field : changedFields(before, after))
        lines.append(QStringLiteral("%1: «%2» → «%3»").arg(fieldCaption(field), fieldText(before, field), fieldText(after, field)));
    // Empty when no field changed.
    return lines.join(QLatin1Char('\n'));
}

} // namespace quadrilo::archive
