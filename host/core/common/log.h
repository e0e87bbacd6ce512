#pragma once
// Structured logging: a message plus key/value attributes, one line each on
// stderr. Callers never pass secrets (tokens, passwords) as attributes.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace korvaz::log {

using Attr = std::pair<std::string_view, std::string>;

void info(std::string_view msg, std::initializer_list<Attr> attrs = {});
void warn(std::string_view msg, std::initializer_list<Attr> attrs = {});
void error(std::string_view msg, std::initializer_list<Attr> attrs = {});
// Logs and ends the process with status 1.
[[noreturn]] void fatal(std::string_view msg, std::initializer_list<Attr> attrs = {});

// Replaces the sink (tests capture lines).
using Sink = void (*)(std::string_view line);
void setSink(Sink sink);

}  // namespace korvaz::log
