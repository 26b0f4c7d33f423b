/*
 * Checks the retry and redirect rules from tables of cases, calling the functions directly with no
 * network. The expectations are non-fatal, so one failing row does not hide those after it.
 */
#include "web/fetch_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FetchRulesTest, WhatMayPassWhenAskedAgain) {
  for (int status : {429, 500, 502, 503, 504}) EXPECT_TRUE(mayPassStatus(status)) << status;
  // 501, 505 and 599 are here so that a rule taking the whole 5xx range would fail.
  for (int status : {200, 204, 302, 400, 403, 404, 501, 505, 599}) EXPECT_FALSE(mayPassStatus(status)) << status;

  struct Case {
    CURLcode code;
    bool mayPass;
    bool dead;  // the connection died under the request
  } cases[] = {
      {CURLE_COULDNT_CONNECT, true, false},
      {CURLE_PARTIAL_FILE, true, false},
      {CURLE_OPERATION_TIMEDOUT, true, false},
      {CURLE_GOT_NOTHING, true, true},
      {CURLE_SEND_ERROR, true, true},
      {CURLE_RECV_ERROR, true, true},
      {CURLE_HTTP2, true, false},
      {CURLE_HTTP2_STREAM, true, false},
      {CURLE_COULDNT_RESOLVE_HOST, false, false},
      {CURLE_URL_MALFORMAT, false, false},
      {CURLE_WRITE_ERROR, false, false},
      {CURLE_PEER_FAILED_VERIFICATION, false, false},
      {CURLE_OK, false, false},
  };
  for (const Case& c : cases) {
    // Both predicates run on the same row: the three dead-connection codes may also pass, while
    // CURLE_PARTIAL_FILE may pass without counting as dead.
    EXPECT_EQ(mayPassFailure(c.code), c.mayPass) << c.code;
    EXPECT_EQ(isDeadConnection(c.code), c.dead) << c.code;
  }
}

TEST(FetchRulesTest, RedirectStepByTargetAndHopsFollowed) {
  using Kind = RedirectStep::Kind;
  struct Case {
    const char* location;
    int followed;
    Kind kind;
    // Empty for kNoTarget, kInvalidTarget and kTooMany, which carry no address.
    const char* target;
  } cases[] = {
      {"second", 0, Kind::kFollow, "http://h/dir/second"},  // relative to the address answered
      {"/top?a=1", 3, Kind::kFollow, "http://h/top?a=1"},
      {"https://other:8443/x", 0, Kind::kFollow, "https://other:8443/x"},
      {"", 0, Kind::kNoTarget, ""},
      {"", kMaxRedirects, Kind::kNoTarget, ""},
      {"http://h:99999/", 0, Kind::kInvalidTarget, ""},
      {"ftp://h/file", 0, Kind::kOtherScheme, "ftp://h/file"},
      {"ftp://h/file", kMaxRedirects, Kind::kOtherScheme, "ftp://h/file"},  // named before the count
      // The limit counts every attempt's hops: a retry carries them over.
      {"next", kMaxRedirects - 1, Kind::kFollow, "http://h/dir/next"},
      {"next", kMaxRedirects, Kind::kTooMany, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.location) + " after " + std::to_string(c.followed));
    // The fixed base shows how a location resolves: "second" replaces only the last segment,
    // "first", while "/top?a=1" replaces the whole path.
    const RedirectStep step = redirectStep("http://h/dir/first", c.location, c.followed);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.target, c.target);
  }
}

}  // namespace
