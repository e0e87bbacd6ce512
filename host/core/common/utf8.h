#pragma once
// Text that reaches the page must be valid UTF-8: server bytes, file names and
// error texts are repaired on the way, never trusted.
#include <string>

namespace korvaz {

// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
std::string validUtf8(std::string s);

// JSON text with each lone UTF-16 surrogate escape (a "\ud83d" without its
// low half after it, or a low half alone) replaced by "\ufffd". The page's
// JSON.stringify writes them for a string cut inside a pair; the parser
// refuses them, which would lose the whole message.
std::string repairJsonSurrogates(std::string json);

}  // namespace korvaz
