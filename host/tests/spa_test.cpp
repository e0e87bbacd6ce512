/*
 * Tests how a single-page app is served from a FileTree. The tree is built from a file list or a
 * tar archive. cleanPath normalises request paths, and shouldFallback decides which paths are app
 * routes. withFallback rewrites those GET requests to /index.html, and assetServer answers with
 * status, body, content type, byte ranges and ETag checks. A request flows from requestFor, which
 * decodes a custom-scheme URI, through withFallback to assetServer. Paths are cleaned so they
 * never resolve above the tree's root.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include "spa/server.h"
#include "spa/tree.h"

using namespace korvaz::spa;

namespace {

// The sample has route folders with their own index.html, an .html page without a folder, assets
// under _nuxt and a file with no extension.
FileTree sampleTree() {
  return FileTree::fromFiles({
      {"index.html", "<!doctype html>INDEX"},
      {"200.html", "<!doctype html>INDEX"},
      {"verify-email/index.html", "<!doctype html>VERIFY"},
      {"link/index.html", "<!doctype html>LINK"},
      {"about.html", "<!doctype html>ABOUT"},
      {"_nuxt/entry.js", "export default 1;"},
      {"_nuxt/builds/latest.json", "{}"},
      {"fonts/departure-mono/LICENSE", "SIL OPEN FONT LICENSE"},
      {"robots.txt", "User-agent: *\nDisallow:\n"},
  });
}

std::string body(const Response& r) { return std::string(r.body.begin(), r.body.end()); }

// Builds a Request with no rawPath and passes it straight to the handler. Header names are given
// lowercase by the callers.
Response get(const Handler& h, std::string path, std::string method = "GET",
             std::map<std::string, std::string> headers = {}) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.headers = std::move(headers);
  return h(r);
}

}  // namespace

TEST(CleanPath, ResolvesDotsAndSlashes) {
  struct Case {
    const char* in;
    // An empty path becomes /, and repeated slashes collapse. . and .. resolve, and .. at the root
    // stays there, so /../etc/passwd means /etc/passwd inside the tree. A trailing slash or dot is
    // dropped.
    const char* out;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"//a//b", "/a/b"},
      {"/./s/../index.html", "/index.html"},
      {"/a/b/../../..", "/"},
      {"/../etc/passwd", "/etc/passwd"},
      {"/a/./b/", "/a/b"},
      {"/a/b/.", "/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

TEST(ShouldFallback, DecidesByExtensionAndTreeEntries) {
  auto tree = sampleTree();
  struct Case {
    const char* path;
    // The cases show that a path is a route only when it cleans to something other than /, its
    // last segment has no dot, and no file or folder of that name exists.
    bool rewrite;
  } cases[] = {
      {"/s/acme/w/general/c/random", true},
      {"s/acme", true},
      {"/", false},
      {"", false},
      {"/index.html", false},
      {"/./s/../index.html", false},
      {"/_nuxt/missing.js", false},   // a missing asset stays a 404
      {"/s/acme/u/jane.doe", false},  // a dot in the last segment
      {"/verify-email/", false},      // folder exists
      {"/link", false},               // folder exists, no slash
      {"/_nuxt", false},
      {"/s.x/route", true},  // a dot before the last segment does not count
      {"/../../s/acme", true},
  };
  for (const auto& c : cases) EXPECT_EQ(shouldFallback(tree, c.path), c.rewrite) << c.path;
}

TEST(Fallback, RewritesOnlyGetRoutesAndClearsRawPath) {
  auto tree = sampleTree();
  Request seen;
  // next records the request it receives, so the test can see what withFallback passed on.
  Handler next = [&](const Request& r) {
    seen = r;
    return Response{};
  };
  auto h = withFallback(tree, next);

  // The fields are method, decoded path, escaped rawPath and headers, in that order.
  Request deep{"GET", "/s/acme/w/general/c/rändom", "/s/acme/w/general/c/r%C3%A4ndom", {{"accept", "text/html"}}};
  h(deep);
  EXPECT_EQ(seen.path, "/index.html");
  // rawPath is cleared on rewrite, so the old escaped path no longer disagrees with the new one.
  EXPECT_EQ(seen.rawPath, "");
  EXPECT_EQ(seen.headers.at("accept"), "text/html");

  // Method matching is exact: HEAD, POST and a lowercase get pass through unrewritten.
  for (const char* m : {"HEAD", "POST", "get"}) {
    h(Request{m, "/s/acme", "", {}});
    EXPECT_EQ(seen.path, "/s/acme") << m;
  }
}

TEST(AssetServer, ServesFilesFoldersAndMisses) {
  // The fallback wraps the server, so routes are rewritten before the server looks them up.
  auto h = withFallback(sampleTree(), assetServer(sampleTree()));
  struct Case {
    const char* method;
    const char* path;
    // A miss gives 404 with an empty body. An existing file requested with a method other than GET
    // or HEAD gives 405, while a missing one still gives 404.
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/", 200, "<!doctype html>INDEX"},
      {"GET", "/s/acme/w/general/c/random", 200, "<!doctype html>INDEX"},
      {"GET", "/verify-email/", 200, "<!doctype html>VERIFY"},
      {"GET", "/link", 200, "<!doctype html>LINK"},
      {"GET", "/about", 200, "<!doctype html>INDEX"},  // a route: the fallback answers first
      {"GET", "/_nuxt/missing.js", 404, ""},
      {"GET", "/s/acme/u/jane.doe", 404, ""},
      {"HEAD", "/s/acme", 404, ""},
      {"POST", "/s/acme", 404, ""},
      {"POST", "/_nuxt/missing.js", 404, ""},
      {"POST", "/robots.txt", 405, ""},  // the file exists, the method does not
      {"GET", "/robots.txt/", 404, ""},  // a file is no folder
      {"GET", "/_nuxt/entry.js/", 404, ""},
      {"GET", "/./s/../index.html", 200, "<!doctype html>INDEX"},
      {"GET", "/../../robots.txt", 200, "User-agent: *\nDisallow:\n"},
  };
  for (const auto& c : cases) {
    auto r = get(h, c.path, c.method);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(body(r), c.body) << c.method << " " << c.path;
  }
}

// Addresses as the web view hands them to the scheme handler: escapes are
// decoded before the path is cleaned, so an escaped ".." climbs no higher
// than a plain one, and the tree is the client's folder of the whole blob.
TEST(AssetServer, EncodedAddressesResolveInsideTheTree) {
  auto whole = FileTree::fromFiles({
      {"frontend-dist/index.html", "<!doctype html>INDEX"},
      {"frontend-dist/_nuxt/entry.js", "export default 1;"},
      {"frontend-dist/a b.txt", "SPACED"},
      {"secret.txt", "SECRET"},
  });
  // sub re-roots the tree at frontend-dist, so secret.txt beside it cannot be named by any request
  // path.
  auto tree = whole.sub("frontend-dist");
  ASSERT_TRUE(tree.ok());
  auto h = withFallback(*tree, assetServer(*tree));
  struct Case {
    const char* uri;
    int status;
    // Escapes are decoded before cleaning, and the query and fragment are dropped. So
    // _nuxt/%2e%2e%2f%2e%2e%2fsecret.txt becomes /secret.txt, which has a dot, is absent, and
    // gives 404. %2e%2e/etc/passwd becomes /etc/passwd, a route answered with the index.
    const char* body;
  } cases[] = {
      {"korvaz://app/_nuxt/entry.js", 200, "export default 1;"},
      {"korvaz://app/%5Fnuxt/entry%2Ejs?v=1#top", 200, "export default 1;"},
      {"korvaz://app/a%20b.txt", 200, "SPACED"},
      {"korvaz://app", 200, "<!doctype html>INDEX"},
      {"korvaz://app/%2e%2e/secret.txt", 404, ""},
      {"korvaz://app/%2E%2E/%2e%2e/secret.txt", 404, ""},
      {"korvaz://app/_nuxt/%2e%2e%2f%2e%2e%2fsecret.txt", 404, ""},
      {"korvaz://app/_nuxt/..%2F..%2Fsecret.txt", 404, ""},
      {"korvaz://app/%2e%2e/_nuxt/entry.js", 200, "export default 1;"},
      {"korvaz://app/%2e%2e/etc/passwd", 200, "<!doctype html>INDEX"},  // a route, never a file above
      {"korvaz://app/entry%00.js", 404, ""},
      {"korvaz://app/%zz.js", 404, ""},
  };
  for (const auto& c : cases) {
    // requestFor takes the method, the full URI and optional headers, and produces the Request the
    // handler sees.
    auto r = h(requestFor("GET", c.uri));
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(body(r), c.body) << c.uri;
  }

  // Header names are lowercased. rawPath keeps the escaped path only when decoding changed it, as
  // the plain case below shows.
  Request r = requestFor("HEAD", "korvaz://app/a%20b.txt?x=%20", {{"If-None-Match", "\"e\""}});
  EXPECT_EQ(r.method, "HEAD");
  EXPECT_EQ(r.path, "/a b.txt");
  EXPECT_EQ(r.rawPath, "/a%20b.txt");
  EXPECT_EQ(r.headers.at("if-none-match"), "\"e\"");
  EXPECT_EQ(requestFor("GET", "korvaz://app/%zz").path, "/%zz");  // kept as written
  EXPECT_EQ(requestFor("GET", "korvaz://app/plain").rawPath, "");
}

TEST(AssetServer, AppendsHtmlWithoutFallback) {
  // Without the fallback, the server itself tries name.html for a path with no extension. So
  // /about finds about.html, while /s/acme has no such file.
  auto h = assetServer(sampleTree());
  EXPECT_EQ(body(get(h, "/about")), "<!doctype html>ABOUT");
  EXPECT_EQ(get(h, "/about").headers.at("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get(h, "/s/acme").status, 404);
}

TEST(AssetServer, ContentTypes) {
  struct Case {
    // The extension decides first, in any case. With no known extension the bytes are sniffed: a
    // PNG file signature, optional whitespace then a doctype, binary bytes, or otherwise plain
    // text.
    const char* path;
    std::string content;
    const char* type;
  } cases[] = {
      {"a.html", "", "text/html; charset=utf-8"},
      {"a.js", "", "text/javascript; charset=utf-8"},
      {"a.css", "", "text/css; charset=utf-8"},
      {"a.json", "", "application/json"},
      {"a.png", "", "image/png"},
      {"favicon.ico", "", "image/x-icon"},
      {"f.woff2", "", "font/woff2"},
      {"robots.txt", "", "text/plain; charset=utf-8"},
      {"A.JS", "", "text/javascript; charset=utf-8"},
      {"LICENSE", "Copyright the authors", "text/plain; charset=utf-8"},
      {"blob", std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {"page", "  <!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"bin", std::string("\x00\x01\x02\x03", 4), "application/octet-stream"},
  };
  for (const auto& c : cases) {
    Bytes b(reinterpret_cast<const std::uint8_t*>(c.content.data()), c.content.size());
    EXPECT_EQ(contentType(c.path, b), c.type) << c.path;
  }
}

TEST(AssetServer, RangeAndConditionalRequests) {
  auto tree = FileTree::fromFiles({{"f.txt", "0123456789"}});
  auto h = assetServer(tree);
  // The full GET supplies the ETag used by the conditional cases below.
  auto full = get(h, "/f.txt");
  ASSERT_EQ(full.status, 200);
  std::string etag = full.headers.at("ETag");
  EXPECT_EQ(full.headers.at("Content-Length"), "10");

  // Ranges are inclusive: bytes=2-4 of ten bytes returns three bytes and Content-Range bytes
  // 2-4/10.
  auto part = get(h, "/f.txt", "GET", {{"range", "bytes=2-4"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(body(part), "234");
  EXPECT_EQ(part.headers.at("Content-Range"), "bytes 2-4/10");

  // A suffix range takes the last N bytes, and an open range runs to the end. An end past the file
  // is clamped, so 5-100 serves bytes 5 to 9.
  EXPECT_EQ(body(get(h, "/f.txt", "GET", {{"range", "bytes=-3"}})), "789");
  EXPECT_EQ(body(get(h, "/f.txt", "GET", {{"range", "bytes=7-"}})), "789");
  EXPECT_EQ(body(get(h, "/f.txt", "GET", {{"range", "bytes=5-100"}})), "56789");

  auto beyond = get(h, "/f.txt", "GET", {{"range", "bytes=10-"}});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.headers.at("Content-Range"), "bytes */10");

  // A unit other than bytes is ignored and the whole file is served.
  EXPECT_EQ(get(h, "/f.txt", "GET", {{"range", "lines=1-2"}}).status, 200);
  // Numbers past any file size, even past 64 bits, are unsatisfiable, never a crash.
  for (const char* huge : {"bytes=99999999999999999999999-", "bytes=0-99999999999999999999999",
                           "bytes=-99999999999999999999999", "bytes=18446744073709551616-18446744073709551617"}) {
    auto r = get(h, "/f.txt", "GET", {{"range", huge}});
    EXPECT_EQ(r.status, 416) << huge;
    EXPECT_EQ(r.headers.at("Content-Range"), "bytes */10") << huge;
    EXPECT_TRUE(r.body.empty()) << huge;
  }
  // If-None-Match also matches a W/ prefixed tag inside a list of tags, giving 304.
  EXPECT_EQ(get(h, "/f.txt", "GET", {{"if-none-match", etag}}).status, 304);
  EXPECT_EQ(get(h, "/f.txt", "GET", {{"if-none-match", "W/" + etag + ", \"x\""}}).status, 304);
  EXPECT_EQ(get(h, "/f.txt", "GET", {{"if-none-match", "\"other\""}}).status, 200);
  // A stale If-Range gets the whole file.
  auto stale = get(h, "/f.txt", "GET", {{"range", "bytes=0-1"}, {"if-range", "\"old\""}});
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(body(stale), "0123456789");

  // HEAD reports the full length but sends no body.
  auto head = get(h, "/f.txt", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.at("Content-Length"), "10");
  EXPECT_TRUE(head.body.empty());
}

TEST(FileTree, ReadsTarAndTakesSubTree) {
  // Build a small tar in memory with libarchive, as the build packs the client.
  std::vector<char> buf(64 * 1024);
  // archive_write_open_memory writes into buf and stores the byte count in used, which later
  // bounds the tar handed to fromTar.
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_ustar(a);
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  // Writes one ustar entry; a folder has size zero and no data.
  auto add = [&](const char* path, const std::string& content, bool dir) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path);
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, dir ? 0 : la_int64_t(content.size()));
    archive_write_header(a, e);
    if (!dir) archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  };
  add("frontend-dist/", "", true);
  add("frontend-dist/index.html", "INDEX", false);
  // 5000 bytes spans several 512-byte tar blocks, so the reader must join blocks.
  add("frontend-dist/_nuxt/app.js", std::string(5000, 'x'), false);
  add("other/secret.txt", "no", false);
  // Closing writes the final blocks, so used is complete only after this call.
  archive_write_close(a);
  archive_write_free(a);

  auto whole = FileTree::fromTar(Bytes(reinterpret_cast<const std::uint8_t*>(buf.data()), used));
  ASSERT_TRUE(whole.ok()) << whole.error();
  auto sub = whole->sub("frontend-dist");
  ASSERT_TRUE(sub.ok());
  ASSERT_NE(sub->file("index.html"), nullptr);
  // Paths under sub are relative to the new root. _nuxt counts as a folder even though the archive
  // has no entry of its own for it.
  EXPECT_EQ(sub->file("_nuxt/app.js")->size(), 5000u);
  EXPECT_TRUE(sub->isDir("_nuxt"));
  // Entries outside the chosen folder are not reachable under it.
  EXPECT_EQ(sub->file("other/secret.txt"), nullptr);
  EXPECT_FALSE(whole->sub("missing").ok());

  // 1024 bytes of repeated text hold no valid tar header, so fromTar must fail rather than return
  // an empty tree.
  std::string garbage(1024, 'g');
  EXPECT_FALSE(FileTree::fromTar(Bytes(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size())).ok());
}
