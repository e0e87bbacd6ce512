/*
 * Turns the arguments after the program name into one action, and builds the help and usage-error
 * texts printed for it. Parsing stops at the first argument that decides the outcome.
 */
#include "app/cli.h"

#include <vector>

namespace korvaz::app {

CommandLine parseCommandLine(std::span<const std::string_view> args) {
  CommandLine cl;
  for (std::string_view a : args) {
    // Help or version returns at once and drops any --hidden seen before it, so "--hidden
    // --version" yields the version action.
    if (a == "--help" || a == "-h") return {.action = CommandLine::Action::help};
    if (a == "--version") return {.action = CommandLine::Action::version};
    if (a == "--hidden") {
      cl.hidden = true;
      continue;
    }
    // Anything else ends parsing as a usage error; a lone "-" counts as an unexpected argument,
    // since the option form needs more than one character.
    CommandLine bad{.action = CommandLine::Action::usageError};
    if (a.starts_with("-") && a.size() > 1)
      bad.error = "unknown option '" + std::string(a) + "'";
    else
      bad.error = "unexpected argument '" + std::string(a) + "'";
    return bad;
  }
  return cl;
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  // Index 0, the program name, is skipped.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parseCommandLine(args);
}

std::string helpText(std::string_view program) {
  std::string p(program);
  const std::string usage = "Usage: " + p + " [--hidden]\n";
  const std::string usage2 = "       " + p + " --version | --help\n";
  return usage + usage2 +
         "\n"
         "Korvaz team chat for the desktop. A second start brings the running\n"
         "window to the front.\n"
         "\n"
         "Options:\n"
         "  --hidden    start in the tray without showing the window (for starting\n"
         "              at login); the tray icon or a second start shows it\n"
         "  --version   print the version and exit\n"
         "  -h, --help  print this help and exit\n";
}

std::string usageErrorText(std::string_view program, std::string_view error) {
  std::string p(program);
  return p + ": " + std::string(error) + "\nTry '" + p + " --help' for more information.\n";
}

}  // namespace korvaz::app
