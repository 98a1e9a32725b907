#include "spelling_languages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morv {
namespace {

using Names = std::vector<std::string>;

TEST(SpellingLanguages, FromLocaleNames) {
  struct Case {
    Names locales;
    Names dictionaries;
  };
  const Case cases[] = {
      // What the C library's variables give for LANG=pl_PL.UTF-8.
      {{"pl_PL.UTF-8", "pl_PL", "pl.UTF-8", "pl", "C"}, {"pl_PL", "en_US"}},
      {{"en_GB.UTF-8", "en_GB", "en", "C"}, {"en_GB", "en_US"}},
      {{"de_AT.UTF-8@euro", "de_AT.UTF-8", "de_AT", "de", "C"}, {"de_AT", "en_US"}},
      // LANGUAGE=pl:en_GB:de, a list of preferences, bare or not.
      {{"pl", "en_GB", "de", "C"}, {"pl_PL", "en_GB", "de_DE", "en_US"}},
      {{"en", "pl"}, {"en_US", "pl_PL"}},
      {{"uk", "cs"}, {"uk_UA", "cs_CZ", "en_US"}},
      // English is always there, first only when the user prefers it.
      {{"en_US", "pl_PL"}, {"en_US", "pl_PL"}},
      {{"es_419", "es"}, {"es_419", "en_US"}},
      {{"C"}, {"en_US"}},
      {{"POSIX", "C.UTF-8"}, {"en_US"}},
      {{}, {"en_US"}},
      // No language: left out rather than handed to the engine.
      {{"", "p", "polski_PL", "PL_pl", "pl_Pl", "pl_", "pl-PL", "../pl_PL", "pl_PL/x"}, {"en_US"}},
      {{"pl_PL", "pl_PL.UTF-8", "pl_PL"}, {"pl_PL", "en_US"}},
  };
  for (const Case& c : cases) {
    std::string given;
    for (const auto& name : c.locales) given += "'" + name + "' ";
    EXPECT_EQ(spelling_languages(c.locales), c.dictionaries) << given;
  }
}

}  // namespace
}  // namespace morv
