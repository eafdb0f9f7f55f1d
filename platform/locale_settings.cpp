/*
 * Builds LocaleSettings from the POSIX locale environment on each call: the locale name picked
 * from the environment variables is matched against a table for the id, and the separators come
 * from a private numeric locale object. A test override, when set, is returned instead, read under
 * a mutex.
 */
#include "platform/locale_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

namespace {

std::mutex& OverrideMutex() {
  static std::mutex mu;
  return mu;
}

// Guarded by OverrideMutex().
std::optional<LocaleSettings>& Override() {
  static std::optional<LocaleSettings> settings;
  return settings;
}

struct LocaleId {
  std::string_view name;
  std::uint32_t id;
};

// The main territory of each language comes first.
constexpr LocaleId kLocaleIds[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"de_DE", 0x0407},
    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"sl_SI", 0x0424}, {"hr_HR", 0x041A}, {"hr_BA", 0x101A},
    {"bs_BA", 0x141A}, {"sr_RS", 0x241A}, {"sr_ME", 0x2C1A}, {"mk_MK", 0x042F}, {"it_IT", 0x0410},
    {"it_CH", 0x0810}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CH", 0x100C}, {"es_ES", 0x0C0A},
    {"pt_PT", 0x0816}, {"pt_BR", 0x0416}, {"nl_NL", 0x0413}, {"pl_PL", 0x0415}, {"cs_CZ", 0x0405},
    {"sk_SK", 0x041B}, {"hu_HU", 0x040E}, {"ru_RU", 0x0419}, {"bg_BG", 0x0402}, {"ro_RO", 0x0418},
};

std::string EnvironmentLocale(const char* category) {
  // LC_ALL wins over the category variable, which wins over LANG; empty values are skipped, and
  // with none set the name is "C".
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::uint32_t LocaleIdOf(std::string_view locale) {
  // "sl_SI.UTF-8@euro" is cut to "sl_SI" and matched whole; "de_LU" has no entry, so its language
  // "de" takes the first de row, de_DE, 0x0407.
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string_view language = locale.substr(0, locale.find('_'));
  for (const auto& entry : kLocaleIds)
    if (entry.name == locale) return entry.id;
  for (const auto& entry : kLocaleIds)
    if (entry.name.substr(0, entry.name.find('_')) == language) return entry.id;
  return 0x0409;
}

// The separators of the environment's numeric locale, without touching the
// program's global locale.
void ReadSeparators(LocaleSettings& settings) {
  // An empty name makes newlocale take the numeric locale from the environment, while the
  // program's global locale stays as it is.
  locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (numeric == static_cast<locale_t>(nullptr)) return;  // unknown locale: C's separators
  const char* decimal = nl_langinfo_l(RADIXCHAR, numeric);
  const char* thousand = nl_langinfo_l(THOUSEP, numeric);
  // A decimal separator that is not one byte leaves the default '.'.
  if (decimal != nullptr && std::strlen(decimal) == 1) settings.decimal_separator = decimal[0];
  if (thousand != nullptr && std::strlen(thousand) == 1 && thousand[0] != settings.decimal_separator)
    settings.thousand_separator = thousand[0];
  else
    settings.thousand_separator = settings.decimal_separator == ',' ? '.' : ',';
  freelocale(numeric);
}

}  // namespace

LocaleSettings UserLocale() {
  {
    // The lock is released before the environment is read, so only the override check is
    // serialised.
    std::lock_guard lock(OverrideMutex());
    if (Override()) return *Override();
  }
  LocaleSettings settings;
  settings.locale_id = LocaleIdOf(EnvironmentLocale("LC_NUMERIC"));
  ReadSeparators(settings);
  return settings;
}

void OverrideUserLocale(std::optional<LocaleSettings> settings) {
  std::lock_guard lock(OverrideMutex());
  Override() = settings;
}

}  // namespace platform
