/*
 * Checks the parsing of typed input: parseItalianDate reads day-month-year text against a given
 * today, leadingNumber reads the number a string starts with, and storedDate reads the stored
 * dd/MM/yyyy form. Each test walks a table of inputs and streams the input into any failure
 * message so the failing case is named. A fixed today keeps two-digit years the same on every run.
 */
#include "support/TestSupport.h"
#include "store/TypedInput.h"

#include <gtest/gtest.h>

using namespace quadrilo::store;

namespace {

using quadrilo::testsupport::s;

} // namespace

TEST(ItalianDate, DayMonthYearWithTheUsualSeparators)
{
    // The two-digit years here lie from fifty years before today's year to forty-nine after: on
    // 2026, 76 gives 1976 but 75 gives 2075.
    const std::pair<const char*, QDate> accepted[] = {
        {"7/12/2026", QDate(2026, 12, 7)},   {"07-12-2026", QDate(2026, 12, 7)}, {"7.12.26", QDate(2026, 12, 7)},
        {" 1/1/2000 ", QDate(2000, 1, 1)},   {"31 12 1999", QDate(1999, 12, 31)}, {"29/02/2024", QDate(2024, 2, 29)},
        {"1/3/29", QDate(2029, 3, 1)},       {"1/3/30", QDate(2030, 3, 1)},       {"1/3/99", QDate(1999, 3, 1)},
        {"1/3/00", QDate(2000, 3, 1)},       {"05/06/0300", QDate(300, 6, 5)},    {"1/3/76", QDate(1976, 3, 1)},
        {"1/3/75", QDate(2075, 3, 1)},
    };
    for (const auto& [text, date] : accepted) {
        const auto parsed = parseItalianDate(s(text), QDate(2026, 12, 13));
        // ASSERT stops this test before the optional is dereferenced when no date came back.
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, date) << text;
    }
}

// Two digits name the year of the century closest to today, whatever today is.
TEST(ItalianDate, TwoDigitYearsFollowToday)
{
    const std::tuple<const char*, QDate, int> cases[] = {
        {"05/01/30", QDate(2030, 1, 1), 2030}, {"05/01/30", QDate(2026, 1, 1), 2030}, {"05/01/80", QDate(2026, 1, 1), 1980},
        {"05/01/80", QDate(2060, 1, 1), 2080}, {"05/01/10", QDate(2095, 1, 1), 2110}, {"05/01/99", QDate(2001, 1, 1), 1999},
        {"05/01/51", QDate(2001, 1, 1), 1951}, {"05/01/50", QDate(2000, 1, 1), 1950},
    };
    for (const auto& [text, today, year] : cases)
        EXPECT_EQ(parseItalianDate(s(text), today)->year(), year) << text << " on " << today.toString(Qt::ISODate).toStdString();
}

TEST(ItalianDate, AnythingElseIsNoDate)
{
    // A missing or short year, a day or month out of range, 29 February of a non-leap year, a
    // trailing time and extra parts all give no value.
    for (const char* text : {"", "oggi", "7/12", "2026-12-07x", "32/1/2026", "29/02/2025", "0/1/2026", "1/13/2026",
                             "1/1/202", "1//1/2026", "7/12/2026 10:00", "1,2,2026", "12/7/2026/1"})
        EXPECT_FALSE(parseItalianDate(s(text), QDate(2026, 12, 13)).has_value()) << text;
}

TEST(LeadingNumber, ReadsAsBasicsValDoes)
{
    // Reading stops at the first character that cannot continue the number, so a comma is no
    // decimal point and text without leading digits gives 0.
    const std::pair<const char*, double> cases[] = {
        {"12", 12}, {"  42abc", 42}, {"-3", -3}, {"+7", 7}, {"1.5x", 1.5}, {".5", 0.5},
        {"abc", 0}, {"", 0},         {"1,5", 1}, {"- 3", 0}, {"007", 7}, {"12/2026", 12},
        {"123456789012345678", 123456789012345678.0}, {"7\u0663", 7},   // digits of other scripts end the number
    };
    for (const auto& [text, number] : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(s(text)), number) << text;
}

TEST(StoredDate, ReadsWhatQDateReadsInTheStoredForm)
{
    for (const char* text : {"08/12/2026", "29/02/2028", "29/02/2027", "31/04/2026", "00/01/2026", "01/13/2026", "8/12/2026",
                             "08/12/26", " 08/12/2026", "08/12/2026 ", "08-12-2026", "01/01/0000", "01/01/-123", "+1/01/2026",
                             "08/12/2026 10:00:00", "", "\u0661\u0662/12/2026"}) {
        const QString given = QString::fromUtf8(text);
        // The expected value comes from QDate itself with the same format, so every accepted and
        // every rejected case must match Qt's reading.
        EXPECT_EQ(storedDate(given), QDate::fromString(given, QStringLiteral("dd/MM/yyyy"))) << text;
    }
    // One literal result pins the day-before-month order without relying on QDate.
    EXPECT_EQ(storedDate(u"08/12/2026"), QDate(2026, 12, 8));
}
