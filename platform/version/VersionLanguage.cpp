// The user's language as a language identifier, from the POSIX locale names.
#include <cstdlib>
#include <string_view>

#include "platform/version/Version.h"

namespace {

using VersionBlock::TLangId;

// OR-ed onto a primary identifier to give its default-country identifier, e.g. 0x07 | 0x0400 =
// 0x0407.
constexpr TLangId SubDefault = 0x0400;  // the sublanguage 1: the language's main country

// A language, its primary identifier and the country its default sublanguage
// stands for.
struct TLanguage {
  std::string_view Code;
  TLangId Primary;
  std::string_view Country;
};
// Searched only after Regional. Country is the one country that earns SubDefault, so de with DE
// gives 0x0407 while de with BE gives only 0x07.
constexpr TLanguage Languages[] = {
    {"af", 0x36, "ZA"}, {"ar", 0x01, "SA"}, {"az", 0x2C, "AZ"}, {"be", 0x23, "BY"}, {"bg", 0x02, "BG"},
    {"ca", 0x03, "ES"}, {"cs", 0x05, "CZ"}, {"da", 0x06, "DK"}, {"de", 0x07, "DE"}, {"el", 0x08, "GR"},
    {"en", 0x09, "US"}, {"es", 0x0A, "ES"}, {"et", 0x25, "EE"}, {"eu", 0x2D, "ES"}, {"fa", 0x29, "IR"},
    {"fi", 0x0B, "FI"}, {"fo", 0x38, "FO"}, {"fr", 0x0C, "FR"}, {"gl", 0x56, "ES"}, {"he", 0x0D, "IL"},
    {"hi", 0x39, "IN"}, {"hr", 0x1A, "HR"}, {"hu", 0x0E, "HU"}, {"hy", 0x2B, "AM"}, {"id", 0x21, "ID"},
    {"is", 0x0F, "IS"}, {"it", 0x10, "IT"}, {"ja", 0x11, "JP"}, {"ka", 0x37, "GE"}, {"kk", 0x3F, "KZ"},
    {"ko", 0x12, "KR"}, {"lt", 0x27, "LT"}, {"lv", 0x26, "LV"}, {"mk", 0x2F, "MK"}, {"ms", 0x3E, "MY"},
    {"nb", 0x14, "NO"}, {"nl", 0x13, "NL"}, {"nn", 0x14, "NO"}, {"no", 0x14, "NO"}, {"pl", 0x15, "PL"},
    {"pt", 0x16, "BR"}, {"ro", 0x18, "RO"}, {"ru", 0x19, "RU"}, {"sk", 0x1B, "SK"}, {"sl", 0x24, "SI"},
    {"sq", 0x1C, "AL"}, {"sv", 0x1D, "SE"}, {"sw", 0x41, "KE"}, {"th", 0x1E, "TH"}, {"tr", 0x1F, "TR"},
    {"uk", 0x22, "UA"}, {"vi", 0x2A, "VN"}, {"zh", 0x04, "TW"},
};

// Countries whose sublanguage is not the language's default one, and
// languages whose default is not sublanguage 1.
struct TRegional {
  std::string_view Code, Country;
  TLangId Lang;
};
// Checked before Languages. The rows with an empty country catch a bare "es" or "nn", which would
// otherwise get Primary | SubDefault.
constexpr TRegional Regional[] = {
    {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"en", "GB", 0x0809},
    {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09},
    {"en", "IN", 0x4009}, {"en", "SG", 0x4809}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A},
    {"es", "CO", 0x240A}, {"es", "CL", 0x340A}, {"es", "US", 0x540A}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "CH", 0x0810}, {"nl", "BE", 0x0813}, {"pt", "PT", 0x0816},
    {"sv", "FI", 0x081D}, {"nn", "NO", 0x0814}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404}, {"ar", "EG", 0x0C01}, {"ar", "AE", 0x3801}, {"ar", "MA", 0x1801}, {"ms", "BN", 0x083E},
    {"ru", "MD", 0x0819}, {"nn", "", 0x0814},   {"es", "", 0x0C0A},
};

// Folds only ASCII A-Z; every other byte must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

namespace VersionBlock {

// Example: "de_AT.UTF-8" is cut to "de_AT", splits into "de" and "AT" and hits Regional as 0x0C07.
// "pt_BR" misses Regional and gets 0x16 | 0x0400 = 0x0416. "C", "POSIX" or an empty string match
// no code and give LangNeutral.
TLangId LanguageOfLocale(std::string_view locale) {
  // language[_COUNTRY][.codeset][@modifier]; "de-AT" is read as "de_AT".
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::size_t sep = locale.find_first_of("_-");
  const std::string_view code = locale.substr(0, sep);
  // Without a separator the country is empty, which only the empty-country Regional rows and the
  // bare-language rule below accept.
  const std::string_view country = sep == std::string_view::npos ? std::string_view() : locale.substr(sep + 1);
  for (const TRegional& r : Regional)
    if (EqualsIgnoringCase(r.Code, code) && EqualsIgnoringCase(r.Country, country)) return r.Lang;
  for (const TLanguage& l : Languages) {
    if (!EqualsIgnoringCase(l.Code, code)) continue;
    // A country the tables do not name has only the language in common with
    // the copies a file carries.
    if (country.empty() || EqualsIgnoringCase(l.Country, country)) return static_cast<TLangId>(l.Primary | SubDefault);
    return l.Primary;
  }
  return LangNeutral;
}

// The first set, non-empty variable decides, in POSIX precedence order. An empty one is skipped as
// if unset, while a set one naming an unknown language yields LangNeutral without looking further.
TLangId UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return LanguageOfLocale(value);
  }
  return LangNeutral;
}

}  // namespace VersionBlock
