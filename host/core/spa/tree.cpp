/*
 * Builds a read-only map from paths to bytes, from a tar blob or from in-memory strings, plus a
 * set of folders that holds every parent of each entry. A tar file read as one block at offset
 * zero is kept as a view into the blob when that block lies inside the blob and has the declared
 * size. Other file contents are copied into owned_, which sub trees share so their views stay
 * valid.
 */
#include "spa/tree.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace korvaz::spa {
namespace {

// Strips leading "./" and every leading and trailing '/': "./a/b/" becomes "a/b", and "/" becomes
// "".
std::string normalise(std::string p) {
  while (p.starts_with("./")) p.erase(0, 2);
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

// Inserts each prefix before a '/': "a/b/c.js" adds "a" and "a/b".
void addParents(std::set<std::string, std::less<>>& dirs, const std::string& path) {
  for (auto pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
    dirs.insert(path.substr(0, pos));
}

}  // namespace

Result<FileTree> FileTree::fromTar(Bytes archive) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_read_new(), archive_read_free);
  archive_read_support_filter_all(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), archive.data(), archive.size()) != ARCHIVE_OK)
    return fail(std::string("embedded tree: ") + archive_error_string(a.get()));

  FileTree tree;
  const auto* lo = archive.data();
  const auto* hi = archive.data() + archive.size();
  struct archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    std::string path = normalise(archive_entry_pathname(entry));
    // Entries that normalise to nothing, such as "./", are skipped.
    if (path.empty()) continue;
    addParents(tree.dirs_, path);
    auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      tree.dirs_.insert(path);
      continue;
    }
    if (type != AE_IFREG) continue;  // links and specials have no place in the client tree

    // One block that lies inside the blob is used in place; anything else is copied.
    std::vector<std::uint8_t> copy;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    Bytes view;
    int blocks = 0;
    int r;
    while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      const auto* p = static_cast<const std::uint8_t*>(block);
      // A first block at offset zero is held as a view. From the second block on, the view is
      // copied and each block is written at its offset, with resize zero-filling any gap.
      if (blocks == 0 && offset == 0) view = Bytes(p, size);
      if (blocks == 1) copy.assign(view.begin(), view.end());
      if (blocks >= 1) {
        if (copy.size() < std::size_t(offset) + size) copy.resize(std::size_t(offset) + size);
        std::copy(p, p + size, copy.begin() + offset);
      }
      ++blocks;
    }
    if (r != ARCHIVE_EOF) return fail(std::string("embedded tree: ") + archive_error_string(a.get()));
    auto expected = std::size_t(archive_entry_size(entry));
    // The block must lie in the blob itself, because a decompressed block sits in a library buffer
    // that the next read may reuse; its size must also match the header.
    bool inPlace = blocks == 1 && view.data() >= lo && view.data() + view.size() <= hi && view.size() == expected;
    if (blocks == 0) {
      view = Bytes();
    } else if (!inPlace) {
      if (blocks == 1) copy.assign(view.begin(), view.end());
      // The copy is cut or zero-padded to the declared size: 8 bytes read for a header of 10 gives
      // two trailing zeros.
      copy.resize(expected);
      tree.owned_->push_back(std::move(copy));
      view = Bytes(tree.owned_->back().data(), tree.owned_->back().size());
    }
    // A path seen twice keeps the later entry's bytes.
    tree.files_[path] = view;
  }
  if (rc != ARCHIVE_EOF) return fail(std::string("embedded tree: ") + archive_error_string(a.get()));
  return tree;
}

FileTree FileTree::fromFiles(const std::map<std::string, std::string>& files) {
  FileTree tree;
  for (const auto& [p, content] : files) {
    std::string path = normalise(p);
    addParents(tree.dirs_, path);
    // The folder test uses the name as given, since normalise removes the trailing '/'.
    if (p.ends_with("/")) {
      tree.dirs_.insert(path);
      continue;
    }
    tree.owned_->emplace_back(content.begin(), content.end());
    tree.files_[path] = Bytes(tree.owned_->back().data(), tree.owned_->back().size());
  }
  return tree;
}

Result<FileTree> FileTree::sub(std::string_view dir) const {
  std::string d = normalise(std::string(dir));
  if (!dirs_.contains(d)) return fail("open " + d + ": file does not exist");
  FileTree out;
  out.owned_ = owned_;
  std::string prefix = d + "/";
  // Files sort by name, so those under prefix form one run starting at lower_bound.
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it)
    out.files_[it->first.substr(prefix.size())] = it->second;
  for (auto it = dirs_.lower_bound(prefix); it != dirs_.end() && it->starts_with(prefix); ++it)
    out.dirs_.insert(it->substr(prefix.size()));
  return out;
}

const Bytes* FileTree::file(std::string_view path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

// The empty path is the root and always a folder.
bool FileTree::isDir(std::string_view path) const { return path.empty() || dirs_.contains(path); }

}  // namespace korvaz::spa
