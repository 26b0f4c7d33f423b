#ifndef QUORVALE_CRAWLER_VISIT_H_
#define QUORVALE_CRAWLER_VISIT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crawler/crawl_settings.h"
#include "crawler/page_readers.h"
#include "network/friend_network.h"
#include "web/page_fetcher.h"

// One member's visit: the profile page, then the friends listing page after
// page, each taken once the one before it has been read. It changes nothing
// in the network; the crawl applies what it read when its turn comes. Until
// then its console and error lines are held back: a visit that is live
// writes them straight out.
//
// With askAhead, listing page 0 is asked for beside the profile, and once a
// listing runs past its first page, the pages after the one under way: up
// to the end its pages state, at most kPagesAhead at once (the next one
// when they state none), each in a connection that would stand idle. Such
// a page counts only once the visit comes to it, as the request the visit
// would have made then: its lines are written, its cookies kept, and it is
// read, or, when its failure may pass and retries are allowed, retried as
// that request would have been. A page that the visit never comes to
// leaves no trace.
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

  // Called after each page of the visit has been taken, with whether it
  // could be read.
  using RequestEnded = std::function<void(bool read)>;

  // person is the network's and must stay in place while the visit lasts;
  // settings, network and fetcher must outlive it. turn is the visit's place
  // in crawl order: the fetcher serves the requests of lower turns first.
  Visit(Person& person, const FriendNetwork& network, const CrawlSettings& settings, PageFetcher& fetcher,
        uint64_t turn, bool askAhead, RequestEnded requestEnded);
  // A visit of the member with this id, at these hops, who is not in the
  // network yet; it asks for its pages ahead.
  Visit(int32_t id, int32_t hops, const FriendNetwork& network, const CrawlSettings& settings, PageFetcher& fetcher,
        uint64_t turn, RequestEnded requestEnded);
  ~Visit();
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

  // A listing page asked for ahead.
  struct AheadPage {
    uint64_t fetch = 0;
    bool arrived = false;
    std::string console;                   // its lines, written if it is taken
    std::vector<TransferBytes> exchanges;  // web archive: its requests, archived if it is taken
    FetchResult result;
  };

  // Makes a page asked for ahead the visit's own request for it: its
  // cookies and lines count from now on. Returns false when the page is
  // asked for again instead, by askAgain: as the retry of that answer, or,
  // after a Ctrl-C, anew.
  bool adoptAhead(AheadPage& page, const std::function<void(const FetchResult* failedAhead)>& askAgain);
  // Asks for url, whose result goes to done, which must store the cookies
  // the result holds (storeCookies); with failedAhead, as the retry of that
  // answer to the page asked for ahead.
  void request(const std::string& url, PageFetcher::Done done, const FetchResult* failedAhead);
  // Asks for the profile page; with failedAhead, as the retry of that
  // answer to the profile asked for ahead.
  void requestProfile(const FetchResult* failedAhead);
  void onAheadProfile(FetchResult fetched);
  // Takes the profile asked for ahead, which has arrived, as the visit's
  // request for it.
  void takeAheadProfile();
  void onProfile(const std::string& url, FetchResult fetched);
  void askAhead(int64_t start);
  // Asks ahead for the listing pages from start on that the listing's
  // stated length reaches, or for that one when it states none.
  void askAheadFrom(int64_t start);
  void onAhead(int64_t start, FetchResult fetched);
  // Takes the page asked for ahead at start as the visit's request for it.
  void takeAhead(int64_t start);
  // Asks for the listing page at start; with failedAhead, as the retry of
  // that answer to the page asked for ahead.
  void requestListingPage(int64_t start, const FetchResult* failedAhead);
  // Forgets the pages asked for ahead, ending the fetches under way.
  void dropAhead();
  void askForListingPage();
  void onListingPage(const std::string& url, FetchResult fetched);
  void console(std::string_view text);
  void errors(std::string_view text);
  // Stores the cookies a page of the visit set, now when the visit is live,
  // else when it goes live: in the order one connection stores them.
  void storeCookies(const std::vector<std::pair<std::string, std::string>>& cookies);
  // Web archive: hands bytes to settings.archive as console does its lines.
  void archive(TransferBytes bytes);

  Person* person_;
  int32_t id_;
  int32_t hops_;
  const FriendNetwork& network_;
  const CrawlSettings& settings_;
  PageFetcher& fetcher_;
  uint64_t turn_;
  bool askAhead_;
  RequestEnded requestEnded_;
  std::optional<AheadPage> aheadProfile_;  // the profile asked for ahead, until taken
  std::map<int64_t, AheadPage> ahead_;     // listing pages, by start
  int64_t waitingForAhead_ = -1;           // the page asked for ahead that the visit waits for, or -1
  std::optional<int64_t> statedLength_;    // the listing's length as its last page read stated it
  State state_ = State::kUnderWay;
  bool live_ = false;
  std::string lines_;  // the console lines not taken yet
  std::string heldErrors_;
  std::vector<std::pair<std::string, std::string>> heldCookies_;  // to store when the visit goes live
  uint64_t ownFetch_ = UINT64_MAX;            // web archive: the visit's request under way, not asked ahead
  std::vector<TransferBytes> heldExchanges_;  // web archive: held back with heldConsole_
  ProfilePage profile_;
  ListingReader listing_;
  PageFailure failure_;
};

#endif  // QUORVALE_CRAWLER_VISIT_H_
