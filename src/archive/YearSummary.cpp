/*
 * Builds the summary of one year over both registers by walking every protocol of each archive
 * given and counting those whose registration date falls in that year. summarizeYear visits
 * Entrata and then Uscita of each archive in turn. It hands each matching record to count, which
 * adds to that register's totals and moves its first, last and cancelled entries. The first
 * archive alone decides whether numbers are shown with their year. A store that stops short of its
 * end turns the whole result into nullopt rather than a partial summary.
 */
#include "archive/YearSummary.h"

#include "store/TypedInput.h"

#include <QDate>

namespace quadrilo::archive {

namespace {

QDate registrationDate(const Protocol& record)
{
    return store::storedDate(fieldText(record.fields, Field::Date));
}

QString givenOr(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? kNotGiven : trimmed;
}

void count(RegisterYear& summary, const Protocol& record, QDate date, bool yearly)
{
    ++summary.total;
    // month() runs 1 to 12 for a valid date, so the index runs 0 to 11.
    ++summary.byMonth[static_cast<std::size_t>(date.month() - 1)];
    ++summary.byType[givenOr(fieldText(record.fields, Field::CorrespondenceType))];
    ++summary.bySector[givenOr(fieldText(record.fields, Field::Sector))];
    const double number = store::leadingNumber(record.number());
    // first takes only a strictly lower number and last takes an equal or higher one, so among
    // records with the same leading number the earliest visited stays first and the latest visited
    // becomes last.
    if (!summary.first || number < store::leadingNumber(summary.first->number()))
        summary.first = record;
    if (!summary.last || number >= store::leadingNumber(summary.last->number()))
        summary.last = record;
    if (record.cancellation)
        summary.cancelled.push_back({numberText(record.fields, yearly), fieldText(record.fields, Field::Date), *record.cancellation});
}

} // namespace

std::optional<YearSummary> summarizeYear(const std::vector<const Archive*>& archives, int year)
{
    YearSummary summary;
    summary.year = year;
    summary.yearly = !archives.empty() && archives.front()->compliantRegister();
    for (const Archive* archive : archives)
        for (const RegisterKind kind : {RegisterKind::Entrata, RegisterKind::Uscita}) {
            RegisterYear& registerYear = kind == RegisterKind::Entrata ? summary.entrata : summary.uscita;
            const bool whole = archive->forEachProtocol(kind, [&](Protocol& record) {
                const QDate date = registrationDate(record);
                // A record whose stored date gives no valid QDate is counted nowhere, which also
                // keeps the byMonth index in range.
                if (date.isValid() && date.year() == year)
                    count(registerYear, record, date, summary.yearly);
            });
            if (!whole)
                return std::nullopt;
        }
    return summary;
}

} // namespace quadrilo::archive
