// NativeShell's clipboard operations and the file loader they share with
// dropped files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/mime.h"
#include "common/text.h"
#include "shell/shell.h"
#include "shell/url.h"

namespace korvaz::shell {
namespace {

// The local path a file URI names; empty when it names none.
std::string localPath(const std::string& uri) {
  auto u = parseUrl(trim(uri));
  if (!u || u->scheme != "file" || u->path.empty()) return "";
  // Another machine's file is not ours to read under the same path.
  if (u->hasAuthority && !u->host.empty() && u->host != "localhost") return "";
  return u->path;
}

std::string mediaType(const std::string& path) {
  auto sep = path.find_last_of("/\\");
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  std::string type = mimeTypeByExtension(std::string_view(path).substr(dot));
  return type.substr(0, type.find(';'));
}

// The whole content of a regular file whose size fits the remaining budget.
// The check runs on the opened file, and reading stops past the budget, so a
// file swapped or grown after the look-up is skipped rather than read whole.
std::optional<std::string> readRegularFile(const std::string& path, std::int64_t remaining) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::int64_t(st.st_size) > remaining) return std::nullopt;
  std::string out;
  out.reserve(std::size_t(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, std::size_t(n));
    if (std::int64_t(out.size()) > remaining) return std::nullopt;
  }
}

}  // namespace

std::vector<ClipboardFile> loadClipboardFiles(const std::vector<std::string>& uris, std::int64_t budget) {
  std::vector<ClipboardFile> files;
  std::int64_t total = 0;
  for (const auto& uri : uris) {
    std::string path = localPath(uri);
    if (path.empty()) continue;
    auto bytes = readRegularFile(path, budget - total);
    if (!bytes) continue;  // not a regular file, unreadable, or over budget
    auto slash = path.find_last_of('/');
    files.push_back({path.substr(slash + 1), mediaType(path),
                     base64Encode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()})});
    total += std::int64_t(bytes->size());
  }
  return files;
}

std::string encodeFileList(const std::vector<ClipboardFile>& files) {
  if (files.empty()) return "";
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    nlohmann::ordered_json o;
    o["name"] = f.name;
    o["mimeType"] = f.mimeType;
    o["data"] = f.data;
    list.push_back(std::move(o));
  }
  // A file name need not be UTF-8; the page gets it repaired with U+FFFD.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// `text` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string quoted(const std::string& text) {
  using J = nlohmann::json;
  return J(text).dump(-1, ' ', false, J::error_handler_t::replace);
}

// Appends the Base64 of the open file, read in pieces, and answers how many
// file bytes it took; nullopt on a read error or past `remaining`.
std::optional<std::int64_t> appendFileBase64(int fd, std::string& out, std::int64_t remaining) {
  constexpr std::size_t kPiece = 3 * (1u << 20);
  std::vector<unsigned char> buf(kPiece);
  std::int64_t total = 0;
  std::size_t have = 0;
  bool eof = false;
  while (!eof) {
    while (have < kPiece) {
      ssize_t n = ::read(fd, buf.data() + have, kPiece - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) {
        eof = true;
        break;
      }
      have += std::size_t(n);
    }
    total += std::int64_t(have);
    if (total > remaining) return std::nullopt;
    korvaz::appendBase64(out, {buf.data(), have});
    have = 0;
  }
  return total;
}

}  // namespace

std::string fileListAnswer(const std::vector<std::string>& uris, std::int64_t budget) {
  // One buffer of the final size: the sizes are looked up first.
  std::vector<std::string> paths;
  std::uint64_t expected = 16;
  for (const auto& uri : uris) {
    std::string path = localPath(uri);
    if (path.empty()) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= budget)
      expected += 4 * ((std::uint64_t(st.st_size) + 2) / 3) + 96 + 2 * path.size();
    paths.push_back(std::move(path));
  }
  std::string out;
  out.reserve(std::size_t(std::min<std::uint64_t>(expected, std::uint64_t(budget) * 2)));
  out = "[";
  std::int64_t total = 0;
  bool any = false;
  for (const auto& path : paths) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::int64_t(st.st_size) > budget - total) continue;
    const std::size_t mark = out.size();
    if (any) out += ',';
    auto slash = path.find_last_of('/');
    out += "{\"name\":" + quoted(path.substr(slash + 1)) + ",\"mimeType\":" + quoted(mediaType(path)) + ",\"data\":\"";
    auto took = appendFileBase64(fd, out, budget - total);
    if (!took) {  // grew past the budget, or unreadable: skipped, as in loadClipboardFiles
      out.resize(mark);
      continue;
    }
    out += "\"}";
    total += *took;
    any = true;
  }
  if (!any) return "";
  out += ']';
  return out;
}

std::string NativeShell::ReadClipboardFilesAnswer(const Context& ctx) {
  if (!d_.clipboardURIs) return "";
  auto uris = d_.clipboardURIs(ctx.withTimeout(kClipboardTimeout));
  if (!uris || uris->empty()) return "";
  return fileListAnswer(*uris, kLoadBudget);
}

std::string NativeShell::ReadClipboardImage(const Context& ctx) {
  if (!d_.clipboardImage) return "";
  auto bytes = d_.clipboardImage(ctx.withTimeout(kClipboardTimeout));
  if (!bytes || bytes->empty()) return "";
  return base64Encode(*bytes);
}

std::string NativeShell::ReadClipboardFiles(const Context& ctx) {
  if (!d_.clipboardURIs) return "";
  auto uris = d_.clipboardURIs(ctx.withTimeout(kClipboardTimeout));
  if (!uris || uris->empty()) return "";
  return encodeFileList(loadClipboardFiles(*uris, kLoadBudget));
}

}  // namespace korvaz::shell
