#include <gtest/gtest.h>

#include "update/version.h"

using namespace korvaz::update;

TEST(UpdateVersion, NewerFollowsSemverWithTheVPrefixQuirk) {
  struct Case {
    const char* manifest;
    const char* running;
    bool newer;
  } cases[] = {
      {"0.2.27", "0.2.26", true},
      {"0.2.26", "0.2.26", false},
      {"0.2.26-rc.1", "0.2.26", false},  // a pre-release ranks below its release
      {"0.2.26", "0.2.26-rc.1", true},
      {"v0.3.0", "0.2.26", false},  // "vv0.3.0" is invalid, never newer
      {"0.3", "0.2.26", true},      // short form 0.3.0
      {"1", "0.9.9", true},
      {"0.2.26+build.5", "0.2.26", false},  // build metadata ignored
      {"0.2.27+build.5", "0.2.26", true},
      {"0.10.0", "0.9.0", true},  // numeric, not lexical
      {"1.0.0-rc.10", "1.0.0-rc.9", true},
      {"1.0.0-rc.1", "1.0.0-beta", true},           // alphanumeric ASCII order
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric above numeric
      {"1.0.0-alpha.1", "1.0.0-alpha", true},       // longer identifier list wins
      {"01.0.0", "0.2.26", false},                  // leading zero: invalid
      {"1.0.0-01", "0.2.26", false},
      {"1.2-rc.1", "0.2.26", false},  // short forms carry no pre-release
      {"1.0.0.0", "0.2.26", false},
      {"garbage", "0.2.26", false},
      {"", "0.2.26", false},
      {"0.0.1", "", true},  // an empty running version takes anything
      {"garbage", "", true},
      {"1.0.0", "not-a-version", true},  // anything valid beats an invalid running version
  };
  for (const auto& c : cases) EXPECT_EQ(isNewer(c.manifest, c.running), c.newer) << c.manifest << " vs " << c.running;
}

TEST(UpdateVersion, InvalidVersionsRankBelowValidOnesAndTie) {
  EXPECT_LT(compareSemver("vx", "v0.0.0"), 0);
  EXPECT_GT(compareSemver("v0.0.0", "vx"), 0);
  EXPECT_EQ(compareSemver("vx", "vy"), 0);
  EXPECT_EQ(compareSemver("v1", "v1.0.0"), 0);
  EXPECT_EQ(compareSemver("v1.2", "v1.2.0"), 0);
}
