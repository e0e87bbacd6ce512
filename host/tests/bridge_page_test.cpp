#include <gtest/gtest.h>

#include <atomic>

#include "bridge/page_access.h"

using namespace korvaz;
using namespace korvaz::bridge;

// Which page addresses count as the app, for the embedded origin and for the
// development server's.
TEST(BridgePageAccess, OnlyTheAppOriginIsAdmitted) {
  const PageAccess embedded("korvaz://app");
  const PageAccess dev("http://127.0.0.1:3000");
  struct Case {
    const char* page;
    bool embedded, dev;
  } cases[] = {
      {"korvaz://app/", true, false},
      {"korvaz://app", true, false},
      {"korvaz://app/s/acme/w/general?tab=1#top", true, false},
      {"korvaz://app.evil/", false, false},
      {"korvaz://app:8080/", false, false},
      {"korvaz://app@evil/", false, false},
      {"korvaz://evil/korvaz://app/", false, false},
      {"https://evil.example/?next=korvaz://app/", false, false},
      {"blob:korvaz://app/5f3c", false, false},
      {"about:blank", false, false},
      {"data:text/html,<script>parent.postMessage(1)</script>", false, false},
      {"file:///etc/passwd", false, false},
      {"", false, false},
      {"http://127.0.0.1:3000/", false, true},
      {"http://127.0.0.1:3000/s/acme", false, true},
      {"http://127.0.0.1:30001/", false, false},
      {"http://127.0.0.1:3000.evil/", false, false},
      {"https://127.0.0.1:3000/", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(embedded.admits(c.page), c.embedded) << c.page;
    EXPECT_EQ(dev.admits(c.page), c.dev) << c.page;
  }
  // An app origin that could not be worked out admits nothing, not even the
  // addresses that have no origin either.
  EXPECT_FALSE(PageAccess("").admits("about:blank"));
  EXPECT_FALSE(PageAccess("").admits(""));
}

// The page address decides before any method runs.
TEST(BridgePageAccess, CallsFromElsewhereRunNothing) {
  std::atomic<int> calls = 0;
  Registry services;
  services.add("p/x.T.Ping", [&calls](const Json&) -> Result<Json> {
    ++calls;
    return Json("pong");
  });
  const std::string message = Json{{"id", fnv1a32("p/x.T.Ping")}, {"args", Json::array()}}.dump();
  const PageAccess access("korvaz://app");

  for (const char* page : {"https://evil.example/", "korvaz://app.evil/", "about:blank", "data:text/html,x"}) {
    PageAnswer a = access.answer(&services, page, message);
    EXPECT_FALSE(a.ok) << page;
    EXPECT_EQ(a.text, "bridge: origin not allowed") << page;
  }
  EXPECT_EQ(calls, 0);

  PageAnswer ok = access.answer(&services, "korvaz://app/s/acme", message);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "\"pong\"");
  EXPECT_EQ(calls, 1);

  PageAnswer none = access.answer(nullptr, "korvaz://app/", message);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.text, "bridge: no bound services");
}

TEST(BridgePageAccess, RelayScriptCarriesTheAllowedOriginAsJson) {
  const std::string script = PageAccess("korvaz://app").relayScript();
  EXPECT_NE(script.find("var allowed = [\"korvaz://app\"];"), std::string::npos);
  EXPECT_NE(script.find(std::string("window.webkit.messageHandlers.") + kHandlerName + ";"), std::string::npos);
  EXPECT_EQ(script.find("__"), std::string::npos) << "a placeholder was left in";
  // An origin is written as a JSON string: a quote cannot end the literal.
  const std::string odd = PageAccess("http://a\"];alert(1);//").relayScript();
  EXPECT_NE(odd.find(R"(var allowed = ["http://a\"];alert(1);//"];)"), std::string::npos);
}
