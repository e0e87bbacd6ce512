/*
 * Checks manifest handling: building the request address from a configured URL and a Target,
 * matching platform and architecture aliases, choosing the artifact for the running system,
 * reading release fields and their defaults, the cases that mean no update, and the exact error
 * texts. Manifests are built as nlohmann JSON objects with the manifest and artifact helpers. They
 * reach parseManifest as text, along with the request address that relative artifact URLs resolve
 * against.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "update/crypto.h"
#include "update/manifest.h"

using namespace korvaz::update;
using Json = nlohmann::json;

namespace {

// Target fields are platform, arch, running version and channel, in that order; here the channel
// is empty.
const Target kLinux{"linux", "amd64", "0.2.26", ""};
// This is what manifestRequestURL makes from the bare configured URL and kLinux, and what relative
// artifact URLs resolve against.
const std::string kRequest = "https://rel.example/desktop/latest.json?arch=amd64&platform=linux&version=0.2.26";

// The default version 0.2.27 is one patch above kLinux's 0.2.26, so these manifests count as an
// update.
Json manifest(Json artifacts, std::string version = "0.2.27") {
  return Json{{"version", version}, {"artifacts", std::move(artifacts)}};
}

// An empty platform or arch matches any running system, as the alias table shows.
Json artifact(std::string url, std::string platform = "", std::string arch = "") {
  return Json{{"url", url}, {"platform", platform}, {"arch", arch}};
}

}  // namespace

// Without placeholders the target fields become query parameters. With placeholders they go into
// the path, and only the unused fields are added. The final query, configured parameters included,
// is sorted by key: ?b=2&a=x+y becomes a=x+y&arch=amd64&b=2&platform=linux&version=0.2.26. A space
// is encoded as %20 in the path and + in the query, a slash as %2F in both, and an empty channel
// fills its placeholder with nothing.
TEST(UpdateManifest, RequestAddressFillsPlaceholdersOrSortedQuery) {
  struct Case {
    std::string configured;
    Target target;
    std::string want;
  } cases[] = {
      {"https://rel.example/desktop/latest.json", kLinux,
       "https://rel.example/desktop/latest.json?arch=amd64&platform=linux&version=0.2.26"},
      {"https://rel.example/desktop/latest.json",
       {"linux", "amd64", "0.2.26", "beta"},
       "https://rel.example/desktop/latest.json?arch=amd64&channel=beta&platform=linux&version=0.2.26"},
      {"https://rel.example/{{platform}}/{{arch}}/latest.json", kLinux,
       "https://rel.example/linux/amd64/latest.json?version=0.2.26"},
      {"https://rel.example/latest.json?b=2&a=x+y", kLinux,
       "https://rel.example/latest.json?a=x+y&arch=amd64&b=2&platform=linux&version=0.2.26"},
      {"https://rel.example/{{version}}/latest.json?v={{version}}",
       {"linux", "amd64", "1.0 beta/x", ""},
       "https://rel.example/1.0%20beta%2Fx/latest.json?arch=amd64&platform=linux&v=1.0+beta%2Fx"},
      {"https://rel.example/{{platform}}/{{arch}}/{{version}}/{{channel}}.json", kLinux,
       "https://rel.example/linux/amd64/0.2.26/.json"},
  };
  for (const auto& c : cases) {
    auto got = manifestRequestURL(c.configured, c.target);
    ASSERT_TRUE(got.ok()) << c.configured << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.configured;
  }
  // An ftp address and an empty one are refused.
  EXPECT_FALSE(manifestRequestURL("ftp://rel.example/latest.json", kLinux).ok());
  EXPECT_FALSE(manifestRequestURL("", kLinux).ok());
}

// Matching ignores case, and the rows cover these aliases: win, win32 and win64 for windows; macOS
// and osx for darwin; x86_64 and x64 for amd64; ia32 and i386 for 386; aarch64 for arm64. An empty
// artifact field matches anything, while x86 does not count as amd64.
TEST(UpdateManifest, PlatformAndArchitectureAliases) {
  struct Case {
    const char* running;
    const char* artifact;
    bool platform;  // matched as a platform (else as an architecture)
    bool match;
  } cases[] = {
      {"windows", "win64", true, true}, {"windows", "WIN32", true, true},  {"windows", "win", true, true},
      {"darwin", "macOS", true, true},  {"darwin", "osx", true, true},     {"linux", "Linux", true, true},
      {"linux", "", true, true},        {"linux", "windows", true, false}, {"linux", "gnu/linux", true, false},
      {"amd64", "x86_64", false, true}, {"amd64", "X64", false, true},     {"386", "ia32", false, true},
      {"386", "i386", false, true},     {"arm64", "aarch64", false, true}, {"amd64", "arm64", false, false},
      {"amd64", "x86", false, false},   {"arm", "arm", false, true},       {"amd64", "", false, true},
  };
  for (const auto& c : cases) {
    bool got = c.platform ? platformMatches(c.running, c.artifact) : archMatches(c.running, c.artifact);
    EXPECT_EQ(got, c.match) << c.running << " / " << c.artifact;
  }
}

// The first matching artifact in list order wins, not the most specific one. In the second row the
// generic artifact comes before the Windows one and is chosen.
TEST(UpdateManifest, FirstMatchingArtifactWins) {
  Target windows{"windows", "amd64", "0.2.26", ""};
  struct Case {
    Target target;
    Json artifacts;
    std::string wantUrl;
  } cases[] = {
      {windows,
       Json::array({artifact("https://h/mac", "darwin", "arm64"), artifact("https://h/win", "win64", "x64"),
                    artifact("https://h/any")}),
       "https://h/win"},
      {windows, Json::array({artifact("https://h/any"), artifact("https://h/win", "windows", "amd64")}),
       "https://h/any"},
      {kLinux, Json::array({artifact("https://h/arm", "linux", "arm64"), artifact("https://h/lin", "LINUX", "x86_64")}),
       "https://h/lin"},
  };
  for (const auto& c : cases) {
    auto r = parseManifest(manifest(c.artifacts).dump(), kRequest, c.target, "endpoint");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->artifact.url, c.wantUrl);
  }
}

TEST(UpdateManifest, ReleaseFieldsAndDefaults) {
  Json doc = {
      {"schemaVersion", 1},
      {"version", "0.3.0"},
      {"name", "Spring"},
      {"notes", "fixes"},
      {"publishedAt", "2024-05-01T10:00:00.5+02:00"},
      {"metadata", {{"notes", {{"tr", "düzeltmeler"}}}}},
      {"artifacts", Json::array({{{"url", "../files/Korvaz%20Setup.TAR.GZ?token=1"},
                                  {"size", 1234},
                                  {"digest", base64Encode(Bytes(32, 7))},
                                  {"signature", "AAEC"},  // unpadded Base64 is accepted
                                  {"signatureAlgo", "Ed25519"}}})},
  };
  auto r = parseManifest(doc.dump(), kRequest, kLinux, "endpoint");
  ASSERT_TRUE(r.ok()) << r.error();
  const Release& rel = **r;
  EXPECT_EQ(rel.version, "0.3.0");
  EXPECT_EQ(rel.name, "Spring");
  EXPECT_EQ(rel.notes, "fixes");
  EXPECT_EQ(rel.publishedAt, "2024-05-01T10:00:00.5+02:00");
  EXPECT_EQ(rel.provider, "endpoint");
  // "../files/..." resolves against kRequest's /desktop/latest.json to /files/..., and the query
  // is kept.
  EXPECT_EQ(rel.artifact.url, "https://rel.example/files/Korvaz%20Setup.TAR.GZ?token=1");
  EXPECT_EQ(rel.artifact.filename, "Korvaz Setup.TAR.GZ");  // last segment, no query, decoded
  // The last extension, lowercased, so .TAR.GZ gives gz.
  EXPECT_EQ(rel.artifact.filetype, "gz");
  EXPECT_EQ(rel.artifact.size, 1234);
  EXPECT_EQ(rel.artifact.digest, Bytes(32, 7));
  EXPECT_EQ(rel.artifact.signature, (Bytes{0, 1, 2}));

  // The emitted form leaves empty fields out.
  Json out = toJson(rel);
  // The emitted artifact holds only filename, filetype and size; url, digest and signature are not
  // in it.
  EXPECT_EQ(out["artifact"], (Json{{"filename", "Korvaz Setup.TAR.GZ"}, {"filetype", "gz"}, {"size", 1234}}));
  EXPECT_FALSE(out.contains("channel"));
  EXPECT_EQ(out["metadata"]["notes"]["tr"], "düzeltmeler");
  EXPECT_EQ(out["verification"]["signatureAlgo"], "Ed25519");

  // A leading "v" is dropped from the release version (only reachable when
  // the running version is empty); an unparsable time counts as absent.
  Json loose = {
      {"version", "V1.0.0"}, {"publishedAt", "yesterday"}, {"artifacts", Json::array({artifact("https://h/a")})}};
  auto r2 = parseManifest(loose.dump(), kRequest, Target{"linux", "amd64", "", ""}, "endpoint");
  ASSERT_TRUE(r2.ok() && r2->has_value());
  EXPECT_EQ((*r2)->version, "1.0.0");
  EXPECT_EQ((*r2)->publishedAt, "");
}

// Each row parses without error but yields no release. The rows are: the same version; a
// v-prefixed version while a running version is set; an older version with no artifacts at all;
// and a channel other than the configured one.
TEST(UpdateManifest, NoUpdateCases) {
  struct Case {
    Json doc;
    Target target;
  } cases[] = {
      {manifest(Json::array({artifact("https://h/a")}), "0.2.26"), kLinux},
      {manifest(Json::array({artifact("https://h/a")}), "v0.3.0"), kLinux},
      // Not newer wins over a missing artifact: nothing to report.
      {manifest(Json::array(), "0.2.25"), kLinux},
      {Json{{"version", "0.3.0"}, {"channel", "beta"}, {"artifacts", Json::array({artifact("https://h/a")})}},
       Target{"linux", "amd64", "0.2.26", "stable"}},
  };
  for (const auto& c : cases) {
    auto r = parseManifest(c.doc.dump(), kRequest, c.target, "endpoint");
    ASSERT_TRUE(r.ok()) << c.doc.dump() << ": " << r.error();
    EXPECT_FALSE(r->has_value()) << c.doc.dump();
  }
  // Channels compare case-insensitively; without a configured channel the
  // manifest's is ignored.
  Json beta = {{"version", "0.3.0"}, {"channel", "Beta"}, {"artifacts", Json::array({artifact("https://h/a")})}};
  EXPECT_TRUE(parseManifest(beta.dump(), kRequest, Target{"linux", "amd64", "0.2.26", "beta"}, "e")->has_value());
  EXPECT_TRUE(parseManifest(beta.dump(), kRequest, kLinux, "e")->has_value());
}

TEST(UpdateManifest, ErrorTexts) {
  // Errors found in the chosen artifact are prefixed with the manifest version and the target.
  // Errors about the document's shape start with "decode manifest:" and name the field path, such
  // as artifacts[0].size.
  const std::string where = "manifest 0.2.27, artifact for linux/amd64: ";
  // In the schemaVersion rows, 2 is newer than supported, -1 is refused outright, and 1 without a
  // version reports the missing version. The 127.0.0.1.rel.example host only begins like a
  // loopback address, so plain http is refused for it.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"[1]", "decode manifest: the manifest is not a JSON object"},
      {R"({"version": 3})", "decode manifest: \"version\" must be a string"},
      {R"({"version": "1.0.0", "artifacts": [{"size": "big"}]})",
       "decode manifest: \"artifacts[0].size\" must be an integer"},
      {R"({"version": "1.0.0", "metadata": []})", "decode manifest: \"metadata\" must be an object"},
      {R"({"schemaVersion": 2, "version": "1.0.0"})", "manifest schemaVersion 2 is newer than supported version 1"},
      {R"({"schemaVersion": 1, "notes": "x"})", "manifest missing version"},
      {R"({"schemaVersion": -1, "version": "1.0.0"})", "manifest schemaVersion -1 is not supported"},
      // Plain http reaches only this machine: anyone on the path could answer otherwise.
      {manifest(Json::array({artifact("http://rel.example/a")})).dump(),
       "artifact url: plain http is only allowed for loopback addresses"},
      {manifest(Json::array({artifact("http://127.0.0.1.rel.example/a")})).dump(),
       "artifact url: plain http is only allowed for loopback addresses"},
      {manifest(Json::array({artifact("https://h/w", "windows")})).dump(),
       "manifest 0.2.27 has no artifact for linux/amd64"},
      {manifest(Json::array({Json{{"platform", "linux"}}})).dump(), "artifact for linux/amd64 has no url"},
      {manifest(Json::array({artifact("ftp://h/a")})).dump(), "artifact url: unsupported scheme \"ftp\""},
      {manifest(Json::array({{{"url", "a"}, {"digest", "%%%"}}})).dump(),
       where + "artifact digest is not valid base64"},
      {manifest(Json::array({{{"url", "a"}, {"signature", "A"}, {"signatureAlgo", "ed25519"}}})).dump(),
       where + "artifact signature is not valid base64"},
      {manifest(Json::array({{{"url", "a"}, {"signature", "AAAA"}}})).dump(),
       where + "artifact has a signature but no signatureAlgo"},
  };
  for (const auto& c : cases) {
    auto r = parseManifest(c.body, kRequest, kLinux, "endpoint");
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
  }
  // A javascript: URL fails the URL check; only its "artifact url: " prefix is pinned.
  auto script = parseManifest(manifest(Json::array({artifact("javascript:alert(1)")})).dump(), kRequest, kLinux, "e");
  ASSERT_FALSE(script.ok());
  EXPECT_EQ(script.error().rfind("artifact url: ", 0), 0u) << script.error();

  for (const char* local :
       {"http://127.0.0.1:18473/a", "http://127.8.9.1/a", "http://localhost/a", "http://[::1]:9/a"}) {
    auto r = parseManifest(manifest(Json::array({artifact(local)})).dump(), kRequest, kLinux, "e");
    ASSERT_TRUE(r.ok()) << local << ": " << r.error();
    EXPECT_EQ((*r)->artifact.url.rfind("http://", 0), 0u) << local;
  }

  // Malformed JSON keeps the parser's own wording after "decode manifest: parse error", so only
  // that prefix is checked.
  auto bad = parseManifest("{not json", kRequest, kLinux, "endpoint");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("decode manifest: parse error", 0), 0u) << bad.error();
}
