// The user's locale as the component library needs it: a Windows locale id and
// the thousand and decimal separators for numbers. Read from the POSIX locale
// environment (LC_ALL, LC_NUMERIC, LANG) on each call, unless a test has set
// an override.
// The separators are single characters, as numeric text is edited character
// by character. A locale whose separator is not one byte (no thousand
// separator in C, a narrow no-break space in French) gets ',' as the thousand
// separator, or '.' when the decimal separator is ','.
// The locale id comes from the language and territory ("sl_SI" -> 0x0424); a
// language known without its territory gets its main territory's id, and an
// unknown one (C and POSIX too) gets 0x0409, English (United States).
// Any thread may call UserLocale; set the override before starting threads.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct LocaleSettings {
  std::uint32_t locale_id = 0x0409;
  char thousand_separator = ',';
  char decimal_separator = '.';
};

LocaleSettings UserLocale();

// Makes UserLocale return `settings`; std::nullopt goes back to the environment.
void OverrideUserLocale(std::optional<LocaleSettings> settings);

}  // namespace platform
