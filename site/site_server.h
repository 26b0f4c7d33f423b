#ifndef QUORVALE_SITE_SITE_SERVER_H_
#define QUORVALE_SITE_SITE_SERVER_H_

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "site/site_handler.h"
#include "util/status.h"

// Where and how the site listens.
struct ServerSettings {
  std::string bindAddress = "127.0.0.1";
  int port = 8080;   // 0 picks a free port
  int threads = 80;  // connections served at the same time
  int delayMs = 0;   // added before every answer, like a slow site's latency
  // When above delayMs, each page waits its own time from delayMs to
  // delayMaxMs, drawn from delaySeed and the page's address, so that answers
  // come back out of order yet each page always takes the same time.
  int delayMaxMs = 0;
  uint64_t delaySeed = 1;
  bool verbose = false;  // one line per request on standard error
  // When set, every request is written here as it arrives, before it is
  // answered or dropped: "MS METHOD TARGET", MS counted from the bind.
  std::string requestLog;
};

// The wait before the answer to target (the path and query as asked), in
// milliseconds.
int pageDelayMs(const ServerSettings& settings, const std::string& target);

// Serves a SiteHandler over HTTP/1.1, keeping connections alive, and carries
// out the handler's dropped and stalled deliveries.
class SiteServer {
 public:
  // handler must outlive the server.
  SiteServer(SiteHandler* handler, ServerSettings settings);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  // Opens the listening socket; *port receives the port it listens on.
  Status bind(int* port);

  // Serves until stop(); returns at once if stop() came first, else once the
  // requests under way have been answered. bind must have succeeded. The
  // thread that runs it must have returned before the server is destroyed.
  void serve();

  // Ends serve(): no new connection is taken, idle kept-alive connections are
  // closed, and delays and stalls under way end early. Safe to call from any
  // thread, at any time, more than once.
  void stop();

 private:
  void answer(const httplib::Request& request, httplib::Response& response);
  void dropConnection(const httplib::Request& request, httplib::Response& response);
  // Keep track of the connections with a request under way, by their peer.
  void markBusy(const httplib::Request& request);
  void markIdle(const httplib::Request& request);
  // Waits for up to ms milliseconds; returns false when stop() cut it short.
  bool pause(int ms);
  void logArrival(const httplib::Request& request);

  SiteHandler* handler_;
  ServerSettings settings_;
  httplib::Server server_;
  int port_ = -1;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  bool serving_ = false;  // serve() has begun
  std::atomic<bool> serveReturned_{false};
  std::set<std::pair<std::string, int>> busyPeers_;
  std::FILE* requestLog_ = nullptr;  // guarded by mutex_
  std::chrono::steady_clock::time_point boundAt_;
};

#endif  // QUORVALE_SITE_SITE_SERVER_H_
