// quorvale-site: serves a made-up social network for quorvale to crawl.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "site/edge_list.h"
#include "site/network_dump.h"
#include "site/network_generator.h"
#include "site/site_options.h"
#include "site/site_server.h"
#include "site/start_member.h"
#include "site/warc_replay.h"

namespace {

constexpr char kProgram[] = "quorvale-site";

int fail(int exitStatus, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return exitStatus;
}

// The address a client on this machine uses to reach a server bound to
// bindAddress.
std::string reachableHost(const std::string& bindAddress) {
  if (bindAddress == "0.0.0.0" || bindAddress.empty()) return "127.0.0.1";
  if (bindAddress == "::") return "[::1]";
  if (bindAddress.find(':') != std::string::npos) return "[" + bindAddress + "]";
  return bindAddress;
}

}  // namespace

int main(int argc, char** argv) {
  SiteOptions options;
  Status parsed =
      parseSiteOptions(std::vector<std::string>(argv + 1, argv + argc), std::getenv(kPasswordVariable), &options);
  if (!parsed.ok()) return fail(2, parsed.message() + " (see --help)");
  if (options.showHelp) {
    std::fputs(siteUsage().c_str(), stdout);
    return 0;
  }
  if (!options.robotsFile.empty()) {
    std::ifstream file(options.robotsFile, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file) return fail(2, "cannot read the --robots file '" + options.robotsFile + "'");
    options.handler.robotsTxt = text.str();
  }

  MemberNetwork network;
  WarcReplay replay;
  for (const std::string& file : options.warcFiles) {
    Status added = replay.addFile(file);
    if (!added.ok()) return fail(2, added.isCorrupt() ? "the web archive " + added.message() : added.message());
  }
  if (!options.warcFiles.empty()) {
    options.handler.replay = &replay;
  } else if (!options.edgesFile.empty()) {
    std::vector<Edge> edges;
    Status read = readEdgeListFile(options.edgesFile, &edges);
    if (!read.ok()) return fail(2, read.message());
    network = networkFromEdges(edges, options.generator.seed, options.generator.suspendedShare);
  } else {
    network = generateNetwork(options.generator);
  }
  if (!options.dumpFile.empty()) {
    Status written = writeDumpFile(options.dumpFile, network);
    if (!written.ok()) return fail(1, written.message());
  }
  if (options.noServe) return 0;
  options.handler.startMember = options.handler.replay != nullptr ? replay.firstProfile() : pickStartMember(network);

  // Signals are taken by one thread, so every other one must block them; the
  // threads started from here on inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  SiteHandler handler(network, options.handler);
  SiteServer server(&handler, options.server);
  int port;
  Status bound = server.bind(&port);
  if (!bound.ok()) return fail(1, bound.message());

  std::thread([&server, stopSignals] {
    int signal;
    sigwait(&stopSignals, &signal);
    server.stop();
  }).detach();

  std::printf("http://%s:%d\nstart member: %d\n", reachableHost(options.server.bindAddress).c_str(), port,
              options.handler.startMember);
  std::fflush(stdout);
  server.serve();
  return 0;
}
