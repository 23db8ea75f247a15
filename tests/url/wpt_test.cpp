// The WPT URL tables, each as one table-driven test. The data is read from the shared folder:
// ${ORVELA_SHARED_DIR} compiled in, overridden by the environment variable ORVELA_SHARED.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "host/url/url.h"
#include "tests/url/uts46_available.h"

using nlohmann::json;
using orvela::host::parseUrl;
using orvela::host::parseUrlHost;
using orvela::host::Url;

namespace {

// Where the data comes from, and whether its absence is a broken set-up: a folder named in
// ORVELA_SHARED must be there; the default ../shared may be missing.
struct SharedDir {
  std::string path;
  bool named = false;
};

SharedDir sharedDir() {
  if (const char* env = std::getenv("ORVELA_SHARED"); env != nullptr && *env != '\0')
    return {env, true};
  return {ORVELA_SHARED_DIR_DEFAULT, false};
}

// Loads <shared>/testdata/wpt/<name>. Without it, *why says why and *missing tells a skip (the
// data is not on this machine) from a failure (a file that is there but is no JSON array, say
// a truncated one, or a shared folder named but absent).
std::optional<json> loadWpt(const std::string& name, bool* missing, std::string* why) {
  const SharedDir shared = sharedDir();
  const std::string path = shared.path + "/testdata/wpt/" + name;
  std::error_code error;
  *missing = !std::filesystem::exists(path, error);
  if (*missing) {
    *why = path + " not found (set ORVELA_SHARED to the shared folder)";
    if (shared.named && !std::filesystem::is_directory(shared.path, error)) {
      *missing = false;
      *why = "ORVELA_SHARED names " + shared.path + ", which is not a folder";
    }
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  json data = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!file || data.is_discarded() || !data.is_array()) {
    *why = path + " is there but is not a JSON array";
    return std::nullopt;
  }
  return data;
}

// Cases that can only fail because this machine's ICU (72, Unicode 15.0) is older than the
// Unicode version of the test data. Key: input, then a TAB and the base when there is one.
// Each entry is checked: one that passes is reported as a failure, so the list stays honest.
const std::map<std::string, std::string> kUrlDivergences = {};

// All of these are the IDNA mapping table changes of Unicode 15.1 (UTS #46 revision 31), which
// ICU 72 (Unicode 15.0) predates.
const std::map<std::string, std::string> kToAsciiDivergences = {
    {"look\u180Eout.net",
     "U+180E MONGOLIAN VOWEL SEPARATOR: disallowed in Unicode 15.0 IDNA, ignored from 15.1"},
    {"look\u206Bout.net",
     "U+206B ACTIVATE SYMMETRIC SWAPPING: disallowed in Unicode 15.0 IDNA, ignored from 15.1"},
    {"\u04C0.com",
     "U+04C0 CYRILLIC LETTER PALOCHKA: disallowed in Unicode 15.0 IDNA, mapped to U+04CF from "
     "15.1"},
    {"\U0002F868.com",
     "U+2F868 CJK COMPATIBILITY IDEOGRAPH: disallowed in Unicode 15.0 IDNA, mapped to U+36FC from "
     "15.1"},
    {"\u2183.com",
     "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: disallowed in Unicode 15.0 IDNA, mapped to U+2184 "
     "from 15.1"},
    {"\u1E9E.com",
     "U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to \"ss\" in Unicode 15.0 IDNA, to U+00DF from "
     "15.1"},
    {"\u1E9E.foo.com",
     "U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to \"ss\" in Unicode 15.0 IDNA, to U+00DF from "
     "15.1"},
};

// Windows without the system's icu.dll: a host that needs UTS #46 beyond ASCII fails to parse,
// every other case must come out as the tables say, and the list of ICU version divergences
// does not apply.
bool withoutIcu() {
  return !orvela::test::uts46Available();
}

// Non-ASCII text, raw or percent-encoded.
bool hasNonAscii(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return true;
    if (c == '%' && i + 2 < text.size() && std::strchr("89abcdefABCDEF", text[i + 1]) != nullptr &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return true;
  }
  return false;
}

// Whether the input names a host of a special scheme that holds non-ASCII text, found the plain
// way: after "<scheme>:" and any slashes (or after a leading "//"), up to the first "/", "\\",
// "?" or "#", without user info and port. Inputs without either take their host from the base.
bool hostNeedsIdna(std::string_view input, std::string_view base) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  auto schemeOf = [](std::string_view s) -> std::string_view {
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (char c : s.substr(0, colon)) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
        return {};
    }
    return s.substr(0, colon);
  };
  std::string_view rest;
  std::string scheme(schemeOf(input));
  if (!scheme.empty()) {
    rest = input.substr(scheme.size() + 1);
  } else if (input.substr(0, 2) == "//" || input.substr(0, 2) == "\\\\") {
    scheme = schemeOf(base);
    rest = input;
  } else {
    return false;
  }
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kSpecial[] = {"http", "https", "ws", "wss", "ftp", "file"};
  if (std::find(std::begin(kSpecial), std::end(kSpecial), scheme) == std::end(kSpecial))
    return false;
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view host = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos)
    host.remove_prefix(at + 1);
  return hasNonAscii(host);
}

std::string caseKey(const json& test) {
  std::string key = test["input"].get<std::string>();
  if (test.contains("base") && test["base"].is_string())
    key += "\t" + test["base"].get<std::string>();
  return key;
}

std::string printable(const std::string& s) {
  json j = s;
  return j.dump(-1, ' ', true, json::error_handler_t::replace);
}

// Checks one urltestdata case; returns the mismatches (empty when it passes).
std::string checkUrlCase(const json& test) {
  const std::string input = test["input"].get<std::string>();
  std::optional<Url> base;
  bool baseFailed = false;
  if (test.contains("base") && test["base"].is_string()) {
    base = parseUrl(test["base"].get<std::string>());
    baseFailed = !base;
  }
  std::optional<Url> url;
  if (!baseFailed) url = parseUrl(input, base ? &*base : nullptr);
  const bool expectFailure = test.value("failure", false);
  if (expectFailure) return url ? "expected failure, got " + url->href() : "";
  if (!url && withoutIcu() &&
      hostNeedsIdna(input,
                    base ? std::string_view(test["base"].get_ref<const std::string&>()) : ""))
    return "";
  if (!url) return baseFailed ? "base failed to parse" : "unexpected failure";

  std::string problems;
  auto expect = [&](const char* field, std::string_view actual) {
    if (!test.contains(field)) return;
    const std::string want = test[field].get<std::string>();
    if (want != actual) {
      problems += std::string(field) + ": got " + printable(std::string(actual)) + ", want " +
                  printable(want) + "; ";
    }
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host());
  expect("hostname", url->hostname());
  expect("port", url->port());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  expect("origin", url->origin());
  // The serialiser's output parses back to itself.
  if (problems.empty()) {
    auto again = parseUrl(url->href());
    if (!again || again->href() != url->href()) problems += "href does not reparse to itself; ";
  }
  return problems;
}

}  // namespace

TEST(WptUrl, UrlTestData) {
  std::string why;
  bool missing = false;
  auto data = loadWpt("urltestdata.json", &missing, &why);
  if (!data && missing) GTEST_SKIP() << why;
  ASSERT_TRUE(data) << why;

  int total = 0, passed = 0, diverged = 0;
  std::set<std::string> divergenceSeen;
  for (const json& test : *data) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const std::string key = caseKey(test);
    const std::string problems = checkUrlCase(test);
    auto divergence = kUrlDivergences.find(key);
    if (divergence != kUrlDivergences.end() && !withoutIcu()) {
      divergenceSeen.insert(key);
      if (problems.empty()) {
        ADD_FAILURE() << "listed as an expected divergence but now passes, remove it from "
                      << "kUrlDivergences: " << printable(key);
        ++passed;
      } else {
        ++diverged;
        std::cout << "expected divergence (" << divergence->second << "): " << printable(key)
                  << ": " << problems << "\n";
      }
      continue;
    }
    if (problems.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input " << printable(key) << ": " << problems;
    }
  }
  for (const auto& [key, reason] : kUrlDivergences) {
    if (!divergenceSeen.count(key) && !withoutIcu())
      ADD_FAILURE() << "divergence entry matches no case: " << printable(key);
  }
  if (withoutIcu()) std::cout << "no icu.dll: hosts that need UTS #46 beyond ASCII must fail\n";
  std::cout << "urltestdata: " << passed << "/" << total << " passed";
  if (diverged) std::cout << " (" << diverged << " expected divergences, listed with reasons)";
  std::cout << std::endl;
  EXPECT_EQ(passed + diverged, total);
}

TEST(WptUrl, ToAscii) {
  std::string why;
  bool missing = false;
  auto data = loadWpt("toascii.json", &missing, &why);
  if (!data && missing) GTEST_SKIP() << why;
  ASSERT_TRUE(data) << why;

  int total = 0, passed = 0, diverged = 0;
  std::set<std::string> divergenceSeen;
  for (const json& test : *data) {
    if (!test.is_object()) continue;
    ++total;
    const std::string input = test["input"].get<std::string>();
    // Without ICU, every non-ASCII domain fails.
    const bool expectFailure = test["output"].is_null() || (withoutIcu() && hasNonAscii(input));
    const std::string output = expectFailure ? "" : test["output"].get<std::string>();
    std::string problems;

    // As WPT does it: through the URL parser.
    auto url = parseUrl("https://" + input + "/x");
    if (expectFailure) {
      if (url) problems += "URL: expected failure, got " + url->href() + "; ";
    } else if (!url) {
      problems += "URL: unexpected failure; ";
    } else {
      if (url->host() != output)
        problems += "URL host " + printable(std::string(url->host())) + "; ";
      if (url->hostname() != output) problems += "URL hostname differs; ";
      if (url->pathname() != "/x")
        problems += "URL pathname " + std::string(url->pathname()) + "; ";
      if (url->href() != "https://" + output + "/x") problems += "URL href " + url->href() + "; ";
    }
    // And straight through the host parser.
    auto host = parseUrlHost(input);
    if (expectFailure) {
      if (host) problems += "host parser: expected failure, got " + host->serialized + "; ";
    } else if (!host) {
      problems += "host parser: unexpected failure; ";
    } else if (host->serialized != output) {
      problems += "host parser: got " + printable(host->serialized) + "; ";
    }

    auto divergence = kToAsciiDivergences.find(input);
    if (divergence != kToAsciiDivergences.end() && !withoutIcu()) {
      divergenceSeen.insert(input);
      if (problems.empty()) {
        ADD_FAILURE() << "listed as an expected divergence but now passes: " << printable(input);
        ++passed;
      } else {
        ++diverged;
        std::cout << "expected divergence (" << divergence->second << "): " << printable(input)
                  << ": " << problems << "\n";
      }
      continue;
    }
    if (problems.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input " << printable(input) << " (want "
                    << (expectFailure ? "failure" : printable(output)) << "): " << problems;
    }
  }
  for (const auto& [key, reason] : kToAsciiDivergences) {
    if (!divergenceSeen.count(key) && !withoutIcu())
      ADD_FAILURE() << "divergence entry matches no case: " << printable(key);
  }
  std::cout << "toascii: " << passed << "/" << total << " passed";
  if (diverged) std::cout << " (" << diverged << " expected divergences, listed with reasons)";
  std::cout << std::endl;
  EXPECT_EQ(passed + diverged, total);
}

// percent-encoding.json gives, per input, the query's percent-encoding in several document
// encodings. This parser is UTF-8 only (the URL Standard's basic URL parser with the default
// encoding, all a non-browser needs), so only the "utf-8" outputs apply; the other encodings'
// outputs are counted and reported as not applicable.
TEST(WptUrl, PercentEncodingUtf8) {
  std::string why;
  bool missing = false;
  auto data = loadWpt("percent-encoding.json", &missing, &why);
  if (!data && missing) GTEST_SKIP() << why;
  ASSERT_TRUE(data) << why;

  int total = 0, passed = 0, notApplicable = 0;
  for (const json& test : *data) {
    if (!test.is_object()) continue;
    const std::string input = test["input"].get<std::string>();
    for (const auto& [encoding, expected] : test["output"].items()) {
      if (encoding != "utf-8") {
        ++notApplicable;
        continue;
      }
      ++total;
      // As WPT does it: the value goes in both the query and the fragment of a URL.
      auto url = parseUrl("https://doesnotmatter.invalid/?" + input + "#" + input);
      const std::string want = expected.get<std::string>();
      if (!url) {
        ADD_FAILURE() << printable(input) << ": unexpected failure";
      } else if (url->search() != "?" + want || url->hash() != "#" + want) {
        ADD_FAILURE() << printable(input) << ": search " << url->search() << ", hash "
                      << url->hash() << ", want " << want;
      } else {
        ++passed;
      }
    }
  }
  std::cout << "percent-encoding (utf-8): " << passed << "/" << total << " passed; "
            << notApplicable << " outputs for other encodings not applicable" << std::endl;
  EXPECT_EQ(passed, total);
}
