#include "crawler/crawl_hooks.h"

#include <algorithm>
#include <string>

#include "web/web_context.h"

CrawlHooks::CrawlHooks(FriendNetwork& network, const GatherProgress& progress, const CrawlSettings& settings)
    : network_(network), settings_(settings) {
  if (settings_.observer == nullptr) return;
  settings_.web->fetcher().setWaitReport([this, &progress](std::string_view what, long msLeft) {
    settings_.observer->onWaiting(network_, progress, what, static_cast<double>(msLeft) / 1000);
  });
}

CrawlHooks::~CrawlHooks() {
  PageFetcher& fetcher = settings_.web->fetcher();
  fetcher.setGate({});
  fetcher.setWaitReport({});
}

std::optional<GatherEnd> CrawlHooks::beforeVisit() {
  if (settings_.robots != RobotsPolicy::kObey || robotsRead_) return std::nullopt;
  const Person* next = network_.nextPerson();
  if (next == nullptr) return std::nullopt;
  robotsRead_ = true;
  return readRobotsTxt(next->id);
}

std::optional<GatherEnd> CrawlHooks::readRobotsTxt(int32_t nextId) {
  WebContext& web = *settings_.web;
  const std::string url = robotsTxtUrl(web.root().siteOrigin());
  const FetchResult fetched = web.fetcher().fetch(url, [](std::string_view) {});
  RobotsAnswer answer;
  answer.status = fetched.statusNumber();
  answer.body = fetched.page;
  answer.error = fetched.error;
  answer.interrupted = fetched.outcome == FetchOutcome::kCancelled || web.interrupt().requested();
  const std::string_view token =
      settings_.robotsAgent.empty() ? productTokenOf(web.settings().userAgent) : settings_.robotsAgent;
  Status decided = RobotsGate::fromAnswer(answer, token, &gate_);
  if (decided.isCancelled()) {
    std::fprintf(settings_.errors, "quorvale: interrupted; person %d will be visited again by a later -gather\n",
                 nextId);
    return GatherEnd::kInterrupted;
  }
  if (!decided.ok()) {
    std::fprintf(settings_.errors, "quorvale: gather stopped: %s: %s\n", url.c_str(), decided.message().c_str());
    return GatherEnd::kPageFailed;
  }
  if (std::optional<int64_t> delayMs = gate_.rules().crawlDelayMs(); delayMs && *delayMs > web.settings().delayMs) {
    std::fprintf(settings_.errors, "quorvale: the site's robots.txt asks for %lld ms between requests\n",
                 static_cast<long long>(*delayMs));
    web.settings().delayMs = static_cast<long>(*delayMs);
  }
  const SiteRoot& root = web.root();
  web.fetcher().setGate([this, &root](const std::string& page) -> std::optional<std::string> {
    // The site's robots.txt says nothing of other sites' pages.
    if (!root.isSiteOrigin(page) || gate_.allowed(page)) return std::nullopt;
    return std::string("disallowed by the site's robots.txt");
  });
  return std::nullopt;
}
