#pragma once
// One libcurl GET for every request the host makes (the shell's page fetches
// and the updater's manifests and downloads). What differs between them is
// policy, given as options: who follows redirects, the time limits, the user
// agent and content decoding. Only http and https are ever spoken.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace korvaz {

// Body bytes with what is known of the response they belong to.
struct CurlBody {
  long status = 0;
  bool redirect = false;            // a 3xx status with a target to go to
  std::int64_t contentLength = -1;  // -1: unknown
  const char* data = nullptr;
  std::size_t size = 0;
};

struct CurlGet {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Followed by libcurl (between http and https only); otherwise a redirect
  // is answered as it is, with its target in CurlOutcome::redirectUrl.
  bool followRedirects = false;
  long maxRedirects = 10;
  std::chrono::milliseconds totalTimeout{0};  // the whole exchange; 0: none
  // Until the first body byte (also the connect limit); 0: none.
  std::chrono::milliseconds headerTimeout{0};
  // Slower than a byte a second for this long ends the transfer; 0: never.
  std::chrono::milliseconds stallTimeout{0};
  std::string userAgent;       // empty: none sent
  bool decodeContent = false;  // offer compression, hand over decoded bytes
  long bufferSize = 0;         // 0: libcurl's default
  // Each header line of every response on the way, status lines included.
  std::function<void(std::string_view line)> onHeaderLine;
  // Body bytes as they arrive, a redirect's own body too. False stops the
  // transfer.
  std::function<bool(const CurlBody& body)> onBody;
};

struct CurlOutcome {
  CURLcode code = CURLE_OK;
  std::string error;            // libcurl's words when code is not CURLE_OK
  bool stoppedByBody = false;   // onBody answered false
  bool headerTimedOut = false;  // headerTimeout passed before the first body byte
  long status = 0;
  std::string redirectUrl;  // a redirect's target (3xx), when not followed
  std::int64_t contentLength = -1;
};

// One handle, reused for the requests made through it (a redirect chain
// followed by hand keeps its connections). Not shared between threads.
class CurlTransfer {
 public:
  CurlTransfer();
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  bool ok() const { return curl_ != nullptr; }
  CurlOutcome get(const CurlGet& request);

 private:
  CURL* curl_;
};

}  // namespace korvaz
