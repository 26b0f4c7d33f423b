#include "web/request_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A console that keeps each piece it is handed apart.
struct Pieces {
  std::vector<std::string> pieces;
  ConsoleSink sink() {
    return [this](std::string_view text) { pieces.emplace_back(text); };
  }
};

TEST(RequestLinesTest, EachKindOfEndPrintsItsPiecesAndGivesItsError) {
  using Kind = RequestEnd::Kind;
  struct Case {
    const char* what;
    RequestEnd end;
    std::vector<std::string> pieces;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"answer", {.kind = Kind::kAnswered, .status = 200}, {"status 200\n"}, ""},
      {"answer that failed", {.kind = Kind::kAnswered, .status = 503}, {"status 503\n"}, ""},
      {"time-out in whole seconds",
       {.kind = Kind::kTimedOut, .timeoutMs = 90000},
       {"status -905\n", "  Timeout: more than 90 seconds\n"},
       "time-out after 90 seconds"},
      {"time-out rounded up",
       {.kind = Kind::kTimedOut, .timeoutMs = 1001},
       {"status -905\n", "  Timeout: more than 2 seconds\n"},
       "time-out after 2 seconds"},
      {"page too large",
       {.kind = Kind::kTooLarge, .maxPageBytes = 1000},
       {"status -23\n", "  Page larger than 1000 bytes: not taken\n"},
       "page larger than 1000 bytes"},
      {"connection died under the request",
       {.kind = Kind::kEmptyReply},
       {"Empty reply from server\n", "status -52\n"},
       "Server returned nothing (no headers, no data)"},
      {"failure with libcurl's message, its elapsed time taken out",
       {.kind = Kind::kTransportError,
        .code = CURLE_COULDNT_CONNECT,
        .libraryText = "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"},
       {"Failed to connect to 127.0.0.1 port 9: Couldn't connect to server\n", "status -7\n"},
       "Couldn't connect to server"},
      {"failure without a message of its own",
       {.kind = Kind::kTransportError, .code = CURLE_UNSUPPORTED_PROTOCOL},
       {"Unsupported protocol\n", "status -1\n"},
       "Unsupported protocol"},
      {"interrupt",
       {.kind = Kind::kInterrupted},
       {"Operation was aborted by an application callback\n", "status -42\n"},
       "interrupted"},
  };
  for (const Case& c : cases) {
    Pieces console;
    printRequestEnd(console.sink(), c.end);
    EXPECT_EQ(console.pieces, c.pieces) << c.what;
    EXPECT_EQ(endError(c.end), c.error) << c.what;
  }
}

TEST(RequestLinesTest, EachRedirectStepPrintsWhyTheFetchEndsThere) {
  using Kind = RedirectStep::Kind;
  struct Case {
    RedirectStep step;
    std::string location;
    std::vector<std::string> pieces;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{Kind::kFollow, "http://site/next"}, "next", {}, ""},
      {{Kind::kNoTarget, ""}, "", {}, "redirect without a target"},
      {{Kind::kInvalidTarget, ""},
       "mailto:someone@example.com",
       {"  Redirect target 'mailto:someone@example.com' is not a valid URL\n"},
       "redirect to an invalid URL"},
      {{Kind::kOtherScheme, "ftp://site/file"},
       "/ftp-relative",
       {"  Redirect to 'ftp://site/file' refused: only http and https are fetched\n"},
       "redirect to a scheme other than http or https"},
      {{Kind::kTooMany, "http://site/21"}, "/21", {"  Too many redirects: gave up after 20\n"}, "too many redirects"},
  };
  for (const Case& c : cases) {
    Pieces console;
    printRedirectStep(console.sink(), c.step, c.location);
    EXPECT_EQ(console.pieces, c.pieces) << c.error;
    EXPECT_EQ(redirectError(c.step), c.error);
  }
}

TEST(RequestLinesTest, ARequestOpensAndARedirectIsFollowedOrNotOnTheSameLine) {
  Pieces console;
  printOpening(console.sink(), "http://site/a");
  printRequestEnd(console.sink(), {.kind = RequestEnd::Kind::kAnswered, .status = 302});
  printRedirectFollowed(console.sink());
  printOpening(console.sink(), "http://site/b");
  printRequestEnd(console.sink(), {.kind = RequestEnd::Kind::kAnswered, .status = 302});
  printRedirectRefused(console.sink(), "http://site/c", "robots.txt says no");
  EXPECT_EQ(console.pieces,
            (std::vector<std::string>{"  Opening: '", "http://site/a", "' ... ", "status 302\n", "  (Redirected)",
                                      "  Opening: '", "http://site/b", "' ... ", "status 302\n",
                                      "  Redirect to 'http://site/c' not followed: robots.txt says no\n"}));
  EXPECT_EQ(redirectRefusedError("http://site/c", "robots.txt says no"),
            "redirected to http://site/c, robots.txt says no");
}

TEST(RequestLinesTest, ARetryWaitNamesAPageOfTheSiteByItsPath) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::string origin = "http://site.test:8080";
  const std::vector<Case> cases = {
      {origin + "/user.jsp?id=5", "retry of /user.jsp?id=5"},
      {"http://other.test/page", "retry of http://other.test/page"},
  };
  for (const Case& c : cases) EXPECT_EQ(retryWaitName(c.url, origin), c.expected);
}

TEST(PrintLibraryTextTest, FormatsAndEndsTheLine) {
  std::string console;
  EXPECT_EQ(printLibraryText([&](std::string_view text) { console += text; }, "%d-%s", 7, "ab"), 4);
  EXPECT_EQ(console, "7-ab\n");
}

TEST(PrintLibraryTextTest, CutsTextLongerThanTheBuffer) {
  std::string console;
  const std::string longText(30000, 'x');
  EXPECT_EQ(printLibraryText([&](std::string_view text) { console += text; }, "%s", longText.c_str()), 19999);
  EXPECT_EQ(console, std::string(19999, 'x') + "\n");
}

}  // namespace
