/*
 * Performs the shell's HTTP GETs through a CurlTransfer and builds each HttpResponse from what
 * libcurl reports. A header callback keeps the status text of the newest status line, so after
 * redirects the final response's status names the answer. A body callback drops the bodies of
 * redirects, stops reading at any other non-2xx status, and stops once the caller's byte cap is
 * reached. Reading stopped on purpose by the body callback still counts as an answer.
 */
#include "shell/http.h"

#include <algorithm>
#include <cstdlib>

#include "common/curl_transfer.h"

namespace korvaz::shell {
namespace {

// Every response in a redirect chain starts with its status line; the last
// one wins. HTTP/2 and later carry no reason phrase: the status is named the
// way HTTP/1 would.
void readStatusLine(std::string_view line, std::string& statusText) {
  // Other header lines are ignored. Each status line replaces the previous one, so the final
  // response of a redirect chain is the one kept.
  if (!line.starts_with("HTTP/")) return;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  auto space = line.find(' ');
  std::string text = space == std::string_view::npos ? "" : std::string(line.substr(space + 1));
  // Only a bare three-character code gets a phrase. For example, "HTTP/2 404\r\n" trims to "HTTP/2
  // 404" and becomes "404 Not Found", while "HTTP/1.1 404 Not Found" already holds a space and is
  // kept as it is.
  if (text.find(' ') == std::string::npos && text.size() == 3) {
    std::string reason = reasonPhrase(std::atoi(text.c_str()));
    // For an unknown code, such as "299", the bare number is kept.
    if (!reason.empty()) text += " " + reason;
  }
  statusText = text;
}

}  // namespace

CurlHttpClient::CurlHttpClient(Options o) : o_(std::move(o)) {}

Result<HttpResponse> CurlHttpClient::Get(const std::string& url,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         std::size_t maxBody) {
  CurlTransfer transfer;
  // The transfer handle could not be made, so no request is sent.
  if (!transfer.ok()) return fail("http: cannot create a request");
  std::string body, statusText;
  CurlGet request{
      .url = url,
      .headers = headers,
      .followRedirects = true,
      .maxRedirects = o_.maxRedirects,
      .totalTimeout = o_.timeout,
      .userAgent = o_.userAgent,
      .decodeContent = true,  // compressed answers arrive decoded
  };
  request.onHeaderLine = [&statusText](std::string_view line) { readStatusLine(line, statusText); };
  request.onBody = [&body, maxBody](const CurlBody& b) {
    // Returning true keeps the transfer going toward the redirect target while these bytes are
    // discarded.
    if (b.status >= 300 && b.status < 400) return true;  // a redirect's own body, not ours
    // Returning false stops the transfer. The caller still gets the status with an empty body.
    if (b.status < 200 || b.status > 299) return false;  // an error answer's body is never used
    // The body never grows past maxBody, so this subtraction cannot wrap. For example, with
    // maxBody 10, 8 bytes held and a 5-byte chunk, room is 2: two bytes are kept and false stops
    // the read.
    std::size_t room = maxBody - body.size();
    body.append(b.data, std::min(room, b.size));
    return b.size <= room;  // past the cap: the rest is dropped unread
  };
  CurlOutcome out = transfer.get(request);
  // A write error that the body callback caused on purpose, by refusal or cap, is still an answer;
  // every other curl failure becomes an error.
  if (out.code != CURLE_OK && !(out.code == CURLE_WRITE_ERROR && out.stoppedByBody)) return fail(out.error);
  HttpResponse res;
  res.status = int(out.status);
  // If no status line was seen, the text falls back to the bare number.
  res.statusText = statusText.empty() ? std::to_string(out.status) : statusText;
  res.body = std::move(body);
  return res;
}

// Maps only the codes listed below. Anything else, including codes in a known range such as 299,
// gives "".
std::string reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // An empty result tells readStatusLine to keep the bare code.
    default:
      return "";
  }
}

}  // namespace korvaz::shell
