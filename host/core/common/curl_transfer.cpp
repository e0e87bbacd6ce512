/*
 * Runs one HTTP GET on the libcurl easy handle that each CurlTransfer owns. get resets the handle,
 * applies the request's options and routes libcurl's callbacks through a State on its own stack.
 * Header lines go to onHeaderLine and body chunks to onBody, with status, redirect and length
 * filled in. A progress callback aborts if no body byte arrives before the header deadline. The
 * outcome records libcurl's code and error text, the status, redirect target and length, and
 * whether the body callback or the header deadline stopped the transfer.
 */
#include "common/curl_transfer.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace korvaz {
namespace {

// The callbacks reach this through their user pointer; firstByte, set by the first body chunk,
// ends the header deadline.
struct State {
  const CurlGet* request = nullptr;
  CURL* curl = nullptr;
  bool firstByte = false;
  bool stoppedByBody = false;
  bool headerTimedOut = false;
  std::chrono::steady_clock::time_point headerDeadline{};
};

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* s = static_cast<State*>(user);
  s->request->onHeaderLine(std::string_view(data, size * n));
  return size * n;
}

std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* user) {
  auto* s = static_cast<State*>(user);
  const std::size_t total = size * n;
  // Set before the onBody check, so the deadline ends even when the caller takes no body.
  s->firstByte = true;
  if (!s->request->onBody) return total;
  CurlBody body{.data = data, .size = total};
  curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &body.status);
  char* location = nullptr;
  curl_easy_getinfo(s->curl, CURLINFO_REDIRECT_URL, &location);
  // True only for one of the five redirect statuses that also has a target address.
  body.redirect = isRedirect(body.status) && location;
  curl_off_t len = -1;
  curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  // -1 when the length is unknown.
  body.contentLength = std::int64_t(len);
  if (!s->request->onBody(body)) {
    s->stoppedByBody = true;
    return 0;  // makes libcurl stop with a write error
  }
  return total;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* s = static_cast<State*>(user);
  // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK; the flag tells the caller
  // which limit caused it.
  if (!s->firstByte && std::chrono::steady_clock::now() > s->headerDeadline) {
    s->headerTimedOut = true;
    return 1;
  }
  return 0;
}

}  // namespace

CurlTransfer::CurlTransfer() {
  static std::once_flag once;
  // Global init is not thread-safe, so it runs once per process, before any handle is created.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

CurlTransfer::~CurlTransfer() {
  if (curl_) curl_easy_cleanup(curl_);
}

CurlOutcome CurlTransfer::get(const CurlGet& r) {
  CurlOutcome out;
  if (!curl_) {
    out.code = CURLE_FAILED_INIT;
    out.error = "cannot create an HTTP handle";
    return out;
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, curl_slist_free_all);
  for (const auto& [k, v] : r.headers) {
    curl_slist* next = curl_slist_append(list.get(), (k + ": " + v).c_str());
    if (!next) {
      out.code = CURLE_OUT_OF_MEMORY;
      out.error = "cannot build the request headers";
      return out;
    }
    // Append returns the head, which stays the same after the first node, so the pointer is
    // released before reset to keep the list from being freed.
    list.release();
    list.reset(next);
  }

  State s;
  s.request = &r;
  s.curl = curl_;
  CURL* c = curl_;
  // Clears options left by a previous get on this handle, including the old callback data
  // pointers.
  curl_easy_reset(c);
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // requests run on many threads
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &s);
  if (r.onHeaderLine) {
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &s);
  }
  if (r.followRedirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, r.maxRedirects);
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (r.totalTimeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(r.totalTimeout.count()));
  if (r.headerTimeout.count() > 0) {
    // The header timeout bounds both the connect phase and, through the progress callback, the
    // wait for the first body byte.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(r.headerTimeout.count()));
    s.headerDeadline = std::chrono::steady_clock::now() + r.headerTimeout;
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s);
    // libcurl calls the progress callback only when NOPROGRESS is off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (r.stallTimeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The limit is 1 byte per second over whole seconds: 2500 ms becomes 2 s, and 500 ms is raised
    // to 1 s.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max<long long>(1, r.stallTimeout.count() / 1000)));
  }
  if (!r.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, r.userAgent.c_str());
  // An empty string asks libcurl to offer every encoding it supports and decode the body.
  if (r.decodeContent) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  if (r.bufferSize > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, r.bufferSize);

  out.code = curl_easy_perform(c);
  out.stoppedByBody = s.stoppedByBody;
  out.headerTimedOut = s.headerTimedOut;
  // Prefers the detailed message in errbuf and falls back to the generic text for the code.
  if (out.code != CURLE_OK) out.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(out.code));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  char* location = nullptr;
  // Only a final redirect status gives a target, for example a 302 that was not followed.
  if (isRedirect(out.status) && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    out.redirectUrl = location;
  curl_off_t len = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  out.contentLength = std::int64_t(len);
  // The handle keeps pointers to this call's list and buffer: drop them.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  return out;
}

}  // namespace korvaz
