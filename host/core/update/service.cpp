/*
 * Puts the updater behind the client bridge. Service passes each call to an Engine: while it is
 * disabled, Check finds nothing and Install and Restart are refused. LazyUpdater is an Engine that
 * forwards to a target set later under a mutex, so the service can be registered before the real
 * updater exists. registerUpdateService binds the Service methods by name. Check is wrapped by
 * hand so its optional answer becomes JSON null or a version-and-notes object. InstallBlocker uses
 * the executable and writable hooks to judge whether the running program can be replaced where it
 * lies.
 */
#include "update/service.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace korvaz::update {
namespace fs = std::filesystem;

void LazyUpdater::setTarget(std::shared_ptr<Engine> t) {
  std::lock_guard lock(mu_);
  target = std::move(t);
}

// Copies the pointer under the lock, so a call keeps its engine alive through the shared_ptr even
// if setTarget replaces it meanwhile.
std::shared_ptr<Engine> LazyUpdater::get() const {
  std::lock_guard lock(mu_);
  return target;
}

Result<std::optional<Release>> LazyUpdater::Check() {
  auto t = get();
  // While no target is set, a check reports no release rather than failing, unlike Install and
  // Restart.
  if (!t) return std::optional<Release>();
  return t->Check();
}

Status LazyUpdater::DownloadAndInstall() {
  auto t = get();
  if (!t) return fail(kDisabledText);
  return t->DownloadAndInstall();
}

Status LazyUpdater::Restart() {
  auto t = get();
  if (!t) return fail(kDisabledText);
  return t->Restart();
}

bool dirWritable(const std::string& folder) {
  // mkdtemp replaces the six X's with a unique tail, so concurrent probes do not collide; it needs
  // a writable NUL-terminated buffer, hence the copy into a vector.
  std::string probe = (fs::path(folder) / ".korvaz-update-check-XXXXXX").string();
  std::vector<char> buf(probe.begin(), probe.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return false;
  ::rmdir(buf.data());
  return true;
}

std::string Service::InstallBlocker() const {
  // An empty answer means nothing blocks. Disabled or managed installs, or a missing executable
  // hook, are not examined at all.
  if (!enabled || managed || !executable) return "";
  auto exe = executable();
  if (!exe || exe->empty()) return "";
  fs::path clean = fs::path(*exe).lexically_normal();
  // A path ending in a separator normalises to an empty filename, so "/opt/a/" is taken as
  // "/opt/a".
  if (clean.has_filename() == false && clean.has_parent_path()) clean = clean.parent_path();
  // An application bundle is replaced as a whole, so its folder is what
  // must be writable.
  fs::path bundle = clean;
  fs::path prefix;
  // Walks the components from the root and stops at the first one ending in ".app":
  // "/Applications/X.app/Contents/MacOS/x" gives "/Applications/X.app". Without one, the bundle is
  // the executable itself.
  for (const auto& part : clean) {
    prefix /= part;
    std::string s = part.string();
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".app") == 0) {
      bundle = prefix;
      break;
    }
  }
  if (bundle.string().find("/AppTranslocation/") != std::string::npos) return "translocated";
  // The folder holding the bundle, or the executable's own folder, is probed through the writable
  // hook.
  if (!writable(bundle.parent_path().string())) return "readonly";
  return "";
}

Result<std::optional<Info>> Service::Check(const std::string& locale) const {
  if (!enabled) return std::optional<Info>();
  auto r = engine->Check();
  if (!r) return r.errorValue();
  if (!r->has_value()) return std::optional<Info>();
  const Release& rel = **r;
  std::string notes = rel.notes;
  // metadata.notes[locale] replaces the release notes only when it is a non-empty string; any
  // other shape keeps the plain notes.
  if (rel.metadata.is_object()) {
    auto it = rel.metadata.find("notes");
    if (it != rel.metadata.end() && it->is_object()) {
      auto loc = it->find(locale);
      if (loc != it->end() && loc->is_string() && !loc->get<std::string>().empty()) notes = loc->get<std::string>();
    }
  }
  return std::optional<Info>(Info{rel.version, notes});
}

Status Service::Install() const {
  if (!enabled) return fail(kDisabledText);
  return engine->DownloadAndInstall();
}

Status Service::Restart() const {
  if (!enabled) return fail(kDisabledText);
  std::function<void()> undo;
  // The hook runs before the engine restart, and the undo it answers is called only when the
  // restart fails.
  if (beforeRestart) undo = beforeRestart();
  Status st = engine->Restart();
  if (!st && undo) undo();
  return st;
}

void registerUpdateService(bridge::Registry& registry, Service& service) {
  using bridge::bindMethod;
  auto name = [](const char* method) { return bridge::qualifiedName("update", "Service", method); };
  bindMethod(registry, name("CurrentVersion"), service, &Service::CurrentVersion);
  bindMethod(registry, name("Enabled"), service, &Service::Enabled);
  bindMethod(registry, name("Silent"), service, &Service::Silent);
  bindMethod(registry, name("InstallBlocker"), service, &Service::InstallBlocker);
  // Check needs a locale at argument 0 and an optional answer converted to JSON, so it is bound by
  // hand; the raw pointer is why the service must outlive the registry.
  Service* s = &service;
  registry.add(name("Check"), [s](const bridge::Json& args) -> Result<bridge::Json> {
    auto locale = bridge::arg<std::string>(args, 0);
    if (!locale) return locale.errorValue();
    auto r = s->Check(*locale);
    if (!r) return r.errorValue();
    if (!r->has_value()) return bridge::Json(nullptr);
    return bridge::Json{{"version", (*r)->version}, {"notes", (*r)->notes}};
  });
  bindMethod(registry, name("Install"), service, &Service::Install);
  bindMethod(registry, name("Restart"), service, &Service::Restart);
}

}  // namespace korvaz::update
