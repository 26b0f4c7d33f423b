/*
 * Drives libcurl's socket interface from epoll. A handle from takeHandle goes to add; libcurl then
 * calls onTimer, which notes a due time, and runDueTimer or wait makes the call that starts the
 * transfer. From there onSocket keeps the epoll set in line with the sockets libcurl wants, wait
 * passes their readiness back, nextFinished reports what ended, and remove returns the handle to
 * the pool. Both callbacks run inside libcurl calls made here, so timerDue_ and watched_ can
 * change while such a call runs.
 */
#include "web/transfer_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void outOfMemory(const char* what) {
  std::fprintf(stderr, "quorvale: out of memory setting up %s\n", what);
  std::abort();
}

}  // namespace

TransferLoop::TransferLoop(int connections, int wakeFd, const Callbacks& callbacks)
    : callbacks_(callbacks), wakeFd_(wakeFd) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) outOfMemory("libcurl");
  multi_ = curl_multi_init();
  if (!multi_) outOfMemory("the transfers");
  // At least 1, since libcurl takes a connection cap of 0 as no limit: 0 gives 1, and 200 gives
  // 64. The type is long because curl_multi_setopt is variadic and reads a long.
  const long most = std::clamp(connections, 1, kMostConnections);
  curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, most);
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, most);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, most);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) outOfMemory("the transfers");
  epoll_event wake = {};
  wake.events = EPOLLIN;
  wake.data.fd = wakeFd_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wake);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

TransferLoop::~TransferLoop() {
  // Taking out a handle that is not in the multi handle does nothing.
  for (CURL* handle : handles_) curl_multi_remove_handle(multi_, handle);
  for (CURL* handle : handles_) curl_easy_cleanup(handle);
  curl_multi_cleanup(multi_);  // may still tell onSocket of sockets closed
  // Closed after the multi handle, because onSocket still uses epoll_ during that cleanup.
  close(epoll_);
  curl_global_cleanup();
}

int TransferLoop::onSocket(CURL*, curl_socket_t socket, int what, void* loop, void*) {
  auto& l = *static_cast<TransferLoop*>(loop);
  if (what == CURL_POLL_REMOVE) {
    if (socket >= 0 && static_cast<size_t>(socket) < l.watched_.size() && l.watched_[socket]) {
      l.watched_[socket] = false;
      epoll_ctl(l.epoll_, EPOLL_CTL_DEL, socket, nullptr);
    }
    return 0;
  }
  epoll_event event = {};
  event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
  event.data.fd = socket;
  // New slots start false: with 5 slots, socket 9 grows the vector to 10 and counts as not yet
  // known, so it is added rather than modified.
  if (static_cast<size_t>(socket) >= l.watched_.size()) l.watched_.resize(static_cast<size_t>(socket) + 1);
  const bool known = l.watched_[socket];
  l.watched_[socket] = true;
  if (epoll_ctl(l.epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0) {
    // A socket closed before its removal was told leaves epoll by itself,
    // and its number may come back for a new one: the other call then.
    epoll_ctl(l.epoll_, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event);
  }
  return 0;
}

int TransferLoop::onTimer(CURLM*, long timeoutMs, void* loop) {
  auto& l = *static_cast<TransferLoop*>(loop);
  // A negative time-out means no timer. Otherwise the delay is stored as a point in time, so it
  // keeps running down across waits; 0 is due at once.
  l.timerDue_ = timeoutMs < 0 ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(timeoutMs));
  return 0;
}

CURL* TransferLoop::takeHandle(const std::string& userAgent, const std::string& caBundle) {
  if (!idleHandles_.empty()) {
    CURL* handle = idleHandles_.back();
    idleHandles_.pop_back();
    return handle;
  }
  CURL* handle = curl_easy_init();
  if (!handle) outOfMemory("a request");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
  if (!caBundle.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  if (callbacks_.onBody) curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, callbacks_.onBody);
  if (callbacks_.onHeader) curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, callbacks_.onHeader);
  if (callbacks_.onRequestReady) curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, callbacks_.onRequestReady);
  handles_.push_back(handle);
  return handle;
}

bool TransferLoop::add(CURL* handle) {
  if (curl_multi_add_handle(multi_, handle) != CURLM_OK) {
    idleHandles_.push_back(handle);
    return false;
  }
  ++underWay_;
  return true;
}

void TransferLoop::remove(CURL* handle) {
  // Once per add: a second call would list the handle as idle twice, and two callers could then be
  // given the same one.
  curl_multi_remove_handle(multi_, handle);
  idleHandles_.push_back(handle);
  --underWay_;
}

bool TransferLoop::wait(long waitMs) {
  if (timerDue_) {
    // Rounded up so that epoll does not wake just short of the due time: 2.3 ms left gives 3,
    // while an overdue timer gives 0. clamp needs its bounds in order, so waitMs must not be
    // negative here.
    const auto untilTimer = std::chrono::ceil<std::chrono::milliseconds>(*timerDue_ - Clock::now()).count();
    waitMs = std::clamp<long>(untilTimer, 0, waitMs);
  }
  epoll_event events[kMostConnections + 1];
  const int ready = epoll_wait(epoll_, events, kMostConnections + 1, static_cast<int>(waitMs));
  bool woken = false;
  int running = 0;
  // When epoll_wait fails, as when a signal interrupts it, ready is -1: no socket is handled, but
  // the timer is still looked at.
  for (int i = 0; i < ready; ++i) {
    const int socket = events[i].data.fd;
    if (socket == wakeFd_) {
      woken = true;
      continue;
    }
    const int bits = ((events[i].events & EPOLLIN) ? CURL_CSELECT_IN : 0) |
                     ((events[i].events & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                     ((events[i].events & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
    curl_multi_socket_action(multi_, socket, bits, &running);
  }
  runDueTimer();
  return woken;
}

void TransferLoop::runDueTimer() {
  if (!timerDue_ || Clock::now() < *timerDue_) return;
  // Cleared before the call: onTimer may store a new time during it, which a later reset would
  // wipe out.
  timerDue_.reset();  // libcurl sets the next one from inside
  int running = 0;
  curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
}

std::optional<TransferLoop::Finished> TransferLoop::nextFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    // Copied out, since libcurl's message does not outlive the removal of its handle.
    if (message->msg == CURLMSG_DONE) return Finished{message->easy_handle, message->data.result};
  }
  return std::nullopt;
}
