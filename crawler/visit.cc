#include "crawler/visit.h"

#include <utility>

#include "crawler/text_helpers.h"
#include "web/web_context.h"

Visit::Visit(Person& person, const FriendNetwork& network, const CrawlSettings& settings, PageFetcher& fetcher,
             uint64_t turn, bool askAhead, RequestEnded requestEnded)
    : person_(&person),
      id_(person.id),
      hops_(person.hops),
      network_(network),
      settings_(settings),
      fetcher_(fetcher),
      turn_(turn),
      askAhead_(askAhead),
      requestEnded_(std::move(requestEnded)),
      listing_(person.id, settings.maxFriends) {}

Visit::Visit(int32_t id, int32_t hops, const FriendNetwork& network, const CrawlSettings& settings,
             PageFetcher& fetcher, uint64_t turn, RequestEnded requestEnded)
    : person_(nullptr),
      id_(id),
      hops_(hops),
      network_(network),
      settings_(settings),
      fetcher_(fetcher),
      turn_(turn),
      askAhead_(true),
      requestEnded_(std::move(requestEnded)),
      listing_(id, settings.maxFriends) {}

Visit::~Visit() {
  if (aheadProfile_ && !aheadProfile_->arrived) fetcher_.cancel(aheadProfile_->fetch);
  dropAhead();
}

void Visit::begin() {
  if (bound()) {
    requestProfile(nullptr);
  } else {
    aheadProfile_.emplace(AheadPage{});
    aheadProfile_->fetch = fetcher_.start(
        profileUrl(settings_.web->siteRoot(), id_),
        [this](std::string_view text) { aheadProfile_->console.append(text); },
        [this](FetchResult fetched) { onAheadProfile(std::move(fetched)); }, turn_, /*ahead=*/true);
  }
  if (askAhead_) askAhead(0);
}

void Visit::bind(Person& person) {
  person_ = &person;
  if (!aheadProfile_) return;
  if (aheadProfile_->arrived) {
    takeAheadProfile();
  } else {
    fetcher_.promote(aheadProfile_->fetch);
  }
}

void Visit::request(const std::string& url, PageFetcher::Done done, const FetchResult* failedAhead) {
  auto lines = [this](std::string_view text) { console(text); };
  FetchOptions options;
  options.turn = turn_;
  // A visit not yet live holds the cookies of its pages, as it holds its lines.
  options.holdsCookies = !live_;
  if (failedAhead != nullptr) {
    ownFetch_ = fetcher_.startRetry(lines, std::move(done), options, *failedAhead);
  } else {
    ownFetch_ = fetcher_.start(url, lines, std::move(done), options);
  }
}

void Visit::requestProfile(const FetchResult* failedAhead) {
  const std::string url = profileUrl(settings_.web->siteRoot(), id_);
  request(
      url, [this, url](FetchResult fetched) { onProfile(url, std::move(fetched)); }, failedAhead);
}

void Visit::onAheadProfile(FetchResult fetched) {
  aheadProfile_->arrived = true;
  aheadProfile_->result = std::move(fetched);
  if (bound()) takeAheadProfile();
}

bool Visit::adoptAhead(AheadPage& page, const std::function<void(const FetchResult* failedAhead)>& askAgain) {
  if (page.result.outcome == FetchOutcome::kCancelled) {
    askAgain(nullptr);  // ends at once, as the Ctrl-C ends everything
    return false;
  }
  storeCookies(std::exchange(page.result.heldCookies, {}));
  console(page.console);
  for (TransferBytes& bytes : page.exchanges) archive(std::move(bytes));  // web archive
  if (page.result.mayPass && settings_.web->settings().retries > 0) {
    askAgain(&page.result);
    return false;
  }
  return true;
}

void Visit::takeAheadProfile() {
  AheadPage page = std::move(*aheadProfile_);
  aheadProfile_.reset();
  if (adoptAhead(page, [this](const FetchResult* failedAhead) { requestProfile(failedAhead); })) {
    onProfile(profileUrl(settings_.web->siteRoot(), id_), std::move(page.result));
  }
}

void Visit::goLive() {
  live_ = true;
  storeCookies(std::exchange(heldCookies_, {}));
  for (TransferBytes& bytes : std::exchange(heldExchanges_, {})) archive(std::move(bytes));  // web archive
  errors(std::exchange(heldErrors_, {}));
}

void Visit::onProfile(const std::string& url, FetchResult fetched) {
  storeCookies(fetched.heldCookies);
  const bool read = takeProfile(url, fetched, &profile_, &failure_);
  if (requestEnded_) requestEnded_(read);
  if (!read) {
    dropAhead();
    state_ = State::kFailed;
    return;
  }
  if (profile_.read == ProfileRead::kSuspended) {
    dropAhead();
    state_ = State::kSuspended;
    return;
  }
  // The details as setDetails will store them when the visit is applied: a
  // page without a location leaves the person's own.
  const std::string_view location =
      profile_.location ? std::string_view(*profile_.location) : network_.location(*person_);
  std::string line;
  formatString(&line, " Person %d: '%.*s', '%.*s'\n", id_, static_cast<int>(profile_.name.size()), profile_.name.data(),
               static_cast<int>(location.size()), location.data());
  console(line);
  askForListingPage();
}

void Visit::askAhead(int64_t start) {
  ahead_[start].fetch = fetcher_.start(
      listingUrl(settings_.web->siteRoot(), id_, start),
      [this, start](std::string_view text) {
        if (auto found = ahead_.find(start); found != ahead_.end()) found->second.console.append(text);
      },
      [this, start](FetchResult fetched) { onAhead(start, std::move(fetched)); }, turn_, /*ahead=*/true);
}

void Visit::askAheadFrom(int64_t start) {
  const int64_t last = statedLength_ ? *statedLength_ : start + 1;
  for (int64_t at = start; at < last && ahead_.size() < kPagesAhead; at += kListingPageSize) {
    if (!ahead_.contains(at)) askAhead(at);
  }
}

void Visit::onAhead(int64_t start, FetchResult fetched) {
  auto found = ahead_.find(start);
  if (found == ahead_.end()) return;  // not reached: a page dropped has its fetch ended
  found->second.arrived = true;
  found->second.result = std::move(fetched);
  if (waitingForAhead_ == start) {
    waitingForAhead_ = -1;
    takeAhead(start);
  }
}

void Visit::takeAhead(int64_t start) {
  auto taken = ahead_.extract(start);
  AheadPage& page = taken.mapped();
  if (adoptAhead(page, [this, start](const FetchResult* failedAhead) { requestListingPage(start, failedAhead); })) {
    onListingPage(listingUrl(settings_.web->siteRoot(), id_, start), std::move(page.result));
  }
}

void Visit::dropAhead() {
  for (auto& [start, page] : ahead_) {
    if (!page.arrived) fetcher_.cancel(page.fetch);
  }
  ahead_.clear();
  waitingForAhead_ = -1;
}

void Visit::askForListingPage() {
  const int64_t start = listing_.nextStart();
  // Pages are taken in order, so none asked for ahead lies before this one.
  const bool askedAhead = ahead_.contains(start);
  if (!askedAhead) dropAhead();
  // A listing that runs past its first page likely runs past this one too,
  // unless its pages say it ends here.
  if (askAhead_ && start > 0) askAheadFrom(start + kListingPageSize);
  if (!askedAhead) {
    requestListingPage(start, nullptr);
  } else if (ahead_.at(start).arrived) {
    takeAhead(start);
  } else {
    waitingForAhead_ = start;
    fetcher_.promote(ahead_.at(start).fetch);
  }
}

void Visit::requestListingPage(int64_t start, const FetchResult* failedAhead) {
  const std::string url = listingUrl(settings_.web->siteRoot(), id_, start);
  request(
      url, [this, url](FetchResult fetched) { onListingPage(url, std::move(fetched)); }, failedAhead);
}

void Visit::onListingPage(const std::string& url, FetchResult fetched) {
  storeCookies(fetched.heldCookies);
  ListingReader::Step step = listing_.take(
      url, fetched, [this](std::string_view text) { console(text); }, [this](std::string_view text) { errors(text); },
      &failure_);
  if (requestEnded_) requestEnded_(step != ListingReader::Step::kFailed);
  switch (step) {
    case ListingReader::Step::kNextPage:
      statedLength_ = statedListingLength(fetched.page);
      askForListingPage();
      break;
    case ListingReader::Step::kComplete:
      dropAhead();
      state_ = State::kListed;
      break;
    case ListingReader::Step::kFailed:
      dropAhead();
      state_ = State::kFailed;
      break;
  }
}

void Visit::console(std::string_view text) { lines_.append(text); }

void Visit::storeCookies(const std::vector<std::pair<std::string, std::string>>& cookies) {
  if (live_) {
    for (const auto& [name, value] : cookies) settings_.web->cookies().onCookieSet(name, value);
  } else {
    heldCookies_.insert(heldCookies_.end(), cookies.begin(), cookies.end());
  }
}

void Visit::errors(std::string_view text) {
  if (live_) {
    std::fwrite(text.data(), 1, text.size(), settings_.errors);
  } else {
    heldErrors_.append(text);
  }
}

bool Visit::takeExchange(uint64_t fetch, TransferBytes& bytes) {
  if (fetch == ownFetch_) {
    archive(std::move(bytes));
    return true;
  }
  AheadPage* page = aheadProfile_ && aheadProfile_->fetch == fetch ? &*aheadProfile_ : nullptr;
  for (auto& [start, ahead] : ahead_) {
    if (ahead.fetch == fetch) page = &ahead;
  }
  if (page == nullptr) return false;
  page->exchanges.push_back(std::move(bytes));
  return true;
}

void Visit::archive(TransferBytes bytes) {
  if (!settings_.archive) return;
  if (live_) {
    settings_.archive(std::move(bytes));
  } else {
    heldExchanges_.push_back(std::move(bytes));
  }
}
