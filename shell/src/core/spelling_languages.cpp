#include "spelling_languages.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace morv {
namespace {

bool all_of_range(std::string_view text, char low, char high) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return c >= low && c <= high; });
}

// The country whose dictionary a bare language means. Where a language
// has no entry, its own code in capitals is the usual guess ("de_DE").
std::string usual_country(std::string_view language) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kCountries{{
      {"en", "US"},
      {"cs", "CZ"},
      {"da", "DK"},
      {"el", "GR"},
      {"et", "EE"},
      {"he", "IL"},
      {"ja", "JP"},
      {"ko", "KR"},
      {"sl", "SI"},
      {"sv", "SE"},
      {"uk", "UA"},
      {"zh", "CN"},
  }};
  for (const auto& [code, country] : kCountries) {
    if (code == language) return std::string(country);
  }
  std::string country(language);
  for (char& c : country) c = static_cast<char>(c - 'a' + 'A');
  return country;
}

struct LocaleName {
  std::string language;  // "pl"
  std::string country;   // "PL", empty when the locale names none
};

// "pl_PL.UTF-8@euro" -> {"pl", "PL"}, "pl" -> {"pl", ""}; nothing for no language.
std::optional<LocaleName> parse_locale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::size_t separator = locale.find('_');
  const std::string_view language = locale.substr(0, separator);
  if (language.size() < 2 || language.size() > 3 || !all_of_range(language, 'a', 'z')) return std::nullopt;
  if (separator == std::string_view::npos) return LocaleName{std::string(language), {}};
  const std::string_view country = locale.substr(separator + 1);
  const bool letters = country.size() == 2 && all_of_range(country, 'A', 'Z');
  const bool digits = country.size() == 3 && all_of_range(country, '0', '9');
  if (!letters && !digits) return std::nullopt;
  return LocaleName{std::string(language), std::string(country)};
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> names;
  auto has_language = [&](const std::string& language) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(language + "_"); });
  };
  for (const std::string& locale : locale_names) {
    const auto parsed = parse_locale(locale);
    if (!parsed) continue;
    // A bare "pl" after "pl_PL" adds nothing; alone it means its usual country.
    if (parsed->country.empty() && has_language(parsed->language)) continue;
    std::string name =
        parsed->language + "_" + (parsed->country.empty() ? usual_country(parsed->language) : parsed->country);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  // Also beside another English: its dictionary may not be installed, and
  // hunspell-en-us is the one that the package recommends.
  if (std::find(names.begin(), names.end(), "en_US") == names.end()) names.emplace_back("en_US");
  return names;
}

}  // namespace morv
