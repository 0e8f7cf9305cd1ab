#pragma once

// What people type into fields, read as the values the program stores.

#include <QDate>
#include <QString>

#include <optional>

namespace quadrilo::store {

// "7/12/2026", "07-12-2026", "7.12.26", "7 12 2026": day, month and year
// separated by "/", "-", "." or blanks, surrounding blanks ignored. A
// two-digit year is the one of the century closest to today's year ("26" is
// 2026 and "80" 1980 in 2026; in 2060 "80" is 2080), the earlier one when
// both are as close. nullopt for anything else, and for days that do not exist.
std::optional<QDate> parseItalianDate(const QString& text, QDate today);

// A date as the program writes it, "dd/MM/yyyy" with nothing around it, read
// as QDate::fromString reads that format; an invalid date for anything else.
QDate storedDate(QStringView text);

// The number a text begins with, as BASIC's Val reads it: leading blanks
// skipped, an optional sign, digits with an optional decimal point; 0 when the
// text does not begin with a number ("12abc" gives 12, "abc" 0).
double leadingNumber(const QString& text);

} // namespace quadrilo::store
