/*
 * Parses "v"-prefixed semantic-version texts and orders them. parse walks the text with takeNumber
 * and takeIdentifiers, filling a Parsed whose fields are views into the caller's text.
 * compareSemver then compares major, minor and patch as digit strings, and finally the pre-release
 * identifiers. isNewer prefixes "v" to both of its inputs before comparing. A pre-release or build
 * part is accepted only after all three numbers.
 */
#include "update/version.h"

#include <string>
#include <vector>

namespace korvaz::update {
namespace {

// The views point into the text given to parse, so a Parsed is valid only while that text lives.
struct Parsed {
  std::string_view major, minor = "0", patch = "0";
  std::string_view prerelease;  // without '-'
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A numeric field: digits, no leading zero unless it is "0".
bool takeNumber(std::string_view& v, std::string_view& out) {
  std::size_t i = 0;
  while (i < v.size() && isDigit(v[i])) ++i;
  // For example, "012" stops at i=3 with a leading '0' and is rejected, while "0" passes; "" or
  // "x" leaves i at 0 and fails.
  if (i == 0 || (v[0] == '0' && i != 1)) return false;
  out = v.substr(0, i);
  v.remove_prefix(i);
  return true;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones in a pre-release
// carry no leading zero.
bool takeIdentifiers(std::string_view& v, bool numericStrict, std::string_view& out) {
  std::size_t i = 0, start = 0;
  // Rejects an empty identifier, as in "rc..1" or a trailing dot. When numericStrict is set it
  // also rejects an all-digit identifier with a leading zero, such as "01"; "0a" still passes.
  auto closeIdent = [&](std::size_t end) {
    if (end == start) return false;
    auto id = v.substr(start, end - start);
    bool numeric = true;
    for (char c : id) numeric = numeric && isDigit(c);
    return !(numericStrict && numeric && id.size() > 1 && id[0] == '0');
  };
  // Stopping at '+' leaves build metadata for parse. A second '+' inside build metadata also stops
  // here, and parse then fails because text remains.
  for (; i < v.size() && v[i] != '+'; ++i) {
    if (v[i] == '.') {
      if (!closeIdent(i)) return false;
      start = i + 1;
    } else if (!isIdentChar(v[i])) {
      return false;
    }
  }
  if (!closeIdent(i)) return false;
  out = v.substr(0, i);
  v.remove_prefix(i);
  return true;
}

// For example, "v1.2.3-rc.1+b.5" yields 1, 2, 3 and "rc.1", and the build part is checked but kept
// nowhere. "v1.2.3x" fails at the final emptiness check.
bool parse(std::string_view v, Parsed& p) {
  if (v.empty() || v[0] != 'v') return false;
  v.remove_prefix(1);
  if (!takeNumber(v, p.major)) return false;
  // Minor and patch keep their "0" defaults. A short form followed by anything other than '.'
  // fails, so "v1-rc" is invalid.
  if (v.empty()) return true;
  if (v[0] != '.') return false;
  v.remove_prefix(1);
  if (!takeNumber(v, p.minor)) return false;
  if (v.empty()) return true;
  if (v[0] != '.') return false;
  v.remove_prefix(1);
  if (!takeNumber(v, p.patch)) return false;
  if (!v.empty() && v[0] == '-') {
    v.remove_prefix(1);
    if (!takeIdentifiers(v, true, p.prerelease)) return false;
  }
  if (!v.empty() && v[0] == '+') {
    v.remove_prefix(1);
    std::string_view build;
    if (!takeIdentifiers(v, false, build)) return false;
  }
  return v.empty();
}

// Numbers without leading zeros: the longer one is larger.
int compareNumber(std::string_view a, std::string_view b) {
  // This relies on leading zeros having been rejected. "10" against "9" decides on length (1),
  // while "12" against "13" compares bytes (-1).
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Each '.' and the end close a piece, so "rc.1" gives {"rc", "1"}.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

// For example, "alpha.1" ranks below "alpha.beta" because numeric ranks lower, and "alpha" ranks
// below "alpha.1" because it has fewer pieces once the shared pieces are equal.
int comparePrerelease(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release ranks above its pre-releases
  if (b.empty()) return -1;
  auto as = split(a), bs = split(b);
  for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    bool an = allDigits(as[i]), bn = allDigits(bs[i]);
    int c;
    if (an && bn)
      c = compareNumber(as[i], bs[i]);
    else if (an != bn)
      c = an ? -1 : 1;  // numeric identifiers rank lower
    else
      c = as[i] < bs[i] ? -1 : (as[i] == bs[i] ? 0 : 1);
    if (c != 0) return c;
  }
  if (as.size() == bs.size()) return 0;
  return as.size() < bs.size() ? -1 : 1;
}

}  // namespace

bool validSemver(std::string_view v) {
  Parsed p;
  return parse(v, p);
}

int compareSemver(std::string_view a, std::string_view b) {
  Parsed pa, pb;
  bool va = parse(a, pa), vb = parse(b, pb);
  // When exactly one side is invalid, the valid one ranks higher: va true and vb false gives 1.
  if (!va || !vb) return va == vb ? 0 : (va ? 1 : -1);
  if (int c = compareNumber(pa.major, pb.major)) return c;
  if (int c = compareNumber(pa.minor, pb.minor)) return c;
  if (int c = compareNumber(pa.patch, pb.patch)) return c;
  return comparePrerelease(pa.prerelease, pb.prerelease);
}

bool isNewer(std::string_view manifestVersion, std::string_view running) {
  // This is checked before the manifest's validity, so an empty running version accepts any
  // manifest text.
  if (running.empty()) return true;
  std::string m = "v" + std::string(manifestVersion), r = "v" + std::string(running);
  // An invalid running text ranks below every valid manifest, so a valid manifest then counts as
  // newer.
  if (!validSemver(m)) return false;
  return compareSemver(m, r) > 0;
}

}  // namespace korvaz::update
