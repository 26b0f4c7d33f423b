#ifndef QUORVALE_TESTING_TEST_SERVER_H_
#define QUORVALE_TESTING_TEST_SERVER_H_

// An HTTP server on a free loopback port for the web layer's tests. Register
// the handlers on server(), then start() it; it serves on its own thread
// until destroyed.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TestServer {
 public:
  // Without keepAlive every answer closes its connection, so that stopping
  // the server never waits for an idle kept-alive connection to time out.
  explicit TestServer(bool keepAlive = false) {
    server_.set_keep_alive_max_count(keepAlive ? 1000 : 1);
    // Head and body go out in two writes; without this the body of a kept
    // connection waits for the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
  }

  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~TestServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    stateChanged_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::Server& server() { return server_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // For a handler that stalls: blocks until the server is being destroyed
  // (at most 30 seconds), and reports the handler as entered meanwhile.
  void stallUntilReleased() {
    std::unique_lock<std::mutex> lock(mutex_);
    stalled_ = true;
    stateChanged_.notify_all();
    stateChanged_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
  }

  // Blocks until some handler has called stallUntilReleased (at most 30
  // seconds); false if none did.
  bool waitUntilStalled() {
    std::unique_lock<std::mutex> lock(mutex_);
    return stateChanged_.wait_for(lock, std::chrono::seconds(30), [this] { return stalled_; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stateChanged_;
  bool released_ = false;
  bool stalled_ = false;
};

#endif  // QUORVALE_TESTING_TEST_SERVER_H_
