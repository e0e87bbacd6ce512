/*
 * Builds one key=value line per call, with the level first, then msg, then the attributes in call
 * order. It hands the line to the current sink under one mutex, so lines from different threads
 * never interleave and setSink never swaps the sink in the middle of a write.
 */
#include "common/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace korvaz::log {
namespace {
std::mutex mu;
// The view need not end in a null byte, so its length is passed explicitly.
void stderrSink(std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); }
Sink sink = stderrSink;

std::string quoteIfNeeded(const std::string& v) {
  // A plain value passes as written. An empty value, or one holding a space, quote, equals sign,
  // tab or newline, is quoted: a b becomes "a b". Inside the quotes, quotes and backslashes are
  // escaped and a newline is written as \n.
  if (!v.empty() && v.find_first_of(" \"=\t\n") == std::string::npos) return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

void write(std::string_view level, std::string_view msg, std::initializer_list<Attr> attrs) {
  std::string line = "level=" + std::string(level) + " msg=" + quoteIfNeeded(std::string(msg));
  for (const auto& [k, v] : attrs) line += " " + std::string(k) + "=" + quoteIfNeeded(v);
  std::lock_guard lock(mu);
  sink(line);
}
}  // namespace

void info(std::string_view msg, std::initializer_list<Attr> attrs) { write("INFO", msg, attrs); }
void warn(std::string_view msg, std::initializer_list<Attr> attrs) { write("WARN", msg, attrs); }
void error(std::string_view msg, std::initializer_list<Attr> attrs) { write("ERROR", msg, attrs); }
void fatal(std::string_view msg, std::initializer_list<Attr> attrs) {
  write("FATAL", msg, attrs);
  std::exit(1);
}
void setSink(Sink s) {
  std::lock_guard lock(mu);
  // A null sink puts stderr back.
  sink = s ? s : stderrSink;
}

}  // namespace korvaz::log
