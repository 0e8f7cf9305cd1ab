#pragma once

// Excel's built-in number formats (ids 0-163 are never stored in the file).

#include <QString>

#include <cstdint>
#include <optional>

namespace quadrilo::xls {

inline constexpr std::uint16_t kFirstCustomFormatId = 164;
inline constexpr std::uint16_t kTextFormatId = 49;

// The East Asian Excel locales that give ids 27-36 and 50-58 their own date
// and time formats; the same id may be a date in one and a time in another.
enum class EastAsianLocale : std::uint8_t { Japanese, Korean, SimplifiedChinese, TraditionalChinese };

// The locale of a country code as the COUNTRY record stores it (81, 82, 86, 886...).
std::optional<EastAsianLocale> eastAsianLocaleOfCountry(std::uint16_t country);

// The format string of a built-in id; General for ids without one.
QString builtInNumberFormat(std::uint16_t id, EastAsianLocale locale = EastAsianLocale::Japanese);

// The built-in id whose string equals `format` exactly, if any.
std::optional<std::uint16_t> builtInNumberFormatId(const QString& format);

} // namespace quadrilo::xls
