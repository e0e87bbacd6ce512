/*
 * Runs end-to-end tests of the update HTTP client, the endpoint provider and the Updater against a
 * ReleaseServer on loopback. Fixture provides an installed fake program in a temporary folder, a
 * fixed signing key and an Updater initialised with one endpoint provider. Fixture::publish puts a
 * signed manifest and its artifact on the server. Tests then call Check, DownloadAndInstall and
 * Restart in that order and inspect the state string, the recorded events, the staged files and
 * the server's request log. To test concurrency, a route is held on a promise so that one download
 * stays in flight while another call is made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <regex>

#include "update/crypto.h"
#include "update/endpoint.h"
#include "update/http.h"
#include "update/updater.h"
#include "update_testkit.h"

using namespace korvaz;
using namespace korvaz::update;
using namespace korvaz::testkit;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// This is the target that manifest queries are built from: platform linux, arch amd64, current
// version 0.2.26.
const Target kTarget{"linux", "amd64", "0.2.26", ""};

// A program that reports its version the way the real one does.
std::string programOf(const std::string& version, const std::string& padding = "") {
  // The script prints the version and exits 0 when run with --version, and otherwise prints
  // "running". Padding of '#' characters forms a shell comment line, so it only makes the file
  // larger.
  return "#!/bin/sh\n[ \"$1\" = --version ] && echo " + version + " && exit 0\necho running\n" + padding;
}
const std::string kNewProgram = programOf("0.2.27");

// A release endpoint on loopback: routes by path (query ignored).
class ReleaseServer {
 public:
  ReleaseServer()
      : server_([this](const LoopbackServer::Request& r) {
          // Routing ignores the query, so the provider's arch/platform/version parameters do not
          // affect which reply is served.
          std::string path = r.path.substr(0, r.path.find('?'));
          std::function<LoopbackServer::Reply()> gate;
          {
            std::lock_guard lock(mu_);
            // The route is copied out under the lock and run after the lock is released. A
            // blocking dynamic route therefore never stalls set() calls from the test thread.
            auto it = routes_.find(path);
            if (it == routes_.end()) return LoopbackServer::Reply{404, {}, "not found"};
            gate = it->second;
          }
          return gate();
        }) {}

  void set(const std::string& path, LoopbackServer::Reply reply) {
    std::lock_guard lock(mu_);
    // A fixed reply is copied into the closure, so later changes to the caller's value have no
    // effect.
    routes_[path] = [reply] { return reply; };
  }
  void setDynamic(const std::string& path, std::function<LoopbackServer::Reply()> fn) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(fn);
  }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return server_.url(path, host);
  }
  std::vector<LoopbackServer::Request> requests() const { return server_.requests(); }

 private:
  std::mutex mu_;
  std::map<std::string, std::function<LoopbackServer::Reply()>> routes_;
  // Declared last, so it is constructed after the mutex and routes, which its thread uses. It is
  // also destroyed first, which joins that thread before they go away.
  LoopbackServer server_;
};

// Collects emitted event names and payloads from any thread that emits them.
struct Events {
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> list;
  Emit sink() {
    return [this](const std::string& n, const Json& d) {
      std::lock_guard lock(mu);
      list.emplace_back(n, d);
    };
  }
  // Adjacent repeats collapse, so many download-progress events show as one; the same name
  // appearing again later is kept.
  std::vector<std::string> names() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& [n, d] : list)
      if (out.empty() || out.back() != n) out.push_back(n);  // progress events fold into one
    return out;
  }
  std::vector<Json> payloads(const std::string& name) {
    std::lock_guard lock(mu);
    std::vector<Json> out;
    for (const auto& [n, d] : list)
      if (n == name) out.push_back(d);
    return out;
  }
};

// An installed program in a temporary folder, a signing key and a release
// endpoint serving a manifest for it.
struct Fixture {
  TempDir dir;
  ReleaseServer server;
  // A fixed seed yields the same key on every run, so published signatures verify against the
  // configured public key.
  SigningKey key = signingKeyFromSeed({42});
  Events events;
  std::atomic<int> quits{0};
  std::string exe;

  // The app folder holds the installed program that updates replace; tmp is handed to the updater
  // as its scratch folder.
  Fixture() {
    fs::create_directories(dir.path() / "app");
    fs::create_directories(dir.path() / "tmp");
    exe = dir / "app/korvaz";
    writeFile(exe, "#!/bin/sh\necho old\n", 0755);
  }

  std::unique_ptr<Updater> updater(UpdaterHooks hooks = {}, std::string publicKey = "") {
    // Only the executable hook keeps a caller's value. quit, tempDir and progressInterval are
    // always overwritten so quits can be counted and scratch files stay inside the fixture.
    if (!hooks.executable) hooks.executable = [this] { return Result<std::string>(exe); };
    hooks.quit = [this] { ++quits; };
    hooks.tempDir = dir / "tmp";
    hooks.progressInterval = std::chrono::milliseconds(0);
    auto u = std::make_unique<Updater>(events.sink(), hooks);
    auto provider = newEndpointProvider(server.url("/desktop/latest.json"));
    EXPECT_TRUE(provider.ok());
    // An empty publicKey means the fixture key's PEM. The one-second helper readiness timeout
    // bounds the restart case in which the helper hangs.
    Status st = u->Init({.currentVersion = "0.2.26",
                         .providers = {*provider},
                         .publicKey = publicKey.empty() ? publicKeyPem(key.publicKey) : publicKey,
                         .platform = "linux",
                         .arch = "amd64",
                         .helperReadyTimeout = std::chrono::milliseconds(1000)});
    EXPECT_TRUE(st.ok()) << st.error();
    return u;
  }

  // Publishes `content` as the artifact `name`, signed unless told otherwise.
  Json publish(const std::string& name, const std::string& content, Json overrides = Json::object()) {
    // The artifact is also written locally so its digest and signature come from exactly the bytes
    // the server will send.
    std::string file = dir / ("publish-" + name);
    writeFile(file, content);
    // Plain ed25519 here signs the SHA-256 digest bytes, not the file.
    Bytes digest = *fileDigest(file, DigestAlgo::sha256);
    // The relative url "../files/name" resolves against /desktop/latest.json to /files/name, the
    // route set below. The x86_64 arch is accepted for the amd64 target, as the passing install
    // cases show.
    Json art = {{"url", "../files/" + name},
                {"platform", "linux"},
                {"arch", "x86_64"},
                {"size", content.size()},
                {"digest", base64Encode(digest)},
                {"signatureAlgo", "ed25519"},
                {"signature", base64Encode(signEd25519(key, digest))}};
    // The overrides are merged over the defaults, and any key set to null is then removed
    // entirely. That is how cases publish an artifact without a signature, digest or size.
    art.update(overrides);
    for (auto it = art.begin(); it != art.end();) it = it.value().is_null() ? art.erase(it) : std::next(it);
    Json manifest = {{"version", "0.2.27"}, {"notes", "Fixes"}, {"artifacts", Json::array({art})}};
    server.set("/desktop/latest.json", {200, {{"Content-Type", "application/json"}}, manifest.dump()});
    server.set("/files/" + name, {200, {}, content});
    return manifest;
  }

  // Lists the entries in the app folder whose names start with "vornik-update-"; rfind at position
  // 0 is a prefix test.
  std::vector<fs::path> stagingFolders() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path() / "app"))
      if (e.path().filename().string().rfind("vornik-update-", 0) == 0) out.push_back(e.path());
    return out;
  }
};

// The name picks the archive format; only the bytes are returned, and the temporary folder is
// deleted on return.
std::string archiveBytes(const std::vector<ArchiveEntry>& entries, const std::string& name) {
  TempDir d;
  writeArchive(d / name, entries);
  return readFile(d / name);
}

}  // namespace

// From the cases: Authorization survives a hop to the same host on https, including an upgrade
// from http. It is dropped on a downgrade to http, on a different host, and on a subdomain of the
// first host.
TEST(UpdateHttp, AuthorizationRule) {
  UrlParts first{"https", "rel.example"};
  struct Case {
    UrlParts from, to;
    bool keep;
  } cases[] = {
      {{"https", "rel.example"}, {"https", "rel.example"}, true},
      {{"http", "rel.example"}, {"https", "rel.example"}, true},
      {{"https", "rel.example"}, {"http", "rel.example"}, false},  // downgrade
      {{"https", "rel.example"}, {"https", "cdn.example"}, false},
      {{"https", "rel.example"}, {"https", "sub.rel.example"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(authorizationSurvives(first, c.from, c.to), c.keep)
        << c.from.scheme << "://" << c.from.host << " -> " << c.to.scheme << "://" << c.to.host;
}

TEST(UpdateHttp, RedirectsDropAuthorizationForGoodOnAnotherHost) {
  ReleaseServer server;
  server.set("/same", {302, {{"Location", "/final"}}, ""});
  // The localhost name reaches the same server but counts as a different host, so the header is
  // dropped at this hop. The test checks it stays dropped when the chain returns to 127.0.0.1.
  server.set("/cross", {302, {{"Location", server.url("/back", "localhost")}}, ""});
  server.set("/back", {302, {{"Location", server.url("/final")}}, ""});
  server.set("/final", {200, {}, "done"});
  const Headers auth = {{"Authorization", "Bearer s3cret"}};

  struct Case {
    std::string start;
    bool authorizationAtTheEnd;
  } cases[] = {{"/same", true}, {"/cross", false}};
  for (const auto& c : cases) {
    std::string body;
    auto r = httpGet(server.url(c.start), auth, {}, [&](const char* d, std::size_t n) {
      body.append(d, n);
      return true;
    });
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(body, "done");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.back().path, "/final");
    // Only the chain that stays on one host still carries the header on the final request.
    EXPECT_EQ(reqs.back().headers.count("authorization") == 1, c.authorizationAtTheEnd) << c.start;
    if (c.start == "/cross") {
      // The second-to-last request is the hop served under the localhost name.
      EXPECT_EQ(reqs[reqs.size() - 2].headers.count("authorization"), 0u);  // on localhost
    }
  }
}

TEST(UpdateHttp, AtMostTenRedirects) {
  ReleaseServer server;
  // Routes /r0 to /r10 each redirect to the next one, and /r11 answers 200.
  for (int i = 0; i < 11; ++i)
    server.set("/r" + std::to_string(i), {307, {{"Location", "/r" + std::to_string(i + 1)}}, "x"});
  server.set("/r11", {200, {}, "end"});
  auto noop = [](const char*, std::size_t) { return true; };
  // From /r1 the chain takes exactly ten redirects before /r11 answers, which is allowed.
  EXPECT_TRUE(httpGet(server.url("/r1"), {}, {}, noop).ok());  // exactly ten
  // From /r0 the eleventh redirect would be needed. The error names /r11, the target that was not
  // followed.
  auto r = httpGet(server.url("/r0"), {}, {}, noop);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Get \"" + server.url("/r11") + "\": stopped after 10 redirects");
}

// Status 204 and 404 mean there is no release, other non-success statuses are errors, and the body
// limit is inclusive. For example, exactly kManifestLimit bytes decode, and one more byte fails
// with the 8388608 figure.
TEST(UpdateEndpoint, ManifestAnswersAndLimits) {
  ReleaseServer server;
  auto provider = *newEndpointProvider(server.url("/desktop/latest.json"));
  Json ok = {{"version", "0.2.27"}, {"artifacts", Json::array({{{"url", "k.bin"}}})}};
  // Trailing spaces pad the JSON to exactly the limit without changing what it decodes to.
  std::string padded = ok.dump() + std::string(kManifestLimit - ok.dump().size(), ' ');

  struct Case {
    LoopbackServer::Reply reply;
    std::string error;  // empty: success
    bool release;
  } cases[] = {
      {{204, {}, ""}, "", false},
      {{404, {}, "missing"}, "", false},
      {{500, {}, "oops"}, "manifest request failed: HTTP 500", false},
      {{403, {}, ""}, "manifest request failed: HTTP 403", false},
      {{200, {}, padded}, "", true},  // exactly 8 MiB is fine
      {{200, {}, padded + " "}, "decode manifest: manifest is larger than 8388608 bytes", false},
  };
  for (const auto& c : cases) {
    server.set("/desktop/latest.json", c.reply);
    auto r = provider->latest(kTarget);
    if (!c.error.empty()) {
      EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.reply.status;
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->has_value(), c.release) << c.reply.status;
    if (c.release) {
      // The relative artifact url "k.bin" resolves against the manifest URL's folder.
      EXPECT_EQ((*r)->artifact.url, server.url("/desktop/k.bin"));
    }
  }
  auto req = server.requests().back();
  // The provider adds arch, platform and version from the target as query parameters, in
  // alphabetical order of their names, and asks for JSON.
  EXPECT_EQ(req.path, "/desktop/latest.json?arch=amd64&platform=linux&version=0.2.26");
  EXPECT_EQ(req.headers["accept"], "application/json");

  // The port is taken from a server that has already been destroyed, so its listener is closed and
  // the connection is refused.
  int closedPort;
  {
    LoopbackServer gone([](const LoopbackServer::Request&) { return LoopbackServer::Reply{}; });
    closedPort = gone.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/desktop/latest.json";
  auto refused = (*newEndpointProvider(url))->latest(kTarget);
  ASSERT_FALSE(refused.ok());
  // Only the prefix is compared, since the rest of the message carries operating-system text.
  EXPECT_EQ(refused.error().rfind("fetch manifest: Get \"" + url + "?arch=amd64", 0), 0u) << refused.error();

  // Only http and https manifest URLs are expected to be accepted; file is rejected at
  // construction.
  EXPECT_EQ(newEndpointProvider("file:///etc/latest.json").error(),
            "endpoint: manifest url: unsupported scheme \"file\"");
  // A base URL with a trailing slash gets desktop/latest.json appended.
  EXPECT_EQ(releaseManifestURL("https://rel.example/"), "https://rel.example/desktop/latest.json");
}

TEST(Updater, DownloadsVerifiesAndStagesAPlainProgram) {
  Fixture f;
  // The padding enlarges the payload while keeping it a valid program that reports 0.2.27.
  const std::string program = programOf("0.2.27", std::string(300000, '#'));
  f.publish("korvaz-0.2.27", program);
  auto u = f.updater();

  auto found = u->Check();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.2.27");
  EXPECT_EQ(u->state(), "available");

  Status st = u->DownloadAndInstall();
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(u->state(), "ready");
  fs::path staged = u->stagedPayload();
  EXPECT_EQ(staged.filename(), "korvaz-0.2.27");
  // The payload sits in its own staging folder directly inside the folder of the installed
  // program.
  EXPECT_EQ(staged.parent_path().parent_path(), f.dir.path() / "app");
  EXPECT_EQ(readFile(staged), program);
  // The staged file keeps owner read and write only and is not made executable at this stage.
  EXPECT_EQ(fs::status(staged).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(staged.parent_path() / ".artifact"));

  // Event names in order, with repeated progress events shown once.
  EXPECT_EQ(f.events.names(),
            (std::vector<std::string>{"vornik:updater:check-started", "vornik:updater:update-available",
                                      "vornik:updater:download-started", "vornik:updater:download-progress",
                                      "vornik:updater:download-complete", "vornik:updater:verifying",
                                      "vornik:updater:installing", "vornik:updater:update-ready"}));
  auto progress = f.events.payloads("vornik:updater:download-progress");
  // The last progress event reports the full size as both written and total.
  EXPECT_EQ(progress.back()["written"], program.size());
  EXPECT_EQ(progress.back()["total"], program.size());
  EXPECT_EQ(progress.back()["provider"], "endpoint");
  EXPECT_TRUE(progress.back()["rate"].is_number());
  Json ready = f.events.payloads("vornik:updater:update-ready").at(0);
  EXPECT_EQ(ready["version"], "0.2.27");
  EXPECT_EQ(ready["artifact"]["filename"], "korvaz-0.2.27");
  EXPECT_EQ(ready["provider"], "endpoint");
  EXPECT_TRUE(f.events.payloads("vornik:updater:check-started").at(0).is_null());

  auto artifactRequest = f.server.requests().back();
  EXPECT_EQ(artifactRequest.path, "/files/korvaz-0.2.27");
  EXPECT_EQ(artifactRequest.headers["accept"], "application/octet-stream");

  // A second install replaces the first staging folder.
  ASSERT_TRUE(u->DownloadAndInstall().ok());
  EXPECT_EQ(f.stagingFolders().size(), 1u);
  EXPECT_FALSE(fs::exists(staged));
}

TEST(Updater, StagesTheTopLevelEntryOfAnArchive) {
  Fixture f;
  // The ed25519ph override drops the digest and signature that publish computed. The manifest is
  // then rewritten by hand, with a signature over the archive file and no digest or size, while
  // publish's file route still serves the archive.
  f.publish("Korvaz-linux.tar.gz", archiveBytes({{"korvaz", 'f', kNewProgram, "", 0755}}, "a.tar.gz"),
            {{"signatureAlgo", "ed25519ph"}, {"digest", nullptr}, {"signature", nullptr}});
  // ed25519ph signs the file itself.
  std::string file = f.dir / "publish-Korvaz-linux.tar.gz";
  Json manifest = {{"version", "0.2.27"},
                   {"artifacts", Json::array({{{"url", "/files/Korvaz-linux.tar.gz"},
                                               {"signatureAlgo", "ed25519ph"},
                                               {"signature", base64Encode(*signEd25519ph(f.key, file))}}})}};
  f.server.set("/desktop/latest.json", {200, {}, manifest.dump()});
  auto u = f.updater();
  ASSERT_TRUE(u->Check().ok());
  Status st = u->DownloadAndInstall();
  ASSERT_TRUE(st.ok()) << st.error();
  fs::path staged = u->stagedPayload();
  EXPECT_EQ(staged.filename(), "korvaz");
  EXPECT_EQ(readFile(staged), kNewProgram);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(staged.parent_path())) left.push_back(e.path().filename().string());
  // Only the top-level entry remains in the staging folder.
  EXPECT_EQ(left, std::vector<std::string>{"korvaz"});  // the archive and the scratch folder are gone
}

// Each case publishes a broken artifact in a fresh fixture. Signature and digest problems fail at
// stage "verify", and archive and payload-shape problems fail at stage "install". Every case must
// set state "error", emit exactly one error event, emit no update-ready event and leave no staging
// folder behind.
TEST(Updater, FailedInstallsLeaveNoStagingFolder) {
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    Json overrides;
    std::string error;
    std::string stage;
  } cases[] = {
      {"unsigned",
       "k.bin",
       "program",
       {{"signature", nullptr}, {"signatureAlgo", nullptr}},
       "updater: a public key is configured, so the release must carry a signature",
       "verify"},
      {"tampered digest",
       "k.bin",
       "program",
       {{"digest", base64Encode(Bytes(32, 1))}},
       "updater: digest mismatch",
       "verify"},
      {"bad signature",
       "k.bin",
       "program",
       {{"signature", base64Encode(Bytes(64, 1))}},
       "updater: ed25519 signature did not verify",
       "verify"},
      {"two top-level entries", "k.zip", archiveBytes({{"a", 'f', "1"}, {"b", 'f', "2"}}, "x.zip"), Json::object(),
       "updater: archive must contain exactly one top-level entry, got 2", "install"},
      {"escaping archive", "k.tgz", archiveBytes({{"../evil", 'f', "1"}}, "x.tgz"), Json::object(),
       "updater: archive entry \"../evil\" escapes the archive root", "install"},
      {"empty program", "k.bin", "", Json::object(), "updater: staged payload \"k.bin\" is empty", "install"},
      // An application folder must bring the program it replaces.
      {"folder without the program", "k.tar.gz",
       archiveBytes({{"k/", 'd', "", "", 0755}, {"k/other", 'f', "#!/bin/sh\n", "", 0755}}, "x.tar.gz"), Json::object(),
       "updater: staged payload \"k\" does not hold the program \"korvaz\"", "install"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.publish(c.name, c.content, c.overrides);
    auto u = f.updater();
    ASSERT_TRUE(u->Check().ok()) << c.what;
    Status st = u->DownloadAndInstall();
    EXPECT_EQ(st.error(), c.error) << c.what;
    EXPECT_EQ(u->state(), "error") << c.what;
    EXPECT_TRUE(f.stagingFolders().empty()) << c.what;
    // Checks that an entry named ../evil did not land in the fixture root.
    EXPECT_FALSE(fs::exists(f.dir.path() / "evil")) << c.what;
    auto errors = f.events.payloads("vornik:updater:error");
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0], (Json{{"stage", c.stage}, {"message", c.error}, {"provider", "endpoint"}})) << c.what;
    EXPECT_TRUE(f.events.payloads("vornik:updater:update-ready").empty()) << c.what;
  }

  // An HTTP failure of the artifact itself is reported at stage "download" and leaves no staging
  // folder.
  Fixture f;
  f.publish("k.bin", "program");
  f.server.set("/files/k.bin", {500, {}, "no"});
  auto u = f.updater();
  ASSERT_TRUE(u->Check().ok());
  EXPECT_EQ(u->DownloadAndInstall().error(), "endpoint: download: HTTP 500");
  EXPECT_EQ(f.events.payloads("vornik:updater:error").at(0)["stage"], "download");
  EXPECT_TRUE(f.stagingFolders().empty());
}

TEST(Updater, CheckFailuresAndPreconditions) {
  Fixture f;
  f.server.set("/desktop/latest.json", {500, {}, "down"});
  auto u = f.updater();
  auto r = u->Check();
  const std::string message = "updater: all providers failed: endpoint: manifest request failed: HTTP 500";
  EXPECT_EQ(r.error(), message);
  // A failed check puts the updater in state "error" and reports stage "check" with the provider
  // name.
  EXPECT_EQ(u->state(), "error");
  EXPECT_EQ(f.events.payloads("vornik:updater:error").at(0),
            (Json{{"stage", "check"}, {"message", message}, {"provider", "endpoint"}}));
  // Without a pending release there is nothing to install, and without an install there is nothing
  // to restart into.
  EXPECT_EQ(u->DownloadAndInstall().error(), "updater: no pending release (call Check first)");
  EXPECT_EQ(u->Restart().error(), "updater: nothing to restart into (call DownloadAndInstall first)");

  // A later 404 means up to date, and the same updater recovers from the earlier error.
  f.server.set("/desktop/latest.json", {404, {}, ""});
  auto none = u->Check();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(u->state(), "up-to-date");
  EXPECT_EQ(f.events.names().back(), "vornik:updater:no-update");

  // Every provider's failure is reported, in order.
  Updater two(f.events.sink());
  auto p1 = *newEndpointProvider(f.server.url("/desktop/latest.json"));
  auto p2 = *newEndpointProvider(f.server.url("/desktop/other.json"));
  // "{}" is valid JSON but lacks a version, so the first provider fails while decoding. The second
  // fails on the 502. Both messages are joined with "; " in provider order.
  f.server.set("/desktop/latest.json", {200, {}, "{}"});
  f.server.set("/desktop/other.json", {502, {}, ""});
  ASSERT_TRUE(
      two.Init({.currentVersion = "0.2.26", .providers = {p1, p2}, .publicKey = publicKeyPem(f.key.publicKey)}).ok());
  EXPECT_EQ(
      two.Check().error(),
      "updater: all providers failed: endpoint: manifest missing version; endpoint: manifest request failed: HTTP 502");

  // Calls before a successful Init are refused.
  Updater idle(f.events.sink());
  EXPECT_EQ(idle.Check().error(), "updater: Init has not been called");
  EXPECT_EQ(idle.DownloadAndInstall().error(), "updater: Init has not been called");
  // Init checks for at least one provider and then for a public key; a public key that cannot be
  // parsed also fails.
  EXPECT_EQ(idle.Init({.currentVersion = "0.2.26", .publicKey = publicKeyPem(f.key.publicKey)}).error(),
            "no release endpoint is configured");
  EXPECT_EQ(idle.Init({.currentVersion = "0.2.26", .providers = {p1}}).error(),
            "no release-signing public key is configured");
  EXPECT_FALSE(idle.Init({.currentVersion = "0.2.26", .providers = {p1}, .publicKey = "nonsense"}).ok());
  // A failed Init leaves the updater uninitialised.
  EXPECT_EQ(idle.Check().error(), "updater: Init has not been called");
}

// The artifact route blocks until the promise is set, which keeps the first download in flight.
TEST(Updater, OneDownloadAtATime) {
  Fixture f;
  f.publish("k.bin", kNewProgram);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  f.server.setDynamic("/files/k.bin", [released] {
    released.wait();
    return LoopbackServer::Reply{200, {}, kNewProgram};
  });
  auto u = f.updater();
  ASSERT_TRUE(u->Check().ok());
  auto first = std::async(std::launch::async, [&] { return u->DownloadAndInstall(); });
  // Polls until the first call is inside its download, so the second call is certain to overlap
  // it.
  while (f.events.payloads("vornik:updater:download-started").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The overlapping call is refused at once rather than waiting.
  EXPECT_EQ(u->DownloadAndInstall().error(), "updater: download already in progress");
  release.set_value();
  EXPECT_TRUE(first.get().ok());
}

// The helper tells the updater it is ready by writing "ready" to the file named in
// VORNIK_UPDATER_HELPER_READY, or "error: ..." to pass on a reason. Exiting without writing, or
// hanging past helperReadyTimeout, gives the bare message. A helper program that does not exist
// fails at spawn with operating-system text, so only that prefix is fixed.
TEST(Updater, RestartHandshake) {
  struct Case {
    const char* what;
    std::string helperScript;  // empty: a program that does not exist
    std::string error;         // empty: success
  } cases[] = {
      {"ready",
       "env | grep ^VORNIK_UPDATER_HELPER > \"$0.env\"\nprintf 'ready\\n' > \"$VORNIK_UPDATER_HELPER_READY\"\n", ""},
      {"helper error", "printf 'error: target is unavailable: gone\\n' > \"$VORNIK_UPDATER_HELPER_READY\"\nexit 10\n",
       "updater: helper did not signal readiness: target is unavailable: gone"},
      {"helper ends silently", "exit 3\n", "updater: helper did not signal readiness"},
      {"helper hangs", "sleep 30\n", "updater: helper did not signal readiness"},
      {"no helper", "", "updater: spawn helper: "},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.publish("k.bin", kNewProgram);
    UpdaterHooks hooks;
    hooks.helperProgram = f.dir / "helper.sh";
    // An empty script leaves the helper file absent, which triggers the spawn failure.
    if (!c.helperScript.empty()) writeFile(hooks.helperProgram, "#!/bin/sh\n" + c.helperScript, 0755);
    auto u = f.updater(hooks);
    ASSERT_TRUE(u->Check().ok());
    ASSERT_TRUE(u->DownloadAndInstall().ok());
    const std::string staged = u->stagedPayload();

    Status st = u->Restart();
    std::vector<fs::path> leftovers;
    for (const auto& e : fs::directory_iterator(f.dir.path() / "tmp"))
      if (e.path().extension() == ".ready") leftovers.push_back(e.path());
    // The readiness file is removed whether the restart succeeds or fails.
    EXPECT_TRUE(leftovers.empty()) << c.what;

    if (c.error.empty()) {
      ASSERT_TRUE(st.ok()) << c.what << ": " << st.error();
      // On success the quit hook runs exactly once.
      EXPECT_EQ(f.quits, 1);
      // The helper script saved its VORNIK_UPDATER_HELPER variables to "$0.env" so they can be
      // checked here.
      std::string env = readFile(hooks.helperProgram + ".env");
      // The log goes to a fresh folder of its own, never to a name others can guess.
      std::smatch m;
      ASSERT_TRUE(std::regex_search(env, m, std::regex("VORNIK_UPDATER_HELPER_LOG=(.*)\n"))) << env;
      const fs::path log = m[1].str();
      // The log file is named after this process's pid and sits in a subfolder of tmp, not
      // directly in tmp.
      EXPECT_EQ(log.filename(), "vornik-update-" + std::to_string(::getpid()) + ".log");
      EXPECT_EQ(log.parent_path().parent_path(), f.dir.path() / "tmp");
      EXPECT_NE(log.parent_path(), f.dir.path() / "tmp");
      // Only the owner may read, write or enter that log folder.
      EXPECT_EQ(fs::status(log.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_NE(env.find("VORNIK_UPDATER_HELPER=1\n"), std::string::npos) << env;
      EXPECT_NE(env.find("VORNIK_UPDATER_HELPER_TARGET=" + f.exe + "\n"), std::string::npos) << env;
      EXPECT_NE(env.find("VORNIK_UPDATER_HELPER_NEW=" + staged + "\n"), std::string::npos) << env;
      EXPECT_NE(env.find("VORNIK_UPDATER_HELPER_PID=" + std::to_string(::getpid()) + "\n"), std::string::npos) << env;
      // The readiness file sits directly in tmp, named with the pid and a further suffix after the
      // dash.
      EXPECT_NE(
          env.find("VORNIK_UPDATER_HELPER_READY=" + (f.dir / "tmp/vornik-update-") + std::to_string(::getpid()) + "-"),
          std::string::npos)
          << env;
      // Once a restart has succeeded, both another restart and another download are refused.
      EXPECT_EQ(u->Restart().error(), "updater: a restart is already in progress");
      EXPECT_EQ(u->DownloadAndInstall().error(), "updater: a restart is already in progress");
    } else {
      ASSERT_FALSE(st.ok()) << c.what;
      EXPECT_EQ(st.error().substr(0, c.error.size()), c.error) << c.what;
      // An expected message ending in a space is only a prefix, because operating-system text
      // follows it; any other expected message must match in full.
      if (c.error.back() != ' ') {
        EXPECT_EQ(st.error(), c.error) << c.what;
      }
      EXPECT_EQ(f.quits, 0) << c.what;
      // The payload stays and another attempt is allowed.
      EXPECT_EQ(u->stagedPayload(), staged) << c.what;
      EXPECT_TRUE(fs::exists(staged)) << c.what;
      // A failed restart does not leave a restart marked as in progress.
      EXPECT_NE(u->Restart().error(), "updater: a restart is already in progress") << c.what;
    }
  }
}

// Even a correctly signed payload is run with --version and must print exactly the offered
// version. A wrong version, no output, a non-zero exit, a program that cannot start, or no answer
// within versionReportTimeout all fail at stage "install". Such a failure leaves nothing staged
// and nothing to restart into.
TEST(Updater, RefusesASignedOldBuildOfferedAsNew) {
  struct Case {
    const char* what;
    std::string program;
    std::string error;  // empty: installed
  } cases[] = {
      {"reports the offered version", kNewProgram, ""},
      {"an older build relabelled", programOf("0.2.25"),
       "updater: the new program reports version \"0.2.25\", not the offered \"0.2.27\""},
      {"reports nothing", "#!/bin/sh\nexit 0\n",
       "updater: the new program reports version \"\", not the offered \"0.2.27\""},
      {"fails to report", "#!/bin/sh\nexit 4\n", "updater: the new program did not report its version: exit status 4"},
      {"no program at all", "MZ not for this system",
       "updater: the new program did not report its version: fork/exec "},
      {"never answers", "#!/bin/sh\nsleep 30\n",
       "updater: the new program did not report its version: no answer within 500 ms"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.publish("korvaz", c.program);  // signed with the trusted key: only the version is wrong
    UpdaterHooks hooks;
    // A 500 ms limit keeps the "never answers" case short and sets the figure in its message.
    hooks.versionReportTimeout = std::chrono::milliseconds(500);
    auto u = f.updater(hooks);
    ASSERT_TRUE(u->Check().ok()) << c.what;
    Status st = u->DownloadAndInstall();
    if (c.error.empty()) {
      ASSERT_TRUE(st.ok()) << c.what << ": " << st.error();
      // An accepted payload ends up with owner read and write permissions only.
      EXPECT_EQ(fs::status(u->stagedPayload()).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.what;
    // A prefix comparison, because the fork/exec case carries operating-system text.
    EXPECT_EQ(st.error().substr(0, c.error.size()), c.error) << c.what;
    EXPECT_EQ(u->state(), "error") << c.what;
    EXPECT_EQ(f.events.payloads("vornik:updater:error").at(0)["stage"], "install") << c.what;
    EXPECT_TRUE(f.stagingFolders().empty()) << c.what;
    EXPECT_EQ(u->Restart().error(), "updater: nothing to restart into (call DownloadAndInstall first)") << c.what;
  }
}

// In the first case 1000 bytes are announced but 4 MiB are sent, under a 512 MiB ceiling, so the
// announced size is the limit. In the second case nothing is announced, so the 1 MiB ceiling
// (1048576) applies against the 4 MiB body. Both stop at stage "download" and leave no staging
// folder.
TEST(Updater, StopsADownloadPastItsSize) {
  struct Case {
    const char* what;
    std::int64_t announced;  // 0: not announced
    std::size_t sent;
    std::int64_t ceiling;
    std::string error;
  } cases[] = {
      {"more than announced", 1000, 4u << 20, 512ll << 20,
       "updater: the download is larger than the announced 1000 bytes"},
      {"nothing announced, past the ceiling", 0, 4u << 20, 1 << 20,
       "updater: the download is larger than the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const std::string big = kNewProgram + std::string(c.sent, '#');
    // An announced size of 0 turns into a null override, which removes "size" from the artifact.
    f.publish("k.bin", big, {{"size", c.announced ? Json(c.announced) : Json(nullptr)}});
    UpdaterHooks hooks;
    // The maxDownload hook sets the ceiling used when no size is announced.
    hooks.maxDownload = c.ceiling;
    auto u = f.updater(hooks);
    ASSERT_TRUE(u->Check().ok()) << c.what;
    EXPECT_EQ(u->DownloadAndInstall().error(), c.error) << c.what;
    EXPECT_EQ(f.events.payloads("vornik:updater:error").at(0)["stage"], "download") << c.what;
    EXPECT_TRUE(f.stagingFolders().empty()) << c.what;
    // Not a byte past the limit reached the disk.
    for (const auto& p : f.events.payloads("vornik:updater:download-progress"))
      EXPECT_LE(p["written"].get<std::int64_t>(), c.announced ? c.announced : c.ceiling) << c.what;
  }
}

// After a first successful install, a second download is held at the server. Restart must refuse
// while that download runs, and quit must not be called.
TEST(Updater, RestartWaitsForNoDownload) {
  Fixture f;
  f.publish("k.bin", kNewProgram);
  auto u = f.updater();
  ASSERT_TRUE(u->Check().ok());
  ASSERT_TRUE(u->DownloadAndInstall().ok());
  // The second download holds at the server while Restart is asked for.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  f.server.setDynamic("/files/k.bin", [released] {
    released.wait();
    return LoopbackServer::Reply{200, {}, kNewProgram};
  });
  auto second = std::async(std::launch::async, [&] { return u->DownloadAndInstall(); });
  // The count waits for two download-started events, because the first install already emitted
  // one.
  while (f.events.payloads("vornik:updater:download-started").size() < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(u->Restart().error(), "updater: download already in progress");
  EXPECT_EQ(f.quits, 0);
  release.set_value();
  EXPECT_TRUE(second.get().ok());
}
