#include "web/page_fetcher.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "web/fetch_rules.h"
#include "web/header_line.h"
#include "web/retry_after.h"
#include "web/robots_origin.h"
#include "web/set_cookie.h"
#include "web/url.h"

namespace {

[[noreturn]] void outOfMemory(const char* what) {
  std::fprintf(stderr, "quorvale: out of memory setting up %s\n", what);
  std::abort();
}

}  // namespace

int FetchResult::statusNumber() const {
  switch (outcome) {
    case FetchOutcome::kAnswered:
      return httpStatus;
    case FetchOutcome::kTimedOut:
      return kTimedOutStatus;
    case FetchOutcome::kTransportError:
      return -transportCode;
    case FetchOutcome::kCancelled:
      return -CURLE_ABORTED_BY_CALLBACK;
    case FetchOutcome::kTooLarge:
      return -CURLE_WRITE_ERROR;
  }
  return 0;
}

// One fetch: its page's address, where its lines go, and the state of the
// request under way.
struct PageFetcher::Transfer {
  QueuePlace place;  // among the waiting
  uint64_t id = 0;
  bool ahead = false;         // asked for before its page is known to be needed
  bool holdsCookies = false;  // the cookies of its answers go to heldCookies
  bool ungated = false;
  bool followsRedirects = true;
  size_t keepBytes = 0;                                          // see FetchOptions
  std::vector<std::pair<std::string, std::string>> heldCookies;  // set by the answers of a fetch asked ahead
  std::string url;                                               // the address being loaded; replaced at each redirect
  ConsoleSink console;
  Done done;
  int redirects = 0;
  int retries = 0;
  Clock::time_point notBefore;  // a retry waits until then
  std::string origin;           // url's, as robotsOriginOf names it
  std::string redirectTarget;   // a redirect the transfer waits to follow, while the gate holds it
  bool refused = false;         // the gate refused its page or a redirect of it

  // State of the request under way.
  CURL* handle = nullptr;
  std::string body;
  std::string location;         // the Location header as sent, trimmed
  std::string retryAfter;       // the Retry-After header as sent, trimmed
  bool fromSiteOrigin = false;  // url belongs to the site's origin
  bool pageTooLarge = false;
  bool cutShort = false;     // the answer ran past keepBytes and was cut there
  bool sent = false;         // libcurl has sent the request
  bool resent = false;       // libcurl was about to send it again by itself
  bool answerBegun = false;  // a byte of the answer has arrived
  bool paused = false;       // its answer waits for page bytes to be given back
  bool mayPass = false;      // its last failure may pass when asked again
  size_t counted = 0;        // bytes of body's store counted in the fetcher's budget_
  size_t expectedBytes = 0;  // the answer's Content-Length, 0 when it sent none
  PageFetcher* fetcher = nullptr;
  std::list<std::unique_ptr<Transfer>>::iterator self;  // its place in transfers_
  size_t maxPageBytes = 0;
  char errorText[CURL_ERROR_SIZE];
  CookieJar* jar = nullptr;  // where the cookies of the site's answers go

  // Web archive: the bytes of the request under way, with an exchange sink,
  // and how many of its answer's body are counted in the fetcher's budget_.
  TransferRecorder recorder;
  bool recording = false;
  size_t recordCounted = 0;
};

PageFetcher::PageFetcher(const SiteRoot& root, CookieJar* jar, const FetchSettings& settings, Interrupt& interrupt,
                         FetchTap* tap)
    : root_(root),
      jar_(*jar),
      settings_(settings),
      interrupt_(interrupt),
      budget_(std::max<size_t>(8, 2 * static_cast<size_t>(std::max(settings.connections, 1)))),
      jitter_(std::random_device{}() | uint64_t{std::random_device{}()} << 32),
      tap_(tap),
      loop_(settings.connections, interrupt.wakeFd(), {onBody, onHeader, onRequestReady}) {}

PageFetcher::~PageFetcher() = default;

uint64_t PageFetcher::start(const std::string& url, ConsoleSink console, Done done, const FetchOptions& options) {
  const uint64_t id = nextSequence_++;
  // The crawl's own pages need no parsing: libcurl parses them once, to send them.
  const bool plain = root_.isPlainPage(url);
  std::optional<std::string> absolute = plain ? url : resolveUrl(root_.siteRoot() + "/", url);
  if (!absolute) {
    endUnasked(id, std::move(done), url, false, "not a valid URL");
    return id;
  }
  if (spareTransfers_.empty()) spareTransfers_.push_back(std::make_unique<Transfer>());
  transfers_.splice(transfers_.end(), spareTransfers_, spareTransfers_.begin());
  Transfer* transfer = transfers_.back().get();
  transfer->self = std::prev(transfers_.end());
  transfer->id = id;
  transfer->ahead = options.ahead;
  transfer->holdsCookies = options.ahead || options.holdsCookies;
  transfer->ungated = options.ungated;
  transfer->followsRedirects = options.followsRedirects;
  transfer->keepBytes = options.keepBytes;
  transfer->place = {options.ahead, options.turn, id};
  transfer->url = std::move(*absolute);
  transfer->fromSiteOrigin = plain || root_.isSiteOrigin(transfer->url);
  transfer->origin = originOf(transfer->url, plain);
  transfer->console = std::move(console);
  transfer->done = std::move(done);
  transfer->jar = &jar_;
  transfer->fetcher = this;
  if (spareIds_.empty()) {
    byId_.emplace(id, transfer);
  } else {
    auto node = std::move(spareIds_.back());
    spareIds_.pop_back();
    node.key() = id;
    node.mapped() = transfer;
    byId_.insert(std::move(node));
  }
  admit(transfer);
  return id;
}

std::string PageFetcher::originOf(const std::string& url, bool plain) {
  if (!plain) return robotsOriginOf(url).value_or("");
  if (root_.siteOrigin() != siteOriginText_) {
    siteOriginText_ = root_.siteOrigin();
    siteOriginKey_ = robotsOriginOf(siteOriginText_).value_or("");
  }
  return siteOriginKey_;
}

void PageFetcher::admit(Transfer* transfer) {
  Transfer& t = *transfer;
  const bool redirect = !t.redirectTarget.empty();
  const std::string& url = redirect ? t.redirectTarget : t.url;
  const GateVerdict verdict = t.ungated || !gate_ ? GateVerdict() : gate_(url);
  switch (verdict.kind) {
    case GateVerdict::Kind::kHold:
      held_.push_back(transfer);
      return;
    case GateVerdict::Kind::kRefuse:
      t.refused = true;
      if (redirect) {
        printRedirectRefused(t.console, url, verdict.reason);
        finish(transfer, FetchOutcome::kAnswered, 302, "", redirectRefusedError(url, verdict.reason));
      } else {
        finish(transfer, FetchOutcome::kTransportError, CURLE_URL_MALFORMAT, "", verdict.reason);
      }
      return;
    case GateVerdict::Kind::kAllow:
      break;
  }
  if (redirect) {
    printRedirectFollowed(t.console);
    ++t.redirects;
    t.url = std::exchange(t.redirectTarget, {});
    t.fromSiteOrigin = root_.isSiteOrigin(t.url);
    t.origin = originOf(t.url, false);
    t.notBefore = Clock::time_point();
  }
  waiting_.enqueue(transfer->place, transfer);
}

void PageFetcher::releaseHeld() {
  std::vector<Transfer*> held;
  held.swap(held_);
  for (Transfer* transfer : held) admit(transfer);
}

void PageFetcher::endUnasked(uint64_t id, Done done, std::string url, bool onSite, std::string error) {
  FetchResult result;
  result.outcome = FetchOutcome::kTransportError;
  result.transportCode = CURLE_URL_MALFORMAT;
  result.finalUrl = std::move(url);
  result.finalOnSite = onSite;
  result.error = std::move(error);
  ended_.push_back({id, std::move(done), std::move(result), 0});
}

std::list<std::unique_ptr<PageFetcher::Transfer>>::iterator PageFetcher::findTransfer(uint64_t id) {
  auto found = byId_.find(id);
  return found == byId_.end() ? transfers_.end() : found->second->self;
}

void PageFetcher::eraseTransfer(Transfer* transfer) {
  if (auto node = byId_.extract(transfer->id)) spareIds_.push_back(std::move(node));
  const auto self = transfer->self;
  *transfer = Transfer();  // lets go of its page, its lines' sink and its done
  spareTransfers_.splice(spareTransfers_.begin(), transfers_, self);
}

void PageFetcher::promote(uint64_t id) {
  auto found = findTransfer(id);
  if (found == transfers_.end()) return;
  Transfer* transfer = found->get();
  transfer->place = waiting_.promote(transfer->place);
  resumeDue_ = true;  // an answer under way may have become the earliest
}

void PageFetcher::cancel(uint64_t id) {
  auto found = findTransfer(id);
  if (found != transfers_.end()) {
    Transfer* transfer = found->get();
    if (transfer->handle) {
      transfer->console = [](std::string_view) {};
      transfer->done = [](FetchResult) {};
      transfer->ahead = true;         // no retry
      transfer->holdsCookies = true;  // no cookie for the jar
      return;
    }
    waiting_.takeOut(transfer->place);
    std::erase(held_, transfer);
    forget(transfer->counted);
    eraseTransfer(transfer);
    return;
  }
  std::erase_if(ended_, [this, id](const Ended& ended) {
    if (ended.id != id) return false;
    forget(ended.heldBytes);
    return true;
  });
  cancelledWhileHanding_.push_back(id);
}

void PageFetcher::load(Transfer* transfer) {
  Transfer& t = *transfer;
  printOpening(t.console, t.url);
  forget(t.counted);
  t.counted = 0;
  t.body = std::string();
  t.expectedBytes = 0;
  t.location.clear();
  t.retryAfter.clear();
  t.pageTooLarge = false;
  t.cutShort = false;
  t.sent = false;
  t.resent = false;
  t.answerBegun = false;
  t.paused = false;
  t.mayPass = false;
  t.maxPageBytes = settings_.maxPageBytes;
  t.errorText[0] = '\0';
  // libcurl copies the header: one store serves every request.
  cookieText_.clear();
  if (t.fromSiteOrigin) jar_.writeCookieHeader(&cookieText_);
  t.handle = loop_.takeHandle(settings_.userAgent, settings_.caBundle);
  CURL* handle = t.handle;
  curl_easy_setopt(handle, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(handle, CURLOPT_COOKIE, cookieText_.empty() ? nullptr : cookieText_.c_str());
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings_.timeoutMs);
  // For https, wait for the first connection to say whether it multiplexes
  // rather than open one connection for each request at once.
  curl_easy_setopt(handle, CURLOPT_PIPEWAIT, t.url.starts_with("https:") ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, transfer);
  curl_easy_setopt(handle, CURLOPT_PRIVATE, transfer);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, transfer);
  // Web archive: the request's bytes are recorded for the exchange sink.
  if (exchangeSink_) {
    t.recorder.attach(handle);
    t.recorder.start(t.keepBytes != 0 ? std::min(t.keepBytes, t.maxPageBytes) : t.maxPageBytes);
    t.recording = true;
  }
  if (!loop_.add(handle)) outOfMemory("a request");
  ++counters_.requests;
}

void PageFetcher::startWaiting() {
  startReady();
  loop_.runDueTimer();  // a request just added is due at once
}

void PageFetcher::startReady() {
  const Clock::time_point now = Clock::now();
  for (auto at = waiting_.begin(); at != waiting_.end() && loop_.underWay() < settings_.connections;) {
    if (waitsForRoom(*at->second)) return;
    Transfer* transfer = at->second;
    if (dueAt(*transfer) > now) {
      ++at;
      continue;
    }
    at = waiting_.takeOut(at);
    if (tap_ != nullptr) tap_->onRequestStarted(now, transfer->url);
    load(transfer);
    pace_.started(transfer->origin, now);
  }
}

PageFetcher::Clock::time_point PageFetcher::dueAt(const Transfer& transfer) const {
  return std::max(transfer.notBefore, pace_.earliest(transfer.origin, settings_.delayMs));
}

bool PageFetcher::waitsForRoom(const Transfer& transfer) const {
  // Held back while the answers under way hold all the bytes they may, or
  // would, were each as large as the pages of late: an answer paused for
  // long may be dropped by the site.
  return loop_.underWay() > 0 &&
         (!mayHold(transfer, 1) || !budget_.roomForOneMore(loop_.underWay(), settings_.maxHeldBytes));
}

long PageFetcher::sleepMs() const {
  // Nothing to start: wait for libcurl's sockets and timers only. Room for
  // a request comes only as an answer ends or a result is let go.
  constexpr long kIdleMs = 1000;
  if (waiting_.empty() || loop_.underWay() >= settings_.connections || waitsForRoom(*waiting_.begin()->second))
    return kIdleMs;
  const Clock::time_point next = dueAt(*firstDue());
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return std::clamp<long>(ms, 0, kIdleMs);
}

const PageFetcher::Transfer* PageFetcher::firstDue() const {
  return *waiting_.firstDue([this](const Transfer* transfer) { return dueAt(*transfer); });
}

void PageFetcher::reportWait() const {
  const Transfer* first = firstDue();
  const Clock::time_point start = dueAt(*first);
  const bool delayed = start > first->notBefore;
  const long ms = std::chrono::ceil<std::chrono::milliseconds>(start - Clock::now()).count();
  if (ms <= 0) return;
  if (delayed) {
    waitReport_(kDelayWaitName, ms);
    return;
  }
  waitReport_(retryWaitName(first->url, root_.siteOrigin()), ms);
}

void PageFetcher::run() {
  while (ended_.empty() && !transfers_.empty()) {
    if (interrupt_.requested()) {
      abandonAll();
      break;
    }
    startWaiting();
    collectFinished();
    resumePaused();
    if (!ended_.empty()) break;
    if (waitReport_ && loop_.underWay() == 0 && !waiting_.empty()) reportWait();
    loop_.wait(sleepMs());
  }
  // A done may start further fetches, or cancel some of those handed over
  // with it: hand over the results collected so far. The store of those
  // handed over last time takes the next ones.
  std::vector<Ended> ended;
  ended.swap(ended_);
  ended_.swap(spareEnded_);
  cancelledWhileHanding_.clear();
  for (Ended& each : ended) {
    if (std::find(cancelledWhileHanding_.begin(), cancelledWhileHanding_.end(), each.id) !=
        cancelledWhileHanding_.end()) {
      forget(each.heldBytes);
      continue;
    }
    // The page stays counted for as long as its result is kept.
    each.result.held = HeldPageBytes(this, each.heldBytes);
    each.done(std::move(each.result));
  }
  cancelledWhileHanding_.clear();
  ended.clear();
  spareEnded_.swap(ended);
}

void HeldPageBytes::giveBack() {
  if (fetcher_ != nullptr) fetcher_->forget(bytes_);
  fetcher_ = nullptr;
}

HeldPageBytes PageFetcher::holdBytes(size_t bytes) {
  countHeld(bytes);
  return HeldPageBytes(this, bytes);
}

void PageFetcher::countHeld(size_t bytes) {
  budget_.take(bytes);
  counters_.mostHeldBytes = std::max(counters_.mostHeldBytes, budget_.held());
}

void PageFetcher::forget(size_t bytes) {
  if (bytes == 0) return;
  budget_.giveBack(bytes);
  resumeDue_ = true;
}

FetchResult PageFetcher::fetch(const std::string& url, const ConsoleSink& console, const FetchOptions& options) {
  std::optional<FetchResult> fetched;
  start(
      url, console, [&fetched](FetchResult result) { fetched = std::move(result); }, options);
  while (!fetched) run();
  return std::move(*fetched);
}

void PageFetcher::collectFinished() {
  while (std::optional<TransferLoop::Finished> finished = loop_.nextFinished()) {
    CURL* handle = finished->handle;
    CURLcode code = finished->code;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &transfer);
    long responseCode = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &responseCode);
    // Web archive: the exchange goes to the sink after the request's lines.
    TransferBytes exchange;
    const uint64_t id = transfer->id;
    if (exchangeSink_) {
      exchange = transfer->recorder.take(handle);
      exchange.truncated = exchange.truncated || transfer->cutShort || transfer->pageTooLarge;
    }
    release(transfer);
    onRequestFinished(transfer, code, responseCode);
    if (exchangeSink_) exchangeSink_(id, std::move(exchange));
  }
}

void PageFetcher::release(Transfer* transfer) {
  loop_.remove(transfer->handle);
  transfer->handle = nullptr;
  // The recorded copy goes to the exchange sink, whose holder counts it, or
  // is dropped.
  forget(std::exchange(transfer->recordCounted, 0));
  if (tap_ != nullptr) tap_->onRequestLeft();
  resumeDue_ = true;  // the earliest answer under way may be another now
}

void PageFetcher::onRequestFinished(Transfer* transfer, CURLcode code, long responseCode) {
  Transfer& t = *transfer;
  RequestEnd end;
  if (code == CURLE_OPERATION_TIMEDOUT) {
    end.kind = RequestEnd::Kind::kTimedOut;
    end.timeoutMs = settings_.timeoutMs;
    printRequestEnd(t.console, end);
    if (!retryLater(transfer)) finish(transfer, FetchOutcome::kTimedOut, 0, "", endError(end));
    return;
  }
  if (code == CURLE_WRITE_ERROR && t.cutShort) {
    end.status = responseCode;
    printRequestEnd(t.console, end);
    finish(transfer, FetchOutcome::kAnswered, static_cast<int>(responseCode), std::move(t.body), "");
    return;
  }
  if (code == CURLE_WRITE_ERROR && t.pageTooLarge) {
    end.kind = RequestEnd::Kind::kTooLarge;
    end.maxPageBytes = t.maxPageBytes;
    printRequestEnd(t.console, end);
    finish(transfer, FetchOutcome::kTooLarge, 0, "", endError(end));
    return;
  }
  // A connection that died before any answer shows alike whether it was
  // fresh or reused; libcurl would send the request again at once on a
  // fresh one when the reused one dies, which onRequestReady stops.
  if (t.resent || (code != CURLE_OK && !t.answerBegun && isDeadConnection(code))) {
    code = CURLE_GOT_NOTHING;
    end.kind = RequestEnd::Kind::kEmptyReply;
  } else if (code != CURLE_OK) {
    end.kind = RequestEnd::Kind::kTransportError;
    end.code = code;
    end.libraryText = t.errorText;
  }
  if (code != CURLE_OK) {
    printRequestEnd(t.console, end);
    if (!mayPassFailure(code) || !retryLater(transfer)) {
      finish(transfer, FetchOutcome::kTransportError, code, "", endError(end));
    }
    return;
  }
  const int status = static_cast<int>(responseCode);
  end.status = status;
  printRequestEnd(t.console, end);
  if (status != 302 || !t.followsRedirects) {
    if (!mayPassStatus(status) || !retryLater(transfer)) {
      finish(transfer, FetchOutcome::kAnswered, status, std::move(t.body), "");
    }
    return;
  }
  RedirectStep step = redirectStep(t.url, t.location, t.redirects);
  printRedirectStep(t.console, step, t.location);
  switch (step.kind) {
    case RedirectStep::Kind::kFollow:
      t.redirectTarget = std::move(step.target);
      admit(transfer);
      return;
    case RedirectStep::Kind::kNoTarget:
      // The answer's page ends the fetch.
      finish(transfer, FetchOutcome::kAnswered, status, std::move(t.body), redirectError(step));
      return;
    case RedirectStep::Kind::kInvalidTarget:
    case RedirectStep::Kind::kOtherScheme:
    case RedirectStep::Kind::kTooMany:
      finish(transfer, FetchOutcome::kAnswered, status, "", redirectError(step));
      return;
  }
}

bool PageFetcher::retryLater(Transfer* transfer) {
  Transfer& t = *transfer;
  t.mayPass = true;
  if (t.ahead || t.retries >= settings_.retries) return false;
  ++t.retries;
  ++counters_.retried;
  t.notBefore = retryTime(t.retries, t.retryAfter);
  waiting_.enqueue(transfer->place, transfer);
  return true;
}

PageFetcher::Clock::time_point PageFetcher::retryTime(int retry, const std::string& retryAfter) {
  std::optional<long> waitMs = retryAfterMs(retryAfter, std::time(nullptr));
  if (!waitMs) waitMs = backoffMs(retry, settings_.backoffMs, jitter_());
  return Clock::now() + std::chrono::milliseconds(*waitMs);
}

uint64_t PageFetcher::startRetry(ConsoleSink console, Done done, const FetchOptions& options,
                                 const FetchResult& failed) {
  FetchOptions retry;
  retry.turn = options.turn;
  retry.holdsCookies = options.holdsCookies;
  const uint64_t id = start(failed.finalUrl, std::move(console), std::move(done), retry);
  auto found = findTransfer(id);
  if (found == transfers_.end()) return id;  // not a valid URL: already ended
  Transfer& t = **found;
  t.redirects = failed.redirects;
  t.retries = 1;
  ++counters_.retried;
  t.notBefore = retryTime(1, failed.retryAfter);
  return id;
}

void PageFetcher::finish(Transfer* transfer, FetchOutcome outcome, int code, std::string page, std::string error) {
  if (outcome == FetchOutcome::kAnswered && transfer->expectedBytes == 0) budget_.notePage(page.size());
  FetchResult result;
  result.outcome = outcome;
  if (outcome == FetchOutcome::kAnswered) result.httpStatus = code;
  if (outcome == FetchOutcome::kTransportError) result.transportCode = code;
  result.page = std::move(page);
  result.refused = transfer->refused;
  result.location = transfer->location;
  result.finalUrl = std::move(transfer->url);  // the transfer ends here
  result.redirects = transfer->redirects;
  result.finalOnSite = transfer->fromSiteOrigin;
  result.error = std::move(error);
  result.heldCookies = std::move(transfer->heldCookies);
  result.mayPass = transfer->mayPass;
  result.retryAfter = transfer->retryAfter;
  ended_.push_back({transfer->id, std::move(transfer->done), std::move(result), transfer->counted});
  transfer->counted = 0;  // the page's store went with the result
  eraseTransfer(transfer);
}

void PageFetcher::cancelAll() {
  for (const auto& transfer : transfers_) {
    if (transfer->handle) release(transfer.get());
    forget(transfer->counted);
  }
  for (const Ended& ended : ended_) forget(ended.heldBytes);
  waiting_.clear();
  held_.clear();
  transfers_.clear();
  byId_.clear();
  ended_.clear();
  // The pages of results still kept stay counted until they are let go.
}

void PageFetcher::abandonAll() {
  // transfers_ is in start order; finish takes each out of it.
  std::vector<Transfer*> order;
  for (const auto& transfer : transfers_) order.push_back(transfer.get());
  waiting_.clear();
  held_.clear();
  for (Transfer* transfer : order) {
    const RequestEnd end{.kind = RequestEnd::Kind::kInterrupted};
    if (transfer->handle) {
      release(transfer);
      printRequestEnd(transfer->console, end);
    }
    finish(transfer, FetchOutcome::kCancelled, 0, "", endError(end));
  }
}

bool PageFetcher::mayHold(const Transfer& transfer, size_t bytes) const {
  // The earliest answer under way may always grow to a whole page; the
  // others share what the bound leaves beside one page.
  const size_t onePage = std::min(settings_.maxPageBytes, settings_.maxHeldBytes);
  if (budget_.sharedRoomFor(bytes, settings_.maxHeldBytes, onePage)) return true;
  for (const auto& other : transfers_) {
    if (other->handle && other->place < transfer.place) return false;
  }
  return true;
}

void PageFetcher::resumePaused() {
  if (!resumeDue_) return;
  resumeDue_ = false;
  if (!anyPaused_) return;
  anyPaused_ = false;
  for (const auto& transfer : transfers_) {
    if (!transfer->paused) continue;
    transfer->paused = false;
    // libcurl hands over the held data at once, and onBody may pause it again.
    curl_easy_pause(transfer->handle, CURLPAUSE_CONT);
  }
}

size_t PageFetcher::onBody(char* data, size_t size, size_t count, void* transfer) {
  auto* t = static_cast<Transfer*>(transfer);
  const size_t given = size * count;
  size_t bytes = given;
  t->answerBegun = true;
  PageFetcher& fetcher = *t->fetcher;
  if (t->recording) {
    // The archive's copy of the answer, which libcurl has recorded before
    // handing it over here, counts as the page does.
    const size_t recorded = t->recorder.bodyBytes();
    if (recorded > t->recordCounted) {
      fetcher.countHeld(recorded - t->recordCounted);
      t->recordCounted = recorded;
    }
  }
  // Only what comes before the cut is taken.
  const bool cut = t->keepBytes > 0 && bytes > t->keepBytes - t->body.size();
  if (cut) bytes = t->keepBytes - t->body.size();
  if (bytes > t->maxPageBytes - t->body.size()) {
    t->pageTooLarge = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  const size_t need = t->body.size() + bytes;
  if (need > t->body.capacity()) {
    // The store grows here, so that the bytes it takes are counted: to the
    // whole page at once when its length is known, else doubling.
    size_t want = std::min(std::max(need, 2 * t->body.capacity()), t->maxPageBytes);
    if (t->expectedBytes >= need) want = t->expectedBytes;
    if (t->keepBytes > 0) want = std::min(want, t->keepBytes);
    if (!fetcher.mayHold(*t, want - std::min(want, t->counted))) {
      t->paused = true;
      fetcher.anyPaused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // A new store of just that size (reserve may round up an old one).
    std::string grown;
    grown.reserve(want);
    grown.append(t->body);
    t->body.swap(grown);
    fetcher.countHeld(t->body.capacity() - t->counted);
    t->counted = t->body.capacity();
  }
  t->body.append(data, bytes);
  if (cut) {
    t->cutShort = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  return given;
}

size_t PageFetcher::onHeader(char* data, size_t size, size_t count, void* transfer) {
  auto* t = static_cast<Transfer*>(transfer);
  std::string_view line(data, size * count);
  t->answerBegun = true;
  if (line.starts_with("HTTP/")) {
    // The status line of a new answer, after an interim 1xx one.
    t->location.clear();
    t->retryAfter.clear();
    t->expectedBytes = 0;
  } else if (std::optional<std::string_view> length = headerValue(line, "Content-Length")) {
    size_t bytes = 0;
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), bytes);
    // Only a length within the page limit is a hint worth a store of its size.
    if (error == std::errc() && end == length->data() + length->size() && bytes <= t->maxPageBytes) {
      t->expectedBytes = bytes;
      t->fetcher->budget_.notePage(bytes);
    }
  } else if (std::optional<std::string_view> location = headerValue(line, "Location")) {
    t->location = *location;
  } else if (std::optional<std::string_view> retryAfter = headerValue(line, "Retry-After")) {
    t->retryAfter = *retryAfter;
  } else if (t->fromSiteOrigin) {
    if (std::optional<ReceivedCookie> cookie = parseSetCookieLine(line)) {
      if (t->holdsCookies) {
        t->heldCookies.emplace_back(cookie->name, cookie->value);
      } else {
        t->jar->onCookieSet(cookie->name, cookie->value);
      }
    }
  }
  return line.size();
}

int PageFetcher::onRequestReady(void* transfer, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(transfer);
  // libcurl sends a request again by itself, on a fresh connection and at
  // once, when a reused connection dies before answering it. Whether to ask
  // again is the fetcher's: its retries, after their wait.
  if (t->sent) {
    t->resent = true;
    return CURL_PREREQFUNC_ABORT;
  }
  t->sent = true;
  return CURL_PREREQFUNC_OK;
}
