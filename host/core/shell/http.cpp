#include "shell/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace korvaz::shell {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::size_t maxBody = 0;
  std::string body;
  std::string statusText;
  bool stoppedOnPurpose = false;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // Every response in a redirect chain starts with its status line; the last one wins.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    auto space = line.find(' ');
    std::string text = space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
    // HTTP/2 and later carry no reason phrase; name the status the way HTTP/1 would.
    if (text.find(' ') == std::string::npos && text.size() == 3) {
      std::string reason = reasonPhrase(std::atoi(text.c_str()));
      if (!reason.empty()) text += " " + reason;
    }
    t->statusText = text;
  }
  return size * n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  long code = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 300 && code < 400) return len;  // a redirect's own body, not ours
  if (code < 200 || code > 299) {
    t->stoppedOnPurpose = true;  // an error answer's body is never used
    return 0;
  }
  std::size_t room = t->maxBody - t->body.size();
  t->body.append(data, std::min(room, len));
  if (len > room) {
    t->stoppedOnPurpose = true;  // past the cap: the rest is dropped unread
    return 0;
  }
  return len;
}

}  // namespace

CurlHttpClient::CurlHttpClient(Options o) : o_(std::move(o)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> CurlHttpClient::Get(const std::string& url,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         std::size_t maxBody) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("http: cannot create a request");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, curl_slist_free_all);
  for (const auto& [k, v] : headers) {
    curl_slist* next = curl_slist_append(list.get(), (k + ": " + v).c_str());
    if (!next) return fail("http: cannot build the request headers");
    list.release();
    list.reset(next);
  }
  Transfer t;
  t.curl = curl.get();
  t.maxBody = maxBody;
  char errbuf[CURL_ERROR_SIZE] = "";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, o_.maxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(o_.timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // bridge calls run on many threads
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // compressed answers arrive decoded
  curl_easy_setopt(h, CURLOPT_USERAGENT, o_.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stoppedOnPurpose))
    return fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  HttpResponse res;
  res.status = int(code);
  res.statusText = t.statusText.empty() ? std::to_string(code) : t.statusText;
  res.body = std::move(t.body);
  return res;
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace korvaz::shell
