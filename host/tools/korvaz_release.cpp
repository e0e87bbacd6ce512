// korvaz_release: the publisher's side of self-update. Generates the
// release-signing key pair, and signs an artifact into a release manifest
// the updater accepts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "update/archive.h"
#include "update/crypto.h"
#include "update/manifest.h"

namespace fs = std::filesystem;
using namespace korvaz::update;
using korvaz::lower;
using Json = nlohmann::json;

namespace {

const char* kHelp = R"(korvaz_release: release signing for the desktop updater

Usage:
  korvaz_release keygen --out DIR
      Creates DIR/release-signing.key (the secret seed, Base64, mode 0600,
      never overwritten; keep it out of the source tree) and DIR/release-signing.pub.pem, and
      prints the public key as one Base64 line for the build setting
      -DKORVAZ_UPDATE_PUBLIC_KEY=<line>.

  korvaz_release pubkey --key FILE
      Prints the public key of a secret key file (PEM, then the Base64 line).

  korvaz_release manifest --key FILE --artifact FILE --version VERSION [options]
      Signs the artifact and writes a release manifest (JSON).
      --url URL          artifact address, absolute or relative to the
                         manifest (default: the artifact's file name)
      --platform NAME    artifact platform (default: this system's, e.g. linux)
      --arch NAME        artifact architecture (default: this system's, e.g. amd64)
      --algo NAME        ed25519 (default) or ed25519ph
      --digest NAME      sha256 (default) or sha512 (ed25519ph always uses sha512)
      --notes TEXT       release notes, the fallback for every locale
      --notes-LOCALE TEXT  notes for one locale, e.g. --notes-tr "..."
      --name TEXT        release name
      --channel NAME     release channel
      --program NAME     the program's file name inside a folder archive
                         (default: korvaz)
      --out FILE         where to write the manifest (default: standard output)

      An archive artifact (.tar.gz, .tgz or .zip), such as the portable
      korvaz-VERSION-linux-x86_64.tar.gz of `make package`, is unpacked into a
      temporary folder first and refused unless the updater would install it:
      one top-level entry, safe names and links, and for a folder the program
      at its top. The manifest then names its "filetype" (e.g. "tar.gz").

The manifest is served at <release endpoint>/desktop/latest.json; relative
artifact addresses resolve against that address.
)";

// Every failure in this tool, including runtime ones such as an unwritable file or a digest error,
// goes through here, so all of them print the reason and the full help to standard error and exit
// with status 2.
int usage(const std::string& why) {
  std::cerr << "korvaz_release: " << why << "\n\n" << kHelp;
  return 2;
}

// A missing or unreadable file reads as empty text rather than raising an error, so callers detect
// failure from the content alone.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool loadKey(const std::string& path, SigningKey& out) {
  std::string text = readFile(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Trailing newlines, carriage returns and spaces are stripped first, so the newline-terminated
  // line written by keygen decodes; anything that does not decode to exactly 32 bytes is refused
  // as a seed.
  auto seed = base64Decode(text);
  if (!seed || seed->size() != 32) return false;
  std::array<std::uint8_t, 32> s{};
  std::copy(seed->begin(), seed->end(), s.begin());
  out = signingKeyFromSeed(s);
  return true;
}

// This single Base64 line is the value the help text names for the KORVAZ_UPDATE_PUBLIC_KEY build
// setting.
std::string publicLine(const SigningKey& k) { return base64Encode(publicKeyDer(k.publicKey)); }

// The updater's own unpacking and payload rules, applied before signing, so a
// release it would refuse is never published.
std::string archiveProblem(const std::string& artifact, const std::string& program) {
  // mkdtemp replaces the trailing XXXXXX in place, so the template is copied into a writable,
  // NUL-terminated buffer, since std::string's own storage cannot be handed over as char*.
  std::string where = (fs::temp_directory_path() / "korvaz-release-XXXXXX").string();
  std::vector<char> tmpl(where.begin(), where.end());
  tmpl.push_back('\0');
  if (!::mkdtemp(tmpl.data())) return "cannot create a temporary folder";
  const std::string dir = tmpl.data();
  std::string problem;
  auto entry = unpackArchive(artifact, dir);
  if (!entry) {
    problem = entry.error();
  } else {
    // Only the entry's last path component is kept, to name it in the error message.
    const std::string name = fs::path(*entry).filename().string();
    problem = payloadProblem(*entry);
    // symlink_status keeps a top-level link from being followed and treated as a folder; only real
    // folders that are not Mac application bundles must also hold the program file at their top.
    if (problem.empty() && fs::is_directory(fs::symlink_status(*entry)) && !isMacAppName(*entry))
      problem = applicationFolderProblem(*entry, program);
    if (!problem.empty()) problem = "archive entry \"" + name + "\" " + problem;
  }
  // The error_code overload keeps a failed cleanup from throwing, so the problem found is still
  // returned.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return problem;
}

// "tar.gz" for a .tar.gz archive, which the plain last-extension default
// would call "gz".
std::string fileType(const std::string& filename) {
  // Matching is on the lowercased name, so "Korvaz.TAR.GZ" gives "tar.gz" and "korvaz.Zip" gives
  // "zip"; a name with no dot gives an empty type.
  const std::string name = lower(filename);
  if (name.ends_with(".tar.gz")) return "tar.gz";
  auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string nowRfc3339() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // UTC is used so the trailing "Z" is correct; the 20-character result fits the 32-byte buffer.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("missing command");
  std::string cmd = argv[1];
  // Help asked for as the command, or anywhere among the options, goes to standard output with
  // status 0, unlike the help appended to errors.
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kHelp;
    return 0;
  }
  std::map<std::string, std::string> opt;
  std::map<std::string, std::string> localeNotes;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    }
    // Every option must start with "--" and take the next argument as its value, so a trailing
    // option without a value is an error; a repeated option keeps its last value.
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) return usage("bad argument " + a);
    std::string value = argv[++i];
    // "--notes-tr" is stored under the locale key "tr", because substr(8) drops the "--notes-"
    // prefix; plain "--notes" lacks the trailing dash and lands in opt as the fallback text.
    if (a.rfind("--notes-", 0) == 0)
      localeNotes[a.substr(8)] = value;
    else
      opt[a.substr(2)] = value;
  }

  if (cmd == "keygen") {
    if (!opt.count("out")) return usage("keygen needs --out DIR");
    fs::path dir = opt["out"];
    fs::create_directories(dir);
    SigningKey k = generateSigningKey();
    fs::path secret = dir / "release-signing.key";
    // Created private from the first byte on.
    int fd = ::open(secret.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return usage("cannot create " + secret.string() + " (it must not exist yet)");
    std::string line = base64Encode(Bytes(k.seed.begin(), k.seed.end())) + "\n";
    // A short write counts as failure; close is still called first, so the descriptor is released
    // on every path.
    bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (::close(fd) != 0 || !written) return usage("cannot write " + secret.string());
    // The public PEM is written only after the secret is in place, so a refused keygen leaves any
    // existing pair untouched.
    std::ofstream(dir / "release-signing.pub.pem", std::ios::trunc) << publicKeyPem(k.publicKey);
    std::cout << publicLine(k) << "\n";
    return 0;
  }

  if (cmd == "pubkey") {
    SigningKey k;
    if (!opt.count("key") || !loadKey(opt["key"], k)) return usage("pubkey needs --key FILE with a secret key");
    std::cout << publicKeyPem(k.publicKey) << publicLine(k) << "\n";
    return 0;
  }

  if (cmd == "manifest") {
    SigningKey k;
    if (!opt.count("key") || !loadKey(opt["key"], k)) return usage("manifest needs --key FILE with a secret key");
    if (!opt.count("artifact") || !fs::is_regular_file(opt["artifact"])) return usage("manifest needs --artifact FILE");
    if (!opt.count("version")) return usage("manifest needs --version VERSION");
    const std::string artifact = opt["artifact"];
    // The archive check runs before any signing, so a release the updater would refuse never gets
    // a manifest.
    if (isArchiveName(artifact)) {
      if (auto problem = archiveProblem(artifact, opt.count("program") ? opt["program"] : "korvaz"); !problem.empty())
        return usage(artifact + " cannot be installed by the updater: " + problem);
    }
    const std::string algo = opt.count("algo") ? opt["algo"] : "ed25519";
    std::string digestName = opt.count("digest") ? opt["digest"] : "sha256";
    if (algo != "ed25519" && algo != "ed25519ph") return usage("--algo must be ed25519 or ed25519ph");
    if (digestName != "sha256" && digestName != "sha512") return usage("--digest must be sha256 or sha512");
    // The digest name is validated before it is overridden, so "--algo ed25519ph --digest md5" is
    // still rejected rather than silently becoming sha512.
    if (algo == "ed25519ph") digestName = "sha512";

    auto digest = fileDigest(artifact, digestName == "sha512" ? DigestAlgo::sha512 : DigestAlgo::sha256);
    if (!digest) return usage(digest.error());
    Bytes signature;
    // Plain ed25519 signs the computed digest bytes, while ed25519ph is given the artifact path
    // and signs from the file itself; the digest goes into the manifest either way.
    if (algo == "ed25519") {
      signature = signEd25519(k, *digest);
    } else {
      auto s = signEd25519ph(k, artifact);
      if (!s) return usage(s.error());
      signature = *s;
    }
    const std::string filename = fs::path(artifact).filename().string();
    Json art = {
        {"url", opt.count("url") ? opt["url"] : filename},
        {"filename", filename},
        {"filetype", fileType(filename)},
        {"size", std::int64_t(fs::file_size(artifact))},
        {"platform", opt.count("platform") ? opt["platform"] : runningPlatform()},
        {"arch", opt.count("arch") ? opt["arch"] : runningArch()},
        {"digestAlgo", digestName},
        {"digest", base64Encode(*digest)},
        {"signatureAlgo", algo},
        {"signature", base64Encode(signature)},
    };
    Json manifest = {{"schemaVersion", 1},
                     {"version", opt["version"]},
                     {"publishedAt", nowRfc3339()},
                     {"artifacts", Json::array({art})}};
    if (opt.count("name")) manifest["name"] = opt["name"];
    if (opt.count("channel")) manifest["channel"] = opt["channel"];
    if (opt.count("notes")) manifest["notes"] = opt["notes"];
    // Per-locale notes are nested as metadata.notes, an object from locale code to text, next to
    // the top-level "notes" fallback.
    if (!localeNotes.empty()) manifest["metadata"] = {{"notes", localeNotes}};
    std::string text = manifest.dump(2) + "\n";
    if (opt.count("out")) {
      std::ofstream f(opt["out"], std::ios::trunc);
      f << text;
      // The stream state is checked after writing, so a path that cannot be opened or written is
      // reported instead of being silently lost.
      if (!f) return usage("cannot write " + opt["out"]);
    } else {
      std::cout << text;
    }
    return 0;
  }
  // Options are parsed before the command is checked, so a malformed option reports "bad argument"
  // even when the command name is unknown.
  return usage("unknown command " + cmd);
}
