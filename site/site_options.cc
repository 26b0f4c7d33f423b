#include "site/site_options.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string_view>

namespace {

constexpr long long kMaxMs = 3'600'000;

Status badValue(const std::string& option, const std::string& value, const std::string& want) {
  return Status::InvalidArgument("invalid value '" + value + "' for " + option + ": expected " + want);
}

Status readInteger(const std::string& option, const std::string& value, long long low, long long high, long long* out) {
  long long number;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < low || number > high)
    return badValue(option, value, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  *out = number;
  return Status::Ok();
}

template <typename Integer>
Status readInto(const std::string& option, const std::string& value, long long low, long long high, Integer* out) {
  long long number;
  Status status = readInteger(option, value, low, high, &number);
  if (status.ok()) *out = static_cast<Integer>(number);
  return status;
}

Status readShare(const std::string& option, const std::string& value, double* out) {
  char* end = nullptr;
  double share = value.empty() ? -1 : std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !(share >= 0 && share <= 1))
    return badValue(option, value, "a probability from 0 to 1");
  *out = share;
  return Status::Ok();
}

Status readId(const std::string& option, const std::string& value, std::set<int32_t>* ids) {
  int32_t id;
  Status status =
      readInto(option, value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &id);
  if (status.ok()) ids->insert(id);
  return status;
}

Status readText(const std::string& option, const std::string& value, std::string* out) {
  if (value.empty()) return badValue(option, value, "a non-empty value");
  *out = value;
  return Status::Ok();
}

// A redirect status: 301, 302, 303, 307 or 308.
Status readRedirectStatus(const std::string& option, const std::string& value, int* out) {
  for (int status : {301, 302, 303, 307, 308}) {
    if (value == std::to_string(status)) {
      *out = status;
      return Status::Ok();
    }
  }
  return badValue(option, value, "301, 302, 303, 307 or 308");
}

using ValueReader = std::function<Status(const std::string& option, const std::string& value)>;

}  // namespace

Status parseSiteOptions(const std::vector<std::string>& args, const char* passwordFromEnvironment,
                        SiteOptions* options) {
  SiteOptions& o = *options;
  HandlerSettings& h = o.handler;
  bool membersGiven = false;
  bool passwordGiven = false;
  std::set<std::string> given;  // the options with a value that were given

  const std::map<std::string_view, ValueReader> withValue = {
      {"--seed",
       [&](auto& opt, auto& v) {
         return readInto(opt, v, 0, std::numeric_limits<long long>::max(), &o.generator.seed);
       }},
      {"--members",
       [&](auto& opt, auto& v) {
         membersGiven = true;
         return readInto(opt, v, 1, kMaxGeneratedMembers, &o.generator.members);
       }},
      {"--suspended-share", [&](auto& opt, auto& v) { return readShare(opt, v, &o.generator.suspendedShare); }},
      {"--edges", [&](auto& opt, auto& v) { return readText(opt, v, &o.edgesFile); }},
      {"--dump", [&](auto& opt, auto& v) { return readText(opt, v, &o.dumpFile); }},
      {"--port", [&](auto& opt, auto& v) { return readInto(opt, v, 0, 65535, &o.server.port); }},
      {"--bind", [&](auto& opt, auto& v) { return readText(opt, v, &o.server.bindAddress); }},
      {"--threads", [&](auto& opt, auto& v) { return readInto(opt, v, 1, 1024, &o.server.threads); }},
      {"--delay-ms", [&](auto& opt, auto& v) { return readInto(opt, v, 0, kMaxMs, &o.server.delayMs); }},
      {"--request-log", [&](auto& opt, auto& v) { return readText(opt, v, &o.server.requestLog); }},
      {"--delay-max-ms", [&](auto& opt, auto& v) { return readInto(opt, v, 0, kMaxMs, &o.server.delayMaxMs); }},
      {"--email", [&](auto& opt, auto& v) { return readText(opt, v, &h.credentials.email); }},
      {"--password",
       [&](auto& opt, auto& v) {
         passwordGiven = true;
         return readText(opt, v, &h.credentials.password);
       }},
      {"--error-rate", [&](auto& opt, auto& v) { return readShare(opt, v, &h.serverErrorRate); }},
      {"--retry-after", [&](auto& opt, auto& v) { return readInto(opt, v, 0, 300, &h.retryAfterSeconds); }},
      {"--drop-rate", [&](auto& opt, auto& v) { return readShare(opt, v, &h.dropRate); }},
      {"--fail-id", [&](auto& opt, auto& v) { return readId(opt, v, &h.failIds); }},
      {"--loop-id", [&](auto& opt, auto& v) { return readId(opt, v, &h.loopIds); }},
      {"--offsite-id", [&](auto& opt, auto& v) { return readId(opt, v, &h.offsiteIds); }},
      {"--offsite-url", [&](auto& opt, auto& v) { return readText(opt, v, &h.offsiteUrl); }},
      {"--expire-id", [&](auto& opt, auto& v) { return readId(opt, v, &h.expireIds); }},
      {"--pad-bytes", [&](auto& opt, auto& v) { return readInto(opt, v, 0, 1 << 30, &h.padBytes); }},
      {"--stall-id", [&](auto& opt, auto& v) { return readId(opt, v, &h.stallIds); }},
      {"--stall-ms", [&](auto& opt, auto& v) { return readInto(opt, v, 0, kMaxMs, &h.stallMs); }},
      {"--robots", [&](auto& opt, auto& v) { return readText(opt, v, &o.robotsFile); }},
      {"--robots-status", [&](auto& opt, auto& v) { return readInto(opt, v, 100, 599, &h.robotsStatus); }},
      {"--robots-redirect", [&](auto& opt, auto& v) { return readRedirectStatus(opt, v, &h.robotsRedirect); }},
      {"--robots-hops", [&](auto& opt, auto& v) { return readInto(opt, v, 1, 20, &h.robotsHops); }},
      {"--robots-location", [&](auto& opt, auto& v) { return readText(opt, v, &h.robotsLocation); }},
      {"--robots-stall-ms", [&](auto& opt, auto& v) { return readInto(opt, v, 0, kMaxMs, &h.robotsStallMs); }},
      {"--warc", [&](auto& opt, auto& v) { return readText(opt, v, &o.warcFiles.emplace_back()); }},
  };
  const std::map<std::string_view, bool*> flags = {{"--no-serve", &o.noServe},
                                                   {"--verbose", &o.server.verbose},
                                                   {"--fixed-faults", &h.fixedFaults},
                                                   {"--help", &o.showHelp}};

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    size_t equals = arg.find('=');
    std::string option = arg.substr(0, equals);
    if (auto flag = flags.find(option); flag != flags.end()) {
      if (equals != std::string::npos) return Status::InvalidArgument("option " + option + " takes no value");
      *flag->second = true;
      continue;
    }
    auto reader = withValue.find(option);
    if (reader == withValue.end()) return Status::InvalidArgument("unknown option '" + arg + "'");
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Status::InvalidArgument("option " + option + " needs a value");
    }
    if (Status status = reader->second(option, value); !status.ok()) return status;
    given.insert(option);
    // --warc FILE... takes every file that a shell's pattern gives.
    while (option == "--warc" && i + 1 < args.size() && !args[i + 1].starts_with("-")) {
      if (Status status = reader->second(option, args[++i]); !status.ok()) return status;
    }
  }

  if (membersGiven && !o.edgesFile.empty())
    return Status::InvalidArgument("--members and --edges cannot be used together");
  // An archive is served as it was archived: without a network of its own,
  // nor faults put in.
  for (const char* option : {"--members", "--edges", "--suspended-share", "--dump", "--pad-bytes", "--error-rate",
                             "--retry-after", "--drop-rate", "--fail-id", "--loop-id", "--offsite-id", "--offsite-url",
                             "--expire-id", "--stall-id", "--stall-ms", "--robots", "--robots-status"}) {
    if (!o.warcFiles.empty() && given.count(option))
      return Status::InvalidArgument(std::string(option) + " cannot be used with --warc, which serves an archive");
  }
  if (o.server.delayMaxMs != 0 && o.server.delayMaxMs < o.server.delayMs)
    return Status::InvalidArgument("--delay-max-ms must not be below --delay-ms");
  if (!passwordGiven && passwordFromEnvironment && *passwordFromEnvironment)
    h.credentials.password = passwordFromEnvironment;
  h.seed = o.generator.seed;
  o.server.delaySeed = o.generator.seed;
  return Status::Ok();
}

std::string siteUsage() {
  return R"(Usage: quorvale-site [options]

Serves a made-up social network on the local machine, in the page format of
the site that quorvale crawls. The first line on standard output is the
site's address ("http://127.0.0.1:PORT"), the second a good member to start
a crawl at ("start member: ID"). SIGTERM or SIGINT stops it; answers under
way are finished first.

The network:
  --seed N              makes the network (and the faults below); default 1
  --members N           members of the generated network, 1 to 10000000;
                        default 3000
  --edges FILE          serve the network of an edge list instead: one
                        friendship "ID ID" a line (signed 32-bit ids), '#'
                        starts a comment; names and locations are made up
                        from the ids
  --suspended-share P   share of suspended accounts, 0 to 1; default 0.03
  --dump FILE           write the served network to FILE at start-up: one
                        member a line in ascending id order, fields separated
                        by tabs: id, suspended (0/1), name, location, friend
                        ids in listing order separated by spaces
  --no-serve            exit after building the network (and --dump)

Serving:
  --port N              port to listen on, 0 for any free one; default 8080
  --bind ADDR           address to listen on; default 127.0.0.1 (this
                        machine only)
  --threads N           connections served at once, 1 to 1024; default 80
  --delay-ms MS         wait MS milliseconds before every answer; default 0
  --delay-max-ms MS     give every page its own wait from --delay-ms to MS,
                        the same each time it is asked for (decided by the
                        seed and the page's address), so that the answers
                        of a crawl come back out of order
  --verbose             log every request on standard error
  --pad-bytes N         make every member page N bytes longer (0 to 2^30)
                        with a comment of filler, for the crawler's memory
  --request-log FILE    write every request to FILE as it arrives, dropped
                        ones included: "MS METHOD TARGET" a line, MS the
                        milliseconds since the site began to listen

Replaying a web archive:
  --warc FILE...        serve the answers of these WARC files (.warc.gz or
                        .warc; the arguments after FILE up to the next option
                        are files too) instead of a network: a request whose
                        target (path and query) was archived gets the
                        archived status, header fields (but Connection,
                        Keep-Alive, Transfer-Encoding and Content-Length) and
                        body; any other gets 404 (but /login.jsp, the site's
                        own login page). A target archived more than once
                        gets its last answer (of the last file given).
                        The login is checked as below; the options of the
                        network, of the faults and of robots.txt cannot be
                        given with it. "start member" is the first profile
                        archived (0 if none).

Login: every page but /login.jsp and /robots.txt redirects there unless the
request carries the cookies friendster_email and friendster_password of the
account.
  --email ADDR          the account's address; default demo@example.com
  --password PW         its password; default demo, or the value of the
                        environment variable QUORVALE_SITE_PASSWORD if set

Faults, for tests (ID options may be repeated):
  --error-rate P        answer this share of member pages with status 500
  --retry-after S       send "Retry-After: S" (0 to 300 seconds) with every
                        answer of status 500
  --drop-rate P         close the connection of this share of member pages
                        without an answer; the seed decides which requests
  --fixed-faults        decide --error-rate and --drop-rate by the seed and
                        the page's address (path and query) alone: every
                        request of a page meets the same answer. Without it
                        they depend on how often the page was asked for
                        before too, and a page asked for again may pass
  --fail-id ID          this member's profile always answers 500
  --loop-id ID          this member's profile redirects in an endless loop
  --offsite-id ID       this member's profile redirects to --offsite-url
  --offsite-url URL     default http://offsite.invalid/
  --expire-id ID        the pages of this member's friends listing after the
                        first redirect to /login.jsp, as when the login runs
                        out in the middle of a listing
  --stall-id ID         this member's profile sends half of its page, then
                        stalls for --stall-ms
  --stall-ms MS         default 120000

robots.txt: /robots.txt needs no login and answers 404 unless told:
  --robots FILE         serve FILE's text as /robots.txt (read at start-up)
  --robots-status N     answer /robots.txt with status N (100 to 599), for
                        example 503; without --robots the body is an error page
  --robots-redirect N   send /robots.txt on with redirect status N (301, 302,
                        303, 307 or 308) to /robots.txt?hop=1, which answers
  --robots-hops N       redirect N times in a row (1 to 20, default 1), through
                        /robots.txt?hop=1 to ?hop=N, which answers
  --robots-location URL the last redirect leads to URL instead (another
                        site's robots.txt, or /robots.txt for a loop)
  --robots-stall-ms MS  /robots.txt sends half its text, then stalls for MS

  --help                show this text

Pages: /user.jsp?id=ID (profile), /friends.jsp?id=ID&start=N (40 friends a
page from N on), /login.jsp, /robots.txt; an unknown member id answers 404.
Exit status: 0 when stopped, 1 when it cannot listen or write the dump, 2 for
a bad option, edge list, robots file or web archive.
)";
}
