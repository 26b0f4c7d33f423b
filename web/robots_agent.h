#ifndef QUORVALE_WEB_ROBOTS_AGENT_H_
#define QUORVALE_WEB_ROBOTS_AGENT_H_

#include <string_view>

// The product token of a User-Agent header: its leading letters, '-' and '_'
// ("mirelt" for "mirelt/Nov 14 2003", "Mozilla" for "Mozilla/5.0 (...)").
std::string_view productTokenOf(std::string_view userAgent);

// Whether token can name a crawler in a robots.txt: one or more letters,
// '-' and '_', nothing else.
bool isProductToken(std::string_view token);

#endif  // QUORVALE_WEB_ROBOTS_AGENT_H_
