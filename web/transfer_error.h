#ifndef QUORVALE_WEB_TRANSFER_ERROR_H_
#define QUORVALE_WEB_TRANSFER_ERROR_H_

#include <string>
#include <string_view>

// libcurl's message of a failed transfer as the console shows it, the same
// for the same failure on every run: each elapsed time (" after 4 ms",
// " after 1001 milliseconds"), which differs from run to run and between
// connection counts, is taken out with the space before it; the rest stays
// as libcurl wrote it.
std::string withoutElapsedTimes(std::string_view message);

#endif  // QUORVALE_WEB_TRANSFER_ERROR_H_
