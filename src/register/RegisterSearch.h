#pragma once

// Finding protocols: what the user types into the search fields over the
// register list, and whether a record answers it. Case and accents do not
// count ("forli" finds "Forlì").

#include "desktop/TextSearch.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace quadrilo::protocol {

using quadrilo::appendFolded;
using quadrilo::foldForSearch;

struct RegisterSearch {
    QStringList words;                 // folded, each must occur in some column
    std::optional<QDate> from;         // registration dates, both ends included
    std::optional<QDate> to;
    std::optional<double> lowestNumber;
    std::optional<double> highestNumber;
    std::optional<int> year;           // of registration, with the numbers ("2027/120-180")
    bool hideCancelled = false;        // cancelled records left out

    bool isEmpty() const { return words.isEmpty() && !from && !to && !lowestNumber && !highestNumber && !year && !hideCancelled; }
    // Whether every record that answers this also answers other (this one
    // only narrows it), so that only other's answers need looking at.
    bool narrows(const RegisterSearch& other) const;
    bool operator==(const RegisterSearch&) const = default;
};

// The search fields as typed: words; dates "7/12/2026" (a text that is no
// date sets no bound); numbers "120" or "120-180", of one year "2027/120-180"
// or "0000120/2027".
RegisterSearch parseSearch(const QString& words, const QString& from, const QString& to, const QString& numbers, QDate today);

} // namespace quadrilo::protocol
