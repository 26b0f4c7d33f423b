/*
 * Reads a robots.txt by a chain of fetches that it steers itself: each result goes to
 * RobotsRequest::take, which either moves url_ on to a redirect's target, so that RobotsReader
 * asks again, or keeps the result for answer() to present.
 */
#include "web/robots_fetch.h"

#include <utility>

#include "web/url.h"

bool isRobotsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

FetchOptions robotsTxtFetchOptions() {
  FetchOptions options;
  options.ungated = true;
  options.followsRedirects = false;
  options.keepBytes = kMaxRobotsTxtBytes;
  return options;
}

bool RobotsRequest::take(FetchResult result) {
  if (result.outcome == FetchOutcome::kAnswered && isRobotsRedirect(result.httpStatus) &&
      redirects_ < kMaxRobotsRedirects && !result.location.empty()) {
    // Resolved against the address just asked for, not the first one, so a relative Location on a
    // later hop stays on that hop's host.
    std::optional<std::string> target = resolveUrl(url_, result.location);
    if (target && isWebUrl(*target)) {
      url_ = std::move(*target);
      ++redirects_;
      return true;
    }
  }
  last_ = std::move(result);
  return false;
}

RobotsAnswer RobotsRequest::answer() const {
  RobotsAnswer answer;
  answer.status = last_.statusNumber();
  answer.body = last_.page;
  answer.error = last_.error;
  answer.interrupted = last_.outcome == FetchOutcome::kCancelled;
  return answer;
}

RobotsReader::RobotsReader(PageFetcher& fetcher, const std::string& origin, Done done)
    : fetcher_(fetcher), request_(robotsTxtUrl(origin)), done_(std::move(done)) {
  ask();
}

RobotsReader::~RobotsReader() {
  if (underWay_) fetcher_.cancel(fetch_);
}

void RobotsReader::ask() {
  underWay_ = true;
  fetch_ = fetcher_.start(
      request_.url(), [](std::string_view) {}, [this](FetchResult result) { onResult(std::move(result)); },
      robotsTxtFetchOptions());
}

void RobotsReader::onResult(FetchResult result) {
  // Cleared before take(), as this fetch is over and the destructor has nothing to cancel; ask()
  // sets it again.
  underWay_ = false;
  if (request_.take(std::move(result))) {
    ask();
    return;
  }
  finished_ = true;
  done_(request_.answer());
}
