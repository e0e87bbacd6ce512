#pragma once
// The page-facing rules of the bridge, kept out of the toolkit layer so they
// run in unit tests: which page may call the host, the relay script that
// carries its calls, and the answer to one call.
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "bridge/once.h"

namespace korvaz::bridge {

// The script message handler's name and the isolated script world the relay
// and the handler share.
inline constexpr const char* kHandlerName = "korvaz";
inline constexpr const char* kRelayWorld = "korvaz-bridge";

class PageAccess {
 public:
  // appOrigin: "korvaz://app", or the development server's origin.
  explicit PageAccess(std::string appOrigin) : appOrigin_(std::move(appOrigin)) {}

  const std::string& appOrigin() const { return appOrigin_; }
  // Whether the page at this address is the app: only then may it call the
  // host, receive host events, or stay in the window.
  bool admits(std::string_view pageUri) const;
  // The relay user script for the top frame, with the app origin as the only
  // allowed one.
  std::string relayScript() const;
  // One call from the page, pageUri being the address the view showed when
  // the call arrived: a page elsewhere gets an error and no method runs.
  // Never throws.
  PageAnswer answer(const Registry* services, std::string_view pageUri, std::string_view message) const noexcept;

  // String answers of at least `threshold` bytes go out as one-time
  // resources kept in the store, at appOrigin + OnceStore::kPath + id. Only
  // for an app origin whose requests the host answers itself (the app
  // scheme, not a development server). The store must outlive this.
  void keepLargeAnswers(OnceStore* store, std::size_t threshold);

 private:
  std::string appOrigin_;
  OnceStore* store_ = nullptr;
  std::size_t threshold_ = 0;
};

}  // namespace korvaz::bridge
