#pragma once
// Unpacking a verified archive artifact and checking a staged payload.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvaz::update {

struct UnpackLimits {
  std::uint64_t maxEntries = 50000;
  std::uint64_t maxBytes = 2147483648ull;  // 2 GiB unpacked
};

// .zip, .tar.gz, .tgz, case-insensitive.
bool isArchiveName(std::string_view filename);

// Unpacks into destDir (an existing, empty folder) and answers the path of
// the archive's one top-level entry. Every entry and link must stay inside
// destDir; device files and other special files are refused; set-user-id
// and set-group-id bits are dropped. On failure destDir may hold a partial
// tree: the caller removes it.
Result<std::string> unpackArchive(const std::string& archivePath, const std::string& destDir,
                                  const UnpackLimits& limits = {});

// The first symbolic link below root whose text leads outside it, read from
// the link's folder through any links on the way (a target that does not
// exist counts too), as a path relative to root; empty when there is none.
// Absolute link texts always lead outside.
std::string linkLeavingRoot(const std::string& root);

// Why a staged payload cannot be installed, or empty when it can: it must be
// a non-empty regular file or a non-empty folder, not a symbolic link, and a
// name ending in ".app" must be a macOS application folder.
std::string payloadProblem(const std::string& path);

// A folder name ending in ".app", case-insensitive.
bool isMacAppName(std::string_view path);

// Why a staged application folder cannot replace the one `program` runs
// from, or empty when it can: it must hold a non-empty regular file of that
// name at its top.
std::string applicationFolderProblem(const std::string& folder, const std::string& program);

}  // namespace korvaz::update
