#pragma once
// The shell's HTTP client on libcurl: the system's proxy settings (the proxy
// environment variables) and certificate store, a limit on the whole
// exchange, and redirects followed between http and https only.
#include <chrono>

#include "shell/interfaces.h"

namespace korvaz::shell {

class CurlHttpClient : public HttpClient {
 public:
  struct Options {
    std::chrono::milliseconds timeout{10000};  // the whole exchange, redirects included
    long maxRedirects = 10;
    std::string userAgent = "Korvaz";
  };
  CurlHttpClient() : CurlHttpClient(Options{}) {}
  explicit CurlHttpClient(Options o);

  Result<HttpResponse> Get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           std::size_t maxBody) override;

 private:
  Options o_;
};

// The standard reason phrase of a status code ("Not Found"); empty if unknown.
std::string reasonPhrase(int status);

}  // namespace korvaz::shell
