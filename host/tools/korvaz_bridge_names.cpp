// Prints the names the client calls the host by, as the host registers them:
// the bridge package, every bound method's qualified name and every host
// event name, as JSON. client/native/bridge-names.json is this output; the
// build compares the two, and the client's tests check its method table and
// event names against the file.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/host_events.h"
#include "shell/shell.h"
#include "update/service.h"

int main() {
  using namespace korvaz;
  // Inert services: only their registration is read, nothing is called.
  shell::NativeShell shell({});
  update::Service service{};
  bridge::Registry registry;
  shell::registerNativeShell(registry, shell);
  update::registerUpdateService(registry, service);

  std::vector<std::string> methods = registry.names();
  std::sort(methods.begin(), methods.end());
  nlohmann::ordered_json out;
  out["package"] = KORVAZ_BRIDGE_PACKAGE;
  out["methods"] = methods;
  out["events"] = std::vector<std::string>(bridge::events::kAll.begin(), bridge::events::kAll.end());
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}
