#include "site/site_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SiteOptions parse(const std::vector<std::string>& args, const char* environment = nullptr) {
  SiteOptions options;
  Status status = parseSiteOptions(args, environment, &options);
  EXPECT_TRUE(status.ok()) << status.message();
  return options;
}

TEST(SiteOptions, DefaultsServeTheDemoNetworkOnLoopback) {
  SiteOptions options = parse({});
  EXPECT_EQ(options.generator.members, 3000);
  EXPECT_EQ(options.server.bindAddress, "127.0.0.1");
  EXPECT_GE(options.server.threads, 64);  // enough for a crawl with 64 connections
  EXPECT_EQ(options.server.delayMaxMs, 0);
  EXPECT_EQ(options.handler.credentials.email, "demo@example.com");
  EXPECT_EQ(options.handler.credentials.password, "demo");
  EXPECT_EQ(options.handler.serverErrorRate, 0);
  EXPECT_FALSE(options.handler.fixedFaults);
  EXPECT_TRUE(options.edgesFile.empty());
  EXPECT_FALSE(options.showHelp);
}

TEST(SiteOptions, ReadsEveryOptionWithSpaceOrEquals) {
  SiteOptions options = parse({"--seed",
                               "99",
                               "--members=500",
                               "--suspended-share",
                               "0.5",
                               "--dump",
                               "d.txt",
                               "--no-serve",
                               "--port=0",
                               "--bind",
                               "0.0.0.0",
                               "--threads",
                               "4",
                               "--delay-ms",
                               "25",
                               "--delay-max-ms=40",
                               "--retry-after=2",
                               "--verbose",
                               "--email",
                               "a@b.c",
                               "--password",
                               "pw",
                               "--error-rate",
                               "0.25",
                               "--drop-rate=1",
                               "--fixed-faults",
                               "--fail-id",
                               "5",
                               "--fail-id",
                               "-6",
                               "--loop-id",
                               "7",
                               "--offsite-id",
                               "8",
                               "--offsite-url",
                               "http://elsewhere.test/x",
                               "--request-log",
                               "r.log",
                               "--pad-bytes",
                               "7",
                               "--expire-id",
                               "4",
                               "--stall-id",
                               "9",
                               "--stall-ms",
                               "300",
                               "--robots",
                               "r.txt",
                               "--robots-status=503",
                               "--robots-redirect",
                               "308",
                               "--robots-hops",
                               "6",
                               "--robots-location",
                               "http://central.test/robots.txt",
                               "--robots-stall-ms",
                               "250"});
  EXPECT_EQ(options.generator.seed, 99u);
  EXPECT_EQ(options.handler.seed, 99u);
  EXPECT_EQ(options.generator.members, 500);
  EXPECT_EQ(options.generator.suspendedShare, 0.5);
  EXPECT_EQ(options.dumpFile, "d.txt");
  EXPECT_TRUE(options.noServe);
  EXPECT_EQ(options.server.port, 0);
  EXPECT_EQ(options.server.bindAddress, "0.0.0.0");
  EXPECT_EQ(options.server.threads, 4);
  EXPECT_EQ(options.server.delayMs, 25);
  EXPECT_EQ(options.server.delayMaxMs, 40);
  EXPECT_EQ(options.handler.retryAfterSeconds, 2);
  EXPECT_EQ(options.server.delaySeed, 99u);
  EXPECT_TRUE(options.server.verbose);
  EXPECT_EQ(options.server.requestLog, "r.log");
  EXPECT_EQ(options.handler.padBytes, 7u);
  EXPECT_EQ(options.handler.credentials.email, "a@b.c");
  EXPECT_EQ(options.handler.credentials.password, "pw");
  EXPECT_EQ(options.handler.serverErrorRate, 0.25);
  EXPECT_EQ(options.handler.dropRate, 1);
  EXPECT_TRUE(options.handler.fixedFaults);
  EXPECT_EQ(options.handler.failIds, (std::set<int32_t>{5, -6}));
  EXPECT_EQ(options.handler.loopIds, (std::set<int32_t>{7}));
  EXPECT_EQ(options.handler.offsiteIds, (std::set<int32_t>{8}));
  EXPECT_EQ(options.handler.offsiteUrl, "http://elsewhere.test/x");
  EXPECT_EQ(options.handler.expireIds, (std::set<int32_t>{4}));
  EXPECT_EQ(options.handler.stallIds, (std::set<int32_t>{9}));
  EXPECT_EQ(options.handler.stallMs, 300);
  EXPECT_EQ(options.robotsFile, "r.txt");
  EXPECT_EQ(options.handler.robotsStatus, 503);
  EXPECT_EQ(options.handler.robotsRedirect, 308);
  EXPECT_EQ(options.handler.robotsHops, 6);
  EXPECT_EQ(options.handler.robotsLocation, "http://central.test/robots.txt");
  EXPECT_EQ(options.handler.robotsStallMs, 250);
  EXPECT_EQ(parse({"--edges", "e.txt"}).edgesFile, "e.txt");
  EXPECT_TRUE(parse({"--help"}).showHelp);
}

TEST(SiteOptions, WarcTakesEveryFileUpToTheNextOption) {
  SiteOptions options = parse({"--warc", "a.warc.gz", "b.warc.gz", "--port", "0", "--warc=c.warc", "--delay-ms", "5"});
  EXPECT_EQ(options.warcFiles, (std::vector<std::string>{"a.warc.gz", "b.warc.gz", "c.warc"}));
  EXPECT_EQ(options.server.port, 0);
  EXPECT_EQ(options.server.delayMs, 5);
  EXPECT_TRUE(parse({}).warcFiles.empty());
}

TEST(SiteOptions, PasswordFromTheEnvironmentUnlessGivenOnTheCommandLine) {
  EXPECT_EQ(parse({}, "fromenv").handler.credentials.password, "fromenv");
  EXPECT_EQ(parse({"--password", "pw"}, "fromenv").handler.credentials.password, "pw");
  EXPECT_EQ(parse({}, "").handler.credentials.password, "demo");
}

TEST(SiteOptions, RejectsBadArgumentsWithOneClearMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-port", "0"}, "unknown option '-port'"},
      {{"extra"}, "unknown option 'extra'"},
      {{"--port"}, "option --port needs a value"},
      {{"--port", "65536"}, "invalid value '65536' for --port: expected a whole number from 0 to 65535"},
      {{"--port", "80x"}, "invalid value '80x' for --port"},
      {{"--port="}, "invalid value '' for --port"},
      {{"--members", "0"}, "invalid value '0' for --members"},
      {{"--members", "-3"}, "invalid value '-3' for --members"},
      {{"--seed", "-1"}, "invalid value '-1' for --seed"},
      {{"--error-rate", "1.5"}, "invalid value '1.5' for --error-rate: expected a probability from 0 to 1"},
      {{"--drop-rate", "nan"}, "invalid value 'nan' for --drop-rate"},
      {{"--drop-rate", "0.1x"}, "invalid value '0.1x' for --drop-rate"},
      {{"--fail-id", "2147483648"}, "invalid value '2147483648' for --fail-id"},
      {{"--threads", "0"}, "invalid value '0' for --threads"},
      {{"--delay-ms", "-1"}, "invalid value '-1' for --delay-ms"},
      {{"--delay-max-ms", "x"}, "invalid value 'x' for --delay-max-ms"},
      {{"--retry-after", "301"}, "invalid value '301' for --retry-after"},
      {{"--delay-ms", "50", "--delay-max-ms", "49"}, "--delay-max-ms must not be below --delay-ms"},
      {{"--edges", ""}, "invalid value '' for --edges: expected a non-empty value"},
      {{"--verbose=yes"}, "option --verbose takes no value"},
      {{"--fixed-faults=1"}, "option --fixed-faults takes no value"},
      {{"--robots-status", "99"}, "invalid value '99' for --robots-status"},
      {{"--robots", ""}, "invalid value '' for --robots"},
      {{"--robots-redirect", "304"}, "invalid value '304' for --robots-redirect: expected 301, 302, 303, 307 or 308"},
      {{"--robots-redirect", "3010"}, "invalid value '3010' for --robots-redirect"},
      {{"--robots-hops", "0"}, "invalid value '0' for --robots-hops"},
      {{"--robots-hops", "21"}, "invalid value '21' for --robots-hops"},
      {{"--robots-location", ""}, "invalid value '' for --robots-location"},
      {{"--robots-stall-ms", "-1"}, "invalid value '-1' for --robots-stall-ms"},
      {{"--edges", "e.txt", "--members", "10"}, "--members and --edges cannot be used together"},
      {{"--warc"}, "option --warc needs a value"},
      {{"--warc", "a.warc.gz", ""}, "invalid value '' for --warc: expected a non-empty value"},
      {{"--warc", "a.warc.gz", "--members", "10"}, "--members cannot be used with --warc, which serves an archive"},
      {{"--error-rate", "0.5", "--warc", "a.warc.gz"},
       "--error-rate cannot be used with --warc, which serves an archive"},
      {{"--warc", "a.warc.gz", "--robots", "r.txt"}, "--robots cannot be used with --warc, which serves an archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    SiteOptions options;
    Status status = parseSiteOptions(c.args, nullptr, &options);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().rfind(c.error, 0), 0u) << status.message();
    EXPECT_EQ(status.message().find('\n'), std::string::npos);
  }
}

TEST(SiteOptions, HelpNamesEveryOption) {
  std::string usage = siteUsage();
  for (const char* option : {"--seed",
                             "--members",
                             "--edges",
                             "--suspended-share",
                             "--dump",
                             "--no-serve",
                             "--port",
                             "--bind",
                             "--threads",
                             "--delay-ms",
                             "--delay-max-ms",
                             "--retry-after",
                             "--verbose",
                             "--email",
                             "--password",
                             "QUORVALE_SITE_PASSWORD",
                             "--error-rate",
                             "--drop-rate",
                             "--fail-id",
                             "--loop-id",
                             "--offsite-id",
                             "--offsite-url",
                             "--stall-id",
                             "--stall-ms",
                             "--robots",
                             "--robots-status",
                             "--robots-redirect",
                             "--robots-hops",
                             "--robots-location",
                             "--robots-stall-ms",
                             "--fixed-faults",
                             "--warc",
                             "--help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
