#pragma once
// The embedded client tree: a read-only file tree loaded from a tar blob that
// the program carries. File bytes point into the blob where the archive keeps
// them contiguous, so the tree costs little beyond the blob itself.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvaz::spa {

using Bytes = std::span<const std::uint8_t>;

class FileTree {
 public:
  // Reads an uncompressed or compressed tar from memory. The memory must
  // outlive the tree.
  static Result<FileTree> fromTar(Bytes archive);
  // Builds a tree from in-memory files (tests, development).
  static FileTree fromFiles(const std::map<std::string, std::string>& files);

  // The sub-tree rooted at folder `dir`; fails when there is no such folder.
  Result<FileTree> sub(std::string_view dir) const;

  // A file's bytes by clean relative path ("a/b.js"), or nullptr.
  const Bytes* file(std::string_view path) const;
  bool isDir(std::string_view path) const;
  // File or folder.
  bool has(std::string_view path) const { return file(path) || isDir(path); }
  std::size_t entryCount() const { return files_.size() + dirs_.size(); }

 private:
  std::map<std::string, Bytes, std::less<>> files_;
  std::set<std::string, std::less<>> dirs_;
  // Storage for bytes the archive did not keep contiguous.
  std::shared_ptr<std::vector<std::vector<std::uint8_t>>> owned_ =
      std::make_shared<std::vector<std::vector<std::uint8_t>>>();
};

}  // namespace korvaz::spa
