#ifndef QUORVALE_TESTING_SCRIPTED_SITE_H_
#define QUORVALE_TESTING_SCRIPTED_SITE_H_

// A site for the crawler's tests: a real HTTP server on loopback that answers
// each request target ("/user.jsp?id=5") from a script, 404 otherwise, and
// records the targets asked for. Its web() is pointed at it, with a time-out
// of 5 seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/request_starts.h"
#include "testing/test_server.h"
#include "web/web_context.h"

// One scripted answer.
struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::function<void()> before;  // runs before the answer is sent, if set
};

class ScriptedSite {
 public:
  ScriptedSite() {
    server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      ScriptedAnswer answer;
      UnderWay underWay(this);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(request.target);
        auto found = answers_.find(request.target);
        if (found == answers_.end()) {
          response.status = 404;
          response.set_content("not found", "text/html");
          return;
        }
        answer = found->second;
        if (auto redirect = redirects_.find(request.target); redirect != redirects_.end())
          response.set_header("Location", redirect->second);
        if (auto cookie = cookies_.find(request.target); cookie != cookies_.end())
          response.set_header("Set-Cookie", cookie->second);
      }
      if (answer.before) answer.before();
      response.status = answer.status;
      response.set_content(answer.body, "text/html");
    });
    server_.start();
    if (Status set = web_.root().set(url()); !set.ok()) ADD_FAILURE() << set.message();
    // Far beyond any answer's own wait: a loaded machine (64 connections
    // under the sanitizers on two cores) must not turn a slow answer into a
    // time-out. A test of time-outs sets its own.
    web_.settings().timeoutMs = 60000;
  }

  std::string url() const { return server_.url(); }

  // The web access of a crawl of this site.
  WebContext& web() { return web_; }
  // The requests its web()'s fetcher has started, as the fetcher saw them.
  const RequestStarts& starts() const { return starts_; }

  // The Ctrl-C of the crawl's web access.
  Interrupt& interrupt() { return interrupt_; }

  void answer(const std::string& target, ScriptedAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[target] = std::move(answer);
  }
  void answer(const std::string& target, const std::string& body) { answer(target, ScriptedAnswer{200, body, {}}); }
  // Answers target with a redirect, 302 unless told, to location.
  void redirect(const std::string& target, const std::string& location, int status = 302) {
    answer(target, ScriptedAnswer{status, "", {}});
    std::lock_guard<std::mutex> lock(mutex_);
    redirects_[target] = location;
  }

  // Has target's answer, whatever it is, set a cookie: "name=value".
  void setCookie(const std::string& target, const std::string& cookie) {
    std::lock_guard<std::mutex> lock(mutex_);
    cookies_[target] = cookie;
  }

  // For a scripted answer that never comes: blocks until the site is
  // being destroyed.
  void stall() { server_.stallUntilReleased(); }

  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

  // The most requests that were being answered at the same time.
  int mostAtOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostAtOnce_;
  }

 private:
  // Counts a request as being answered while it lives.
  class UnderWay {
   public:
    explicit UnderWay(ScriptedSite* site) : site_(site) {
      std::lock_guard<std::mutex> lock(site_->mutex_);
      site_->mostAtOnce_ = std::max(site_->mostAtOnce_, ++site_->atOnce_);
    }
    ~UnderWay() {
      std::lock_guard<std::mutex> lock(site_->mutex_);
      --site_->atOnce_;
    }

   private:
    ScriptedSite* site_;
  };

  std::mutex mutex_;
  std::map<std::string, ScriptedAnswer> answers_;
  std::map<std::string, std::string> redirects_;  // the Location of a target's answer
  std::map<std::string, std::string> cookies_;    // the Set-Cookie of a target's answer
  std::vector<std::string> targets_;
  int atOnce_ = 0;
  int mostAtOnce_ = 0;
  Interrupt interrupt_;
  RequestStarts starts_;
  WebContext web_{interrupt_, &starts_};
  // Last, so that it stops, and its handlers end, before what they use goes.
  TestServer server_;
};

// A profile page as the site writes it.
inline std::string profilePage(const std::string& name, const std::string& location) {
  return "<html><head>\n<title>Friendster - " + name +
         "\n</title></head><body>\n<table>\n<tr><td>Location:</td>\n<td>\n  " + location +
         "  \n</td></tr>\n</table></body></html>\n";
}

// A friends listing page holding these ids.
inline std::string friendsPage(const std::vector<int>& ids) {
  std::string page = "<html><body>\n";
  for (int id : ids) page += "<a class=friend href=\"/user.jsp?id=" + std::to_string(id) + "\">x</a>\n";
  return page + "</body></html>\n";
}

#endif  // QUORVALE_TESTING_SCRIPTED_SITE_H_
