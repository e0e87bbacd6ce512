/*
 * Checks NativeShell::OpenExternal against a table of addresses. Each case builds a fresh FakeHost
 * and shell, opens the address, and then compares either the single "open" call the host recorded
 * or the refusal text. Accepted addresses reach the host with a lowercased scheme and a space
 * written as %20. Refused addresses never reach the host. A second test makes the host's OpenURL
 * fail and expects that error back unchanged.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "shell_fakes.h"

using namespace korvaz;
using namespace korvaz::shell;
using namespace korvaz::shell::testing;

TEST(ShellExternal, OpensOnlyWebAndMailAddresses) {
  struct {
    const char* url;
    // The expected string shows the normalised form. Only the scheme's case changes, and a space
    // in the path becomes %20, while the case of the host and path stays as written.
    const char* opened;  // null: refused
  } cases[] = {
      {"https://example.com/docs?q=1#top", "https://example.com/docs?q=1#top"},
      {"HTTPS://Example.com/Path", "https://Example.com/Path"},
      {"Http://localhost:8080", "http://localhost:8080"},
      {"http://user:pw@host.example/", "http://user:pw@host.example/"},
      {"https://[::1]:9000/x", "https://[::1]:9000/x"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"MAILTO:team@example.com?subject=Hi", "mailto:team@example.com?subject=Hi"},
      {"javascript:alert(1)", nullptr},
      {"JavaScript://example.com/%0aalert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
      {"data:text/html,<script>alert(1)</script>", nullptr},
      {"ftp://example.com/file", nullptr},
      {"http:///path-only", nullptr},
      {"http:example.com", nullptr},
      {"https://", nullptr},
      {"mailto:", nullptr},
      {"mailto:?subject=no-address", nullptr},
      {"mailto://someone@example.com", nullptr},
      {"//example.com/no-scheme", nullptr},
      {"example.com", nullptr},
      {"", nullptr},
      {"://example.com", nullptr},
      {"https://exa mple.com/", nullptr},
      {"https://example.com:port/", nullptr},
      {"https://example.com/\nnext", nullptr},
      {"https://example.com/%zz", nullptr},
  };
  for (const auto& c : cases) {
    // A new host per case keeps calls made for one address out of the next case's expected call
    // list.
    FakeHost host;
    NativeShell shell({.host = &host});
    auto s = shell.OpenExternal(c.url);
    if (c.opened) {
      EXPECT_TRUE(s.ok()) << c.url << ": " << s.error();
      EXPECT_EQ(host.calls, std::vector<std::string>{std::string("open ") + c.opened}) << c.url;
    } else {
      ASSERT_FALSE(s.ok()) << c.url;
      // Every refusal gives this one message, whatever the cause: an unlisted scheme, no host, a
      // non-numeric port, whitespace, a control character or a malformed escape.
      EXPECT_EQ(s.error(), "only http, https and mailto links open externally") << c.url;
      EXPECT_TRUE(host.calls.empty()) << c.url;
    }
  }
}

TEST(ShellExternal, BrowserFailureIsReturned) {
  FakeHost host;
  host.openResult = fail("no default browser for https");
  NativeShell shell({.host = &host});
  auto s = shell.OpenExternal("https://example.com");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no default browser for https");
}
