#ifndef QUORVALE_CRAWLER_VISIT_PAGES_H_
#define QUORVALE_CRAWLER_VISIT_PAGES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "web/cookie_jar.h"
#include "web/page_fetcher.h"
#include "web/transfer_record.h"

// Web archive: the bytes of one request, counted against the fetcher's
// bound on page bytes until the archive takes them.
struct HeldExchange {
  TransferBytes bytes;
  HeldPageBytes held;
};

// The pages of one visit, each asked for when the visit needs it or ahead of
// that, and handed over, when the visit takes it, as the request the visit
// makes then: the same result, lines, cookies and exchanges either way, so
// that nothing else knows which it was.
//
// A page asked for ahead counts only once it is taken: its lines and
// exchanges are handed over then, its cookies stored then (or handed over
// with the rest when the take holds its cookies), and a failure of it that
// may pass is asked for again, as the retry the request made then would
// have had, when retries are allowed. One taken after a Ctrl-C ended it is
// asked for anew, and so ends at once as the Ctrl-C ends everything. A page
// asked for ahead and never taken leaves no trace: not a line, a cookie or
// an exchange.
class VisitPages {
 public:
  // What a page taken gives its visit.
  struct Page {
    std::string url;  // as the visit asked for it
    FetchResult result;
    std::string lines;  // its console lines, in order
    // The cookies its answers set, when the take held them, in order.
    std::vector<std::pair<std::string, std::string>> cookies;
    std::vector<HeldExchange> exchanges;  // web archive: its requests, in order
  };
  // Receives a page taken, from inside a later PageFetcher::run().
  using Taken = std::function<void(Page page)>;

  // fetcher, jar and settings must outlive this. turn is the visit's place
  // in crawl order (see PageFetcher::start).
  VisitPages(PageFetcher& fetcher, CookieJar& jar, const FetchSettings& settings, uint64_t turn);
  // Ends the fetches under way: none of their pages is handed over.
  ~VisitPages();
  VisitPages(const VisitPages&) = delete;
  VisitPages& operator=(const VisitPages&) = delete;

  // Asks for url ahead of need, in a connection that would stand idle,
  // unless it is asked for already. With sendNow, the request goes out at
  // once if it may (PageFetcher::startWaiting), not at the next run().
  void askAhead(const std::string& url, bool sendNow = false);
  // Pages asked for ahead and not taken.
  size_t aheadCount() const { return aheadCount_; }

  // The visit's request for url: taken receives the page once it is in,
  // whether it was asked for ahead or is asked for now. With holdsCookies
  // the cookies its answers set come in Page::cookies; without, they go to
  // the jar as the answers come (those of a page asked for ahead when it is
  // taken). One take at a time.
  void take(const std::string& url, bool holdsCookies, Taken taken);

  // Forgets the pages asked for ahead and not taken, ending their fetches.
  void dropAhead();

  // Web archive: keeps the bytes of a request of fetch, if fetch is one of
  // these pages', with its page; false when it is not.
  bool takeExchange(uint64_t fetch, TransferBytes& bytes);

 private:
  // One page asked for, ahead or now.
  struct Entry {
    std::string url;
    uint64_t key = 0;    // the entry's own number, which its fetch's callbacks name
    uint64_t fetch = 0;  // the fetcher's id of its fetch
    // Its fetch was asked for ahead, and its answer has not been adopted.
    bool aheadFetch = false;
    bool arrived = false;  // its fetch has ended; page.result holds its result
    bool holdsCookies = false;
    Taken taken;  // set once the visit takes it: until then it was asked for ahead
    Page page;
  };

  Entry* find(uint64_t key);
  // The page at url asked for ahead and not taken, or null.
  Entry* findAhead(const std::string& url);
  // Starts entry's fetch, asked for ahead as entry.aheadFetch says; with
  // failed, as the retry of that answer to the page asked for ahead.
  void startFetch(Entry& entry, const FetchResult* failed);
  void onFetched(uint64_t key, FetchResult result);
  // Makes the page asked for ahead, arrived and taken, the visit's request:
  // hands it over, or asks for it again.
  void adopt(Entry& entry);
  // Stores cookies in the jar, or in entry's page when its take holds them.
  void keepCookies(Entry& entry, const std::vector<std::pair<std::string, std::string>>& cookies);
  // Hands entry's page over and forgets it.
  void handOver(Entry& entry);
  void erase(const Entry& entry);

  PageFetcher& fetcher_;
  CookieJar& jar_;
  const FetchSettings& settings_;
  uint64_t turn_;
  std::vector<Entry> entries_;  // in the order asked for; few
  uint64_t nextKey_ = 0;
  size_t aheadCount_ = 0;
};

#endif  // QUORVALE_CRAWLER_VISIT_PAGES_H_
