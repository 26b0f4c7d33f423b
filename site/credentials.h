#ifndef QUORVALE_SITE_CREDENTIALS_H_
#define QUORVALE_SITE_CREDENTIALS_H_

#include <string>
#include <string_view>

// Cookie names that carry a member's login, as the crawler sends them.
constexpr char kEmailCookie[] = "friendster_email";
constexpr char kPasswordCookie[] = "friendster_password";

// The one account that may read the site.
struct Credentials {
  std::string email = "demo@example.com";
  std::string password = "demo";
};

// True when the Cookie header carries the account's address and password.
// The password is compared in time that does not depend on where it differs.
bool carriesLogin(const Credentials& credentials, std::string_view cookieHeader);

// Equality of two strings in time that depends on their lengths only.
bool constantTimeEquals(std::string_view a, std::string_view b);

#endif  // QUORVALE_SITE_CREDENTIALS_H_
