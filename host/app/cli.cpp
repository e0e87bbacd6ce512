#include "app/cli.h"

#include <string_view>

namespace korvaz::app {

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine out;
  for (int i = 1; i < argc && argv[i]; ++i) {
    std::string_view a = argv[i];
    if (a == "--version")
      out.version = true;
    else
      out.unknown.emplace_back(a);
  }
  return out;
}

}  // namespace korvaz::app
