#ifndef QUORVALE_WEB_TRANSFER_LOOP_H_
#define QUORVALE_WEB_TRANSFER_LOOP_H_

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs libcurl transfers on one multi handle, waiting with epoll on the sockets libcurl names.
//
// libcurl says which sockets to watch and when its next timer is due; wait()
// sleeps on them and on a wake descriptor (an interrupt's) and hands libcurl
// only the sockets that are ready, so a wait and a step cost the same
// whatever the number of connections. Easy handles come from a pool and go
// back to it when taken out, each reused for transfer after transfer so
// that its connection and its options stay. Used on one thread.
class TransferLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // The most connections a loop keeps open at once.
  static constexpr int kMostConnections = 64;

  // The callbacks every handle of the pool is made with; their data
  // (CURLOPT_WRITEDATA, CURLOPT_HEADERDATA, CURLOPT_PREREQDATA) is the
  // caller's to set for each transfer.
  struct Callbacks {
    curl_write_callback onBody = nullptr;
    curl_write_callback onHeader = nullptr;
    curl_prereq_callback onRequestReady = nullptr;
  };

  // A transfer libcurl has finished, its handle still in the loop.
  struct Finished {
    CURL* handle = nullptr;
    CURLcode code = CURLE_OK;
  };

  // At most `connections` connections at once, clamped to 1 through
  // kMostConnections. wakeFd is a descriptor that ends a wait once readable
  // (Interrupt::wakeFd); it must stay open as long as the loop, which never
  // reads from it. Aborts the process when libcurl or epoll cannot be set up.
  TransferLoop(int connections, int wakeFd, const Callbacks& callbacks);
  // Takes every handle out and cleans it up: the caller's data the handles
  // point at must still be there.
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // An idle handle of the pool, or a new one made with the crawler's
  // options (userAgent, caBundle unless empty, no redirects followed by
  // libcurl, http and https only, HTTP/2 over TLS when offered) and the
  // loop's callbacks. The strings are read only when a handle is made.
  // Aborts the process when libcurl has no memory for one.
  CURL* takeHandle(const std::string& userAgent, const std::string& caBundle);

  // Starts the transfer of handle, which came from takeHandle and is set
  // for it. False when libcurl refuses it: the handle is then back among
  // the idle ones.
  bool add(CURL* handle);
  // Ends the transfer of handle, which add started, finished or not, and
  // puts the handle back among the idle ones.
  void remove(CURL* handle);
  // Transfers added and not removed.
  int underWay() const { return underWay_; }

  // Waits up to waitMs, and less when libcurl's timer is due sooner, for
  // the sockets libcurl watches or the wake descriptor, then lets libcurl
  // work on the sockets that are ready and on its timer if it is due.
  // Returns whether the wake descriptor was readable.
  bool wait(long waitMs);
  // Lets libcurl act on its timer if it is due: a transfer just added is.
  void runDueTimer();

  // The next transfer libcurl has finished since the last call, each
  // reported once; none when there is no other. Its handle stays in the
  // loop until remove.
  std::optional<Finished> nextFinished();

 private:
  static int onSocket(CURL* handle, curl_socket_t socket, int what, void* loop, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* loop);

  Callbacks callbacks_;
  int wakeFd_;
  CURLM* multi_ = nullptr;
  int epoll_ = -1;                             // the sockets libcurl watches, and the wake descriptor
  std::vector<bool> watched_;                  // by socket: whether it is in epoll_
  std::optional<Clock::time_point> timerDue_;  // when libcurl wants to act next; none: when a socket is ready
  std::vector<CURL*> handles_;                 // every handle made, each reused for transfer after transfer
  std::vector<CURL*> idleHandles_;             // those not in use
  int underWay_ = 0;                           // handles added and not removed
};

#endif  // QUORVALE_WEB_TRANSFER_LOOP_H_
