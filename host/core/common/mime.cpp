/*
 * Answers media types for extensions from two tables, each built once on first use: the fixed
 * built-in table and a system table read from /usr/share/mime/globs2 and /etc/mime.types. A lookup
 * tries the extension as given in both tables, then the lower-cased extension in both, so ".PNG"
 * still finds image/png. Keys carry the leading dot.
 */
#include "common/mime.h"

#include "common/text.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace korvaz {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// The common web types answer the same whatever the system tables say.
const Table& builtin() {
  // The map's std::less<> comparator lets find take a string_view without building a string.
  static const Table t = {
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".webmanifest", "application/manifest+json"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mid", "audio/midi"},
      {".midi", "audio/midi"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".ogg", "audio/ogg"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  return t;
}

// A missing file leaves the table as it was. emplace keeps an earlier entry, so an extension
// already read from globs2 is not replaced here.
void loadMimeTypes(Table& t, const char* path) {  // "type ext ext ..."
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string type, ext;
    fields >> type;
    while (fields >> ext) t.emplace("." + ext, type);
  }
}

void loadGlobs2(Table& t, const char* path) {  // "weight:type:*.ext[:flags]"
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto a = line.find(':');
    // b stays npos when a is, so a line without two colons is skipped.
    auto b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::string type = line.substr(a + 1, b - a - 1);
    std::string glob = line.substr(b + 1);
    // From "50:image/png:*.png" the type is image/png and the glob *.png, with any trailing flags
    // cut off; the key becomes ".png".
    glob = glob.substr(0, glob.find(':'));
    if (!glob.starts_with("*.")) continue;
    std::string ext = glob.substr(1);
    if (ext.find_first_of("*?[") != std::string::npos) continue;  // only plain extensions
    t.emplace(ext, type);
  }
}

const Table& system() {
  // Built on the first lookup that misses the built-in table. globs2 is read first, so its entries
  // win over mime.types for the same extension.
  static const Table t = [] {
    Table s;
    loadGlobs2(s, "/usr/share/mime/globs2");
    loadMimeTypes(s, "/etc/mime.types");
    return s;
  }();
  return t;
}

std::string find(std::string_view ext) {
  if (auto it = builtin().find(ext); it != builtin().end()) return it->second;
  if (auto it = system().find(ext); it != system().end()) return it->second;
  return "";
}

}  // namespace

std::string mimeTypeByExtension(std::string_view ext) {
  // An empty extension answers empty without touching either table.
  if (ext.empty()) return "";
  if (auto t = find(ext); !t.empty()) return t;
  return find(korvaz::lower(ext));
}

}  // namespace korvaz
