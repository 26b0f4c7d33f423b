#ifndef QUORVALE_WEB_FETCH_RULES_H_
#define QUORVALE_WEB_FETCH_RULES_H_

#include <curl/curl.h>

#include <string>

// The rules a fetch follows after an answer, apart from how it is fetched.

constexpr int kMaxRedirects = 20;  // 302 answers followed at most in one fetch, retries included

// Statuses of an answer that may be different when asked again: 429, 500,
// 502, 503 and 504.
bool mayPassStatus(int status);

// Transport failures that may pass: refused, reset or dropped connections,
// cut-off answers, time-outs.
bool mayPassFailure(CURLcode code);

// Failures that, before any byte of an answer, mean the connection died
// under the request: the site closed or reset it.
bool isDeadConnection(CURLcode code);

// What follows a 302 answer that is to be followed.
struct RedirectStep {
  enum class Kind {
    kFollow,         // ask for target
    kNoTarget,       // the answer named none: it ends the fetch, page and all
    kInvalidTarget,  // its Location is not a valid URL
    kOtherScheme,    // target is neither http nor https
    kTooMany,        // kMaxRedirects were followed already
  };
  Kind kind = Kind::kFollow;
  std::string target;  // with kFollow and kOtherScheme: the absolute address
};

// The step after a 302 from url whose Location header, trimmed, is
// location, when the fetch has followed `followed` redirects so far, in all
// of its attempts.
RedirectStep redirectStep(const std::string& url, const std::string& location, int followed);

#endif  // QUORVALE_WEB_FETCH_RULES_H_
