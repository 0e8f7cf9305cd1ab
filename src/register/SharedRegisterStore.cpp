/*
 * Implements the shared store's commands through DatabaseArchive calls, plus one direct query for
 * the highest number. Typed fields are turned into the form the server keeps, with dates
 * normalised. The archive's success answers become Done or Failed. The number of a new record
 * always comes from the server, never from the typed record.
 */
#include "register/SharedRegisterStore.h"

#include "store/TypedInput.h"

namespace quadrilo::protocol {

namespace {

// The fields as the server keeps them: the dates as the workbook shows its
// date cells ("7/12/2026" is "07/12/2026"), the rest as typed.
archive::Fields storedFields(const ProtocolRecord& record, QDate today)
{
    // A date text that does not parse is kept as typed.
    const auto date = [&](const QString& text) {
        const auto day = store::parseItalianDate(text, today);
        return day ? day->toString(QStringLiteral("dd/MM/yyyy")) : text;
    };
    // The list follows the order of archive::Fields, with the number first, which is the slot that
    // change() overwrites.
    return {record.number,       date(record.date), record.correspondenceType, record.documentType,
            date(record.documentDate), record.correspondent, record.subject, record.note,
            record.attachments,  record.sector,     record.assignee};
}

} // namespace

long long SharedRegisterStore::nextNumber(RegisterKind kind, QDate today)
{
    // An unanswered server gives 0, as the header says.
    return m_archive.nextNumber(kind, today).value_or(0);
}

long long SharedRegisterStore::highestNumber(RegisterKind kind, QDate today)
{
    // An empty $2 counts every year. With yearly numbering in 2027, $2 is "2027" and only records
    // registered that year count.
    const auto highest = m_database.read("SELECT coalesce(max(number), 0) FROM protocols WHERE register = $1 "
                                         "AND ($2 = '' OR extract(year FROM registered) = CAST(NULLIF($2, '') AS integer))",
                                         {archive::registerName(kind), yearlyNumbering() ? QString::number(today.year()) : QString()});
    // A failed query, or one that does not return exactly one row, gives 0.
    return highest && highest->count() == 1 ? highest->text(0, 0).toLongLong() : 0;
}

RecordProblem SharedRegisterStore::checkNew(const ProtocolRecord& record, RegisterKind kind, QDate today)
{
    if (const RecordProblem problem = checkFields(record, dateSystem(), today); problem != RecordProblem::None)
        return problem;
    // The number is the server's; past five digits it is refused as in a workbook.
    if (const auto next = m_archive.nextNumber(kind, today); next && *next > kMaxProtocolNumber)
        return RecordProblem::NumberOutOfRange;
    return RecordProblem::None;
}

RegisterStore::Registered SharedRegisterStore::registerRecord(RegisterKind kind, const ProtocolRecord& record, QDate today,
                                                              const QString& user, const QDateTime& when, const QString& request)
{
    Registered registered;
    // checkNew is run again here, since the typed fields may have changed after the panel's own
    // check.
    registered.problem = checkNew(record, kind, today);
    if (registered.problem != RecordProblem::None)
        return registered;
    archive::RecordId where;
    // The request name goes to the server so that a resent form is not registered twice. On
    // failure the archive fills the error, and the id and number stay empty.
    if (const auto number = m_archive.registerProtocol(kind, storedFields(record, today), user, when, registered.error, request, &where)) {
        registered.id = where;
        registered.number = QString::number(*number);
    }
    return registered;
}

std::optional<archive::Protocol> SharedRegisterStore::protocol(const archive::RecordId& id)
{
    return m_archive.protocol(id);
}

bool SharedRegisterStore::hasRecords(RegisterKind kind)
{
    archive::ProtocolQuery query;
    query.kind = kind;
    // Unknown when the server did not answer: the command tells then.
    return m_archive.countProtocols(query, 0).value_or(1) > 0;
}

bool SharedRegisterStore::stillHolds(const LoadedProtocol& loaded, NumberComparison)
{
    // The comparison kind is ignored. Here a record still holds when its stored version equals the
    // one loaded, and an unreadable record does not hold.
    const auto now = m_archive.protocol(loaded.id);
    return now && now->version == loaded.version;
}

StoreOutcome SharedRegisterStore::change(const archive::Protocol& before, const ProtocolRecord& fields, QDate today,
                                         const QString& reason, const QString& user, const QDateTime& when, QString& error)
{
    archive::Fields after = storedFields(fields, today);
    // The number is never changed from the panel.
    after[static_cast<std::size_t>(archive::Field::Number)] = before.number();
    return m_archive.changeProtocol(before, after, reason, user, when, error) ? StoreOutcome::Done : StoreOutcome::Failed;
}

StoreOutcome SharedRegisterStore::remove(const archive::Protocol& before, const QString& user, const QDateTime& when, QString& error)
{
    return m_archive.deleteProtocol(before, user, when, error) ? StoreOutcome::Done : StoreOutcome::Failed;
}

StoreOutcome SharedRegisterStore::cancel(const archive::Protocol& before, const QString& reason, const QString& user,
                                         const QDateTime& when, QString& error)
{
    return m_archive.cancelProtocol(before, reason, user, when, error) ? StoreOutcome::Done : StoreOutcome::Failed;
}

} // namespace quadrilo::protocol
