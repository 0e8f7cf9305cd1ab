#pragma once

// The year's summary of both registers: how many protocols each registered,
// by month, by type of correspondence and by sector, the first and last
// number, and the numbers cancelled with their reasons. A record belongs to
// the year of its registration date.

#include "archive/Archive.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace quadrilo::archive {

struct CancelledNumber {
    QString number;   // as the register shows it
    QString date;     // of registration
    Cancellation cancellation;
};

struct RegisterYear {
    int total = 0;
    std::array<int, 12> byMonth{};
    // Records without a type or a sector are counted under kNotGiven.
    std::map<QString, int> byType;
    std::map<QString, int> bySector;
    // The lowest and highest number registered in the year, with their dates.
    std::optional<Protocol> first;
    std::optional<Protocol> last;
    std::vector<CancelledNumber> cancelled;   // in the register's order
};

struct YearSummary {
    int year = 0;
    bool yearly = false;   // numbers shown with their year, as the open register numbers
    RegisterYear entrata;
    RegisterYear uscita;

    const RegisterYear& of(RegisterKind kind) const { return kind == RegisterKind::Entrata ? entrata : uscita; }
};

inline const QString kNotGiven = QStringLiteral("(non indicato)");

// Over the archives given: the open register first and, for a closed year,
// its file. None when a store stopped short.
std::optional<YearSummary> summarizeYear(const std::vector<const Archive*>& archives, int year);

} // namespace quadrilo::archive
