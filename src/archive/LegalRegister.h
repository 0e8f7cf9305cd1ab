#pragma once

// The register as the law keeps it (DPR 445/2000 art. 53-57): every
// insertion, change, cancellation and deletion is an entry of a history whose
// fingerprints (SHA-256) chain each entry to the one before; each record
// carries the fingerprint of its last entry, so that a record or an entry
// changed outside the program no longer agrees with the chain.
//
// What this proves: an edit made with a spreadsheet program is evident,
// unless whoever made it also recomputed every fingerprint after it; the
// daily register prints the day's last fingerprint, and a filed copy of it
// anchors the chain up to that day.

#include "archive/Archive.h"

#include <QDateTime>

namespace quadrilo::archive {

// One disagreement between the records and their history.
struct Difference {
    enum class Kind { AlteredEntry, Changed, Added, Removed, Setting };
    Kind kind = Kind::Changed;
    QString text;                  // the message that names it
    std::size_t entry = 0;         // AlteredEntry: its index in the history
    std::optional<Protocol> record;   // Changed, Added: the record as it stands
    QString removedFingerprint;    // Removed: the fingerprint no record carries
    std::optional<HistoryEntry> last;  // Changed, Removed, AlteredEntry: the entry concerned
    QString computedFingerprint;   // AlteredEntry: what its texts give now; Setting: the value recorded
};

class LegalRegister {
public:
    explicit LegalRegister(Archive& archive) : m_archive(archive) {}

    bool compliant() const { return m_archive.compliantRegister(); }

    // Each records one entry under user at when; false when the store
    // refused a write (what was written stays, and the check will name it).
    bool recordInsertion(const RecordId& id, const QString& user, const QDateTime& when);
    bool recordChange(const Protocol& before, const RecordId& id, const QString& reason, const QString& user, const QDateTime& when);
    bool recordDeletion(const Protocol& before, const QString& user, const QDateTime& when);
    // Marks the record cancelled and records it.
    bool cancel(const RecordId& id, const QString& reason, const QString& user, const QDateTime& when);
    // The setting turned on or off, and recorded.
    bool setCompliant(bool on, const QString& user, const QDateTime& when);
    // Another setting changed ("Progressivo in Entrata"), recorded.
    bool recordSetting(const QString& what, const QString& before, const QString& after, const QString& user, const QDateTime& when);
    // The records of year left the registers for the closed year's file
    // (where, as the user reads it); its records count no more as live.
    bool recordYearClosure(int year, int entrata, int uscita, const QString& where, const QString& user, const QDateTime& when);
    // Marks the archive as the closed year's file of year: from then on only
    // that year's records are expected in it.
    bool recordYearArchive(int year, int entrata, int uscita, const QString& user, const QDateTime& when);
    // Whether the record agrees with its last history entry (or is older
    // than the history): a record changed outside the program must be
    // accepted before it is changed again, or the change would hide it.
    bool agreesWithHistory(const Protocol& record) const;

    // The entries about one record of a register: its number as shown
    // ("0000120/2027" or "120/2027" with yearly numbering), or a number
    // alone, for that number in every year.
    std::vector<HistoryEntry> historyOf(RegisterKind kind, const QString& number) const;
    // The last fingerprint of the chain, "" before the first entry.
    QString chainHead() const { return m_archive.lastFingerprint(); }

    // The records and the chain against each other: empty when all agree.
    std::vector<Difference> verify() const;
    // Records each difference as accepted by user: the record's state as it
    // stands, an altered entry as it reads now.
    bool accept(const std::vector<Difference>& differences, const QString& user, const QDateTime& when);

private:
    // The start of the history, recorded before its first entry: the highest
    // number of each register then (a record just inserted left out), below
    // which records without history are older than the history.
    bool startHistory(const QString& user, const QDateTime& when, const std::optional<RecordId>& inserted = std::nullopt);
    bool append(HistoryEntry entry, const std::optional<RecordId>& record);
    // An entry about the archive as a whole (a setting, a year), not a record.
    bool appendAboutArchive(Event event, const QString& number, const QString& changes, const QString& user, const QDateTime& when);

    Archive& m_archive;
};

// The date and time as entries store them.
QString historyTime(const QDateTime& when);

} // namespace quadrilo::archive
