#include "site/pages.h"

#include <algorithm>
#include <string_view>

#include "site/fake_identity.h"

namespace {

constexpr size_t kThumbnailsOnProfile = 8;
constexpr size_t kFriendsPerRow = 5;

constexpr std::string_view kStyle =
    "<style type=\"text/css\">\n"
    "body { margin: 0; background: #ffffff; font-family: Verdana, Arial, sans-serif; "
    "font-size: 11px; color: #333333; }\n"
    "a { color: #0f4fa8; text-decoration: none; }\n"
    "a:hover { text-decoration: underline; }\n"
    ".topbar { background: #3b6cc4; border-bottom: 3px solid #f7a11a; }\n"
    ".logo a { color: #ffffff; font: bold 26px Arial, sans-serif; padding: 6px 12px; "
    "letter-spacing: -1px; }\n"
    ".nav { color: #c8d8f4; padding: 0 12px; }\n"
    ".nav a { color: #ffffff; font-weight: bold; }\n"
    ".main { width: 760px; margin: 12px auto; }\n"
    ".heading { font: bold 16px Arial, sans-serif; color: #f7a11a; margin: 8px 0; }\n"
    ".box { border: 1px solid #b9cbe8; margin: 10px 0; }\n"
    ".boxhead { background: #dfe8f7; font-weight: bold; padding: 3px 6px; }\n"
    ".label { color: #6b7d99; font-weight: bold; width: 110px; vertical-align: top; }\n"
    ".nophoto { display: block; width: 60px; height: 60px; margin: 0 auto 3px; "
    "background: #eeeeee; border: 1px solid #cccccc; color: #999999; line-height: 60px; "
    "font-size: 9px; }\n"
    ".bigphoto { width: 160px; height: 160px; line-height: 160px; }\n"
    ".thumbs td, .friends td { width: 140px; text-align: center; vertical-align: top; "
    "padding: 6px; }\n"
    ".pager { text-align: center; margin: 10px 0; }\n"
    ".footer { border-top: 1px solid #cccccc; margin-top: 24px; padding: 6px; "
    "text-align: center; color: #999999; font-size: 10px; }\n"
    "</style>\n";

constexpr std::string_view kNavigation =
    "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" class=\"topbar\"><tr>\n"
    "<td class=\"logo\"><a href=\"/\">friendster</a></td>\n"
    "<td class=\"nav\" align=\"right\"><a href=\"/\">Home</a> | <a href=\"/\">Search</a> | "
    "<a href=\"/\">Browse</a> | <a href=\"/\">Invite</a> | <a href=\"/\">Messages</a> | "
    "<a href=\"/login.jsp\">Logout</a></td>\n"
    "</tr></table>\n"
    "<div class=\"main\">\n";

constexpr std::string_view kFooter =
    "</div>\n"
    "<div class=\"footer\">quorvale-site: a simulated social network for testing quorvale. "
    "Every member, name and friendship on it is made up.</div>\n"
    "</body>\n"
    "</html>\n";

// Starts a page up to its main area. title is the inside of the title
// element, written as it is.
void openPage(std::string* out, std::string_view title) {
  *out += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n";
  *out += "<title>";
  *out += title;
  *out += "</title>\n";
  *out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n";
  *out += kStyle;
  *out += "</head>\n<body>\n";
  *out += kNavigation;
}

void appendNumber(std::string* out, long long value) { *out += std::to_string(value); }

void appendFriendsPageUrl(std::string* out, int32_t id, size_t start) {
  *out += "/friends.jsp?id=";
  appendNumber(out, id);
  *out += "&amp;start=";
  appendNumber(out, static_cast<long long>(start));
}

void appendProfileRow(std::string* out, std::string_view label, std::string_view value) {
  *out += "<tr><td class=\"label\">";
  *out += label;
  *out += "</td><td class=\"value\">";
  *out += value;
  *out += "</td></tr>\n";
}

// The friend thumbnails of the profile page. These links put the href first,
// unlike the listing's friend links.
void appendThumbnails(std::string* out, const Member& member, const MemberNetwork& network) {
  *out += "<div class=\"box\"><div class=\"boxhead\">Friends (";
  appendNumber(out, static_cast<long long>(member.friends.size()));
  *out += ")</div>\n";
  if (member.friends.empty()) {
    *out += "<p>No friends yet. <a href=\"/\">Invite your friends</a> to join!</p>\n";
  } else {
    *out += "<table class=\"thumbs\"><tr>\n";
    size_t shown = std::min(member.friends.size(), kThumbnailsOnProfile);
    for (size_t i = 0; i < shown; ++i) {
      if (i == kThumbnailsOnProfile / 2) *out += "</tr><tr>\n";
      const Member* buddy = network.find(member.friends[i]);
      *out += "<td><a href=\"/user.jsp?id=";
      appendNumber(out, member.friends[i]);
      *out += "\" class=\"thumb\"><span class=\"nophoto\">no photo</span>";
      *out += buddy->name;
      *out += "</a></td>\n";
    }
    *out += "</tr></table>\n";
  }
  *out += "<p align=\"right\"><a href=\"";
  appendFriendsPageUrl(out, member.id, 0);
  *out += "\">View all of ";
  *out += member.name;
  *out += "'s friends &raquo;</a></p></div>\n";
}

// A page with a heading and one paragraph.
std::string notice(std::string_view title, std::string_view heading, std::string_view text) {
  std::string out;
  openPage(&out, title);
  out += "<div class=\"heading\">";
  out += heading;
  out += "</div>\n<p>";
  out += text;
  out += "</p>\n";
  out += kFooter;
  return out;
}

}  // namespace

std::string profilePage(const Member& member, const MemberNetwork& network) {
  ProfileDetails details = fakeProfileDetails(member.id);
  std::string out;
  out.reserve(6000);
  // The name ends its line: the title element closes on the next one.
  std::string title = "Friendster - ";
  title += member.name;
  title += '\n';
  openPage(&out, title);

  out += "<div class=\"heading\">";
  out += member.name;
  out += "'s Profile</div>\n";
  out += "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr>\n";
  out +=
      "<td width=\"180\" valign=\"top\" align=\"center\">"
      "<span class=\"nophoto bigphoto\">no photo</span>"
      "<a href=\"/\">Send Message</a><br><a href=\"/\">Add as Friend</a></td>\n";
  out += "<td valign=\"top\">\n";
  out += "<table class=\"profile\" cellpadding=\"3\" cellspacing=\"0\">\n";
  appendProfileRow(&out, "Name:", member.name);
  appendProfileRow(&out, "Age:", std::to_string(details.age));
  appendProfileRow(&out, "Gender:", details.gender);
  appendProfileRow(&out, "Status:", details.relationshipStatus);
  appendProfileRow(&out, "Interested in:", details.interestedIn);
  // The location stands alone two lines below its label.
  out += "<tr><td class=\"label\">Location:</td>\n<td class=\"value\">\n  ";
  out += member.location;
  out += "\n</td></tr>\n";
  appendProfileRow(&out, "Member since:", details.memberSince);
  out += "</table>\n</td></tr></table>\n";

  appendThumbnails(&out, member, network);
  out +=
      "<div class=\"box\"><div class=\"boxhead\">Testimonials</div>\n"
      "<p>No testimonials yet. <a href=\"/\">Write one</a>.</p></div>\n";
  out += kFooter;
  return out;
}

std::string suspendedPage() {
  return notice("Friendster", "Account Suspended",
                "This account has been suspended for violating the Terms of Service.");
}

std::string friendsPage(const Member& member, const MemberNetwork& network, size_t start) {
  const size_t total = member.friends.size();
  const size_t begin = std::min(start, total);
  const size_t end = std::min(total, begin + kFriendsPerPage);
  std::string out;
  out.reserve(4000 + (end - begin) * 120);
  std::string title = "Friendster: Friends of ";
  title += member.name;
  openPage(&out, title);

  out += "<div class=\"heading\">";
  out += member.name;
  out += "'s Friends</div>\n<p>";
  if (begin < end) {
    out += "Showing ";
    appendNumber(&out, static_cast<long long>(begin + 1));
    out += " - ";
    appendNumber(&out, static_cast<long long>(end));
    out += " of ";
    appendNumber(&out, static_cast<long long>(total));
    out += total == 1 ? " friend" : " friends";
  } else {
    out += total == 0 ? "No friends yet." : "No more friends to show.";
  }
  out += " | <a href=\"/user.jsp?id=";
  appendNumber(&out, member.id);
  out += "\">Back to profile</a></p>\n";

  if (begin < end) {
    out += "<table class=\"friends\"><tr>\n";
    for (size_t i = begin; i < end; ++i) {
      if (i > begin && (i - begin) % kFriendsPerRow == 0) out += "</tr><tr>\n";
      const Member* buddy = network.find(member.friends[i]);
      out += "<td><span class=\"nophoto\">no photo</span><a class=friend href=\"/user.jsp?id=";
      appendNumber(&out, member.friends[i]);
      out += "\">";
      out += buddy->name;
      out += "</a></td>\n";
    }
    out += "</tr></table>\n";
  }

  out += "<div class=\"pager\">";
  if (start > 0) {
    out += "<a href=\"";
    appendFriendsPageUrl(&out, member.id, begin > kFriendsPerPage ? begin - kFriendsPerPage : 0);
    out += "\">&laquo; previous</a>";
  }
  if (start > 0 && end < total) out += " | ";
  if (end < total) {
    out += "<a href=\"";
    appendFriendsPageUrl(&out, member.id, end);
    out += "\">next &raquo;</a>";
  }
  out += "</div>\n";
  out += kFooter;
  return out;
}

std::string loginPage(bool failed) {
  std::string out;
  openPage(&out, "Friendster: Log In");
  out += "<div class=\"heading\">Log In</div>\n";
  if (failed) out += "<p><b>The email address or password is not right. Please try again.</b></p>\n";
  out +=
      "<form method=\"post\" action=\"/login.jsp\">\n"
      "<table cellpadding=\"3\" cellspacing=\"0\">\n"
      "<tr><td class=\"label\">Email:</td><td><input type=\"text\" name=\"email\" "
      "size=\"30\"></td></tr>\n"
      "<tr><td class=\"label\">Password:</td><td><input type=\"password\" "
      "name=\"password\" size=\"30\"></td></tr>\n"
      "<tr><td></td><td><input type=\"submit\" value=\"Log In\"></td></tr>\n"
      "</table>\n</form>\n"
      "<p>Not a member yet? <a href=\"/\">Join now</a>, it's free!</p>\n";
  out += kFooter;
  return out;
}

std::string memberNotFoundPage() {
  return notice("Friendster: Member Not Found", "Member not found",
                "No member has this id. The account may have been removed.");
}

std::string pageNotFoundPage() {
  return notice("Friendster: Page Not Found", "Page not found", "The page you asked for does not exist.");
}

std::string serverErrorPage() {
  return notice("Friendster: Error", "Something went wrong",
                "The server could not finish your request. Please try again later.");
}
