#pragma once
// The program's command line. Parsed before anything else starts, so a mode
// such as --version never touches the display or the session bus.
#include <string>
#include <vector>

namespace korvaz::app {

struct CommandLine {
  bool version = false;              // --version: print the bare version and exit 0
  std::vector<std::string> unknown;  // anything not understood, in order
};

CommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace korvaz::app
