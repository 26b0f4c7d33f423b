#include "web/request_lines.h"

#include <algorithm>
#include <cstdarg>

#include "web/transfer_error.h"

namespace {

std::string statusLine(long number) { return "status " + std::to_string(number) + "\n"; }

// The time allowed for a request, as the console shows it: whole seconds,
// rounded up.
long timeoutSeconds(long timeoutMs) { return (timeoutMs + 999) / 1000; }

}  // namespace

ConsoleSink fileConsole(std::FILE* file) {
  return [file](std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); };
}

int printLibraryText(const ConsoleSink& console, const char* format, ...) {
  char buffer[20000];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length < 0) return 0;
  size_t printed = std::min(static_cast<size_t>(length), sizeof buffer - 1);
  std::string line(buffer, printed);
  line += '\n';
  console(line);
  return static_cast<int>(printed);
}

void printOpening(const ConsoleSink& console, const std::string& url) {
  // In pieces, so that no text is made for it.
  console("  Opening: '");
  console(url);
  console("' ... ");
}

void printRequestEnd(const ConsoleSink& console, const RequestEnd& end) {
  switch (end.kind) {
    case RequestEnd::Kind::kAnswered:
      console(statusLine(end.status));
      return;
    case RequestEnd::Kind::kTimedOut:
      console(statusLine(kTimedOutStatus));
      console("  Timeout: more than " + std::to_string(timeoutSeconds(end.timeoutMs)) + " seconds\n");
      return;
    case RequestEnd::Kind::kTooLarge:
      console(statusLine(-CURLE_WRITE_ERROR));
      printLibraryText(console, "  Page larger than %zu bytes: not taken", end.maxPageBytes);
      return;
    case RequestEnd::Kind::kEmptyReply:
      printLibraryText(console, "%s", "Empty reply from server");
      console(statusLine(-CURLE_GOT_NOTHING));
      return;
    case RequestEnd::Kind::kTransportError: {
      const char* text = end.libraryText[0] != '\0' ? end.libraryText : curl_easy_strerror(end.code);
      printLibraryText(console, "%s", withoutElapsedTimes(text).c_str());
      console(statusLine(-end.code));
      return;
    }
    case RequestEnd::Kind::kInterrupted:
      printLibraryText(console, "%s", curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
      console(statusLine(-CURLE_ABORTED_BY_CALLBACK));
      return;
  }
}

std::string endError(const RequestEnd& end) {
  switch (end.kind) {
    case RequestEnd::Kind::kAnswered:
      return "";
    case RequestEnd::Kind::kTimedOut:
      return "time-out after " + std::to_string(timeoutSeconds(end.timeoutMs)) + " seconds";
    case RequestEnd::Kind::kTooLarge:
      return "page larger than " + std::to_string(end.maxPageBytes) + " bytes";
    case RequestEnd::Kind::kEmptyReply:
      return curl_easy_strerror(CURLE_GOT_NOTHING);
    case RequestEnd::Kind::kTransportError:
      return curl_easy_strerror(end.code);
    case RequestEnd::Kind::kInterrupted:
      return "interrupted";
  }
  return "";
}

void printRedirectStep(const ConsoleSink& console, const RedirectStep& step, const std::string& location) {
  switch (step.kind) {
    case RedirectStep::Kind::kFollow:
    case RedirectStep::Kind::kNoTarget:
      return;
    case RedirectStep::Kind::kInvalidTarget:
      printLibraryText(console, "  Redirect target '%s' is not a valid URL", location.c_str());
      return;
    case RedirectStep::Kind::kOtherScheme:
      printLibraryText(console, "  Redirect to '%s' refused: only http and https are fetched", step.target.c_str());
      return;
    case RedirectStep::Kind::kTooMany:
      printLibraryText(console, "  Too many redirects: gave up after %d", kMaxRedirects);
      return;
  }
}

std::string redirectError(const RedirectStep& step) {
  switch (step.kind) {
    case RedirectStep::Kind::kFollow:
      return "";
    case RedirectStep::Kind::kNoTarget:
      return "redirect without a target";
    case RedirectStep::Kind::kInvalidTarget:
      return "redirect to an invalid URL";
    case RedirectStep::Kind::kOtherScheme:
      return "redirect to a scheme other than http or https";
    case RedirectStep::Kind::kTooMany:
      return "too many redirects";
  }
  return "";
}

void printRedirectFollowed(const ConsoleSink& console) { console("  (Redirected)"); }

void printRedirectRefused(const ConsoleSink& console, const std::string& url, const std::string& reason) {
  printLibraryText(console, "  Redirect to '%s' not followed: %s", url.c_str(), reason.c_str());
}

std::string redirectRefusedError(const std::string& url, const std::string& reason) {
  return "redirected to " + url + ", " + reason;
}

std::string retryWaitName(std::string_view url, std::string_view siteOrigin) {
  if (url.starts_with(siteOrigin)) url.remove_prefix(siteOrigin.size());
  return "retry of " + std::string(url);
}
