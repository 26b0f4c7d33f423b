#ifndef QUORVALE_CRAWLER_VISIT_H_
#define QUORVALE_CRAWLER_VISIT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crawler/crawl_settings.h"
#include "crawler/page_readers.h"
#include "crawler/visit_pages.h"
#include "network/friend_network.h"
#include "web/page_fetcher.h"

// One member's visit: the profile page, then the friends listing page after
// page, each taken once the one before it has been read. It changes nothing
// in the network; the crawl applies what it read when its turn comes. Until
// then its console and error lines are held back: a visit that is live
// writes them straight out.
//
// Unless it asks for nothing ahead, the visit asks for the next listing
// page as soon as a page that states the listing's length arrives, before
// reading it, where that length says the listing goes on: the request the
// visit makes next. Asking for pages ahead besides, listing page 0 is asked
// for beside the profile, and once a listing runs past its first page, the
// pages after the one under way: up to the end its pages state, at most
// kPagesAhead at once (the next one when they state none). Its pages
// (VisitPages) are the same whether asked for ahead or not; one the visit
// never comes to leaves no trace.
//
// A visit may also start before its member is in the network, for a person
// that a visit not yet applied has found: then its profile too is asked for
// ahead, and is taken only once bind() has given the visit its person. A
// visit that is never bound leaves no trace either.
class Visit {
 public:
  // Where the visit has got to.
  enum class State {
    kUnderWay,   // a page is being fetched
    kSuspended,  // the profile shows the account suspended
    kListed,     // profile and whole listing read
    kFailed,     // a page could not be read; see failure()
  };

  // What the visit asks for before it knows it needs it.
  enum class AskAhead {
    kNothing,   // only the request it makes next: a polite crawl's
    kNextPage,  // the next listing page, before the page stating it is there is read
    kPages,     // that, and pages ahead in connections that would stand idle
  };

  // Called after each page of the visit has been taken, with whether it
  // could be read.
  using RequestEnded = std::function<void(bool read)>;

  // person is the network's and must stay in place while the visit lasts;
  // settings, network and fetcher must outlive it. turn is the visit's place
  // in crawl order: the fetcher serves the requests of lower turns first.
  Visit(Person& person, const FriendNetwork& network, const CrawlSettings& settings, PageFetcher& fetcher,
        uint64_t turn, AskAhead askAhead, RequestEnded requestEnded);
  // A visit of the member with this id, at these hops, who is not in the
  // network yet; it asks for its pages ahead (AskAhead::kPages).
  Visit(int32_t id, int32_t hops, const FriendNetwork& network, const CrawlSettings& settings, PageFetcher& fetcher,
        uint64_t turn, RequestEnded requestEnded);
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  // Asks for the profile page. Call once.
  void begin();

  // Gives a visit made without its person the person, now in the network
  // with the visit's id and hops: from now on the visit goes on as any
  // other. Call once, before goLive.
  void bind(Person& person);

  // Writes the errors held back so far, and from now on every error as it
  // comes; stores the cookies held back likewise. The visit must have its
  // person.
  void goLive();
  // Starts a visit that failed over, as a new visit of its person would
  // go, begin() to follow: what it read, and held back, is forgotten, but
  // not the pages it asked for ahead and has not taken, which count only
  // once they are taken. It is not live.
  void restart();

  // From now on, heard runs when a listing page arrives that states the
  // listing ends with it, before that page is read: the crawl may ask for
  // the next visit's first page then. Empty: nothing runs.
  void onListingEnds(std::function<void()> heard) { listingEnds_ = std::move(heard); }

  // Goes on in another gather call, which now holds the visit: from now on
  // the visit hears settings and tells requestEnded. settings must outlive
  // the visit or the next call of carryOn.
  void carryOn(const CrawlSettings& settings, RequestEnded requestEnded);

  // The visit's console lines not taken yet, taken. The crawl writes them
  // at the visit's turn, in one piece.
  std::string takeLines() { return std::exchange(lines_, {}); }

  State state() const { return state_; }
  int32_t id() const { return id_; }
  int32_t hops() const { return hops_; }
  bool bound() const { return person_ != nullptr; }
  // Web archive: takes the bytes of a request of fetch, if one of the
  // visit's, to hand to settings.archive with the request's lines; false
  // when fetch is not the visit's.
  bool takeExchange(uint64_t fetch, TransferBytes& bytes);
  // The visit's person; the visit must have one (bound()).
  Person& person() const { return *person_; }
  // The profile: read kRead or kSuspended once its page has been read (also
  // when the listing then failed), kNoName before or when it could not be.
  const ProfilePage& profile() const { return profile_; }
  // With kListed, the listing's ids in its order.
  std::vector<int32_t>& friends() { return listing_.friends(); }
  // The ids of the listing pages read so far, in the listing's order: the
  // start of the friends() that kListed will give.
  const std::vector<int32_t>& friendsRead() const { return listing_.friends(); }
  const PageFailure& failure() const { return failure_; }

 private:
  // Listing pages asked for ahead at once, at most.
  static constexpr size_t kPagesAhead = 4;

  // Takes url's page as the visit's request for it, the profile or a
  // listing page, and reads it once its lines, cookies and exchanges are
  // the visit's.
  void request(const std::string& url, bool profile);
  void requestProfile();
  void onProfile(const std::string& url, FetchResult fetched);
  // Asks ahead for the listing pages from start on that the listing's
  // stated length reaches, or for that one when it states none.
  void askAheadFrom(int64_t start);
  void askForListingPage();
  // Before the page fetched, a listing page, is read: sends the request for
  // the page after it if the length it states (stated) says that the
  // listing goes on, and tells listingEnds_ if it says that the listing
  // ends with it.
  void lookPastPage(const FetchResult& fetched, std::optional<int64_t> stated);
  void onListingPage(const std::string& url, FetchResult fetched);
  // The visit failed: the pages asked for ahead go, unless the crawl stops
  // at failures and so visits the person anew in a later gather call,
  // which may take them.
  void fail();
  void console(std::string_view text);
  void errors(std::string_view text);
  // Stores the cookies a page of the visit set, now when the visit is live,
  // else when it goes live: in the order one connection stores them.
  void storeCookies(const std::vector<std::pair<std::string, std::string>>& cookies);
  // Web archive: hands bytes to settings.archive as console does its lines.
  void archive(HeldExchange exchange);

  Person* person_;
  int32_t id_;
  int32_t hops_;
  const FriendNetwork& network_;
  const CrawlSettings* settings_;
  AskAhead askAhead_;
  RequestEnded requestEnded_;
  std::function<void()> listingEnds_;
  std::optional<int64_t> statedLength_;  // the listing's length as its last page read stated it
  State state_ = State::kUnderWay;
  bool live_ = false;
  std::string lines_;  // the console lines not taken yet
  std::string heldErrors_;
  std::vector<std::pair<std::string, std::string>> heldCookies_;  // to store when the visit goes live
  std::vector<HeldExchange> heldExchanges_;                       // web archive: held back with the lines
  ProfilePage profile_;
  ListingReader listing_;
  PageFailure failure_;
  // Last, so that its fetches end before what their callbacks use goes.
  VisitPages pages_;
};

#endif  // QUORVALE_CRAWLER_VISIT_H_
