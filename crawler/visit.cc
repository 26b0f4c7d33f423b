#include "crawler/visit.h"

#include <utility>

#include "crawler/archive_order.h"
#include "crawler/text_helpers.h"
#include "web/web_context.h"

Visit::Visit(Person& person, const FriendNetwork& network, const CrawlSettings& settings, PageFetcher& fetcher,
             uint64_t turn, AskAhead askAhead, RequestEnded requestEnded)
    : person_(&person),
      id_(person.id),
      hops_(person.hops),
      network_(network),
      settings_(&settings),
      askAhead_(askAhead),
      requestEnded_(std::move(requestEnded)),
      listing_(person.id, settings.maxFriends),
      pages_(fetcher, settings.web->cookies(), settings.web->settings(), turn) {}

Visit::Visit(int32_t id, int32_t hops, const FriendNetwork& network, const CrawlSettings& settings,
             PageFetcher& fetcher, uint64_t turn, RequestEnded requestEnded)
    : person_(nullptr),
      id_(id),
      hops_(hops),
      network_(network),
      settings_(&settings),
      askAhead_(AskAhead::kPages),
      requestEnded_(std::move(requestEnded)),
      listing_(id, settings.maxFriends),
      pages_(fetcher, settings.web->cookies(), settings.web->settings(), turn) {}

void Visit::carryOn(const CrawlSettings& settings, RequestEnded requestEnded) {
  settings_ = &settings;
  requestEnded_ = std::move(requestEnded);
}

void Visit::begin() {
  if (bound()) {
    requestProfile();
  } else {
    pages_.askAhead(profileUrl(settings_->web->siteRoot(), id_));
  }
  if (askAhead_ == AskAhead::kPages) pages_.askAhead(listingUrl(settings_->web->siteRoot(), id_, 0));
}

void Visit::bind(Person& person) {
  person_ = &person;
  requestProfile();
}

void Visit::request(const std::string& url, bool profile) {
  // A visit not yet live holds the cookies of its pages, as it holds its lines.
  pages_.take(url, !live_, [this, profile](VisitPages::Page page) {
    storeCookies(page.cookies);
    console(page.lines);
    for (HeldExchange& exchange : page.exchanges) archive(std::move(exchange));  // web archive
    if (profile) {
      onProfile(page.url, std::move(page.result));
    } else {
      onListingPage(page.url, std::move(page.result));
    }
  });
}

void Visit::requestProfile() { request(profileUrl(settings_->web->siteRoot(), id_), /*profile=*/true); }

void Visit::goLive() {
  live_ = true;
  storeCookies(std::exchange(heldCookies_, {}));
  for (HeldExchange& exchange : std::exchange(heldExchanges_, {})) archive(std::move(exchange));  // web archive
  errors(std::exchange(heldErrors_, {}));
}

void Visit::onProfile(const std::string& url, FetchResult fetched) {
  const bool read = takeProfile(url, fetched, &profile_, &failure_);
  if (requestEnded_) requestEnded_(read);
  if (!read) return fail();
  if (profile_.read == ProfileRead::kSuspended) {
    pages_.dropAhead();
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

void Visit::askAheadFrom(int64_t start) {
  const int64_t last = statedLength_ ? *statedLength_ : start + 1;
  for (int64_t at = start; at < last && pages_.aheadCount() < kPagesAhead; at += kListingPageSize) {
    pages_.askAhead(listingUrl(settings_->web->siteRoot(), id_, at));
  }
}

void Visit::askForListingPage() {
  const int64_t start = listing_.nextStart();
  const std::string url = listingUrl(settings_->web->siteRoot(), id_, start);
  // A listing that runs past its first page likely runs past this one too,
  // unless its pages say it ends here. Pages are taken in order, so none
  // asked for ahead lies before this one; those after it stay asked for,
  // also when this one was not (a visit started over asked for them).
  if (askAhead_ == AskAhead::kPages && start > 0) askAheadFrom(start + kListingPageSize);
  request(url, /*profile=*/false);
}

void Visit::lookPastPage(const FetchResult& fetched, std::optional<int64_t> stated) {
  if (!stated || fetched.outcome != FetchOutcome::kAnswered || fetched.httpStatus != 200 || fetched.redirects > 0) {
    return;
  }
  // Nor when this page may take the listing past its limit, a failed read.
  if (listing_.friends().size() + kListingPageSize > static_cast<size_t>(settings_->maxFriends)) return;
  const int64_t next = listing_.nextStart() + kListingPageSize;
  if (next < *stated) {
    pages_.askAhead(listingUrl(settings_->web->siteRoot(), id_, next), /*sendNow=*/true);
  } else if (*stated % kListingPageSize != 0 && listingEnds_) {
    // A full last page is followed by a request for one more, which shows
    // the end.
    listingEnds_();
  }
}

void Visit::onListingPage(const std::string& url, FetchResult fetched) {
  const std::optional<int64_t> stated = statedListingLength(fetched.page);
  // The next request goes out while this page is read and its lines made.
  if (askAhead_ != AskAhead::kNothing) lookPastPage(fetched, stated);
  ListingReader::Step step = listing_.take(
      url, fetched, [this](std::string_view text) { console(text); }, [this](std::string_view text) { errors(text); },
      &failure_);
  if (requestEnded_) requestEnded_(step != ListingReader::Step::kFailed);
  switch (step) {
    case ListingReader::Step::kNextPage:
      statedLength_ = stated;
      askForListingPage();
      break;
    case ListingReader::Step::kComplete:
      pages_.dropAhead();
      state_ = State::kListed;
      break;
    case ListingReader::Step::kFailed:
      fail();
      break;
  }
}

void Visit::fail() {
  if (settings_->onFailure != FailurePolicy::kStop) pages_.dropAhead();
  state_ = State::kFailed;
}

void Visit::restart() {
  state_ = State::kUnderWay;
  live_ = false;
  profile_ = ProfilePage();
  listing_ = ListingReader(id_, settings_->maxFriends);
  failure_ = PageFailure();
  statedLength_.reset();
  lines_.clear();
  heldErrors_.clear();
  heldCookies_.clear();
  heldExchanges_.clear();
}

void Visit::console(std::string_view text) { lines_.append(text); }

void Visit::storeCookies(const std::vector<std::pair<std::string, std::string>>& cookies) {
  if (live_) {
    for (const auto& [name, value] : cookies) settings_->web->cookies().onCookieSet(name, value);
  } else {
    heldCookies_.insert(heldCookies_.end(), cookies.begin(), cookies.end());
  }
}

void Visit::errors(std::string_view text) {
  if (live_) {
    std::fwrite(text.data(), 1, text.size(), settings_->errors);
  } else {
    heldErrors_.append(text);
  }
}

bool Visit::takeExchange(uint64_t fetch, TransferBytes& bytes) { return pages_.takeExchange(fetch, bytes); }

void Visit::archive(HeldExchange exchange) {
  if (!settings_->archive) return;
  if (live_) {
    // The archive's writer bounds what it holds itself.
    settings_->archive->add(std::move(exchange.bytes));
  } else {
    heldExchanges_.push_back(std::move(exchange));
  }
}
