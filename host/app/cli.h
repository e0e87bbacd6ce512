#pragma once
// The program's command line. It is read before anything else starts, so
// --version and --help never open a window or reach the running instance.
#include <span>
#include <string>
#include <string_view>

namespace korvaz::app {

struct CommandLine {
  enum class Action { run, version, help, usageError };
  Action action = Action::run;
  bool hidden = false;  // start in the tray without showing the window
  std::string error;    // usageError: what was wrong, for the message
};

// Exit status for a command line the program does not understand.
inline constexpr int kUsageExit = 2;

// args are the arguments after the program name. Options are read in order:
// the first --help or --version wins; anything unknown before it is an error.
CommandLine parseCommandLine(std::span<const std::string_view> args);
CommandLine parseCommandLine(int argc, const char* const* argv);

std::string helpText(std::string_view program);
// "korvaz: <error>" and a pointer to --help, for the standard error stream.
std::string usageErrorText(std::string_view program, std::string_view error);

}  // namespace korvaz::app
