/*
 * Turns an update check into a Release. manifestRequestURL builds the address that is asked for.
 * parseManifest decodes the answer, applies the channel and newer-version rules and picks the
 * first artifact matching the running platform and architecture. toJson writes a Release back out.
 * Field reads go through Reader, which keeps the first type error, so decoding finishes before any
 * rule is checked. The artifact address is resolved against the manifest's own address and passes
 * the same scheme and plain-http checks as the request address.
 */
#include "update/manifest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <vector>

#include "common/text.h"
#include "common/url.h"
#include "update/crypto.h"
#include "update/http.h"
#include "update/version.h"

namespace korvaz::update {
namespace {

using Json = nlohmann::json;

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // Resumes after the inserted text, so a replacement that contains the placeholder is not
  // expanded again.
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

// Typed field access: null and absent are the zero value, another type is a
// decode error naming the field.
struct Reader {
  const Json& obj;
  // Put in front of key names in messages: with "artifacts[2]." a bad url reads "artifacts[2].url"
  // must be a string.
  std::string prefix;
  // Only the first problem is kept. Later reads still answer zero values, so the caller checks
  // error once after all its reads.
  std::string error;

  std::string str(const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return "";
    if (!it->is_string()) {
      if (error.empty()) error = "\"" + prefix + key + "\" must be a string";
      return "";
    }
    return it->get<std::string>();
  }
  std::int64_t integer(const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) {
      if (error.empty()) error = "\"" + prefix + key + "\" must be an integer";
      return 0;
    }
    // nlohmann stores large non-negative integers as unsigned. A value above INT64_MAX would not
    // fit the signed result, so it becomes an error instead of wrapping.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
      if (error.empty()) error = "\"" + prefix + key + "\" is out of range";
      return 0;
    }
    return it->get<std::int64_t>();
  }
};

// Keys are the names runningPlatform answers; values are the lower-case spellings an artifact may
// use in their place.
const std::map<std::string, std::vector<std::string>, std::less<>> kPlatformAliases = {
    {"windows", {"win", "win32", "win64"}},
    {"darwin", {"macos", "mac", "osx"}},
};
const std::map<std::string, std::vector<std::string>, std::less<>> kArchAliases = {
    {"amd64", {"x86_64", "x64"}},
    {"386", {"i386", "x86", "ia32"}},
    {"arm64", {"aarch64"}},
};

// Aliases work in one direction only: running "windows" matches artifact "Win64", but a running
// value of "win64" matches only "win64" itself.
bool matches(std::string_view running, std::string_view artifact,
             const std::map<std::string, std::vector<std::string>, std::less<>>& aliases) {
  if (artifact.empty()) return true;
  std::string r = lower(running), a = lower(artifact);
  if (r == a) return true;
  auto it = aliases.find(r);
  return it != aliases.end() && std::find(it->second.begin(), it->second.end(), a) != it->second.end();
}

std::string decodeMessage(const std::string& what) {
  // nlohmann prefixes "[json.exception.parse_error.101] "; the rest reads well.
  auto pos = what.find("] ");
  return what.rfind("[json.exception.", 0) == 0 && pos != std::string::npos ? what.substr(pos + 2) : what;
}

}  // namespace

// Chosen at compile time; where an alias list exists, the answer is its key.
std::string runningPlatform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unknown";
#endif
}

std::string runningArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

bool platformMatches(std::string_view running, std::string_view artifact) {
  return matches(running, artifact, kPlatformAliases);
}

bool archMatches(std::string_view running, std::string_view artifact) {
  return matches(running, artifact, kArchAliases);
}

Result<std::string> manifestRequestURL(const std::string& configured, const Target& t) {
  std::string url = configured;
  std::vector<std::pair<std::string, std::string>> query;
  // Each value refers into t. channel is added as a query parameter only when configured; the
  // other three always are when they have no placeholder.
  const struct {
    const char* name;
    const std::string& value;
    bool wanted;
  } values[] = {{"platform", t.platform, true},
                {"arch", t.arch, true},
                {"version", t.version, true},
                {"channel", t.channel, !t.channel.empty()}};
  for (const auto& v : values) {
    // A placeholder is replaced wherever it occurs, and a value used in the path is not also added
    // to the query.
    std::string placeholder = std::string("{{") + v.name + "}}";
    if (url.find(placeholder) != std::string::npos)
      replaceAll(url, placeholder, pathSegmentEscape(v.value));
    else if (v.wanted)
      query.emplace_back(v.name, v.value);
  }
  CurlUrl u;
  // Placeholders are substituted before parsing, so the parser sees only escaped values.
  if (CURLUcode rc = curl_url_set(u.native(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
    return fail(std::string("manifest url: ") + curl_url_strerror(rc));
  std::string scheme = lower(u.get(CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return fail("manifest url: unsupported scheme " + quotedText(scheme));
  if (plainHttpRefused({scheme, lower(u.get(CURLUPART_HOST))}))
    return fail(std::string("manifest url: ") + kPlainHttpRefused);
  if (!query.empty()) {
    std::map<std::string, std::vector<std::string>> params;
    std::string raw = u.get(CURLUPART_QUERY);
    std::size_t start = 0;
    // Splits the existing query on "&". Empty pieces, as in "a=1&&b=2", are dropped, and a key
    // without "=" keeps an empty value.
    while (!raw.empty() && start <= raw.size()) {
      std::size_t end = raw.find('&', start);
      if (end == std::string::npos) end = raw.size();
      std::string_view part(raw.data() + start, end - start);
      if (!part.empty()) {
        auto eq = part.find('=');
        std::string k = formDecode(part.substr(0, eq));
        std::string v = eq == std::string_view::npos ? "" : formDecode(part.substr(eq + 1));
        params[k].push_back(v);
      }
      start = end + 1;
    }
    // A generated parameter replaces every existing value under its key; other keys keep all their
    // values in order.
    for (const auto& [k, v] : query) params[k] = {v};
    std::string encoded;
    for (const auto& [k, vs] : params)
      for (const auto& v : vs) encoded += (encoded.empty() ? "" : "&") + formEscape(k) + "=" + formEscape(v);
    // Assembled here: libcurl would rewrite the escapes of a query it is given.
    std::string fragment = u.get(CURLUPART_FRAGMENT);
    // Query and fragment are cleared so the base address comes back without them, and the new
    // query and the old fragment are then appended in that order.
    curl_url_set(u.native(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(u.native(), CURLUPART_FRAGMENT, nullptr, 0);
    return u.get(CURLUPART_URL) + "?" + encoded + (fragment.empty() ? "" : "#" + fragment);
  }
  return u.get(CURLUPART_URL);
}

// Setting the reference on a handle that holds the base makes libcurl resolve it relatively.
// "../a.tar.gz" or "/d/a.tar.gz" take the manifest's scheme and host, while an absolute address
// replaces them.
Result<std::string> resolveURL(const std::string& base, const std::string& ref) {
  CurlUrl u;
  if (CURLUcode rc = curl_url_set(u.native(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  // CURLU_NON_SUPPORT_SCHEME lets an unfamiliar scheme parse, so the check below answers with its
  // own message.
  if (CURLUcode rc = curl_url_set(u.native(), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  std::string scheme = lower(u.get(CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return fail("unsupported scheme " + quotedText(scheme));
  if (plainHttpRefused({scheme, lower(u.get(CURLUPART_HOST))})) return fail(kPlainHttpRefused);
  return u.get(CURLUPART_URL);
}

// Accepts YYYY-MM-DDTHH:MM:SS, an optional fraction of one or more digits, then "Z" or ±HH:MM,
// with lower-case "t" and "z" allowed and nothing after.
bool validRfc3339(std::string_view s) {
  // Reads n digits starting at `at` into out. Answers false when they run past the end or one of
  // them is not a digit.
  auto digits = [&](std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  // Requiring at least 20 characters guarantees a character after the seconds, since a zone must
  // follow.
  if (!digits(0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) || s[16] != ':' ||
      !digits(17, 2, se))
    return false;
  // February allows 29 here, and the leap rule below refuses it in other years: 2023-02-29 and
  // 1900-02-29 fail, 2000-02-29 passes. A seconds value of 60 is refused.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || h > 23 || mi > 59 || se > 59) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    // A dot must be followed by at least one digit.
    if (j == i + 1) return false;
    i = j;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  int oh, om;
  // The offset must be exactly the last six characters, e.g. "+05:30".
  return i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && digits(i + 1, 2, oh) && s[i + 3] == ':' &&
         digits(i + 4, 2, om) && oh <= 23 && om <= 59;
}

// Every field is type-checked before any rule applies, so a malformed field fails even in a
// manifest that would not be an update.
Result<std::optional<Release>> parseManifest(std::string_view body, const std::string& requestUrl, const Target& t,
                                             const std::string& provider) {
  Json doc;
  try {
    doc = Json::parse(body);
  } catch (const std::exception& e) {
    return fail("decode manifest: " + decodeMessage(e.what()));
  }
  // Valid JSON that is not an object, such as an array or a number, is refused here.
  if (!doc.is_object()) return fail("decode manifest: the manifest is not a JSON object");

  Reader top{doc, ""};
  std::int64_t schema = top.integer("schemaVersion");
  Release rel;
  std::string manifestVersion = top.str("version");
  rel.channel = top.str("channel");
  rel.name = top.str("name");
  rel.notes = top.str("notes");
  std::string published = top.str("publishedAt");
  if (!top.error.empty()) return fail("decode manifest: " + top.error);
  // metadata is kept as JSON without looking inside, and null counts as absent.
  if (auto it = doc.find("metadata"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return fail("decode manifest: \"metadata\" must be an object");
    rel.metadata = *it;
  }

  struct RawArtifact {
    std::string url, filename, filetype, platform, arch, digestAlgo, digest, signatureAlgo, signature;
    std::int64_t size = 0;
  };
  std::vector<RawArtifact> artifacts;
  if (auto it = doc.find("artifacts"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return fail("decode manifest: \"artifacts\" must be an array");
    for (std::size_t i = 0; i < it->size(); ++i) {
      const Json& a = (*it)[i];
      std::string prefix = "artifacts[" + std::to_string(i) + "].";
      if (!a.is_object()) return fail("decode manifest: \"artifacts[" + std::to_string(i) + "]\" must be an object");
      Reader r{a, prefix};
      RawArtifact ra{r.str("url"),       r.str("filename"),   r.str("filetype"), r.str("platform"),
                     r.str("arch"),      r.str("digestAlgo"), r.str("digest"),   r.str("signatureAlgo"),
                     r.str("signature"), r.integer("size")};
      if (!r.error.empty()) return fail("decode manifest: " + r.error);
      artifacts.push_back(std::move(ra));
    }
  }

  // A missing schemaVersion reads as 0 and is accepted like 1; only negative values and values
  // above 1 fail.
  if (schema > 1)
    return fail("manifest schemaVersion " + std::to_string(schema) + " is newer than supported version 1");
  if (schema < 0) return fail("manifest schemaVersion " + std::to_string(schema) + " is not supported");
  if (manifestVersion.empty()) return fail("manifest missing version");
  // A channel mismatch counts only when both sides name a channel, compared case-insensitively. It
  // answers "no update", not an error.
  if (!t.channel.empty() && !rel.channel.empty() && lower(rel.channel) != lower(t.channel))
    return std::optional<Release>();
  // The version is compared as written, before the leading "v" is stripped below. Artifact
  // problems past this point are errors only for a manifest that is newer.
  if (!isNewer(manifestVersion, t.version)) return std::optional<Release>();

  const std::string pa = t.platform + "/" + t.arch;
  // The first artifact in manifest order whose platform and arch both match wins. An artifact
  // naming neither matches any target.
  auto chosen = std::find_if(artifacts.begin(), artifacts.end(), [&](const RawArtifact& a) {
    return platformMatches(t.platform, a.platform) && archMatches(t.arch, a.arch);
  });
  if (chosen == artifacts.end()) return fail("manifest " + manifestVersion + " has no artifact for " + pa);
  if (chosen->url.empty()) return fail("artifact for " + pa + " has no url");
  // Resolved against the address the manifest came from, so a relative url works and is held to
  // the same scheme and plain-http rules.
  auto url = resolveURL(requestUrl, chosen->url);
  if (!url) return fail("artifact url: " + url.error());

  const std::string where = "manifest " + manifestVersion + ", artifact for " + pa + ": ";
  Artifact& art = rel.artifact;
  art.url = *url;
  if (!chosen->digest.empty()) {
    auto d = base64Decode(chosen->digest);
    if (!d) return fail(where + "artifact digest is not valid base64");
    art.digest = std::move(*d);
  }
  if (!chosen->signature.empty()) {
    auto s = base64Decode(chosen->signature);
    if (!s) return fail(where + "artifact signature is not valid base64");
    // A signature must have its algorithm named.
    if (chosen->signatureAlgo.empty()) return fail(where + "artifact has a signature but no signatureAlgo");
    art.signature = std::move(*s);
  }
  art.filename = chosen->filename;
  // With no filename given, the decoded last path segment of the url is used:
  // ".../d/app%20v2.tar.gz" gives "app v2.tar.gz".
  if (art.filename.empty()) {
    CurlUrl u;
    curl_url_set(u.native(), CURLUPART_URL, art.url.c_str(), 0);
    std::string path = u.get(CURLUPART_PATH, CURLU_URLDECODE);
    art.filename = path.substr(path.find_last_of('/') + 1);
  }
  art.filetype = chosen->filetype;
  // With no filetype given, the lower-cased text after the filename's last dot is used: "app
  // v2.tar.gz" gives "gz", and a name without a dot leaves it empty.
  if (art.filetype.empty()) {
    auto dot = art.filename.find_last_of('.');
    if (dot != std::string::npos) art.filetype = lower(art.filename.substr(dot + 1));
  }
  art.size = chosen->size;
  art.platform = chosen->platform;
  art.arch = chosen->arch;
  art.digestAlgo = chosen->digestAlgo;
  art.signatureAlgo = chosen->signatureAlgo;

  rel.version = manifestVersion;
  // The reported version drops one leading "v" or "V": "v1.4.0" becomes "1.4.0".
  if (!rel.version.empty() && (rel.version[0] == 'v' || rel.version[0] == 'V')) rel.version.erase(0, 1);
  // A timestamp that is not valid RFC 3339 is dropped instead of failing the manifest.
  rel.publishedAt = validRfc3339(published) ? published : "";
  rel.provider = provider;
  return std::optional<Release>(std::move(rel));
}

// Empty strings and a zero size are left out. "artifact" is always written, even when empty, while
// "verification" and "metadata" appear only with content. Digest and signature are written as
// base64.
Json toJson(const Release& r) {
  Json out = Json::object();
  auto put = [](Json& o, const char* k, const std::string& v) {
    if (!v.empty()) o[k] = v;
  };
  put(out, "version", r.version);
  put(out, "channel", r.channel);
  put(out, "name", r.name);
  put(out, "notes", r.notes);
  put(out, "publishedAt", r.publishedAt);
  Json art = Json::object();
  put(art, "filename", r.artifact.filename);
  put(art, "filetype", r.artifact.filetype);
  if (r.artifact.size != 0) art["size"] = r.artifact.size;
  put(art, "platform", r.artifact.platform);
  put(art, "arch", r.artifact.arch);
  out["artifact"] = art;
  Json ver = Json::object();
  put(ver, "digestAlgo", r.artifact.digestAlgo);
  if (!r.artifact.digest.empty()) ver["digest"] = base64Encode(r.artifact.digest);
  put(ver, "signatureAlgo", r.artifact.signatureAlgo);
  if (!r.artifact.signature.empty()) ver["signature"] = base64Encode(r.artifact.signature);
  if (!ver.empty()) out["verification"] = ver;
  if (r.metadata.is_object() && !r.metadata.empty()) out["metadata"] = r.metadata;
  put(out, "provider", r.provider);
  return out;
}

}  // namespace korvaz::update
