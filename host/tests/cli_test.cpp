#include <gtest/gtest.h>

#include "app/cli.h"

using namespace korvaz::app;

TEST(CommandLine, VersionAndUnknownArguments) {
  struct Case {
    std::vector<const char*> argv;
    bool version;
    std::vector<std::string> unknown;
  } cases[] = {
      {{"korvaz"}, false, {}},
      {{"korvaz", "--version"}, true, {}},
      {{"korvaz", "--version", "--version"}, true, {}},
      {{"korvaz", "-version"}, false, {"-version"}},
      {{"korvaz", "--versions", "x"}, false, {"--versions", "x"}},
      {{"korvaz", "x", "--version"}, true, {"x"}},
  };
  for (const auto& c : cases) {
    auto cl = parseCommandLine(int(c.argv.size()), c.argv.data());
    EXPECT_EQ(cl.version, c.version) << c.argv.size();
    EXPECT_EQ(cl.unknown, c.unknown) << c.argv.size();
  }
}
