#ifndef QUORVALE_SITE_SITE_OPTIONS_H_
#define QUORVALE_SITE_SITE_OPTIONS_H_

#include <string>
#include <vector>

#include "site/network_generator.h"
#include "site/site_handler.h"
#include "site/site_server.h"
#include "util/status.h"

// Everything the command line of quorvale-site decides.
struct SiteOptions {
  GeneratorSettings generator;         // its seed also seeds the faults
  std::string edgesFile;               // serve this network instead of a generated one
  std::string dumpFile;                // write the network here at start-up
  std::string robotsFile;              // serve this file's text as /robots.txt
  std::vector<std::string> warcFiles;  // serve these web archives instead of a network
  bool noServe = false;                // stop after building (and dumping) the network
  HandlerSettings handler;
  ServerSettings server;
  bool showHelp = false;
};

// Name of the environment variable that may hold the account's password.
constexpr char kPasswordVariable[] = "QUORVALE_SITE_PASSWORD";

// Reads the arguments after the program name. Each option takes its value
// as the next argument or after '=' ("--port 0", "--port=0"); --warc takes
// the arguments after that value too, up to the next one that starts with
// '-'. The password comes from --password, else from
// passwordFromEnvironment (null when the variable is not set), else the
// default. On an error *options is incomplete and the message names the
// offending argument.
Status parseSiteOptions(const std::vector<std::string>& args, const char* passwordFromEnvironment,
                        SiteOptions* options);

// The --help text.
std::string siteUsage();

#endif  // QUORVALE_SITE_SITE_OPTIONS_H_
