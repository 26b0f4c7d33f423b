#include "site/site_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "site/connection_sockets.h"
#include "site/random.h"
#include "util/text_hash.h"

namespace {

constexpr char kHtml[] = "text/html; charset=utf-8";
constexpr time_t kKeepAliveSeconds = 60;
constexpr size_t kKeepAliveRequests = 1000000;  // on one connection
// Connections waiting to be accepted. The library listens with a backlog of
// 5, and a connection that finds the queue full is tried again by its client
// only a second later: a crawl that opens 64 at once would wait for that.
constexpr int kListenBacklog = 1024;

SiteRequest siteRequestOf(const httplib::Request& request) {
  SiteRequest site;
  site.method = request.method;
  site.path = request.path;
  site.target = request.target;
  site.params = request.params;
  for (auto [at, end] = request.headers.equal_range("Cookie"); at != end; ++at) {
    if (!site.cookies.empty()) site.cookies += "; ";
    site.cookies += at->second;
  }
  return site;
}

// An archived answer: its header fields and body as they are. The body goes
// out through a provider of known length, which the library never
// compresses: a body archived compressed, with its Content-Encoding, is sent
// as it came, not compressed once more.
void sendArchived(SiteAnswer& site, httplib::Response& response) {
  for (const auto& [name, value] : *site.archivedHeaders) response.set_header(name, value);
  if (site.body.empty()) return;
  auto body = std::make_shared<std::string>(std::move(site.body));
  response.set_content_provider(body->size(), "", [body](size_t offset, size_t, httplib::DataSink& sink) {
    return sink.write(body->data() + offset, body->size() - offset);
  });
}

}  // namespace

int pageDelayMs(const ServerSettings& settings, const std::string& target) {
  if (settings.delayMaxMs <= settings.delayMs) return settings.delayMs;
  Random random(mixBits(textHash(target) ^ mixBits(settings.delaySeed)));
  const uint64_t spread = static_cast<uint64_t>(settings.delayMaxMs - settings.delayMs) + 1;
  return settings.delayMs + static_cast<int>(random.below(spread));
}

SiteServer::SiteServer(SiteHandler* handler, ServerSettings settings)
    : handler_(handler), settings_(std::move(settings)) {
  const size_t threads = static_cast<size_t>(settings_.threads);
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  server_.set_keep_alive_timeout(kKeepAliveSeconds);
  // Head and body go out in separate writes: without this a kept-alive
  // connection waits for the client's delayed acknowledgement on each page.
  server_.set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, which would let a second
  // site share a port that is in use instead of failing to bind it.
  server_.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto handle = [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); };
  server_.Get(".*", handle);
  server_.Post(".*", handle);
  // The library calls its logger once an answer has been written.
  server_.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    markIdle(request);
    if (settings_.verbose)
      std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), request.target.c_str(), response.status);
  });
}

SiteServer::~SiteServer() {
  stop();
  if (requestLog_ != nullptr) std::fclose(requestLog_);
}

Status SiteServer::bind(int* port) {
  if (settings_.port == 0) {
    port_ = server_.bind_to_any_port(settings_.bindAddress);
  } else {
    port_ = server_.bind_to_port(settings_.bindAddress, settings_.port) ? settings_.port : -1;
  }
  if (port_ < 0)
    return Status::IOError("cannot listen on " + settings_.bindAddress + " port " + std::to_string(settings_.port) +
                           " (the address is not this machine's, or the port is taken)");
  if (!settings_.requestLog.empty()) {
    requestLog_ = std::fopen(settings_.requestLog.c_str(), "w");
    if (requestLog_ == nullptr) return Status::FromErrno(errno, "cannot write the request log " + settings_.requestLog);
  }
  boundAt_ = std::chrono::steady_clock::now();
  int listener = listeningSocketAt(port_);
  if (listener >= 0) ::listen(listener, kListenBacklog);  // a listening socket takes a new backlog
  *port = port_;
  return Status::Ok();
}

void SiteServer::serve() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    serving_ = true;
  }
  server_.listen_after_bind();
  serveReturned_ = true;
}

void SiteServer::stop() {
  bool serving;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    serving = serving_;
  }
  stopped_.notify_all();
  if (!serving) return;
  // The library ignores a stop that comes before its accept loop runs.
  while (!server_.is_running() && !serveReturned_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_.stop();
  // A kept-alive connection waits for its next request for up to the
  // keep-alive time before it sees that the server stops; ending its reading
  // side wakes it at once. That would also stop the library from writing an
  // answer, so connections with a request under way are left alone: they
  // close once it is answered.
  if (port_ <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Connection& connection : connectionsAt(port_))
    if (!busyPeers_.count({connection.peerAddress, connection.peerPort})) ::shutdown(connection.socket, SHUT_RD);
}

void SiteServer::markBusy(const httplib::Request& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  busyPeers_.emplace(request.remote_addr, request.remote_port);
}

void SiteServer::markIdle(const httplib::Request& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  busyPeers_.erase({request.remote_addr, request.remote_port});
}

bool SiteServer::pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void SiteServer::logArrival(const httplib::Request& request) {
  if (settings_.requestLog.empty()) return;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - boundAt_).count();
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(requestLog_, "%lld %s %s\n", static_cast<long long>(ms), request.method.c_str(), request.target.c_str());
  std::fflush(requestLog_);
}

void SiteServer::answer(const httplib::Request& request, httplib::Response& response) {
  logArrival(request);
  markBusy(request);
  if (int delayMs = pageDelayMs(settings_, request.target); delayMs > 0) pause(delayMs);
  SiteAnswer site = handler_->handle(siteRequestOf(request));

  if (site.delivery == Delivery::kDrop) {
    dropConnection(request, response);
    return;
  }
  response.status = site.status;
  if (site.archivedHeaders) {
    sendArchived(site, response);
    return;
  }
  if (!site.location.empty()) response.set_header("Location", site.location);
  if (!site.retryAfter.empty()) response.set_header("Retry-After", site.retryAfter);
  for (const std::string& cookie : site.setCookies) response.set_header("Set-Cookie", cookie);

  if (site.delivery == Delivery::kWhole && site.padBytes == 0) {
    response.set_content(std::move(site.body), kHtml);
    return;
  }
  if (site.delivery == Delivery::kWhole) {
    // The filler is written a piece at a time: the site holds no page of it.
    site.body += "<!--";
    auto body = std::make_shared<std::string>(std::move(site.body));
    const size_t total = body->size() + site.padBytes + 3;
    response.set_content_provider(total, kHtml, [body, total](size_t offset, size_t, httplib::DataSink& sink) {
      static const std::string kFiller(size_t{1} << 16, 'x');
      if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
      static const char kEnd[] = "-->";
      if (offset + 3 >= total) return sink.write(kEnd + 3 - (total - offset), total - offset);
      return sink.write(kFiller.data(), std::min(kFiller.size(), total - 3 - offset));
    });
    return;
  }
  // Part of the page, a stall, then the rest (or, when the server stops
  // meanwhile, the end of the connection).
  auto body = std::make_shared<std::string>(std::move(site.body));
  const size_t firstPart = site.stallAfterBytes;
  const int stallMs = site.stallMs;
  response.set_content_provider(body->size(), kHtml,
                                [this, body, firstPart, stallMs](size_t offset, size_t, httplib::DataSink& sink) {
                                  if (offset < firstPart) return sink.write(body->data() + offset, firstPart - offset);
                                  if (offset == firstPart && !pause(stallMs)) return false;
                                  return sink.write(body->data() + offset, body->size() - offset);
                                });
}

void SiteServer::dropConnection(const httplib::Request& request, httplib::Response& response) {
  int socket = socketConnectedTo(request.local_port, request.remote_addr, request.remote_port);
  // With the socket shut, the answer that the library then writes goes nowhere
  // and the library closes the connection.
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
  markIdle(request);
  response.status = 500;
  response.set_header("Connection", "close");
}
