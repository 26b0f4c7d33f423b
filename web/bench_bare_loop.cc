// What the crawl on one connection is measured against: a bare libcurl
// loop that asks for the given pages one after another over one kept-alive
// connection, through the same multi-socket interface, with epoll, and
// with the same options as the crawler's fetcher, and does nothing with an
// answer but keep its body until the next one. For the benchmark of the
// one-connection crawl (scripts/bench_crawl.sh):
//
//   quorvale-bench-bare-loop <file of URLs, one a line> <Cookie header>
//   -> "pages P seconds S"
//
// S runs from the first request to the last answer. A page that does not
// answer 200 is one line on standard error and exit status 1.

#include <curl/curl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "web/page_fetcher.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kProgram[] = "quorvale-bench-bare-loop";

// One connection's transfers, one at a time: the multi handle, its epoll
// set and the timer libcurl asks for.
class BareLoop {
 public:
  BareLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)), multi_(curl_multi_init()), easy_(curl_easy_init()) {
    // The multi handle's and each request's options, as the fetcher sets
    // them for one connection.
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, 1L);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1L);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    const FetchSettings settings;
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, onRequestReady);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, settings.timeoutMs);
    curl_easy_setopt(easy_, CURLOPT_PIPEWAIT, 0L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
  }
  ~BareLoop() {
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
    close(epoll_);
  }
  BareLoop(const BareLoop&) = delete;
  BareLoop& operator=(const BareLoop&) = delete;

  bool ready() const { return epoll_ >= 0 && multi_ != nullptr && easy_ != nullptr; }

  // Fetches url with this Cookie header; its HTTP status, or 0 with the
  // library's message in *error when no answer came.
  long fetch(const std::string& url, const std::string& cookies, std::string* error) {
    body_.clear();
    errorText_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_COOKIE, cookies.c_str());
    curl_multi_add_handle(multi_, easy_);
    std::optional<CURLcode> done;
    while (!done) {
      runDueTimer();
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) done = message->data.result;
      }
      if (!done) waitForSockets();
    }
    curl_multi_remove_handle(multi_, easy_);
    if (*done != CURLE_OK) {
      *error = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(*done);
      return 0;
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

 private:
  static int onSocket(CURL*, curl_socket_t socket, int what, void* loop, void*) {
    auto& l = *static_cast<BareLoop*>(loop);
    if (what == CURL_POLL_REMOVE) {
      epoll_ctl(l.epoll_, EPOLL_CTL_DEL, socket, nullptr);
      return 0;
    }
    epoll_event event = {};
    event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    event.data.fd = socket;
    if (epoll_ctl(l.epoll_, EPOLL_CTL_MOD, socket, &event) != 0) epoll_ctl(l.epoll_, EPOLL_CTL_ADD, socket, &event);
    return 0;
  }

  static int onTimer(CURLM*, long timeoutMs, void* loop) {
    auto& l = *static_cast<BareLoop*>(loop);
    l.timerDue_ = timeoutMs < 0 ? std::nullopt : std::optional(Clock::now() + std::chrono::milliseconds(timeoutMs));
    return 0;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }

  static size_t onHeader(char*, size_t size, size_t count, void*) { return size * count; }

  static int onRequestReady(void*, char*, char*, int, int) { return CURL_PREREQFUNC_OK; }

  void runDueTimer() {
    if (!timerDue_ || Clock::now() < *timerDue_) return;
    timerDue_.reset();
    int running = 0;
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  }

  void waitForSockets() {
    long waitMs = 1000;
    if (timerDue_) {
      const auto untilTimer = std::chrono::ceil<std::chrono::milliseconds>(*timerDue_ - Clock::now()).count();
      waitMs = std::clamp<long>(untilTimer, 0, waitMs);
    }
    epoll_event events[4];
    const int ready = epoll_wait(epoll_, events, 4, static_cast<int>(waitMs));
    int running = 0;
    for (int i = 0; i < ready; ++i) {
      const int bits = ((events[i].events & EPOLLIN) ? CURL_CSELECT_IN : 0) |
                       ((events[i].events & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                       ((events[i].events & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
      curl_multi_socket_action(multi_, events[i].data.fd, bits, &running);
    }
  }

  int epoll_;
  CURLM* multi_;
  CURL* easy_;
  std::optional<Clock::time_point> timerDue_;
  std::string body_;
  char errorText_[CURL_ERROR_SIZE];
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <file of URLs, one a line> <Cookie header>\n", kProgram);
    return 2;
  }
  std::vector<std::string> urls;
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) urls.push_back(line);
  }
  if (urls.empty()) {
    std::fprintf(stderr, "%s: no URL in '%s'\n", kProgram, argv[1]);
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  int exitStatus = 0;
  {
    BareLoop loop;
    if (!loop.ready()) {
      std::fprintf(stderr, "%s: cannot set up libcurl\n", kProgram);
      return 1;
    }
    const std::string cookies = argv[2];
    const Clock::time_point began = Clock::now();
    std::string error;
    for (const std::string& url : urls) {
      const long status = loop.fetch(url, cookies, &error);
      if (status != 200) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, url.c_str(),
                     status == 0 ? error.c_str() : ("status " + std::to_string(status)).c_str());
        exitStatus = 1;
        break;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (exitStatus == 0) std::printf("pages %zu seconds %.6f\n", urls.size(), seconds);
  }
  curl_global_cleanup();
  return exitStatus;
}
