// NativeShell's store of natively dropped paths: each drop is taken once.
#include "shell/shell.h"
#include "shell/url.h"

namespace korvaz::shell {

// Replaces any earlier drop that was not yet taken, rather than adding to it.
void NativeShell::SetDroppedFiles(std::vector<std::string> paths) {
  std::lock_guard lock(dropMu_);
  droppedPaths_ = std::move(paths);
}

std::string NativeShell::TakeDroppedFilesAnswer() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(dropMu_);
    // Swapping under the lock empties the store, so a second take finds nothing. The URI building
    // then runs outside the lock.
    paths.swap(droppedPaths_);
  }
  std::vector<std::string> uris;
  // Only absolute paths become file URIs; other entries are dropped without notice.
  for (const auto& p : paths)
    if (p.starts_with('/')) uris.push_back(fileUri(p));
  return fileListAnswer(uris, kLoadBudget);
}

std::string NativeShell::TakeDroppedFiles() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(dropMu_);
    paths.swap(droppedPaths_);
  }
  // Returns early so that nothing is loaded when the drop is empty.
  if (paths.empty()) return "";
  std::vector<std::string> uris;
  for (const auto& p : paths)
    if (p.starts_with('/')) uris.push_back(fileUri(p));
  return encodeFileList(loadClipboardFiles(uris, kLoadBudget));
}

}  // namespace korvaz::shell
