#include "crawler/visit_pages.h"

#include <algorithm>
#include <utility>

VisitPages::VisitPages(PageFetcher& fetcher, CookieJar& jar, const FetchSettings& settings, uint64_t turn)
    : fetcher_(fetcher), jar_(jar), settings_(settings), turn_(turn) {}

VisitPages::~VisitPages() {
  for (const Entry& entry : entries_) {
    if (!entry.arrived) fetcher_.cancel(entry.fetch);
  }
}

VisitPages::Entry* VisitPages::find(uint64_t key) {
  for (Entry& entry : entries_) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

VisitPages::Entry* VisitPages::findAhead(const std::string& url) {
  for (Entry& entry : entries_) {
    if (!entry.taken && entry.url == url) return &entry;
  }
  return nullptr;
}

void VisitPages::askAhead(const std::string& url, bool sendNow) {
  if (std::any_of(entries_.begin(), entries_.end(), [&url](const Entry& entry) { return entry.url == url; })) return;
  Entry& entry = entries_.emplace_back();
  entry.url = url;
  entry.key = nextKey_++;
  entry.aheadFetch = true;
  ++aheadCount_;
  startFetch(entry, nullptr);
  if (sendNow) fetcher_.startWaiting();
}

void VisitPages::take(const std::string& url, bool holdsCookies, Taken taken) {
  Entry* entry = findAhead(url);
  if (entry == nullptr) {
    entry = &entries_.emplace_back();
    entry->url = url;
    entry->key = nextKey_++;
    entry->holdsCookies = holdsCookies;
    entry->taken = std::move(taken);
    startFetch(*entry, nullptr);
    return;
  }
  --aheadCount_;
  entry->holdsCookies = holdsCookies;
  entry->taken = std::move(taken);
  if (entry->arrived) {
    adopt(*entry);
  } else {
    // Needed now: it waits for a connection as any request of its turn.
    fetcher_.promote(entry->fetch);
  }
}

void VisitPages::startFetch(Entry& entry, const FetchResult* failed) {
  const uint64_t key = entry.key;
  auto lines = [this, key](std::string_view text) {
    if (Entry* found = find(key)) found->page.lines.append(text);
  };
  auto done = [this, key](FetchResult result) { onFetched(key, std::move(result)); };
  FetchOptions options;
  options.turn = turn_;
  options.ahead = entry.aheadFetch;
  options.holdsCookies = entry.holdsCookies;
  entry.arrived = false;
  entry.fetch = failed != nullptr ? fetcher_.startRetry(lines, done, options, *failed)
                                  : fetcher_.start(entry.url, lines, done, options);
}

void VisitPages::onFetched(uint64_t key, FetchResult result) {
  Entry* entry = find(key);
  if (entry == nullptr) return;  // dropped: not reached, as its fetch was ended
  entry->page.result = std::move(result);
  entry->arrived = true;
  if (!entry->taken) return;  // asked for ahead: it waits to be taken
  if (entry->aheadFetch) {
    adopt(*entry);
  } else {
    handOver(*entry);
  }
}

void VisitPages::adopt(Entry& entry) {
  entry.aheadFetch = false;
  FetchResult& result = entry.page.result;
  if (result.outcome == FetchOutcome::kCancelled) {
    entry.page = Page();
    startFetch(entry, nullptr);
    return;
  }
  // Its cookies count from now on, as its lines and exchanges do.
  keepCookies(entry, result.heldCookies);
  result.heldCookies.clear();
  if (result.mayPass && settings_.retries > 0) {
    const FetchResult failed = std::move(result);
    startFetch(entry, &failed);
    return;
  }
  handOver(entry);
}

void VisitPages::keepCookies(Entry& entry, const std::vector<std::pair<std::string, std::string>>& cookies) {
  if (entry.holdsCookies) {
    entry.page.cookies.insert(entry.page.cookies.end(), cookies.begin(), cookies.end());
  } else {
    for (const auto& [name, value] : cookies) jar_.onCookieSet(name, value);
  }
}

void VisitPages::handOver(Entry& entry) {
  // Those its fetch held, when the take holds its cookies.
  keepCookies(entry, entry.page.result.heldCookies);
  entry.page.result.heldCookies.clear();
  Page page = std::move(entry.page);
  page.url = std::move(entry.url);
  Taken taken = std::move(entry.taken);
  erase(entry);
  taken(std::move(page));
}

void VisitPages::erase(const Entry& entry) { entries_.erase(entries_.begin() + (&entry - entries_.data())); }

void VisitPages::dropAhead() {
  std::erase_if(entries_, [this](const Entry& entry) {
    if (entry.taken) return false;
    if (!entry.arrived) fetcher_.cancel(entry.fetch);
    return true;
  });
  aheadCount_ = 0;
}

bool VisitPages::takeExchange(uint64_t fetch, TransferBytes& bytes) {
  for (Entry& entry : entries_) {
    if (entry.fetch == fetch && !entry.arrived) {
      const size_t size = bytes.request.size() + bytes.responseHead.size() + bytes.responseBody.size();
      entry.page.exchanges.push_back({std::move(bytes), fetcher_.holdBytes(size)});
      return true;
    }
  }
  return false;
}
