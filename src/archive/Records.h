#pragma once

// A protocol record and the entries of its history as the legal register
// keeps them, whatever stores them: the cells of a workbook or the rows of a
// database.

#include "store/Layout.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace quadrilo::archive {

using store::layout::RegisterKind;

// The fields of a record, in the order of the register's columns A to K.
enum class Field {
    Number,
    Date,
    CorrespondenceType,
    DocumentType,
    DocumentDate,
    Correspondent,
    Subject,
    Note,
    Attachments,
    Sector,
    Assignee,
};
inline constexpr std::size_t kFieldCount = 11;
// Their texts as the register shows them (dates dd/MM/yyyy).
using Fields = std::array<QString, kFieldCount>;

inline const QString& fieldText(const Fields& fields, Field field) { return fields[static_cast<std::size_t>(field)]; }
// The field's caption on the protocol panel ("Oggetto").
QString fieldCaption(Field field);
// Number and date of registration: a compliant register never changes them.
bool isFixedField(Field field);
// Sender/addressee, subject, document date and type: changed in a compliant
// register only with a reason.
bool needsReason(Field field);
// The fields that differ.
std::vector<Field> changedFields(const Fields& before, const Fields& after);

// "Entrata" or "Uscita".
QString registerName(RegisterKind kind);
std::optional<RegisterKind> registerFromName(const QString& name);

// With yearly numbering (a compliant register) a record is known by its
// number, of seven digits at least, and the year of its registration:
// "0000120/2027". Otherwise, or when number or date are not one, by the
// number as stored.
QString numberText(const QString& number, const QString& date, bool yearly);
inline QString numberText(const Fields& fields, bool yearly)
{
    return numberText(fieldText(fields, Field::Number), fieldText(fields, Field::Date), yearly);
}
inline constexpr int kYearlyNumberDigits = 7;

struct Cancellation {
    QString when;     // dd/MM/yyyy HH:mm:ss
    QString user;
    QString reason;
    bool operator==(const Cancellation&) const = default;
};
// The mark a cancelled record carries, in the list and on paper.
inline const QString kCancelledMark = QStringLiteral("ANNULLATO");

// Where a record lies: its register and a key of the store (the sheet row
// of a workbook).
struct RecordId {
    RegisterKind kind = RegisterKind::Entrata;
    long long key = 0;
    bool operator==(const RecordId&) const = default;
};

struct Protocol {
    RecordId id;
    Fields fields;
    std::optional<Cancellation> cancellation;
    // The fingerprint of the last history entry about this record; empty for
    // a record without history.
    QString fingerprint;
    // How many times a database stored it; a change is refused when the
    // record was stored again since it was read. 0 in a workbook.
    long long version = 0;

    const QString& number() const { return fieldText(fields, Field::Number); }
};

enum class Event {
    HistoryStart,          // the history begins; records before it have none
    Insertion,
    Change,
    Cancellation,
    Deletion,
    OutsideChange,         // a change made outside the program, accepted
    HistoryRepair,         // an altered history entry, accepted
    Setting,
    YearClosure,           // a year's records moved to the closed year's file
    YearArchive,           // this workbook is a closed year's file: it holds that year's records only
};
QString eventName(Event event);
std::optional<Event> eventFromName(const QString& name);

// One entry: who did what to which record, and the record as it stood after.
struct HistoryEntry {
    QString when;                        // dd/MM/yyyy HH:mm:ss
    QString user;
    std::optional<RegisterKind> kind;    // none for settings
    QString number;                      // the record's number as shown
    Event event = Event::Insertion;
    QString reason;
    QString changes;                     // one line a field: Oggetto: «a» → «b»
    Fields state;                        // after the event; empty when the record is gone
    std::optional<Cancellation> cancellation;
    QString recordBefore;                // the record's fingerprint before, empty when it had none
    QString fingerprint;                 // SHA-256 (hex) of the previous entry's fingerprint and this entry

    bool removesRecord() const;          // a deletion, or an outside removal accepted
};

// The texts of an entry in their stored order, its fingerprint left out.
QStringList entryTexts(const HistoryEntry& entry);
// An entry from its stored texts and, last, its fingerprint.
HistoryEntry entryFromTexts(const QStringList& texts);
// The fingerprint that chains entry to the one before it.
QString chainFingerprint(const QString& previous, const HistoryEntry& entry);
// "Oggetto: «a» → «b»" for each changed field, one a line.
QString describeChanges(const Fields& before, const Fields& after);

} // namespace quadrilo::archive
