#ifndef QUORVALE_WEB_PAGE_FETCHER_H_
#define QUORVALE_WEB_PAGE_FETCHER_H_

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/interrupt.h"
#include "web/cookie_jar.h"
#include "web/fetch_rules.h"
#include "web/fetch_tap.h"
#include "web/page_budget.h"
#include "web/request_lines.h"
#include "web/request_pace.h"
#include "web/request_queue.h"
#include "web/site_root.h"
#include "web/transfer_loop.h"
#include "web/transfer_record.h"

// Limits of one fetch.
constexpr size_t kDefaultMaxPageBytes = size_t{64} << 20;
constexpr int kMaxConnections = TransferLoop::kMostConnections;
constexpr size_t kDefaultMaxHeldBytes = size_t{256} << 20;

// How pages are fetched from the site.
struct FetchSettings {
  long timeoutMs = 90000;                      // time allowed for each request; positive
  size_t maxPageBytes = kDefaultMaxPageBytes;  // a longer body is not taken
  int connections = 1;                         // requests under way and connections open at most
  long delayMs = 0;                            // least time between the starts of two requests
  int retries = 0;                             // further requests for a page that failed in passing
  long backoffMs = 1000;  // first wait before a retry the site names no time for; doubles each retry
  std::string userAgent = "mirelt/Nov 14 2003";  // the User-Agent header; no control characters
  std::string caBundle{};  // a file of the certificate authorities https trusts; empty: the system's
  // The most page bytes held at once by the answers under way. Requests are
  // held back, and answers other than the earliest one paused, to stay
  // within it; no page that one connection would read fails for it.
  size_t maxHeldBytes = kDefaultMaxHeldBytes;
};

// How one fetch differs from those of the crawl's own pages.
struct FetchOptions {
  uint64_t turn = 0;   // see PageFetcher::start
  bool ahead = false;  // see PageFetcher::start
  // Asked for whatever the gate says (see PageFetcher::setGate).
  bool ungated = false;
  // A redirect of any status ends the fetch with its answer, the target in
  // FetchResult::location, instead of a 302 being followed.
  bool followsRedirects = true;
  // The cookies its answers set go in its result (FetchResult::heldCookies)
  // rather than into the jar, as those of a fetch asked for ahead do.
  bool holdsCookies = false;
  // When not 0: only the first keepBytes of the page are taken and the rest
  // is not downloaded; a longer page ends as answered, with those bytes.
  size_t keepBytes = 0;
};

// What the gate says of a page (see PageFetcher::setGate).
struct GateVerdict {
  enum class Kind {
    kAllow,   // it may be asked for
    kRefuse,  // it is not asked for: see reason
    kHold,    // it waits, neither asked for nor refused, until PageFetcher::releaseHeld
  };
  Kind kind = Kind::kAllow;
  std::string reason;  // with kRefuse: why not, in a few words

  static GateVerdict refuse(std::string why) { return {Kind::kRefuse, std::move(why)}; }
  static GateVerdict hold() { return {Kind::kHold, {}}; }
};

// ConsoleSink, where a fetch prints its progress, fileConsole and
// printLibraryText come from web/request_lines.h.

// How a fetch ended.
enum class FetchOutcome {
  kAnswered,        // the site answered; FetchResult::httpStatus is its status
  kTimedOut,        // a request ran past the time-out
  kTransportError,  // no answer came: see FetchResult::transportCode
  kCancelled,       // abandoned at an interrupt (Ctrl-C)
  kTooLarge,        // the page ran past FetchSettings::maxPageBytes
};

class PageFetcher;

// The bytes of a result's page, counted against its fetcher's bound on page
// bytes (FetchSettings::maxHeldBytes) for as long as the result is kept: a
// page held for later, as one asked for ahead is, still takes its room.
// Moves with its result. The caller lets go of every result before the
// fetcher that gave it ends.
class HeldPageBytes {
 public:
  HeldPageBytes() = default;
  HeldPageBytes(PageFetcher* fetcher, size_t bytes) : fetcher_(fetcher), bytes_(bytes) {}
  HeldPageBytes(HeldPageBytes&& other) noexcept
      : fetcher_(std::exchange(other.fetcher_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  HeldPageBytes& operator=(HeldPageBytes&& other) noexcept {
    if (this != &other) {
      giveBack();
      fetcher_ = std::exchange(other.fetcher_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  ~HeldPageBytes() { giveBack(); }

 private:
  void giveBack();

  PageFetcher* fetcher_ = nullptr;
  size_t bytes_ = 0;
};

// What one fetch gave.
struct FetchResult {
  FetchOutcome outcome = FetchOutcome::kTransportError;
  // With kAnswered, the status of the last answer: a 302 that was not
  // followed (no target, a refused one, too many) ends the fetch with it.
  int httpStatus = 0;
  // With kTransportError, libcurl's code for the failure, such as 7 for a
  // refused connection or 52 for a connection that closed before any answer;
  // 3 when the URL could not be used (not valid, or refused by the gate;
  // see setGate) and nothing was sent.
  int transportCode = 0;
  // The gate refused the page, or the target of a redirect of it; error
  // says why.
  bool refused = false;
  // The Location header of the last answer, as sent, trimmed.
  std::string location;
  // The page's text; empty when no page was obtained (any outcome but
  // kAnswered, or a refused redirect).
  std::string page;
  // The address the fetch ended at: the last redirect target followed, or
  // the URL itself.
  std::string finalUrl;
  // The failure may pass when the page is asked for again: a retry would
  // have been made for it (status 429, 500, 502, 503 or 504, a time-out, a
  // refused, reset or dropped connection).
  bool mayPass = false;
  std::string retryAfter;  // the Retry-After header of the last answer, trimmed
  // For a fetch asked for ahead or one that holds its cookies
  // (FetchOptions::holdsCookies): the cookies its answers set, in order.
  std::vector<std::pair<std::string, std::string>> heldCookies;
  // Keeps page counted against the fetcher's bound while the result lives.
  HeldPageBytes held;
  int redirects = 0;         // 302 answers followed
  bool finalOnSite = false;  // finalUrl belongs to the site's origin
  // Why no page was obtained, for diagnostics; also set for a 302 without a
  // target. "" when a page arrived.
  std::string error;

  // The number the console shows after "status": the HTTP status, -905 for a
  // time-out, -42 for an interrupt, -23 for a page too large, or minus the
  // transport code.
  int statusNumber() const;
};

// What the fetcher has done so far.
struct FetchCounters {
  int64_t requests = 0;      // requests sent, redirects and retries included
  int64_t retried = 0;       // requests that failed in passing and were made again
  size_t mostHeldBytes = 0;  // the most page bytes that answers under way and results kept held at once
};

// Fetches pages of the site on libcurl's multi interface, on the caller's
// thread: up to settings.connections requests at once over at most that
// many kept-alive connections (multiplexed over HTTP/2 when an https site
// offers it). Each fetch follows 302 redirects itself, sends the jar's
// cookies to the site's origin only and stores the cookies that origin sets,
// and asks again, up to settings.retries times, for a page that failed in a
// way that may pass (429, 500, 502, 503, 504, a refused or reset connection,
// a time-out), after the wait that the answer's Retry-After names or else an
// exponential back-off. The starts of any two requests are at least
// settings.delayMs apart, and those of two requests to an origin with a gap
// of its own (setOriginGap) at least that gap.
class PageFetcher {
 public:
  using Clock = std::chrono::steady_clock;
  // Receives the result of a fetch.
  using Done = std::function<void(FetchResult result)>;
  // Says whether the page at an absolute URL may be asked for now. It may
  // start other fetches, and must see to it that a page it holds is let go
  // (releaseHeld) in the end.
  using RequestGate = std::function<GateVerdict(const std::string& url)>;
  // Hears that nothing is under way while a request waits for its time:
  // what names the wait ("retry of /user.jsp?id=5", by the page's path when
  // it is on the site's origin, or "the delay between requests"), msLeft
  // how long it still lasts.
  using WaitReport = std::function<void(std::string_view what, long msLeft)>;
  // Receives the bytes of one request of fetch id and of its answer.
  using ExchangeSink = std::function<void(uint64_t id, TransferBytes bytes)>;

  // root, jar, settings and interrupt must outlive the fetcher, and so must
  // tap when given. The connection count is read here, the other settings
  // at each request.
  PageFetcher(const SiteRoot& root, CookieJar* jar, const FetchSettings& settings, Interrupt& interrupt,
              FetchTap* tap = nullptr);
  ~PageFetcher();
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  // Starts fetching url, made absolute against the site root. Its progress
  // goes to console as it happens; done receives the result from inside a
  // later run(). A free connection goes to the waiting request of the lowest
  // turn, and among those of one turn to the fetch started first; a retry
  // or a redirect keeps its fetch's place. Returns the fetch's id.
  //
  // A fetch asked for ahead, before anyone knows that its page is needed,
  // waits behind every other: it only takes a connection that would stand
  // idle. It is not retried, and it keeps the cookies the site sets in its
  // result (FetchResult::heldCookies) rather than in the jar.
  uint64_t start(const std::string& url, ConsoleSink console, Done done, uint64_t turn = 0, bool ahead = false) {
    return start(url, std::move(console), std::move(done), FetchOptions{turn, ahead});
  }
  uint64_t start(const std::string& url, ConsoleSink console, Done done, const FetchOptions& options);

  // The page of fetch id, asked for ahead, is now known to be needed: if
  // the fetch still waits for a connection, it waits from now on as any
  // other of its turn. It stays a fetch asked for ahead in all else (not
  // retried, its cookies in its result).
  void promote(uint64_t id);

  // Asks again after `failed`, a result that may pass (FetchResult::mayPass)
  // from a fetch asked for ahead, as that fetch would have had it not been
  // asked ahead: its first retry, after that retry's wait, of the address it
  // ended at (failed.finalUrl, the last redirect target followed), with the
  // redirects it followed counted against kMaxRedirects still.
  // Of options, only turn and holdsCookies count.
  uint64_t startRetry(ConsoleSink console, Done done, const FetchOptions& options, const FetchResult& failed);

  // Ends the fetch of that id without handing over its result, if its done
  // has not run yet; nothing more is printed for it. A request already sent
  // is left to finish unseen, so that its connection stays in use until the
  // site has answered: no more requests are ever under way than connections.
  void cancel(uint64_t id);

  // Runs the transfers until at least one fetch has ended and its done has
  // run, or none is under way. An interrupt (Ctrl-C) ends every fetch under
  // way at once, each with status -42 and the error "interrupted".
  void run();

  // Ends every fetch started whose done has not run yet without handing
  // over its result: none of those dones will run. Prints nothing.
  void cancelAll();

  // Sends at once the waiting requests that may start now, rather than at
  // the next run(): for a caller that has asked for a page it will need
  // and has work of its own to do before it runs the fetcher again. Call it
  // outside the fetcher's callbacks, or from a done.
  void startWaiting();

  // Fetches one page: starts it and runs until it has ended.
  FetchResult fetch(const std::string& url, const ConsoleSink& console, const FetchOptions& options = {});

  const FetchCounters& counters() const { return counters_; }
  // Counts bytes more against the bound on page bytes for as long as the
  // returned token lives: what a caller keeps of pages besides their
  // results, such as the copies of answers an archive is yet to take.
  HeldPageBytes holdBytes(size_t bytes);
  // The page bytes counted against the bound now: answers under way, and
  // results kept (HeldPageBytes).
  size_t heldBytes() const { return budget_.held(); }

  // From now on, a fetch of a page that gate refuses ends without a
  // request, with status 0, and one redirected to such a page ends at the
  // redirect, with its status; either way refused, with gate's reason as
  // its error. A page that gate holds waits until releaseHeld. An empty gate
  // lets every page through.
  void setGate(RequestGate gate) { gate_ = std::move(gate); }
  // Asks the gate again about every page it holds: each is then asked for,
  // refused, or held again.
  void releaseHeld();

  // From now on, requests to origin (as robotsOriginOf names it) start at
  // least ms apart, besides FetchSettings::delayMs between any two.
  void setOriginGap(const std::string& origin, long ms) { pace_.setOriginGap(origin, ms); }
  long originGap(const std::string& origin) const { return pace_.originGap(origin); }

  // From now on, report hears of every wait inside run() when it begins and
  // then at least once a second until it ends. Empty: no reports.
  void setWaitReport(WaitReport report) { waitReport_ = std::move(report); }
  // Hands sink the bytes of every request that ends with an answer or a
  // transport failure (each redirect and each retry its own), as soon as
  // its console lines have gone to its fetch's console. Requests ended by
  // an interrupt are not handed over; one of a fetch cancelled while it was
  // under way is, with that fetch's id, for the caller to drop. Set before
  // the first start; empty (the default) records nothing.
  void setExchangeSink(ExchangeSink sink) { exchangeSink_ = std::move(sink); }

 private:
  struct Transfer;

  // Starts the request for transfer.url on a handle of the pool.
  void load(Transfer* transfer);
  // Starts the waiting requests that may start now.
  void startReady();
  // Handles the requests libcurl has finished.
  void collectFinished();
  // Takes the transfer's handle out of the loop, back to the idle ones.
  void release(Transfer* transfer);
  // Prints the status line of a finished request and decides what follows:
  // the page, a redirect, a retry or a failure.
  void onRequestFinished(Transfer* transfer, CURLcode code, long responseCode);
  // Makes the transfer wait to be asked for again, if it has retries left.
  // Notes on it that its failure may pass.
  bool retryLater(Transfer* transfer);
  // When retry number `retry` of a request may start, given the
  // Retry-After its answer sent.
  Clock::time_point retryTime(int retry, const std::string& retryAfter);
  void finish(Transfer* transfer, FetchOutcome outcome, int code, std::string page, std::string error);
  // Ends fetch id without a request: its address is not a valid URL.
  void endUnasked(uint64_t id, Done done, std::string url, bool onSite, std::string error);
  // Asks the gate about the transfer's page, or the redirect it waits to
  // follow, and makes it wait for its request, ends it refused, or holds it.
  void admit(Transfer* transfer);
  // The origin of url, as robotsOriginOf names it; plain is whether it is a
  // plain page of the site's (SiteRoot::isPlainPage).
  std::string originOf(const std::string& url, bool plain);
  // When the waiting transfer may start, by its retry's wait and the pace.
  Clock::time_point dueAt(const Transfer& transfer) const;
  std::list<std::unique_ptr<Transfer>>::iterator findTransfer(uint64_t id);
  // Takes the transfer out of transfers_, destroying it.
  void eraseTransfer(Transfer* transfer);
  // Ends every fetch under way, as interrupted.
  void abandonAll();
  // How long run() may sleep before something must be started.
  long sleepMs() const;
  // The waiting request whose time comes first; waiting_ is not empty.
  const Transfer* firstDue() const;
  // Tells waitReport_ what the requests that wait are waiting for.
  void reportWait() const;

  // Whether transfer, waiting, must wait for page bytes to be given back
  // before it may start. The waiting transfers after it must too.
  bool waitsForRoom(const Transfer& transfer) const;
  // Whether transfer may take bytes more of its answer now.
  bool mayHold(const Transfer& transfer, size_t bytes) const;
  // Lets the paused answers go on once bytes have been given back or the
  // earliest answer under way may have changed.
  void resumePaused();

  static size_t onBody(char* data, size_t size, size_t count, void* transfer);
  static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
  static int onRequestReady(void* transfer, char*, char*, int, int);

  const SiteRoot& root_;
  CookieJar& jar_;
  const FetchSettings& settings_;
  Interrupt& interrupt_;
  std::list<std::unique_ptr<Transfer>> transfers_;  // started and not ended
  std::unordered_map<uint64_t, Transfer*> byId_;    // transfers_ by fetch id
  // Transfers that ended, reset, with their places in the containers
  // above: a fetch takes them rather than allocating, as waiting_ keeps
  // its own.
  std::list<std::unique_ptr<Transfer>> spareTransfers_;
  std::vector<std::unordered_map<uint64_t, Transfer*>::node_type> spareIds_;
  // To be loaded: fetches asked for ahead last, then by turn and start order.
  RequestQueue<Transfer*> waiting_;
  // Counts page bytes more in budget_, and notes the most held.
  void countHeld(size_t bytes);
  // Gives back page bytes counted in budget_.
  void forget(size_t bytes);
  friend class HeldPageBytes;

  // Bytes held for pages, answers under way and results kept (HeldPageBytes),
  // and the lengths of the last answers, twice as many as connections.
  PageBudget budget_;
  // Since resumePaused last ran, bytes were given back or the earliest
  // answer under way may have changed: a paused answer may go on.
  bool resumeDue_ = false;
  bool anyPaused_ = false;  // an answer may have been paused since resumePaused last ran
  uint64_t nextSequence_ = 0;
  RequestPace pace_;
  std::vector<Transfer*> held_;  // pages the gate holds
  // The site's origin as the root spells it, and as robotsOriginOf does.
  std::string siteOriginText_, siteOriginKey_;
  // Results to hand over, each with its fetch's id.
  struct Ended {
    uint64_t id;
    Done done;
    FetchResult result;
    size_t heldBytes;  // counted in budget_ for its page
  };
  std::vector<Ended> ended_;
  std::vector<Ended> spareEnded_;                // empty: a store for ended_ once run() has handed its results over
  std::string cookieText_;                       // the Cookie header of the request being loaded
  std::vector<uint64_t> cancelledWhileHanding_;  // ids cancelled while run() hands results over
  std::mt19937_64 jitter_;
  FetchCounters counters_;
  RequestGate gate_;
  WaitReport waitReport_;
  FetchTap* tap_;
  ExchangeSink exchangeSink_;  // web archive: see setExchangeSink
  // The requests under way and the handles they run on. Last, so that it
  // ends first: its handles point at the transfers above.
  TransferLoop loop_;
};

#endif  // QUORVALE_WEB_PAGE_FETCHER_H_
