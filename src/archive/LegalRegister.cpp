/*
 * Keeps a history of both registers on top of an Archive in which each entry's fingerprint is
 * chained to the one before it, and each record carries the fingerprint of the entry that last
 * described it. The recording methods first make sure the history has begun, with one HistoryStart
 * entry per register and one entry for the compliant-register setting. They then add their entry
 * through append, which chains it and stamps the record. verify walks the chain again and
 * recomputes every fingerprint. From that it works out which fingerprint each living record should
 * carry, and reports altered entries, records added, changed or removed outside the program, and a
 * setting changed outside. accept turns such differences into new entries, so that the next verify
 * finds them agreed.
 */
#include "archive/LegalRegister.h"

#include "store/TypedInput.h"

#include <QDate>
#include <QRegularExpression>

#include <map>
#include <set>

namespace quadrilo::archive {

namespace {

// The reason given to every entry accept writes, except an altered entry's repair, which gets its
// own reason naming the entry.
const QString kAcceptedReason = QStringLiteral("Modifica fatta fuori dal programma, accettata");

// A missing cancellation reads "non annullato"; a present one shows its time, user and reason.
QString cancellationText(const std::optional<Cancellation>& c)
{
    return c ? QStringLiteral("annullato il %1 da %2 (%3)").arg(c->when, c->user, c->reason) : QStringLiteral("non annullato");
}

// What differs between the state an entry recorded and the record now.
QString describeDifference(const HistoryEntry& last, const Protocol& record)
{
    // A record whose subject changed and which was also cancelled gives two parts, joined by "; ".
    QStringList parts;
    for (Field field : changedFields(last.state, record.fields))
        parts.append(QStringLiteral("%1 «%2» → «%3»").arg(fieldCaption(field), fieldText(last.state, field), fieldText(record.fields, field)));
    if (last.cancellation != record.cancellation)
        parts.append(QStringLiteral("Annullamento: %1 → %2").arg(cancellationText(last.cancellation), cancellationText(record.cancellation)));
    return parts.join(QStringLiteral("; "));
}

// This caption is both the setting's name in entries and the prefix verify looks for ("caption:"),
// so entries written under another caption are not read back as this setting.
const QString& kCompliantSetting = store::layout::kCompliantRegisterCaption;

QString yesNo(bool on) { return on ? QStringLiteral("Sì") : QStringLiteral("No"); }

// The value a setting entry leaves: the text between the last « and ».
QString settingValue(const QString& changes)
{
    // U+00AB and U+00BB, taken last, so "X: «No» → «Sì»" gives "Sì" and the start entry's "X:
    // «No»" gives "No". Missing or reversed marks give "".
    const qsizetype open = changes.lastIndexOf(QChar(0x00AB));
    const qsizetype close = changes.lastIndexOf(QChar(0x00BB));
    return open >= 0 && close > open ? changes.mid(open + 1, close - open - 1) : QString();
}

Difference makeDifference(Difference::Kind kind, QString text)
{
    Difference difference;
    difference.kind = kind;
    difference.text = std::move(text);
    return difference;
}

// Only the first ten characters are read, the day of a historyTime text such as "08/12/2026
// 09:05:07".
QDate dayOf(const QString& text) { return store::storedDate(QStringView(text).left(10)); }

// Where a register's history starts: what its HistoryStart entry recorded,
// read once for all the records it is compared with.
struct HistoryStartPoint {
    // number reads back the text startHistory wrote with QString::number, and day is the day the
    // history began.
    explicit HistoryStartPoint(const HistoryEntry& start) : number(store::leadingNumber(start.number)), day(dayOf(start.when)) {}
    double number;
    QDate day;
};

// A record without history is older than the history when its number is not
// above the highest one at the start; with yearly numbering, which starts
// again each year, when its registration day is not after the start either.
bool olderThanHistory(const Protocol& record, const HistoryStartPoint& start, bool yearly)
{
    // With a start at 120, record 121 is newer (false) whatever its date; record 100 goes on to
    // the yearly test.
    if (store::leadingNumber(record.number()) > start.number)
        return false;
    if (!yearly)
        return true;
    const QDate registered = dayOf(fieldText(record.fields, Field::Date));
    // A date that cannot be read on either side counts as older, so such a record is not reported.
    // With yearly numbering, record 100 dated 05/01/2027 against a start on 08/12/2026 is newer.
    return !registered.isValid() || !start.day.isValid() || registered <= start.day;
}

// An entry of event by user at when, about record as it stands.
HistoryEntry entryAbout(const Protocol& record, Event event, const QString& user, const QDateTime& when, bool yearly)
{
    HistoryEntry entry;
    entry.when = historyTime(when);
    entry.user = user;
    entry.kind = record.id.kind;
    entry.number = numberText(record.fields, yearly);
    entry.event = event;
    entry.state = record.fields;
    entry.cancellation = record.cancellation;
    // The fingerprint the record carries now, naming the entry this one supersedes; verify retires
    // it from the living ones. Callers override it where they know better.
    entry.recordBefore = record.fingerprint;
    return entry;
}

} // namespace

// dayOf relies on the day coming first in ten characters.
QString historyTime(const QDateTime& when) { return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); }

bool LegalRegister::append(HistoryEntry entry, const std::optional<RecordId>& record)
{
    // The chain needs lastFingerprint to be that of the entry stored just before, so appends are
    // read and written one after another.
    entry.fingerprint = chainFingerprint(m_archive.lastFingerprint(), entry);
    bool written = m_archive.appendHistory(entry);
    // The record is stamped with the entry's fingerprint so verify can find its last entry. The
    // stamp is tried even when storing the entry failed, and the result is false if either failed.
    if (record)
        written = m_archive.setFingerprint(*record, entry.fingerprint) && written;
    return written;
}

bool LegalRegister::startHistory(const QString& user, const QDateTime& when, const std::optional<RecordId>& inserted)
{
    // Runs once: any existing entry means the history has already begun.
    if (m_archive.hasHistory())
        return true;
    bool written = true;
    for (RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        // The record just inserted is left out of the count, so recordInsertion's own record falls
        // after the start instead of being taken as older than the history.
        const auto [count, highest] = m_archive.extent(kind, inserted);
        HistoryEntry start;
        start.when = historyTime(when);
        start.user = user;
        start.kind = kind;
        // The highest number, whole, as olderThanHistory reads it back (120 gives "120").
        start.number = QString::number(static_cast<long long>(highest));
        start.event = Event::HistoryStart;
        start.changes = QStringLiteral("%1 protocolli registrati prima dell'inizio dello storico, fino al n. %2")
                            .arg(count)
                            .arg(static_cast<long long>(highest));
        // append is evaluated first, so a failure in one register does not stop the other's start
        // entry.
        written = append(start, std::nullopt) && written;
    }
    // The setting as it stands, so that a change made outside shows.
    HistoryEntry setting;
    setting.when = historyTime(when);
    setting.user = user;
    setting.event = Event::Setting;
    // "caption: «Sì»" is the form settingValue reads back in verify.
    setting.changes = QStringLiteral("%1: «%2»").arg(kCompliantSetting, yesNo(m_archive.compliantRegister()));
    return append(setting, std::nullopt) && written;
}

bool LegalRegister::recordInsertion(const RecordId& id, const QString& user, const QDateTime& when)
{
    const auto record = m_archive.protocol(id);
    // The record must already be stored; its id goes to startHistory so it is not counted among
    // the records older than the history.
    if (!record || !startHistory(user, when, id))
        return false;
    return append(entryAbout(*record, Event::Insertion, user, when, m_archive.compliantRegister()), id);
}

bool LegalRegister::recordChange(const Protocol& before, const RecordId& id, const QString& reason, const QString& user,
                                 const QDateTime& when)
{
    const auto record = m_archive.protocol(id);
    if (!record)
        return false;
    // An unchanged record gets neither an entry nor a new stamp.
    if (record->fields == before.fields && record->cancellation == before.cancellation)
        return true;   // nothing to record
    if (!startHistory(user, when))
        return false;
    HistoryEntry entry = entryAbout(*record, Event::Change, user, when, m_archive.compliantRegister());
    entry.reason = reason;
    entry.changes = describeChanges(before.fields, record->fields);
    // The fingerprint the caller read, in place of the re-read record's, so the entry supersedes
    // the version the change was made from.
    entry.recordBefore = before.fingerprint;
    return append(entry, id);
}

bool LegalRegister::recordDeletion(const Protocol& before, const QString& user, const QDateTime& when)
{
    if (!startHistory(user, when))
        return false;
    HistoryEntry entry = entryAbout(before, Event::Deletion, user, when, m_archive.compliantRegister());
    entry.changes = describeChanges(before.fields, Fields{});
    // A deletion entry keeps the kind and number but no fields or cancellation, and no record is
    // stamped, since none remains.
    entry.state = {};
    entry.cancellation.reset();
    return append(entry, std::nullopt);
}

bool LegalRegister::cancel(const RecordId& id, const QString& reason, const QString& user, const QDateTime& when)
{
    const auto before = m_archive.protocol(id);
    // A missing or already cancelled record is refused before anything is written.
    if (!before || before->cancellation || !startHistory(user, when))
        return false;
    const Cancellation cancellation{historyTime(when), user, reason};
    if (!m_archive.setCancellation(id, cancellation))
        return false;
    // Built from the record as it was read, then given the new cancellation, so the state is its
    // fields with the cancellation just set.
    HistoryEntry entry = entryAbout(*before, Event::Cancellation, user, when, m_archive.compliantRegister());
    entry.reason = reason;
    entry.cancellation = cancellation;
    return append(entry, id);
}

bool LegalRegister::setCompliant(bool on, const QString& user, const QDateTime& when)
{
    // Read before the change so that the entry shows the old value and the new one.
    const bool was = m_archive.compliantRegister();
    if (!startHistory(user, when) || !m_archive.setCompliantRegister(on))
        return false;
    return recordSetting(kCompliantSetting, yesNo(was), yesNo(on), user, when);
}

bool LegalRegister::appendAboutArchive(Event event, const QString& number, const QString& changes, const QString& user,
                                       const QDateTime& when)
{
    // These entries have no kind; verify skips kindless entries when it tracks records, apart from
    // year closures and archives.
    if (!startHistory(user, when))
        return false;
    HistoryEntry entry;
    entry.when = historyTime(when);
    entry.user = user;
    entry.number = number;
    entry.event = event;
    entry.changes = changes;
    return append(entry, std::nullopt);
}

bool LegalRegister::recordSetting(const QString& what, const QString& before, const QString& after, const QString& user,
                                  const QDateTime& when)
{
    return appendAboutArchive(Event::Setting, {}, QStringLiteral("%1: «%2» → «%3»").arg(what, before, after), user, when);
}

bool LegalRegister::recordYearClosure(int year, int entrata, int uscita, const QString& where, const QString& user,
                                      const QDateTime& when)
{
    // The year goes in number; verify reads it back with toInt to decide which records leave the
    // register.
    return appendAboutArchive(Event::YearClosure, QString::number(year),
                              QStringLiteral("Anno %1 chiuso: %2 protocolli in Entrata e %3 in Uscita spostati in %4")
                                  .arg(year)
                                  .arg(entrata)
                                  .arg(uscita)
                                  .arg(where),
                              user, when);
}

bool LegalRegister::recordYearArchive(int year, int entrata, int uscita, const QString& user, const QDateTime& when)
{
    return appendAboutArchive(Event::YearArchive, QString::number(year),
                              QStringLiteral("Archivio dell'anno %1: qui ne sono i protocolli (Entrata %2, Uscita %3); quelli degli "
                                             "altri anni sono nei registri")
                                  .arg(year)
                                  .arg(entrata)
                                  .arg(uscita),
                              user, when);
}

bool LegalRegister::agreesWithHistory(const Protocol& record) const
{
    const std::vector<HistoryEntry> entries = m_archive.history();
    // A record without a fingerprint is judged by its register's HistoryStart entry. When there is
    // none, nothing contradicts it.
    if (record.fingerprint.isEmpty()) {
        for (const HistoryEntry& entry : entries)
            if (entry.event == Event::HistoryStart && entry.kind == record.id.kind)
                return olderThanHistory(record, HistoryStartPoint(entry), m_archive.compliantRegister());
        return true;   // no history yet
    }
    // From the newest entry back: an entry listing this fingerprint as its recordBefore superseded
    // it (repairs list an altered entry's fingerprint there, so they are skipped). Otherwise the
    // entry bearing this fingerprint must describe the record exactly. A fingerprint no entry
    // bears is false.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->recordBefore == record.fingerprint && entry->event != Event::HistoryRepair)
            return false;   // a later entry took its place
        if (entry->fingerprint == record.fingerprint)
            return !entry->removesRecord() && entry->kind == record.id.kind && entry->state == record.fields
                && entry->cancellation == record.cancellation;
    }
    return false;
}

std::vector<HistoryEntry> LegalRegister::historyOf(RegisterKind kind, const QString& number) const
{
    // A number and, with yearly numbering, its year: "0000120/2027" or
    // "120/2027"; a number alone ("120") stands for that number in any year.
    // An entry written before yearly numbering was set ("120") tells its
    // year by the record's date.
    static const QRegularExpression form(QStringLiteral(R"(^\s*(\d+)\s*(?:/\s*(\d{4}))?\s*$)"));
    // "120/2027" asks for 120 of 2027, and "120" for 120 in any year. Text that fits neither
    // matches only entries of the same text.
    const QRegularExpressionMatch asked = form.match(number);
    const auto about = [&](const HistoryEntry& entry) {
        if (entry.number == number)
            return true;
        const QRegularExpressionMatch given = form.match(entry.number);
        if (!asked.hasMatch() || !given.hasMatch() || given.captured(1).toLongLong() != asked.captured(1).toLongLong())
            return false;
        if (asked.captured(2).isEmpty())
            return true;
        // An entry without a year takes it from its state's date. An empty state (a deletion)
        // gives an invalid date, whose year of 0 matches no year asked.
        const int year = given.captured(2).isEmpty() ? dayOf(fieldText(entry.state, Field::Date)).year() : given.captured(2).toInt();
        return year == asked.captured(2).toInt();
    };
    std::vector<HistoryEntry> entries;
    m_archive.forEachHistoryEntry([&](const HistoryEntry& entry) {
        // Start entries carry a kind and a number but describe no record.
        if (entry.kind == kind && entry.event != Event::HistoryStart && about(entry))
            entries.push_back(entry);
    });
    return entries;
}

std::vector<Difference> LegalRegister::verify() const
{
    std::vector<Difference> differences;
    const std::vector<HistoryEntry> entries = m_archive.history();

    // Entries accepted as altered: their stored fingerprint and what their texts gave then.
    std::map<QString, QString> repaired;
    for (const HistoryEntry& entry : entries)
        if (entry.event == Event::HistoryRepair)
            repaired[entry.recordBefore] = entry.changes;

    std::map<QString, std::size_t> live;   // fingerprint a record should carry -> its entry
    // A closed year's file holds that year alone, whatever its copy of the
    // register's history says of the others, or of the year's own closings.
    std::optional<int> archivedYear;
    // The last YearArchive entry wins; a register that was never archived has none.
    for (const HistoryEntry& entry : entries)
        if (entry.event == Event::YearArchive)
            archivedYear = entry.number.toInt();
    // The year of the date in the entry's state, for the records it describes.
    const auto yearOf = [&](std::size_t index) { return dayOf(fieldText(entries[index].state, Field::Date)).year(); };
    std::map<RegisterKind, HistoryStartPoint> startOf;
    QString recordedSetting;
    QString previous;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry& entry = entries[i];
        // previous takes the stored fingerprint, not the computed one, so one altered entry is
        // reported alone rather than with every entry after it.
        const QString computed = chainFingerprint(previous, entry);
        if (computed != entry.fingerprint) {
            const auto accepted = repaired.find(entry.fingerprint);
            if (accepted == repaired.end() || accepted->second != computed) {
                Difference altered = makeDifference(Difference::Kind::AlteredEntry, {});
                altered.entry = i;
                altered.last = entry;
                altered.computedFingerprint = computed;
                altered.text = QStringLiteral("La voce %1 dello storico (%2 del %3, protocollo %4 in %5) è stata alterata fuori dal programma")
                                   .arg(QString::number(i + 1), eventName(entry.event), entry.when, entry.number,
                                        entry.kind ? registerName(*entry.kind) : QStringLiteral("-"));
                differences.push_back(std::move(altered));
            }
        }
        previous = entry.fingerprint;
        // Only the last setting entry for the compliant register counts.
        if (entry.event == Event::Setting && entry.changes.startsWith(kCompliantSetting + QLatin1Char(':')))
            recordedSetting = settingValue(entry.changes);
        if (entry.event == Event::YearClosure || entry.event == Event::YearArchive) {
            // The closed year's records live on in its own file.
            const int year = entry.number.toInt();
            // In a year's own file, its archive entry drops the records of every other year.
            // Elsewhere, a closure drops the closed year's records, except in that year's own
            // file, whose copied closings must leave its records living.
            if (entry.event == Event::YearArchive)
                std::erase_if(live, [&](const auto& each) { return yearOf(each.second) != year; });
            else if (year != archivedYear)
                std::erase_if(live, [&](const auto& each) { return yearOf(each.second) == year; });
            continue;
        }
        // Repairs and entries about the whole archive change no record's fingerprint.
        if (!entry.kind || entry.event == Event::HistoryRepair)
            continue;
        if (entry.event == Event::HistoryStart) {
            startOf.insert_or_assign(*entry.kind, HistoryStartPoint(entry));
            continue;
        }
        // The entry takes the place of the one it superseded. Its own fingerprint becomes living
        // unless it removes the record.
        if (!entry.recordBefore.isEmpty())
            live.erase(entry.recordBefore);
        if (!entry.removesRecord())
            live[entry.fingerprint] = i;
    }

    // Compared only once a setting entry was read. The recorded value travels in
    // computedFingerprint, where accept reads it as the old value.
    if (const QString now = yesNo(m_archive.compliantRegister()); !recordedSetting.isEmpty() && recordedSetting != now) {
        Difference setting = makeDifference(Difference::Kind::Setting,
                                            QStringLiteral("L'impostazione «%1» è stata cambiata fuori dal programma: «%2» → «%3»")
                                                .arg(kCompliantSetting, recordedSetting, now));
        setting.computedFingerprint = recordedSetting;
        differences.push_back(std::move(setting));
    }

    // A fingerprint may be claimed by one record only; a second record bearing it (a copy) is
    // reported as changed.
    std::set<QString> seen;
    const bool yearly = m_archive.compliantRegister();
    for (RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
        const auto start = startOf.find(kind);
        m_archive.forEachProtocol(kind, [&](Protocol& record) {
            // Texts are made only for the differences: most records have none.
            const auto where = [&] { return QStringLiteral("Il protocollo %1 in %2").arg(numberText(record.fields, yearly), registerName(kind)); };
            if (record.fingerprint.isEmpty()) {
                // Without a start entry for the register, every unstamped record is reported as
                // added.
                if (start != startOf.end() && olderThanHistory(record, start->second, yearly))
                    return;
                Difference added = makeDifference(Difference::Kind::Added, where() + QStringLiteral(" è stato aggiunto fuori dal programma"));
                added.record = std::move(record);
                differences.push_back(std::move(added));
                return;
            }
            const auto found = live.find(record.fingerprint);
            // The fingerprint is no living entry's, either one superseded or never written, so no
            // entry describes the record.
            if (found == live.end() || !seen.insert(record.fingerprint).second) {
                Difference changed = makeDifference(
                    Difference::Kind::Changed,
                    where() + QStringLiteral(" è stato modificato fuori dal programma: non corrisponde all'ultima voce del suo storico"));
                changed.record = std::move(record);
                differences.push_back(std::move(changed));
                return;
            }
            const HistoryEntry& last = entries[found->second];
            // The fingerprint is right, but the contents differ from its entry's, so the fields
            // are compared one by one for the text.
            if (last.kind != kind || last.state != record.fields || last.cancellation != record.cancellation) {
                Difference changed = makeDifference(
                    Difference::Kind::Changed, where() + QStringLiteral(" è stato modificato fuori dal programma: ") + describeDifference(last, record));
                changed.last = last;
                changed.record = std::move(record);
                differences.push_back(std::move(changed));
            }
        });
    }
    // Living entries that no record claimed describe records deleted outside the program.
    for (const auto& [fingerprint, index] : live) {
        if (seen.count(fingerprint))
            continue;
        const HistoryEntry& last = entries[index];
        Difference removed = makeDifference(Difference::Kind::Removed, QStringLiteral("Il protocollo %1 in %2 è stato eliminato fuori dal programma")
                                                                              .arg(last.number, registerName(*last.kind)));
        removed.removedFingerprint = fingerprint;
        removed.last = last;
        differences.push_back(std::move(removed));
    }
    return differences;
}

bool LegalRegister::accept(const std::vector<Difference>& differences, const QString& user, const QDateTime& when)
{
    // The differences are appended in order, each chained to the one before. A failure is
    // remembered but does not stop the rest.
    bool written = true;
    for (const Difference& difference : differences) {
        HistoryEntry entry;
        entry.when = historyTime(when);
        entry.user = user;
        entry.reason = kAcceptedReason;
        std::optional<RecordId> record;
        switch (difference.kind) {
        case Difference::Kind::Setting:
            entry.event = Event::Setting;
            // The old value verify found in the history, and the setting as it stands now.
            entry.changes = QStringLiteral("%1: «%2» → «%3»").arg(kCompliantSetting, difference.computedFingerprint,
                                                                 yesNo(m_archive.compliantRegister()));
            break;
        case Difference::Kind::AlteredEntry:
            entry.event = Event::HistoryRepair;
            entry.kind = difference.last->kind;
            entry.number = difference.last->number;
            entry.reason = QStringLiteral("Voce %1 dello storico alterata fuori dal programma, accettata").arg(difference.entry + 1);
            // verify's repaired map is keyed by this stored fingerprint and compares against the
            // one computed then, kept in changes.
            entry.recordBefore = difference.last->fingerprint;
            entry.changes = difference.computedFingerprint;
            break;
        case Difference::Kind::Changed:
        case Difference::Kind::Added:
            // entryAbout replaces the whole entry, so the reason is set again after it. The record
            // is stamped, making its current contents the living ones.
            entry = entryAbout(*difference.record, Event::OutsideChange, user, when, m_archive.compliantRegister());
            entry.reason = kAcceptedReason;
            // An added record has no last entry, so its changes are told from empty fields.
            entry.changes = describeChanges(difference.last ? difference.last->state : Fields{}, difference.record->fields);
            record = difference.record->id;
            break;
        case Difference::Kind::Removed:
            entry.event = Event::OutsideChange;
            entry.kind = difference.last->kind;
            entry.number = difference.last->number;
            entry.changes = describeChanges(difference.last->state, Fields{});
            // recordBefore retires the lost record's fingerprint from the living ones; there is no
            // record to stamp.
            entry.recordBefore = difference.removedFingerprint;
            break;
        }
        written = append(entry, record) && written;
    }
    return written;
}

} // namespace quadrilo::archive
