#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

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

// A large string answer leaves the reply: the page gets a one-time address
// under the app origin, and the store hands the text out once, within the
// time-out, by that id only.
TEST(BridgePageAccess, LargeStringAnswersBecomeOneTimeResources) {
  auto t = std::chrono::steady_clock::time_point{};
  OnceStore store(std::chrono::seconds(30), [&t] { return t; });
  std::vector<std::chrono::milliseconds> scheduled;
  store.onPut([&](std::chrono::milliseconds ttl) { scheduled.push_back(ttl); });
  Registry services;
  std::string value;
  services.addString("p/x.T.Files", [&](const Json&) -> Result<std::string> { return value; });
  services.addString("p/x.T.Fail", [](const Json&) -> Result<std::string> { return fail("clipboard: gone"); });
  PageAccess access("korvaz://app");
  access.keepLargeAnswers(&store, 32);
  auto call = [&](const char* name) {
    return access.answer(&services, "korvaz://app/", Json{{"id", fnv1a32(name)}, {"args", Json::array()}}.dump());
  };

  value = "[\"small\"]";  // below the threshold: in the reply, as a JSON string
  PageAnswer small = call("p/x.T.Files");
  EXPECT_TRUE(small.ok);
  EXPECT_FALSE(small.resource);
  EXPECT_EQ(Json::parse(small.text), value);
  EXPECT_TRUE(scheduled.empty());

  PageAnswer failed = call("p/x.T.Fail");
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.resource);
  EXPECT_EQ(failed.text, "clipboard: gone");

  value = R"([{"name":"caf\u00e9 \"q\".txt","data":"aGk="}])";
  PageAnswer a = call("p/x.T.Files"), b = call("p/x.T.Files");
  ASSERT_TRUE(a.ok && a.resource && b.ok && b.resource);
  const std::string prefix = "korvaz://app" + std::string(OnceStore::kPath);
  ASSERT_TRUE(a.text.starts_with(prefix)) << a.text;
  const std::string idA = a.text.substr(prefix.size()), idB = b.text.substr(prefix.size());
  EXPECT_EQ(idA.find_first_not_of("0123456789abcdef"), std::string::npos) << idA;
  EXPECT_EQ(idA.size(), 32u);
  EXPECT_NE(idA, idB);
  EXPECT_EQ(scheduled, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(30), std::chrono::seconds(30)}));

  // Not by a near id, a path, or a prefix; the body is the string itself, once.
  for (std::string guess : {idA.substr(0, 31) + (idA[31] == '0' ? "1" : "0"), std::string("../index.html"),
                            idA.substr(0, 16), std::string()})
    EXPECT_EQ(store.take(guess), nullptr) << guess;
  auto body = store.take(idA);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, value);
  EXPECT_EQ(store.take(idA), nullptr) << "a second read";

  // Past the time-out it is gone, whether asked for or swept.
  EXPECT_EQ(store.expire(), 1u);
  t += std::chrono::seconds(30);
  EXPECT_EQ(store.take(idB), nullptr);
  PageAnswer c = call("p/x.T.Files");
  t += std::chrono::seconds(31);
  EXPECT_EQ(store.expire(), 0u);
  EXPECT_EQ(store.take(c.text.substr(prefix.size())), nullptr);

  // Without a store (a development server's pages) the answer stays in the reply.
  PageAccess dev("http://127.0.0.1:3000");
  PageAnswer inline_ = dev.answer(&services, "http://127.0.0.1:3000/",
                                  Json{{"id", fnv1a32("p/x.T.Files")}, {"args", Json::array()}}.dump());
  EXPECT_FALSE(inline_.resource);
  EXPECT_EQ(Json::parse(inline_.text), value);
}
