#include "crawler/crawl_hooks.h"

#include <algorithm>
#include <string>

#include "web/robots_origin.h"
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

std::string_view CrawlHooks::productToken() const {
  if (!settings_.robotsAgent.empty()) return settings_.robotsAgent;
  return productTokenOf(settings_.web->settings().userAgent);
}

std::optional<GatherEnd> CrawlHooks::beforeVisit() {
  if (settings_.robots != RobotsPolicy::kObey) return std::nullopt;
  if (robotsRead_ && settings_.web->robotsBook().fresh(siteOrigin_) != nullptr) return std::nullopt;
  const Person* next = network_.nextPerson();
  if (next == nullptr) return std::nullopt;
  robotsRead_ = true;
  return readSiteRobotsTxt(next->id);
}

std::optional<GatherEnd> CrawlHooks::readSiteRobotsTxt(int32_t nextId) {
  WebContext& web = *settings_.web;
  siteOrigin_ = robotsOriginOf(web.root().siteOrigin()).value_or(web.root().siteOrigin());
  std::optional<Status> decided;
  RobotsGate gate;
  {
    RobotsReader reader(web.fetcher(), siteOrigin_, [&](const RobotsAnswer& answer) {
      RobotsAnswer read = answer;
      read.interrupted = read.interrupted || web.interrupt().requested();
      decided = RobotsGate::fromAnswer(read, productToken(), &gate);
    });
    siteReader_ = &reader;
    while (!decided) web.fetcher().run();
    siteReader_ = nullptr;
  }
  if (decided->isCancelled()) {
    std::fprintf(settings_.errors, "quorvale: interrupted; person %d will be visited again by a later -gather\n",
                 nextId);
    return GatherEnd::kInterrupted;
  }
  if (!decided->ok()) {
    std::fprintf(settings_.errors, "quorvale: gather stopped: %s: %s\n", robotsTxtUrl(web.root().siteOrigin()).c_str(),
                 decided->message().c_str());
    return GatherEnd::kPageFailed;
  }
  siteGate_ = gate;
  const int64_t before = web.fetcher().originGap(siteOrigin_);
  siteDelayMs_ = paceOf(siteOrigin_, siteGate_.rules());
  if (siteDelayMs_ != before && siteDelayMs_ > web.settings().delayMs) {
    std::fprintf(settings_.errors, "quorvale: the site's robots.txt asks for %lld ms between requests\n",
                 static_cast<long long>(siteDelayMs_));
  }
  web.robotsBook().record(siteOrigin_, Status::Ok(), std::move(gate));
  web.fetcher().setGate([this](const std::string& url) { return verdict(url); });
  return std::nullopt;
}

int64_t CrawlHooks::paceOf(const std::string& origin, const RobotsRules& rules) {
  const int64_t delayMs = rules.crawlDelayMs().value_or(0);
  settings_.web->fetcher().setOriginGap(origin, static_cast<long>(delayMs));
  return delayMs;
}

namespace {

// What gate, the robots.txt of whose, says of the page at url.
GateVerdict judge(const RobotsGate& gate, const std::string& url, const std::string& whose) {
  std::optional<std::string_view> rule = gate.disallowedBy(url);
  if (!rule) return GateVerdict();
  return GateVerdict::refuse("disallowed by " + whose + " (" + std::string(*rule) + ")");
}

}  // namespace

GateVerdict CrawlHooks::verdict(const std::string& url) {
  const SiteRoot& root = settings_.web->root();
  if (root.isPlainPage(url) || root.isSiteOrigin(url)) return judge(siteGate_, url, "the site's robots.txt");
  const std::optional<std::string> origin = robotsOriginOf(url);
  // Not an address that can be asked for; the fetch fails on its own.
  if (!origin) return GateVerdict();
  if (*origin == siteOrigin_) return judge(siteGate_, url, "the site's robots.txt");
  if (const RobotsBook::Entry* entry = settings_.web->robotsBook().fresh(*origin)) {
    if (!entry->decided.ok()) return GateVerdict::refuse(entry->decided.message());
    return judge(entry->gate, url, "the robots.txt of " + *origin);
  }
  readRobotsTxtOf(*origin);
  return GateVerdict::hold();
}

bool CrawlHooks::readsRobotsTxtWith(uint64_t fetch) const {
  if (siteReader_ != nullptr && siteReader_->fetch() == fetch) return true;
  for (const auto& [origin, reader] : readers_) {
    if (reader && !reader->finished() && reader->fetch() == fetch) return true;
  }
  return false;
}

void CrawlHooks::readRobotsTxtOf(const std::string& origin) {
  std::unique_ptr<RobotsReader>& reader = readers_[origin];
  if (reader && !reader->finished()) return;
  // A reading may end inside the call that gets here: it is kept.
  if (reader) endedReaders_.push_back(std::move(reader));
  reader = std::make_unique<RobotsReader>(
      settings_.web->fetcher(), origin, [this, origin](const RobotsAnswer& answer) { onRobotsTxtOf(origin, answer); });
}

void CrawlHooks::onRobotsTxtOf(const std::string& origin, const RobotsAnswer& answer) {
  WebContext& web = *settings_.web;
  // A Ctrl-C ends every fetch, those that waited for this one too.
  if (answer.interrupted || web.interrupt().requested()) return;
  RobotsGate gate;
  Status decided = RobotsGate::fromAnswer(answer, productToken(), &gate, origin);
  if (decided.ok()) paceOf(origin, gate.rules());
  web.robotsBook().record(origin, std::move(decided), std::move(gate));
  web.fetcher().releaseHeld();
}
