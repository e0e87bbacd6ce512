/*
 * Table-driven checks of the command-line parser: each argument list is parsed, and the resulting
 * action, hidden flag and error text are compared with the expected values. The joined arguments
 * are printed when a case fails. Further tests check that the argc/argv overload skips its first
 * entry as the program name, and that the usage-error and help texts have the expected shape.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/cli.h"

using namespace korvaz::app;
using Action = CommandLine::Action;

namespace {

// Lets each table case pass a plain vector of views; the argc/argv overload is exercised
// separately below.
CommandLine parse(std::vector<std::string_view> args) { return parseCommandLine(args); }

TEST(CommandLine, ReadsOptionsInOrder) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    bool hidden;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, Action::run, false, ""},
      {{"--hidden"}, Action::run, true, ""},
      {{"--hidden", "--hidden"}, Action::run, true, ""},
      {{"--version"}, Action::version, false, ""},
      {{"--help"}, Action::help, false, ""},
      {{"-h"}, Action::help, false, ""},
      // The first of --help and --version wins, whatever follows it.
      {{"--hidden", "--version", "--bogus"}, Action::version, false, ""},
      {{"--help", "--version"}, Action::help, false, ""},
      // Anything unknown before them is refused, and so is a value glued on.
      {{"--bogus", "--version"}, Action::usageError, false, "unknown option '--bogus'"},
      {{"--hidden=1"}, Action::usageError, false, "unknown option '--hidden=1'"},
      {{"-v"}, Action::usageError, false, "unknown option '-v'"},
      {{"--"}, Action::usageError, false, "unknown option '--'"},
      {{"https://example.test/"}, Action::usageError, false, "unexpected argument 'https://example.test/'"},
      {{"-"}, Action::usageError, false, "unexpected argument '-'"},
      {{""}, Action::usageError, false, "unexpected argument ''"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make empty arguments visible in failure output, e.g. the case {""} prints as "[]".
    for (auto a : c.args) shown += "[" + std::string(a) + "]";
    auto got = parse(c.args);
    EXPECT_EQ(got.action, c.action) << shown;
    EXPECT_EQ(got.hidden, c.hidden) << shown;
    EXPECT_EQ(got.error, c.error) << shown;
  }
}

TEST(CommandLine, SkipsTheProgramName) {
  // Entry zero is taken as the program name, so only --hidden is read and the action stays run.
  const char* argv[] = {"--version", "--hidden"};
  EXPECT_EQ(parseCommandLine(2, argv).action, Action::run);
  EXPECT_TRUE(parseCommandLine(2, argv).hidden);
  // With only the program name there are no options to read, which gives the default run action.
  const char* only[] = {"/usr/bin/korvaz"};
  EXPECT_EQ(parseCommandLine(1, only).action, Action::run);
}

TEST(CommandLine, Texts) {
  EXPECT_EQ(usageErrorText("korvaz", "unknown option '-x'"),
            "korvaz: unknown option '-x'\nTry 'korvaz --help' for more information.\n");
  const std::string help = helpText("korvaz");
  EXPECT_TRUE(help.starts_with("Usage: korvaz [--hidden]\n"));
  for (const char* option : {"--hidden", "--version", "--help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
