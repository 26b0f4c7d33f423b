#include "site/site_handler.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "site/cookie_header.h"
#include "site/pages.h"
#include "site/warc_replay.h"

namespace {

constexpr char kLoginPath[] = "/login.jsp";

SiteAnswer page(int status, std::string body) {
  SiteAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

SiteAnswer redirect(std::string location) {
  SiteAnswer answer;
  answer.status = 302;
  answer.location = std::move(location);
  return answer;
}

std::optional<std::string_view> param(const SiteRequest& request, const std::string& name) {
  auto found = request.params.find(name);
  if (found == request.params.end()) return std::nullopt;
  return found->second;
}

// The "id" parameter as a member id: a whole decimal number that fits in 32
// bits, nothing else.
std::optional<int32_t> memberId(const SiteRequest& request) {
  std::optional<std::string_view> text = param(request, "id");
  if (!text || text->empty()) return std::nullopt;
  int32_t id;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), id);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return id;
}

// The "start" parameter: its leading digits; 0 when missing, negative or
// without digits, and past any listing when too large.
size_t listingStart(const SiteRequest& request) {
  std::optional<std::string_view> text = param(request, "start");
  if (!text) return 0;
  long long start = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), start);
  if (error == std::errc::result_out_of_range) return text->front() == '-' ? 0 : std::numeric_limits<size_t>::max();
  if (error != std::errc() || start < 0) return 0;
  return static_cast<size_t>(start);
}

std::string profileUrl(int32_t id) { return "/user.jsp?id=" + std::to_string(id); }

}  // namespace

SiteHandler::SiteHandler(const MemberNetwork& network, HandlerSettings settings, SessionIdSource newSessionId)
    : network_(network),
      settings_(std::move(settings)),
      newSessionId_(std::move(newSessionId)),
      dice_(settings_.seed, settings_.serverErrorRate, settings_.dropRate, settings_.fixedFaults) {}

std::string SiteHandler::randomSessionId() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string id(32, '0');
  for (size_t i = 0; i < id.size(); i += 16) {
    uint64_t bits = generator();
    for (size_t k = 0; k < 16; ++k, bits >>= 4) id[i + k] = kDigits[bits & 15];
  }
  return id;
}

SiteAnswer SiteHandler::handle(const SiteRequest& request) {
  SiteAnswer answer = settings_.replay != nullptr ? answerFromArchive(request) : answerFromNetwork(request);
  // An archived answer carries the session cookie that the site gave then,
  // if any.
  if (!answer.archivedHeaders && !cookieValue(request.cookies, kSessionCookie))
    answer.setCookies.push_back(std::string(kSessionCookie) + "=" + newSessionId_() + "; Path=/");
  return answer;
}

SiteAnswer SiteHandler::answerFromNetwork(const SiteRequest& request) {
  SiteAnswer answer;
  if (request.path == kLoginPath) {
    answer = answerLogin(request);
  } else if (request.path == "/robots.txt") {
    answer = answerRobots(request);
  } else if (!carriesLogin(settings_.credentials, request.cookies)) {
    answer = redirect(kLoginPath);
  } else if (request.path == "/") {
    answer = redirect(profileUrl(settings_.startMember));
  } else if (request.path == "/user.jsp" || request.path == "/friends.jsp") {
    switch (dice_.roll(request.target)) {
      case Fault::kDroppedConnection:
        answer.delivery = Delivery::kDrop;
        break;
      case Fault::kServerError:
        answer = serverError();
        break;
      case Fault::kNone:
        answer = request.path == "/user.jsp" ? answerProfile(request) : answerFriends(request);
        if (answer.status == 200) answer.padBytes = settings_.padBytes;
        break;
    }
  } else {
    answer = page(404, pageNotFoundPage());
  }
  return answer;
}

SiteAnswer SiteHandler::answerFromArchive(const SiteRequest& request) {
  const bool login = request.path == kLoginPath;
  if (login && request.method == "POST") return answerLogin(request);
  if (!login && request.path != "/robots.txt" && !carriesLogin(settings_.credentials, request.cookies))
    return redirect(kLoginPath);
  std::optional<ArchivedResponse> archived;
  Status found = settings_.replay->find(request.target, &archived);
  if (!found.ok()) {
    std::fprintf(stderr, "quorvale-site: cannot read the archived answer to %s: %s\n", request.target.c_str(),
                 found.message().c_str());
    return page(500, serverErrorPage());
  }
  if (!archived) return login ? page(200, loginPage(false)) : page(404, pageNotFoundPage());
  SiteAnswer answer;
  answer.status = archived->status;
  answer.archivedHeaders = std::move(archived->headers);
  answer.body = std::move(archived->body);
  return answer;
}

SiteAnswer SiteHandler::serverError() const {
  SiteAnswer answer = page(500, serverErrorPage());
  if (settings_.retryAfterSeconds >= 0) answer.retryAfter = std::to_string(settings_.retryAfterSeconds);
  return answer;
}

SiteAnswer SiteHandler::answerRobots(const SiteRequest& request) const {
  if (settings_.robotsRedirect != 0) {
    int hop = 0;
    if (std::optional<std::string_view> text = param(request, "hop"))
      std::from_chars(text->data(), text->data() + text->size(), hop);
    if (hop >= 0 && hop < settings_.robotsHops) {
      const bool last = hop + 1 == settings_.robotsHops && !settings_.robotsLocation.empty();
      SiteAnswer answer = redirect(last ? settings_.robotsLocation : "/robots.txt?hop=" + std::to_string(hop + 1));
      answer.status = settings_.robotsRedirect;
      return answer;
    }
  }
  const int status = settings_.robotsStatus != 0 ? settings_.robotsStatus : settings_.robotsTxt ? 200 : 404;
  SiteAnswer answer = status < 300 ? page(status, settings_.robotsTxt.value_or(""))
                                   : page(status, status < 500 ? pageNotFoundPage() : serverErrorPage());
  if (settings_.robotsStallMs > 0) {
    answer.delivery = Delivery::kStallPartWay;
    answer.stallAfterBytes = answer.body.size() / 2;
    answer.stallMs = settings_.robotsStallMs;
  }
  return answer;
}

SiteAnswer SiteHandler::answerLogin(const SiteRequest& request) {
  if (request.method != "POST") return page(200, loginPage(false));
  const Credentials& account = settings_.credentials;
  std::optional<std::string_view> email = param(request, "email");
  std::optional<std::string_view> password = param(request, "password");
  if (!email || !password || *email != account.email || !constantTimeEquals(*password, account.password))
    return page(200, loginPage(true));
  SiteAnswer answer = redirect("/");
  answer.setCookies.push_back(std::string(kEmailCookie) + "=" + account.email + "; Path=/");
  answer.setCookies.push_back(std::string(kPasswordCookie) + "=" + account.password + "; Path=/");
  return answer;
}

SiteAnswer SiteHandler::answerProfile(const SiteRequest& request) {
  std::optional<int32_t> id = memberId(request);
  if (!id) return page(404, memberNotFoundPage());
  if (settings_.failIds.count(*id)) return serverError();
  // The loop goes back and forth between two addresses of the same profile.
  if (settings_.loopIds.count(*id)) return redirect(profileUrl(*id) + (param(request, "loop") ? "" : "&loop=1"));
  if (settings_.offsiteIds.count(*id)) return redirect(settings_.offsiteUrl);

  const Member* member = network_.find(*id);
  SiteAnswer answer = !member             ? page(404, memberNotFoundPage())
                      : member->suspended ? page(200, suspendedPage())
                                          : page(200, profilePage(*member, network_));
  if (settings_.stallIds.count(*id)) {
    answer.delivery = Delivery::kStallPartWay;
    answer.stallAfterBytes = answer.body.size() / 2;
    answer.stallMs = settings_.stallMs;
  }
  return answer;
}

SiteAnswer SiteHandler::answerFriends(const SiteRequest& request) {
  std::optional<int32_t> id = memberId(request);
  const Member* member = id ? network_.find(*id) : nullptr;
  if (!member) return page(404, memberNotFoundPage());
  // As if the login ran out while the listing was being read.
  if (settings_.expireIds.count(*id) && listingStart(request) > 0) return redirect(kLoginPath);
  return page(200, friendsPage(*member, network_, listingStart(request)));
}
