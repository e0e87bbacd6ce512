/*
 * Checks the archive unpacker and its helpers. unpackArchive must refuse archives whose names,
 * links, device files, entry count or unpacked size break its rules, and must otherwise unpack the
 * tree with set-id bits cleared. linkLeavingRoot is tested on its own over hand-made link trees.
 * isArchiveName and payloadProblem are checked against tables. Each case builds its archive or
 * tree in a fresh TempDir, so no case sees another's leftovers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "update/archive.h"
#include "update_testkit.h"

using namespace korvaz::update;
using korvaz::testkit::ArchiveEntry;
using korvaz::testkit::TempDir;
using korvaz::testkit::writeArchive;
using korvaz::testkit::writeFile;
namespace fs = std::filesystem;

TEST(UpdateArchive, UnsafeArchivesAreRefused) {
  // Shared message tails; each error row appends one of these to the quoted entry or link name.
  const std::string escapes = " escapes the archive root";
  const std::string outside = " points outside the archive root";
  struct Case {
    const char* what;
    const char* file;
    std::vector<ArchiveEntry> entries;
    std::string error;
    // Left as {}, the unpacker's default limits apply. The two cap rows give {entries, bytes}: {3,
    // 1000} with four entries fails on the count, and {100, 10} with two 6-byte files (12 bytes)
    // fails on the size.
    UnpackLimits limits{};
  } cases[] = {
      {"two top-level entries",
       "a.tar.gz",
       {{"korvaz", 'f', "x"}, {"README", 'f', "y"}},
       "updater: archive must contain exactly one top-level entry, got 2"},
      {"two top-level entries in a zip",
       "a.zip",
       {{"app/", 'd'}, {"app/x", 'f', "x"}, {"other", 'f', "y"}},
       "updater: archive must contain exactly one top-level entry, got 2"},
      {"no entries", "a.tgz", {}, "updater: archive must contain exactly one top-level entry, got 0"},
      {"dot-dot escape",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/../../evil", 'f', "x"}},
       "updater: archive entry \"app/../../evil\"" + escapes},
      {"dot-dot escape in a zip", "a.zip", {{"../evil", 'f', "x"}}, "updater: archive entry \"../evil\"" + escapes},
      {"absolute path",
       "a.tar.gz",
       {{"/tmp/korvaz-evil", 'f', "x"}},
       "updater: archive entry \"/tmp/korvaz-evil\"" + escapes},
      {"link leaving the root",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/etc", 'l', "", "../../etc"}},
       "updater: archive link \"app/etc\"" + outside},
      {"absolute link",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/passwd", 'l', "", "/etc/passwd"}},
       "updater: archive link \"app/passwd\"" + outside},
      // Each name stays inside, but through the first link the second one
      // lands above the root.
      {"link through a link",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/up", 'l', "", ".."}, {"app/out", 'l', "", "up/.."}},
       "updater: archive link \"app/out\"" + outside},
      // The same with a target that does not exist: nothing resolves, so
      // only the link's text shows where it leads.
      {"link through a link to nothing",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/up", 'l', "", ".."}, {"app/out", 'l', "", "up/../missing"}},
       "updater: archive link \"app/out\"" + outside},
      {"hard link leaving the root",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/h", 'h', "", "../outside"}},
       "updater: archive link \"app/h\"" + outside},
      {"device file",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/null", 'c'}},
       "updater: archive entry \"app/null\" is a device file"},
      {"entry-count cap",
       "a.tar.gz",
       {{"app/", 'd'}, {"app/1", 'f', "1"}, {"app/2", 'f', "2"}, {"app/3", 'f', "3"}},
       "updater: archive has more than 3 entries",
       {3, 1000}},
      {"unpacked-size cap",
       "a.zip",
       {{"app/", 'd'}, {"app/a", 'f', "123456"}, {"app/b", 'f', "123456"}},
       "updater: archive unpacks to more than 10 bytes",
       {100, 10}},
  };
  // Each row writes one archive, unpacks it into an empty out folder and must get back exactly the
  // row's error text.
  for (const auto& c : cases) {
    TempDir dir;
    std::string archive = dir / c.file;
    writeArchive(archive, c.entries);
    fs::create_directory(dir / "out");
    auto r = unpackArchive(archive, dir / "out", c.limits);
    // ASSERT stops the row on an accepted archive, so r.error() is never read from a success.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // The absolute-path row names this fixed location. Checking it after the loop shows that the
  // refusal also wrote nothing there.
  EXPECT_FALSE(fs::exists("/tmp/korvaz-evil"));
}

// The scan of the unpacked tree on its own, so it guards even where the
// name check would miss a link.
TEST(UpdateArchive, LinkScanFollowsTheLinkText) {
  // Every tree gets app/lib first, and links are created in list order, so a later link can
  // resolve through an earlier one.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> text, created in order
    std::string leaving;                                     // "" when all stay inside
  } cases[] = {
      {"to a folder above, missing", {{"app/etc", "../../korvaz-no-such-folder/etc"}}, "app/etc"},
      {"to a folder above, present", {{"app/up2", "../.."}}, "app/up2"},
      {"absolute", {{"app/passwd", "/etc/passwd"}}, "app/passwd"},
      {"through a link to nothing", {{"app/up", ".."}, {"app/out", "up/../missing"}}, "app/out"},
      {"inside, present", {{"app/current", "lib"}}, ""},
      {"inside, missing yet", {{"app/later", "lib/missing"}}, ""},
      {"up to the root itself", {{"app/up", ".."}}, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "app/lib");
    for (const auto& [name, text] : c.links) fs::create_symlink(text, dir / name);
    // The scan starts at the TempDir root. So app/up -> .. ends on the root itself and counts as
    // inside, while app/up2 -> ../.. ends one level above and is reported.
    EXPECT_EQ(linkLeavingRoot(dir.path().string()), c.leaving) << c.what;
  }
}

// The same tree is packed in each form, and the upper-case K.ZIP shows the extension is matched
// regardless of case.
TEST(UpdateArchive, SafeArchiveUnpacksWithSetIdBitsDropped) {
  for (const char* name : {"k.tar.gz", "k.tgz", "K.ZIP"}) {
    TempDir dir;
    std::string archive = dir / name;
    // The first entry is spelled ./Korvaz/ and the rest Korvaz/, yet they still count as one
    // top-level entry. The program carries 06755, setuid and setgid on top of 0755.
    writeArchive(archive, {{"./Korvaz/", 'd', "", "", 0755},
                           {"Korvaz/korvaz", 'f', "#!/bin/sh\n", "", 06755},
                           {"Korvaz/lib/", 'd', "", "", 0755},
                           {"Korvaz/lib/current", 'l', "", "../korvaz"},
                           {"Korvaz/again", 'h', "", "Korvaz/korvaz"}});
    fs::create_directory(dir / "out");
    auto top = unpackArchive(archive, dir / "out");
    ASSERT_TRUE(top.ok()) << name << ": " << top.error();
    // The result is the path of the single top folder inside out.
    EXPECT_EQ(fs::path(*top).filename(), "Korvaz");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out/Korvaz/korvaz").c_str(), &st), 0) << name;
    // 06000 masks setuid and setgid, and both must be cleared after unpacking.
    EXPECT_EQ(st.st_mode & 06000, 0u) << name;
    EXPECT_NE(st.st_mode & 0100, 0u) << name;  // the executable bit stays
    // lib/current -> ../korvaz resolves to the program inside the top folder, so the link is kept
    // as a link.
    EXPECT_TRUE(fs::is_symlink(dir / "out/Korvaz/lib/current")) << name;
  }
}

TEST(UpdateArchive, ArchiveNames) {
  EXPECT_TRUE(isArchiveName("korvaz.zip"));
  EXPECT_TRUE(isArchiveName("korvaz-linux.TAR.GZ"));
  EXPECT_TRUE(isArchiveName("korvaz.tgz"));
  EXPECT_FALSE(isArchiveName("korvaz.gz"));
  EXPECT_FALSE(isArchiveName("korvaz.tar"));
  EXPECT_FALSE(isArchiveName("korvaz"));
}

// payloadProblem returns an empty string for a usable payload and a short phrase otherwise. The
// tree below gives one path per outcome.
TEST(UpdateArchive, PayloadChecks) {
  TempDir dir;
  writeFile(dir / "program", "x");
  writeFile(dir / "empty", "");
  // The link points at a regular file, so its refusal is about being a link, not about its target.
  fs::create_symlink(dir / "program", dir / "link");
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / "full");
  writeFile(dir / "full/x", "x");
  // A .app folder passes only with Contents/MacOS inside. Bad.app lacks that folder, and File.app
  // is a plain file.
  fs::create_directories(dir / "Good.app/Contents/MacOS");
  writeFile(dir / "Good.app/Contents/MacOS/korvaz", "x");
  fs::create_directories(dir / "Bad.app/Resources");
  writeFile(dir / "File.app", "x");
  ::mkfifo((dir / "fifo").c_str(), 0600);

  struct Case {
    std::string name;
    std::string problem;
  } cases[] = {
      {"program", ""},
      {"full", ""},
      {"Good.app", ""},
      {"empty", "is empty"},
      {"link", "is a symbolic link"},
      {"folder", "is an empty folder"},
      {"Bad.app", "is not a macOS application folder"},
      {"File.app", "is not a macOS application folder"},
      {"fifo", "is not a regular file or folder"},
  };
  // full is a non-empty folder and passes, while folder is empty and is refused.
  for (const auto& c : cases) EXPECT_EQ(payloadProblem(dir / c.name), c.problem) << c.name;
  // A missing path yields a message that starts with "cannot be read"; the detail after it is not
  // pinned.
  EXPECT_EQ(payloadProblem(dir / "missing").rfind("cannot be read", 0), 0u);
}
