#include "update/http.h"

#include "common/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace korvaz::update {
namespace {

void curlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  // Dotted IPv4 in 127.0.0.0/8: four numbers 0-255, the first 127.
  int parts = 0;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t j = host.find('.', i);
    if (j == std::string_view::npos) j = host.size();
    std::string_view p = host.substr(i, j - i);
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string_view::npos) return false;
    int v = std::stoi(std::string(p));
    if (v > 255 || (parts == 0 && v != 127)) return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

bool plainHttpRefused(const UrlParts& url) { return url.scheme == "http" && !isLoopbackHost(url.host); }

bool authorizationSurvives(const UrlParts& first, const UrlParts& from, const UrlParts& to) {
  return to.host == first.host && !(from.scheme == "https" && to.scheme == "http");
}

namespace {

struct Transfer {
  const std::function<bool(const char*, std::size_t)>* onBody = nullptr;
  const std::function<void(const HttpResponse&)>* onHeaders = nullptr;
  CURL* curl = nullptr;
  const std::string* url = nullptr;
  bool decided = false;  // final response known and headers reported
  bool deliver = false;  // body goes to onBody
  bool aborted = false;
};

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t total = size * n;
  if (!t->decided) {
    t->decided = true;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &location);
    bool redirect = isRedirect(status) && location;
    t->deliver = status >= 200 && status < 300;
    if (!redirect && t->onHeaders && *t->onHeaders) {
      curl_off_t len = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
      (*t->onHeaders)(HttpResponse{status, *t->url, std::int64_t(len)});
    }
  }
  if (!t->deliver || total == 0) return total;
  if (!(*t->onBody)(data, total)) {
    t->aborted = true;
    return 0;  // makes libcurl stop with a write error
  }
  return total;
}

// Progress callback: after the headers of a download, the header time-out no
// longer applies (the stall limit does).
struct Deadline {
  std::chrono::steady_clock::time_point headerDeadline;
  bool active = false;
  Transfer* transfer = nullptr;
  bool expired = false;
};

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* d = static_cast<Deadline*>(user);
  if (d->active && !d->transfer->decided && std::chrono::steady_clock::now() > d->headerDeadline) {
    d->expired = true;
    return 1;
  }
  return 0;
}

}  // namespace

Result<HttpResponse> httpGet(const std::string& url, const Headers& headers, const HttpOptions& options,
                             const std::function<bool(const char*, std::size_t)>& onBody,
                             const std::function<void(const HttpResponse&)>& onHeaders) {
  curlInit();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("Get " + std::string("\"") + url + "\": cannot create an HTTP handle");

  const auto start = std::chrono::steady_clock::now();
  const UrlParts first = urlParts(url);
  bool keepAuthorization = true;
  std::string current = url;
  UrlParts previous = first;

  for (int hop = 0;; ++hop) {
    const UrlParts here = urlParts(current);
    if (here.scheme != "http" && here.scheme != "https")
      return fail("Get \"" + current + "\": unsupported protocol scheme \"" + here.scheme + "\"");
    if (plainHttpRefused(here)) return fail("Get \"" + current + "\": " + kPlainHttpRefused);
    if (hop > 0 && !authorizationSurvives(first, previous, here)) keepAuthorization = false;
    previous = here;

    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers) {
      if (!keepAuthorization && lower(k) == "authorization") continue;
      list = curl_slist_append(list, (k + ": " + v).c_str());
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> listGuard(list, curl_slist_free_all);

    Transfer t;
    t.onBody = &onBody;
    t.onHeaders = &onHeaders;
    t.curl = curl.get();
    t.url = &current;
    Deadline deadline;
    deadline.transfer = &t;

    CURL* c = curl.get();
    curl_easy_reset(c);
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 64L * 1024);
    if (options.totalTimeout.count() > 0) {
      auto left = options.totalTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) return fail("Get \"" + current + "\": timeout exceeded");
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(left.count()));
    }
    if (options.headerTimeout.count() > 0) {
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.headerTimeout.count()));
      deadline.active = true;
      deadline.headerDeadline = std::chrono::steady_clock::now() + options.headerTimeout;
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &deadline);
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    if (options.stallTimeout.count() > 0) {
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max<long long>(1, options.stallTimeout.count() / 1000)));
    }

    CURLcode rc = curl_easy_perform(c);
    if (t.aborted) return fail("aborted");
    if (deadline.expired) return fail("Get \"" + current + "\": timeout awaiting response headers");
    if (rc != CURLE_OK) {
      std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      return fail("Get \"" + current + "\": " + why);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (isRedirect(status) && location) {
      if (hop + 1 > options.maxRedirects)
        return fail("Get \"" + std::string(location) + "\": stopped after " + std::to_string(options.maxRedirects) +
                    " redirects");
      current = location;
      continue;
    }
    curl_off_t len = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    HttpResponse resp{status, current, std::int64_t(len)};
    if (!t.decided && onHeaders) onHeaders(resp);  // empty body: report now
    return resp;
  }
}

}  // namespace korvaz::update
