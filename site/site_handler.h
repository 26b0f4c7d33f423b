#ifndef QUORVALE_SITE_SITE_HANDLER_H_
#define QUORVALE_SITE_SITE_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "site/credentials.h"
#include "site/fault_dice.h"
#include "site/member_network.h"

class WarcReplay;

// Name of the session cookie the site hands out.
constexpr char kSessionCookie[] = "JSESSIONID";

// How the site behaves beyond serving its pages: the account, and the faults
// it puts on purpose into its answers.
struct HandlerSettings {
  Credentials credentials;
  uint64_t seed = 1;             // decides which requests --error-rate and --drop-rate hit
  double serverErrorRate = 0;    // share of member pages answered with status 500
  int retryAfterSeconds = -1;    // sent as Retry-After with every 500 when not negative
  double dropRate = 0;           // share of member pages whose connection is dropped
  bool fixedFaults = false;      // those two hit a page at every request or at none
  std::set<int32_t> failIds;     // profiles that always answer 500
  std::set<int32_t> loopIds;     // profiles that redirect in a loop
  std::set<int32_t> offsiteIds;  // profiles that redirect to offsiteUrl
  std::string offsiteUrl = "http://offsite.invalid/";
  size_t padBytes = 0;          // filler appended to every member page, in an HTML comment
  std::set<int32_t> expireIds;  // listings whose pages after the first redirect to the login page
  std::set<int32_t> stallIds;   // profiles that stop part way for stallMs
  int stallMs = 120000;
  int32_t startMember = 0;  // where the home page leads
  // /robots.txt, which needs no login: this text when set, else a 404.
  std::optional<std::string> robotsTxt;
  int robotsStatus = 0;  // when not 0, /robots.txt answers with this status (and the text, if 2xx)
  // When not 0, /robots.txt is sent on with this redirect status robotsHops
  // times in a row, through /robots.txt?hop=1 and on, before its answer;
  // the last redirect leads to robotsLocation when that is set.
  int robotsRedirect = 0;
  int robotsHops = 1;
  std::string robotsLocation;
  int robotsStallMs = 0;  // when not 0, /robots.txt sends half its text, then stalls this long
  // When set, the pages are this archive's answers instead of the network's
  // (see SiteHandler), and none of the faults above is put in.
  const WarcReplay* replay = nullptr;
};

// One request as the handler sees it.
struct SiteRequest {
  std::string method = "GET";
  std::string path;                                // such as "/user.jsp"
  std::string target;                              // the path with the query, as requested
  std::multimap<std::string, std::string> params;  // query and form fields, decoded
  std::string cookies;                             // the Cookie header; several are joined with "; "
};

// How an answer leaves the server.
enum class Delivery {
  kWhole,         // sent as usual
  kDrop,          // nothing is sent: the connection is closed
  kStallPartWay,  // the first stallAfterBytes of the body, a pause of stallMs, the rest
};

// The handler's answer to one request.
struct SiteAnswer {
  int status = 200;
  std::string location;                 // the Location header, if not empty
  std::string retryAfter;               // the Retry-After header, if not empty
  std::vector<std::string> setCookies;  // one Set-Cookie header each
  std::string body;                     // HTML
  size_t padBytes = 0;                  // filler sent after body, in an HTML comment
  Delivery delivery = Delivery::kWhole;
  size_t stallAfterBytes = 0;
  int stallMs = 0;
  // An archived answer's own header fields: when set, they are sent as
  // they are, in place of the ones above and of the site's Content-Type,
  // and the body (sent whole) is the archived one.
  std::optional<std::vector<std::pair<std::string, std::string>>> archivedHeaders;
};

// Answers the site's requests: the login, the member pages and the faults.
// Every page but the login page and /robots.txt needs the account's login
// cookies; without them it redirects to the login page. Serving an archive
// (HandlerSettings::replay), the login is the same; past it, a request
// whose target has an archived answer gets it, and any other gets 404, but
// for the login page, which is the site's own. Safe to use from several
// threads.
class SiteHandler {
 public:
  // Makes the value of a new session cookie.
  using SessionIdSource = std::function<std::string()>;

  // network must outlive the handler.
  SiteHandler(const MemberNetwork& network, HandlerSettings settings, SessionIdSource newSessionId = randomSessionId);

  SiteAnswer handle(const SiteRequest& request);

  // 32 random hexadecimal digits.
  static std::string randomSessionId();

 private:
  SiteAnswer answerFromNetwork(const SiteRequest& request);
  SiteAnswer answerFromArchive(const SiteRequest& request);
  SiteAnswer answerLogin(const SiteRequest& request);
  // A 500 answer, with the Retry-After the settings ask for.
  SiteAnswer serverError() const;
  SiteAnswer answerProfile(const SiteRequest& request);
  SiteAnswer answerFriends(const SiteRequest& request);
  SiteAnswer answerRobots(const SiteRequest& request) const;

  const MemberNetwork& network_;
  HandlerSettings settings_;
  SessionIdSource newSessionId_;
  FaultDice dice_;
};

#endif  // QUORVALE_SITE_SITE_HANDLER_H_
