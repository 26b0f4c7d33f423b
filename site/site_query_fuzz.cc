// Fuzz target: the site's reading of a request's query, through the whole
// handler. The first byte picks the page, the rest is the query text, decoded
// by the HTTP library as the server does it.

#include <httplib.h>

#include <cstdint>
#include <string>

#include "site/pages.h"
#include "site/site_handler.h"

namespace {

// Member 10 has more friends than fit on a page.
MemberNetwork smallNetwork() {
  std::vector<Member> members;
  Member ten{10, false, "Ten", "Town", {}};
  for (int32_t id = 100; id < 145; ++id) {
    ten.friends.push_back(id);
    members.push_back(Member{id, id % 7 == 0, "Member", "", {10}});
  }
  members.push_back(ten);
  members.push_back(Member{-5, false, "Negative", "", {}});
  return MemberNetwork(members);
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemberNetwork network = smallNetwork();
  static const char* const kPaths[] = {"/user.jsp", "/friends.jsp", "/login.jsp", "/"};
  if (size == 0) return 0;
  SiteRequest request;
  request.path = kPaths[data[0] % 4];
  const std::string query(reinterpret_cast<const char*>(data) + 1, size - 1);
  request.target = request.path + "?" + query;
  httplib::Params params;
  httplib::detail::parse_query_text(query, params);
  request.params.insert(params.begin(), params.end());
  request.cookies = "friendster_email=demo@example.com; friendster_password=demo";

  HandlerSettings settings;
  settings.startMember = 10;
  SiteHandler handler(network, settings, [] { return std::string("S"); });
  SiteAnswer answer = handler.handle(request);
  if (answer.status != 200 && answer.status != 302 && answer.status != 404) __builtin_trap();
  if (countOf(answer.body, "class=friend href=") > kFriendsPerPage) __builtin_trap();
  return 0;
}
