/*
 * Unpacks a zip or gzip tar into a resolved destination folder through libarchive's disk writer.
 * Each entry is checked before it is written: its name and any link target must stay below the
 * root, device and other special files are refused, and entry count and unpacked bytes are capped.
 * After writing, the finished tree is scanned for symbolic links that lead outside, and exactly
 * one top-level entry must remain. The remaining functions check staged payloads by file type,
 * size and content.
 */
#include "update/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "update/crypto.h"

namespace korvaz::update {
namespace fs = std::filesystem;
namespace {

// Splits on '/', dropping empty pieces: "a//b/" gives "a" and "b".
std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      if (i > start) out.emplace_back(p.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// An entry name relative to the root: no absolute path, no "..", "."
// components dropped. Empty answer: not acceptable.
std::string relativeName(std::string_view name) {
  if (name.empty() || name[0] == '/') return "";
  std::string out;
  for (const auto& c : components(name)) {
    if (c == ".") continue;
    if (c == "..") return "";
    // Example: "./a/./b" becomes "a/b"; "a/../b" is refused, even though it would stay inside.
    out += (out.empty() ? "" : "/") + c;
  }
  return out;
}

// A symbolic link's target, read from the link's folder, must stay inside
// the root (checked on the names; the tree is checked again after unpacking).
bool linkStaysInside(const std::string& entry, std::string_view target) {
  if (target.empty() || target[0] == '/') return false;
  auto parts = components(entry);
  parts.pop_back();  // the link itself
  // Walks the target from the link's folder and fails as soon as ".." would climb above the root.
  // Example: for entry "a/l", target "../x" passes and "../../x" fails.
  for (const auto& c : components(target)) {
    if (c == ".") continue;
    if (c == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(c);
    }
  }
  return true;
}

// The root itself gives "." and counts as inside; a path below it starts with a real name.
bool insideRoot(const fs::path& p, const fs::path& root) {
  auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string libError(archive* a) {
  const char* e = archive_error_string(a);
  return e ? e : "unknown archive error";
}

}  // namespace

bool isArchiveName(std::string_view filename) {
  return endsWithNoCase(filename, ".zip") || endsWithNoCase(filename, ".tar.gz") || endsWithNoCase(filename, ".tgz");
}

Result<std::string> unpackArchive(const std::string& archivePath, const std::string& destDir,
                                  const UnpackLimits& limits) {
  std::error_code ec;
  // libarchive refuses to write through any symbolic link on the path, the
  // folders above the root included, so the root is given resolved.
  fs::path root = fs::canonical(destDir, ec);
  if (ec) return fail("updater: unpack: " + ec.message());

  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  if (endsWithNoCase(archivePath, ".zip")) {
    archive_read_support_format_zip(in.get());
  } else {
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
  }
  if (archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    return fail("updater: unpack: " + libError(in.get()));

  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  // Permissions are not restored as given: the umask applies and the
  // set-id bits are dropped; owners are never restored.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  std::uint64_t entries = 0, bytes = 0;
  std::vector<char> buf;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(in.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    // Warnings are let through; only worse codes stop the unpack.
    if (rc < ARCHIVE_WARN) return fail("updater: unpack: " + libError(in.get()));

    // Every header counts, skipped root entries included.
    if (++entries > limits.maxEntries)
      return fail("updater: archive has more than " + std::to_string(limits.maxEntries) + " entries");
    const char* rawName = archive_entry_pathname(e);
    std::string shown = rawName ? rawName : "";
    std::string name = relativeName(shown);
    if (name.empty()) {
      // A bare "./" entry is the root itself.
      if (relativeName(shown + "/x") == "x" && archive_entry_filetype(e) == AE_IFDIR) continue;
      return fail("updater: archive entry " + quotedText(shown) + " escapes the archive root");
    }

    mode_t type = archive_entry_filetype(e);
    if (const char* hard = archive_entry_hardlink(e)) {
      // A hard link names an earlier entry; tar readers leave its type unset.
      std::string h = relativeName(hard);
      if (h.empty()) return fail("updater: archive link " + quotedText(shown) + " points outside the archive root");
      // Rewritten to an absolute path under root, in the same way as the entry name below.
      archive_entry_set_hardlink(e, (root / h).c_str());
    } else if (type == AE_IFCHR || type == AE_IFBLK) {
      return fail("updater: archive entry " + quotedText(shown) + " is a device file");
    } else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return fail("updater: archive entry " + quotedText(shown) + " is not a file, folder or link");
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      if (!target || !linkStaysInside(name, target))
        return fail("updater: archive link " + quotedText(shown) + " points outside the archive root");
    }
    // The declared size is checked before anything is written. The real byte count is checked
    // again per block, since a size may be unset or differ.
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0) {
      auto size = std::uint64_t(archive_entry_size(e));
      if (size > limits.maxBytes || bytes + size > limits.maxBytes)
        return fail("updater: archive unpacks to more than " + std::to_string(limits.maxBytes) + " bytes");
    }
    // The entry is written at its checked name below the canonical root.
    archive_entry_set_pathname(e, (root / name).c_str());
    // Keeps only the permission bits, dropping set-user-id, set-group-id and sticky.
    archive_entry_set_perm(e, archive_entry_perm(e) & 0777);

    if (archive_write_header(out.get(), e) < ARCHIVE_WARN) return fail("updater: unpack: " + libError(out.get()));
    const void* block;
    std::size_t size;
    la_int64_t offset;
    // bytes accumulates across all entries, so the cap applies to the whole archive.
    while ((rc = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      bytes += size;
      if (bytes > limits.maxBytes)
        return fail("updater: archive unpacks to more than " + std::to_string(limits.maxBytes) + " bytes");
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
        return fail("updater: unpack: " + libError(out.get()));
    }
    if (rc != ARCHIVE_EOF) return fail("updater: unpack: " + libError(in.get()));
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return fail("updater: unpack: " + libError(out.get()));
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return fail("updater: unpack: " + libError(out.get()));

  // The names were checked one by one; links through other links are only
  // seen on the finished tree.
  if (std::string link = linkLeavingRoot(root.string()); !link.empty())
    return fail("updater: archive link " + quotedText(link) + " points outside the archive root");

  std::vector<fs::path> top;
  // Top-level entries are counted only after writing, so a second one fails after its contents are
  // already on disk.
  for (const auto& e : fs::directory_iterator(root, ec)) top.push_back(e.path());
  if (ec) return fail("updater: unpack: " + ec.message());
  if (top.size() != 1)
    return fail("updater: archive must contain exactly one top-level entry, got " + std::to_string(top.size()));
  return top[0].string();
}

// Returns dir itself, which is non-empty so callers treat it as a failure, when dir cannot be
// resolved or the walk fails.
std::string linkLeavingRoot(const std::string& dir) {
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec) return dir;
  // By default the iterator does not descend into linked folders, so each link is seen once, as a
  // link.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const std::string shown = it->path().lexically_relative(root).string();
    // The link's own text, not where it resolves to now: a target that does
    // not exist yet resolves to nothing and would pass as inside.
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (ec || target.empty() || target.is_absolute()) return shown;
    // The folder is resolved through any links on the way, then the target is joined and resolved
    // as far as it exists; weakly_canonical lets a missing tail stay lexical.
    const fs::path folder = fs::canonical(it->path().parent_path(), ec);
    if (ec) return shown;
    const fs::path resolved = fs::weakly_canonical(folder / target, ec);
    if (ec || !insideRoot(resolved, root)) return shown;
  }
  if (ec) return dir;
  return "";
}

bool isMacAppName(std::string_view path) { return endsWithNoCase(path, ".app") || endsWithNoCase(path, ".app/"); }

std::string applicationFolderProblem(const std::string& folder, const std::string& program) {
  struct stat st {};
  const std::string path = (fs::path(folder) / program).string();
  // lstat, so a link with the program's name does not count; an empty file fails too.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return "does not hold the program " + quotedText(program);
  return "";
}

std::string payloadProblem(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  bool app = isMacAppName(path);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISREG(st.st_mode)) {
    if (app) return "is not a macOS application folder";
    return st.st_size > 0 ? "" : "is empty";
  }
  if (!S_ISDIR(st.st_mode)) return "is not a regular file or folder";
  std::error_code ec;
  // An error while checking counts as empty.
  if (fs::is_empty(path, ec) || ec) return "is an empty folder";
  if (app) {
    // An application folder holds its program under Contents/MacOS.
    fs::path macos = fs::path(path) / "Contents" / "MacOS";
    // symlink_status, so a link named MacOS is not accepted as the folder.
    if (!fs::is_directory(fs::symlink_status(macos, ec)) || fs::is_empty(macos, ec))
      return "is not a macOS application folder";
  }
  return "";
}

}  // namespace korvaz::update
