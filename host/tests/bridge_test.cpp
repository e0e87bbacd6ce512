/*
 * Checks the bridge registry end to end: method ids are FNV-1a hashes of qualified names; calls
 * decode positional arguments and fail with exact error texts; events reach a sink only once one
 * is set; answers and event scripts are repaired to valid UTF-8; members are bound by their
 * signature. Each test fills a fresh Registry and calls it by hashed id, as the page does. Parsed
 * messages go through dispatch, serialized text through answer, and an id plus arguments directly
 * through call.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "common/utf8.h"

#include <utility>

using namespace korvaz;
using namespace korvaz::bridge;

TEST(Bridge, MethodIdsAreFnv1a32) {
  // Reference values of the 32-bit FNV-1a hash.
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
  // A qualified name is the build's package, a slash, then the dotted service and method names.
  EXPECT_EQ(qualifiedName("shell", "NativeShell", "SetBadge"),
            std::string(KORVAZ_BRIDGE_PACKAGE) + "/shell.NativeShell.SetBadge");
}

// Join decodes a string at index 0 and a bool at index 1, and passes any decode error straight
// back as its own failure.
TEST(Bridge, DispatchesPositionalArgumentsAndErrors) {
  Registry r;
  r.add("p/x.T.Join", [](const Json& args) -> Result<Json> {
    auto a = arg<std::string>(args, 0);
    if (!a) return a.errorValue();
    auto b = arg<bool>(args, 1);
    if (!b) return b.errorValue();
    return Json(*a + (*b ? "!" : "?"));
  });
  r.add("p/x.T.Fail", [](const Json&) -> Result<Json> { return fail("badge: no active window yet"); });
  r.add("p/x.T.Throw", [](const Json&) -> Result<Json> { throw std::runtime_error("boom"); });

  auto ok = r.dispatch({{"id", fnv1a32("p/x.T.Join")}, {"args", {"hi", true}}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), "hi!");

  // Argument numbers in the errors are 1-based. A call with no "args" is fine for a method that
  // reads none. An unknown integer id is echoed back. A non-integer id, non-array args or a
  // non-object message are all "malformed bridge call", and a thrown exception becomes "internal
  // error in" followed by the name.
  struct Case {
    Json message;
    std::string error;
  } cases[] = {
      {{{"id", fnv1a32("p/x.T.Fail")}}, "badge: no active window yet"},
      {{{"id", fnv1a32("p/x.T.Join")}, {"args", {"hi"}}}, "missing argument 2"},
      {{{"id", fnv1a32("p/x.T.Join")}, {"args", {1, true}}}, "argument 1 has the wrong type"},
      {{{"id", 12345}}, "unknown bound method 12345"},
      {{{"id", "x"}}, "malformed bridge call"},
      {{{"id", fnv1a32("p/x.T.Join")}, {"args", "no"}}, "malformed bridge call"},
      {Json("text"), "malformed bridge call"},
      {{{"id", fnv1a32("p/x.T.Throw")}}, "internal error in p/x.T.Throw"},
  };
  for (const auto& c : cases) {
    auto res = r.dispatch(c.message);
    ASSERT_FALSE(res.ok()) << c.message.dump();
    EXPECT_EQ(res.error(), c.error) << c.message.dump();
  }
}

TEST(Bridge, EventBusDeliversToSink) {
  EventBus bus;
  // The event emitted before the sink exists is dropped, not queued: the sink later sees only one
  // event.
  bus.emit("dropped", {});  // no sink yet: nothing happens
  std::vector<std::pair<std::string, Json>> got;
  bus.setSink([&](const std::string& n, const Json& d) { got.emplace_back(n, d); });
  bus.emit("korvaz:notification-clicked", {{"id", "n1"}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "korvaz:notification-clicked");
  EXPECT_EQ(got[0].second["id"], "n1");
}

TEST(Bridge, AnswersThePageWithValidUtf8AndNeverThrows) {
  Registry r;
  // A Latin-1 byte, a lone continuation byte and a UTF-16 byte order mark, as
  // servers and files deliver them.
  const std::string raw = std::string("caf\xe9 \x80 ") + "\xff\xfe" + "ok";
  // Each bad byte becomes U+FFFD (EF BF BD), so the two bytes FF FE give two replacements, while
  // the valid ASCII around them is kept.
  const std::string repaired = "caf\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBDok";
  r.add("p/x.T.Text", [&](const Json&) -> Result<Json> { return Json{{"notes", raw}, {"list", {raw}}}; });
  r.add("p/x.T.Fail", [&](const Json&) -> Result<Json> { return fail("download: Get \"" + raw + "\": refused"); });
  r.add("p/x.T.Throw42", [](const Json&) -> Result<Json> { throw 42; });

  auto call = [&](const std::string& name) {
    return r.answer(Json{{"id", fnv1a32(name)}, {"args", Json::array()}}.dump());
  };
  PageAnswer text = call("p/x.T.Text");
  ASSERT_TRUE(text.ok);
  EXPECT_EQ(Json::parse(text.text), (Json{{"notes", repaired}, {"list", {repaired}}}));

  PageAnswer failed = call("p/x.T.Fail");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "download: Get \"" + repaired + "\": refused");

  // Even a thrown value that is not a std::exception is turned into an internal error instead of
  // escaping.
  PageAnswer thrown = call("p/x.T.Throw42");
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.text, "internal error in p/x.T.Throw42");

  // Bad input is rejected, not repaired: invalid UTF-8 inside the JSON, text that is not JSON, and
  // empty input all get the malformed answer.
  for (std::string bad : {std::string("{\"id\": 1, \"args\": [\"\xff\"]}"), std::string("not json"), std::string()}) {
    PageAnswer a = r.answer(bad);
    EXPECT_FALSE(a.ok) << bad;
    EXPECT_EQ(a.text, "malformed bridge call") << bad;
  }

  // Host events carry the same repair.
  std::string script = eventScript("vornik:updater:update-available", {{"notes", raw}});
  // The event script comes back from validUtf8 unchanged, so it was already valid.
  EXPECT_EQ(korvaz::validUtf8(script), script);
  EXPECT_NE(script.find("caf\xEF\xBF\xBD"), std::string::npos) << script;
}

// A member function bound by its signature: the parameters decode the
// arguments by position, the result type decides the answer.
TEST(Bridge, BoundMembersDecodeByTheirSignature) {
  // The service covers the three result kinds that are bound: Status, Result of a value, and a
  // plain returned value.
  struct Service {
    std::vector<std::string> seen;
    Status Set(const std::string& label, bool loud) {
      seen.push_back(label + (loud ? "!" : ""));
      if (label.empty()) return fail("label: empty");
      return {};
    }
    Result<std::int64_t> Count(std::int64_t n) { return n < 0 ? Result<std::int64_t>(fail("negative")) : n * 2; }
    std::string Name() const { return "svc"; }
  } svc;
  Registry r;
  bindMethod(r, "p/x.S.Set", svc, &Service::Set);
  bindMethod(r, "p/x.S.Count", svc, &Service::Count);
  // std::as_const lets the const member Name bind on a const object.
  bindMethod(r, "p/x.S.Name", std::as_const(svc), &Service::Name);

  struct Case {
    const char* method;
    Json args;
    bool ok;
    Json answer;  // the value, or the error text
  } cases[] = {
      {"p/x.S.Set", {"3", true}, true, nullptr},
      {"p/x.S.Set", {"", false}, false, "label: empty"},
      {"p/x.S.Set", {"3"}, false, "missing argument 2"},
      {"p/x.S.Set", {"3", "yes"}, false, "argument 2 has the wrong type"},
      {"p/x.S.Set", {7, true}, false, "argument 1 has the wrong type"},
      {"p/x.S.Count", {21}, true, 42},
      {"p/x.S.Count", {-1}, false, "negative"},
      {"p/x.S.Name", Json::array(), true, "svc"},
  };
  for (const auto& c : cases) {
    // call takes the id and the arguments directly, with no message parsing.
    auto res = r.call(fnv1a32(c.method), c.args);
    ASSERT_EQ(res.ok(), c.ok) << c.method << " " << c.args.dump();
    if (c.ok)
      EXPECT_EQ(res.value(), c.answer) << c.method;
    else
      EXPECT_EQ(res.error(), c.answer.get<std::string>()) << c.method << " " << c.args.dump();
  }
  // Only calls whose arguments decode reach the member, with those values.
  EXPECT_EQ(svc.seen, (std::vector<std::string>{"3!", ""}));
}
