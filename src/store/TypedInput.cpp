/*
 * Turns typed or stored text into dates and numbers. Each function stands alone; the only state is
 * a compiled pattern, kept as a function-local static and built on first use.
 */
#include "store/TypedInput.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace quadrilo::store {

std::optional<QDate> parseItalianDate(const QString& text, QDate today)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2})\\s*[/.\\- ]\\s*(\\d{1,2})\\s*[/.\\- ]\\s*(\\d{2}|\\d{4})\\s*$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int day = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    int year = match.captured(3).toInt();
    // For a two-digit year, start from the previous century and switch to a later candidate only
    // when it is strictly closer, so ties go to the earlier year. In 2026, "80" gives 1980 (46
    // away) rather than 2080 (54 away).
    if (match.capturedLength(3) == 2) {
        const int century = today.year() - today.year() % 100;
        int closest = century - 100 + year;
        for (int candidate : {century + year, century + 100 + year})
            if (std::abs(candidate - today.year()) < std::abs(closest - today.year()))
                closest = candidate;
        year = closest;
    }
    // QDate rejects days that do not exist, such as 31/02, which the pattern lets through.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QDate storedDate(QStringView text)
{
    if (text.size() != 10 || text[2] != u'/' || text[5] != u'/')
        return {};
    int parts[3] = {0, 0, 0};
    int part = 0;
    // Positions 2 and 5 are the slashes; every other character must be an ASCII digit. So
    // "07/12/2026" gives day 7, month 12 and year 2026.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 2 || i == 5) {
            ++part;
            continue;
        }
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return {};
        parts[part] = parts[part] * 10 + (c - u'0');
    }
    return QDate(parts[2], parts[1], parts[0]);
}

double leadingNumber(const QString& text)
{
    // Plain digits, as record numbers are, without the pattern's cost.
    qsizetype end = 0;
    std::uint64_t digits = 0;
    // Fast path: up to 15 digits stay exact in a double. It is taken only when a digit was read
    // and what follows is neither a point nor a digit, so "12abc" gives 12, while "12.5", a
    // leading blank or a sixteenth digit go to the pattern.
    while (end < text.size() && end < 15 && text[end] >= u'0' && text[end] <= u'9')
        digits = digits * 10 + (text[end++].unicode() - u'0');
    if (end > 0 && (end == text.size() || (text[end] != u'.' && !text[end].isDigit())))
        return double(digits);
    static const QRegularExpression pattern(QStringLiteral("^\\s*([+-]?(\\d+(\\.\\d*)?|\\.\\d+))"));
    const auto match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

} // namespace quadrilo::store
