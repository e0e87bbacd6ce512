/*
 * Tests the clipboard and drop file loaders with real files in a temporary folder.
 * loadClipboardFiles turns file URIs into a name, a MIME type and encoded contents under a byte
 * budget. encodeFileList writes that list as JSON, and fileListAnswer must produce the same text
 * in one pass. NativeShell's readers build on these. Dropped paths are kept until they are taken
 * once. The clipboard callbacks receive a Context whose deadline is about three seconds out,
 * unless the caller's deadline is earlier. Failures and empty results answer with an empty string
 * rather than an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "shell/shell.h"
#include "shell/url.h"

using namespace korvaz;
using namespace korvaz::shell;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Creates a unique folder with mkdtemp from the XXXXXX template and removes it, with everything
// inside, when the test scope ends.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvaz-shell-XXXXXX").string();
    // mkdtemp replaces the Xs inside the buffer itself, so the template is passed as the string's
    // writable data.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string write(const std::string& name, std::size_t size, char fill = 'x') const {
    std::string p = (path_ / name).string();
    // The temporary stream is flushed and closed at the end of the statement, so the file holds
    // all size bytes before the path is returned.
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
    return p;
  }
  std::string at(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::vector<std::string> names(const std::vector<ClipboardFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.name);
  return out;
}

}  // namespace

TEST(ShellFiles, BudgetSkipsWhatDoesNotFitAndKeepsGoing) {
  // Sizes scaled down from MiB to bytes; the budget rule is the same.
  struct {
    std::vector<std::size_t> sizes;
    // A file loads only if its size fits in what is left of the budget. A file that does not fit
    // is skipped without ending the walk. For sizes 60, 50, 30 and a budget of 100: f0 leaves 40,
    // f1 is skipped, and f2 fits and leaves 10. For 0, 100, 1: f0 leaves 100, f1 leaves 0, and f2
    // is skipped.
    std::int64_t budget;
    std::vector<std::string> loaded;
  } cases[] = {
      {{60, 50, 30}, 100, {"f0", "f2"}},  // the second would pass the budget, the third still fits
      {{100}, 100, {"f0"}},               // exactly the budget loads
      {{101}, 100, {}},                   // one byte more does not
      {{60, 40}, 100, {"f0", "f1"}},
      {{0, 100, 1}, 100, {"f0", "f1"}},
      {{150, 20}, 100, {"f1"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder, so the names f0, f1 and f2 never collide across cases.
    TempDir dir;
    std::vector<std::string> uris;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      uris.push_back(fileUri(dir.write("f" + std::to_string(i), c.sizes[i])));
    // PrintToString labels a failure with the case's sizes.
    EXPECT_EQ(names(loadClipboardFiles(uris, c.budget)), c.loaded) << ::testing::PrintToString(c.sizes);
  }
}

TEST(ShellFiles, LoadsOnlyLocalRegularFilesAndDescribesThem) {
  TempDir dir;
  std::string spaced = dir.write("a b.PNG", 5, 'h');
  dir.write("notes.txt", 2);
  dir.write("data.unknownext", 1);
  fs::create_directory(dir.at("folder"));
  ASSERT_EQ(mkfifo(dir.at("pipe").c_str(), 0600), 0);  // opening it for reading must not hang

  // Only the first three entries load: local file URIs with an empty or localhost host, with
  // surrounding whitespace trimmed. Another host, a web scheme, a folder, a FIFO, a missing file,
  // a relative file: URI, /dev/null and plain text are all dropped.
  std::vector<std::string> uris = {
      fileUri(spaced) + "\n",  // trailing newline still loads
      "  file://" + dir.at("notes.txt") + "  ",
      "file://localhost" + dir.at("data.unknownext"),
      "https://example.com/x.png",
      "file://otherhost" + dir.at("notes.txt"),
      fileUri(dir.at("folder")),
      fileUri(dir.at("pipe")),
      fileUri(dir.at("missing.png")),
      "file:relative.txt",
      "file:///dev/null",
      "not a uri at all",
  };
  // None of these few-byte files is skipped under kLoadBudget, so only the kind of each entry
  // decides what loads.
  auto json = Json::parse(encodeFileList(loadClipboardFiles(uris, kLoadBudget)));
  // The MIME type comes from the extension regardless of case, so .PNG gives image/png. An unknown
  // extension gives an empty string.
  Json expected = Json::parse(R"([
    {"name": "a b.PNG", "mimeType": "image/png", "data": "aGhoaGg="},
    {"name": "notes.txt", "mimeType": "text/plain", "data": "eHg="},
    {"name": "data.unknownext", "mimeType": "", "data": "eA=="}
  ])");
  EXPECT_EQ(json, expected);
  // Keys cross in this order: name, mimeType, data.
  EXPECT_EQ(encodeFileList({{"n", "t", "d"}}), R"([{"name":"n","mimeType":"t","data":"d"}])");
  // An empty list encodes to an empty string rather than an empty JSON array, matching the
  // readers' empty answers.
  EXPECT_EQ(encodeFileList({}), "");
  // A Latin-1 file name still crosses, repaired.
  EXPECT_EQ(encodeFileList({{"caf\xe9.txt", "text/plain", "eA=="}}),
            "[{\"name\":\"caf\xEF\xBF\xBD.txt\",\"mimeType\":\"text/plain\",\"data\":\"eA==\"}]");
}

TEST(ShellFiles, DroppedFilesAreTakenOnce) {
  TempDir dir;
  std::string first = dir.write("first drop.txt", 3);
  std::string second = dir.write("second.png", 4);
  // No callbacks or host are needed for drops, so the options are left empty.
  NativeShell shell({});
  // With nothing pending, taking answers an empty string.
  EXPECT_EQ(shell.TakeDroppedFiles(), "");

  shell.SetDroppedFiles({first});
  shell.SetDroppedFiles({second, "relative/second.png", dir.at("gone.png")});  // a newer drop replaces the pending one
  auto taken = Json::parse(shell.TakeDroppedFiles());
  // Only second.png survives; the relative path and the missing file are dropped while loading.
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]["name"], "second.png");
  EXPECT_EQ(taken[0]["mimeType"], "image/png");
  // Taking clears the pending drop, so a second take answers empty.
  EXPECT_EQ(shell.TakeDroppedFiles(), "");

  shell.SetDroppedFiles({first});  // a path with a space survives the file URI round trip
  EXPECT_EQ(Json::parse(shell.TakeDroppedFiles())[0]["name"], "first drop.txt");
  // A drop whose only file is missing answers empty, as if nothing had been dropped.
  shell.SetDroppedFiles({dir.at("gone.png")});
  EXPECT_EQ(shell.TakeDroppedFiles(), "");
}

TEST(ShellFiles, ClipboardReadersGetThreeSecondsAndFailuresAnswerEmpty) {
  // Without callbacks both readers answer empty instead of failing.
  NativeShell none({});
  EXPECT_EQ(none.ReadClipboardImage(), "");
  EXPECT_EQ(none.ReadClipboardFiles(), "");

  TempDir dir;
  std::string file = dir.write("copied.pdf", 3);
  // seen keeps the Context the last callback received, so the test can inspect the deadline the
  // shell chose.
  Context seen;
  Result<std::vector<std::uint8_t>> image = std::vector<std::uint8_t>{1, 2, 3};
  Result<std::vector<std::string>> uris = std::vector<std::string>{fileUri(file), "https://x/y"};
  NativeShell shell({.clipboardImage =
                         [&](const Context& c) {
                           seen = c;
                           return image;
                         },
                     .clipboardURIs =
                         [&](const Context& c) {
                           seen = c;
                           return uris;
                         }});

  auto before = Context::Clock::now();
  EXPECT_EQ(shell.ReadClipboardImage(), "AQID");
  // With no caller context, the deadline is now plus kClipboardTimeout. The lower bound allows 100
  // ms of slack against three seconds. The upper bound holds because the shell took its now before
  // this one.
  EXPECT_GT(seen.deadline, before + std::chrono::milliseconds(2900));
  EXPECT_LE(seen.deadline, Context::Clock::now() + kClipboardTimeout);
  // A caller deadline 100 ms out is earlier than the default, so it must be passed through
  // unchanged.
  Context tight{Context::Clock::now() + std::chrono::milliseconds(100)};
  (void)shell.ReadClipboardImage(tight);
  EXPECT_EQ(seen.deadline, tight.deadline) << "an earlier deadline of the caller stays";

  auto files = Json::parse(shell.ReadClipboardFiles());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], "copied.pdf");
  EXPECT_EQ(files[0]["mimeType"], "application/pdf");
  EXPECT_GT(seen.deadline, before + std::chrono::milliseconds(2900));

  // The lambdas capture image and uris by reference, so reassigning them changes what the next
  // read returns.
  image = std::vector<std::uint8_t>{};
  uris = std::vector<std::string>{"https://x/y"};
  // An empty image and a URI list with no local file both answer empty.
  EXPECT_EQ(shell.ReadClipboardImage(), "");
  EXPECT_EQ(shell.ReadClipboardFiles(), "");
  // Reader failures are swallowed and answered as empty too.
  image = fail("clipboard: timed out");
  uris = fail("clipboard: timed out");
  EXPECT_EQ(shell.ReadClipboardImage(), "");
  EXPECT_EQ(shell.ReadClipboardFiles(), "");
}

// The answer written in one pass is exactly the list encodeFileList writes:
// the same files, the same budget rule.
TEST(ShellFiles, FileListAnswerIsTheEncodedListWrittenOnce) {
  TempDir dir;
  // The files cover a spaced name, and a name with a quote and an invalid byte (both need
  // escaping). A 70-byte file and a file of three MiB plus seven bytes test the budget, alongside
  // a missing file and a web URL. Under the 100-byte budget: 5 and 2 load, 70 brings the total to
  // 77, the big file is skipped, and 20 brings it to 97.
  std::vector<std::string> all = {
      fileUri(dir.write("a b.PNG", 5, 'h')), fileUri(dir.write("caf\xe9 \"q\".txt", 2)),
      fileUri(dir.write("big.bin", 70)),     fileUri(dir.write("three.bin", 3 * (1 << 20) + 7, 'z')),
      fileUri(dir.write("small.bin", 20)),   fileUri(dir.at("missing.png")),
      "https://example.com/x.png",
  };
  // Two budgets, each with prefixes of zero, one and all URIs. This covers the empty list and the
  // skip-then-continue path.
  for (std::int64_t budget : {std::int64_t(100), std::int64_t(kLoadBudget)}) {
    for (std::size_t n : {std::size_t(0), std::size_t(1), all.size()}) {
      std::vector<std::string> uris(all.begin(), all.begin() + std::ptrdiff_t(n));
      std::string expected = encodeFileList(loadClipboardFiles(uris, budget));
      // encodeFileList over loadClipboardFiles is the reference output that the single-pass writer
      // must match byte for byte.
      EXPECT_EQ(fileListAnswer(uris, budget), expected) << budget << " " << n;
    }
  }
}
