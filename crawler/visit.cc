#include "crawler/visit.h"

#include <utility>

#include "crawler/text_helpers.h"
#include "web/web_context.h"

Visit::Visit(Person& person, const FriendNetwork& network, const CrawlSettings& settings, PageFetcher& fetcher,
             uint64_t turn, RequestEnded requestEnded)
    : person_(person),
      network_(network),
      settings_(settings),
      fetcher_(fetcher),
      turn_(turn),
      requestEnded_(std::move(requestEnded)),
      listing_(person.id, settings.maxFriends) {}

void Visit::begin() {
  const std::string url = profileUrl(settings_.web->siteRoot(), person_.id);
  fetcher_.start(
      url, [this](std::string_view text) { console(text); },
      [this, url](FetchResult fetched) { onProfile(url, std::move(fetched)); }, turn_);
}

void Visit::goLive() {
  live_ = true;
  console(std::exchange(heldConsole_, {}));
  errors(std::exchange(heldErrors_, {}));
}

void Visit::onProfile(const std::string& url, FetchResult fetched) {
  const bool read = takeProfile(url, fetched, &profile_, &failure_);
  if (requestEnded_) requestEnded_(read);
  if (!read) {
    state_ = State::kFailed;
    return;
  }
  if (profile_.read == ProfileRead::kSuspended) {
    state_ = State::kSuspended;
    return;
  }
  // The details as setDetails will store them when the visit is applied: a
  // page without a location leaves the person's own.
  const std::string_view location =
      profile_.location ? std::string_view(*profile_.location) : network_.location(person_);
  std::string line;
  formatString(&line, " Person %d: '%.*s', '%.*s'\n", person_.id, static_cast<int>(profile_.name.size()),
               profile_.name.data(), static_cast<int>(location.size()), location.data());
  console(line);
  askForListingPage();
}

void Visit::askForListingPage() {
  const std::string url = listingUrl(settings_.web->siteRoot(), person_.id, listing_.nextStart());
  fetcher_.start(
      url, [this](std::string_view text) { console(text); },
      [this, url](FetchResult fetched) { onListingPage(url, std::move(fetched)); }, turn_);
}

void Visit::onListingPage(const std::string& url, FetchResult fetched) {
  ListingReader::Step step = listing_.take(
      url, fetched, [this](std::string_view text) { console(text); }, [this](std::string_view text) { errors(text); },
      &failure_);
  if (requestEnded_) requestEnded_(step != ListingReader::Step::kFailed);
  switch (step) {
    case ListingReader::Step::kNextPage:
      askForListingPage();
      break;
    case ListingReader::Step::kComplete:
      state_ = State::kListed;
      break;
    case ListingReader::Step::kFailed:
      state_ = State::kFailed;
      break;
  }
}

void Visit::console(std::string_view text) {
  if (live_) {
    std::fwrite(text.data(), 1, text.size(), settings_.console);
  } else {
    heldConsole_.append(text);
  }
}

void Visit::errors(std::string_view text) {
  if (live_) {
    std::fwrite(text.data(), 1, text.size(), settings_.errors);
  } else {
    heldErrors_.append(text);
  }
}
