/*
 * Builds a register search from the panel's text fields and tells whether one search can only
 * narrow another. parseSearch folds and splits the words and parses each date field that is not
 * blank. It reads the numbers field as a single number, a range, or either with a year.
 */
#include "register/RegisterSearch.h"

#include "store/TypedInput.h"

#include <QRegularExpression>

namespace quadrilo::protocol {

bool RegisterSearch::narrows(const RegisterSearch& other) const
{
    // Each of other's words is within one of these: whatever holds these holds it.
    for (const QString& word : other.words)
        if (std::none_of(words.begin(), words.end(), [&](const QString& mine) { return mine.contains(word); }))
            return false;
    // All other criteria must match exactly. If other hides cancelled records, this search must
    // hide them too.
    return from == other.from && to == other.to && lowestNumber == other.lowestNumber && highestNumber == other.highestNumber
        && year == other.year && (hideCancelled || !other.hideCancelled);
}

RegisterSearch parseSearch(const QString& words, const QString& from, const QString& to, const QString& numbers, QDate today)
{
    RegisterSearch search;
    // Folded like the records' texts, then split on spaces, with empty pieces dropped.
    search.words = foldForSearch(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!from.trimmed().isEmpty())
        search.from = store::parseItalianDate(from, today);
    if (!to.trimmed().isEmpty())
        search.to = store::parseItalianDate(to, today);
    // Matches "120", "120-130", "2027/120" and "2027/120-130"; the year, when given, comes first.
    static const QRegularExpression range(QStringLiteral(R"(^\s*(?:(\d{4})\s*/\s*)?(\d+)\s*(?:-\s*(\d+)\s*)?$)"));
    // Matches the number-then-year form, "120/2027".
    static const QRegularExpression numberOfYear(QStringLiteral(R"(^\s*(\d+)\s*/\s*(\d{4})\s*$)"));
    QString lowest, highest, year;
    if (const auto match = range.match(numbers); match.hasMatch()) {
        year = match.captured(1);
        lowest = match.captured(2);
        highest = match.captured(3);
    } else if (const auto single = numberOfYear.match(numbers); single.hasMatch()) {
        lowest = single.captured(1);
        year = single.captured(2);
    }
    if (!lowest.isEmpty()) {
        search.lowestNumber = lowest.toDouble();
        // A single number bounds the search on both sides: "120" searches from 120 to 120.
        search.highestNumber = highest.isEmpty() ? *search.lowestNumber : highest.toDouble();
        if (*search.highestNumber < *search.lowestNumber)
            std::swap(*search.lowestNumber, *search.highestNumber);
        // A year is kept only when a number matched. Text matching neither pattern sets no bounds
        // and no year.
        if (!year.isEmpty())
            search.year = year.toInt();
    }
    return search;
}

} // namespace quadrilo::protocol
