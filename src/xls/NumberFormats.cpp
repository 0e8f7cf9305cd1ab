/*
 * Maps Excel's built-in number format ids to their format strings and back. builtInNumberFormat
 * searches three tables in turn: the locale-independent kBuiltIns, then kEastAsianIds, whose
 * position picks the string at the same position in the locale's 19-entry table, then the Thai
 * dates. Ids 5-8 fall back to a fixed pattern and any other id to General. builtInNumberFormatId
 * searches kBuiltIns only, so East Asian and Thai strings never map back to an id.
 * eastAsianLocaleOfCountry turns a COUNTRY record code into the locale that selects the East Asian
 * table.
 */
#include "xls/NumberFormats.h"

#include <array>
#include <utility>

namespace quadrilo::xls {
namespace {

// One id and its ASCII format string, decoded with fromLatin1 by both lookups.
struct BuiltIn {
    std::uint16_t id;
    const char* format;
};

// The ids Excel never writes a FORMAT record for (the US list). Currency
// formats 5-8 and 41-44 depend on the locale and always come with a record.
constexpr std::array<BuiltIn, 32> kBuiltIns{{
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"},
    {14, "m/d/yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0_);(#,##0)"},
    {38, "#,##0_);[Red](#,##0)"},
    {39, "#,##0.00_);(#,##0.00)"},
    {40, "#,##0.00_);[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
    {44, "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"?\?_);_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
}};

// Ids 27-36 and 50-58 as the Excel of each East Asian locale shows them
// (ECMA-376, 18.8.30 numFmt): all dates, except the times among them.
constexpr std::array<std::uint16_t, 19> kEastAsianIds{27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 50, 51, 52, 53, 54, 55, 56, 57, 58};

// Shared by several locale tables; these literals are UTF-8, which is why East Asian entries are
// decoded with fromUtf8 rather than fromLatin1.
constexpr const char* kYearMonth = "yyyy\"年\"m\"月\"";
constexpr const char* kMonthDay = "m\"月\"d\"日\"";
constexpr const char* kYearMonthDay = "yyyy\"年\"m\"月\"d\"日\"";

constexpr const char* kJaEra = "[$-411]ge.m.d";
constexpr const char* kJaEraLong = "[$-411]ggge\"年\"m\"月\"d\"日\"";
// Parallel to kEastAsianIds: entry i is the string for kEastAsianIds[i], so entries 0-9 are ids
// 27-36 and entry 10 is id 50.
constexpr std::array<const char*, 19> kJapanese{
    kJaEra, kJaEraLong, kJaEraLong, "m/d/yy", kYearMonthDay, "h\"時\"mm\"分\"", "h\"時\"mm\"分\"ss\"秒\"", kYearMonth, kMonthDay,
    kJaEra, kJaEra, kJaEraLong, kYearMonth, kMonthDay, kJaEraLong, kYearMonth, kMonthDay, kJaEra, kJaEraLong};

constexpr const char* kKoDate = "yyyy\"年\" mm\"月\" dd\"日\"";
// Same order as kEastAsianIds; entry 4, for id 31, is the only one with Korean text.
constexpr std::array<const char*, 19> kKorean{
    kKoDate, "mm-dd", "mm-dd", "mm-dd-yy", "yyyy\"년\" mm\"월\" dd\"일\"", "h\"시\" mm\"분\"", "h\"시\" mm\"분\" ss\"초\"",
    "yyyy-mm-dd", "yyyy-mm-dd", kKoDate, kKoDate, "mm-dd", "yyyy-mm-dd", "yyyy-mm-dd", "mm-dd", "yyyy-mm-dd", "yyyy-mm-dd",
    kKoDate, "mm-dd"};

constexpr const char* kCnAmPm = "上午/下午h\"时\"mm\"分\"";
constexpr const char* kCnAmPmSeconds = "上午/下午h\"时\"mm\"分\"ss\"秒\"";
// Same order as kEastAsianIds; the ids that are times here may be dates in other locales' tables.
constexpr std::array<const char*, 19> kSimplifiedChinese{
    kYearMonth, kMonthDay, kMonthDay, "m-d-yy", kYearMonthDay, "h\"时\"mm\"分\"", "h\"时\"mm\"分\"ss\"秒\"", kCnAmPm, kCnAmPmSeconds,
    kYearMonth, kYearMonth, kMonthDay, kYearMonth, kMonthDay, kMonthDay, kCnAmPm, kCnAmPmSeconds, kYearMonth, kMonthDay};

constexpr const char* kTwEra = "[$-404]e/m/d";
constexpr const char* kTwEraLong = "[$-404]e\"年\"m\"月\"d\"日\"";
constexpr const char* kTwAmPm = "上午/下午hh\"時\"mm\"分\"";
constexpr const char* kTwAmPmSeconds = "上午/下午hh\"時\"mm\"分\"ss\"秒\"";
// Same order as kEastAsianIds, with the era formats tagged by the [$-404] locale prefix.
constexpr std::array<const char*, 19> kTraditionalChinese{
    kTwEra, kTwEraLong, kTwEraLong, "m/d/yy", kYearMonthDay, "hh\"時\"mm\"分\"", "hh\"時\"mm\"分\"ss\"秒\"", kTwAmPm, kTwAmPmSeconds,
    kTwEra, kTwEra, kTwEraLong, kTwAmPm, kTwAmPmSeconds, kTwEraLong, kTwAmPm, kTwAmPmSeconds, kTwEra, kTwEraLong};

// Ids 71-81 exist only in Thai Excel, whose codes are Thai letters: the same
// dates and times in Latin codes (81's Buddhist year becomes the common one).
constexpr std::array<BuiltIn, 11> kThaiDates{{
    {71, "d/m/yyyy"},
    {72, "d-mmm-yy"},
    {73, "d-mmm"},
    {74, "mmm-yy"},
    {75, "h:mm"},
    {76, "h:mm:ss"},
    {77, "d/m/yyyy h:mm"},
    {78, "mm:ss"},
    {79, "[h]:mm:ss"},
    {80, "mm:ss.0"},
    {81, "d/m/yyyy"},
}};

// Japanese and any value not named in the switch reach the final return, so a table is returned
// for every input.
const std::array<const char*, 19>& eastAsianFormats(EastAsianLocale locale)
{
    switch (locale) {
    case EastAsianLocale::Korean: return kKorean;
    case EastAsianLocale::SimplifiedChinese: return kSimplifiedChinese;
    case EastAsianLocale::TraditionalChinese: return kTraditionalChinese;
    case EastAsianLocale::Japanese: break;
    }
    return kJapanese;
}

} // namespace

// Both 852 and 886 give Traditional Chinese; every other code, 0 included, gives no locale and
// leaves the caller's default.
std::optional<EastAsianLocale> eastAsianLocaleOfCountry(std::uint16_t country)
{
    switch (country) {
    case 81: return EastAsianLocale::Japanese;
    case 82: return EastAsianLocale::Korean;
    case 86: return EastAsianLocale::SimplifiedChinese;
    case 852:
    case 886: return EastAsianLocale::TraditionalChinese;
    }
    return std::nullopt;
}

// Tables are tried in a fixed order, and their id sets do not overlap. Id 14 is found in kBuiltIns
// and gives the same string for every locale; id 31 sits at position 4 of kEastAsianIds, so for
// Korean it returns kKorean[4].
QString builtInNumberFormat(std::uint16_t id, EastAsianLocale locale)
{
    for (const auto& b : kBuiltIns)
        if (b.id == id)
            return QString::fromLatin1(b.format);
    for (std::size_t i = 0; i < kEastAsianIds.size(); ++i)
        if (kEastAsianIds[i] == id)
            return QString::fromUtf8(eastAsianFormats(locale)[i]);
    for (const auto& b : kThaiDates)
        if (b.id == id)
            return QString::fromLatin1(b.format);
    // Ids 5-8 are in no table because their currency varies with the locale; a file lacking their
    // FORMAT record still gets a number pattern instead of General.
    if (id >= 5 && id <= 8)
        return QStringLiteral("#,##0.00");
    // Reached by ids 23-26, 59-70, 82 and up, and custom ids that had no FORMAT record.
    return QStringLiteral("General");
}

std::optional<std::uint16_t> builtInNumberFormatId(const QString& format)
{
    for (const auto& b : kBuiltIns) {
        // Ids 41-44 depend on the locale, so a string equal to one of them is not taken as that
        // id; the caller keeps it as a custom format.
        if (b.id >= 41 && b.id <= 44)
            continue;
        if (format == QLatin1String(b.format))
            return b.id;
    }
    return std::nullopt;
}

} // namespace quadrilo::xls
