// End-to-end: a crawl over https of a site whose certificate a private
// authority signed. The authority and the certificate are made when the test
// runs (openssl); a small python3 server speaks TLS with it and hands every
// request on to a quorvale-site process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_commands.h"

namespace {

const char kEmail[] = "tester@example.org";
const char kPassword[] = "open sesame";

// The TLS front: argv is the site's host and port, the certificate chain and
// its key, and a file that gets the User-Agent of every request, a line each.
// It prints its port once it listens.
const char kFront[] = R"(import http.client, http.server, ssl, sys, threading
host, port, chain, key, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
lock = threading.Lock()

class Front(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # One write an answer, sent at once.
    wbufsize = 1 << 16
    disable_nagle_algorithm = True

    def do_GET(self):
        with lock, open(log, "a") as out:
            out.write(self.headers.get("User-Agent", "") + "\n")
        site = http.client.HTTPConnection(host, port, timeout=30)
        cookie = self.headers.get("Cookie")
        site.request("GET", self.path, headers={"Cookie": cookie} if cookie else {})
        answer = site.getresponse()
        body = answer.read()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() in ("content-type", "location", "set-cookie"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        site.close()

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Front)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(chain, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HttpsEndToEndTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.file(name); }

  // Makes an authority named name (name.pem, name.key) in the folder.
  void makeAuthority(const std::string& name) {
    std::string output;
    ASSERT_EQ(runCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                         " -subj '/CN=quorvale test authority " +
                             name + "' -addext basicConstraints=critical,CA:TRUE" +
                             " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
                             shellQuoted(path(name + ".key")) + " -out " + shellQuoted(path(name + ".pem")) + " 2>&1",
                         &output),
              0)
        << output;
  }

  // Makes the site's certificate for 127.0.0.1 (site.pem, site.key), signed
  // by the authority.
  void makeSiteCertificate(const std::string& authority) {
    std::ofstream(path("site.ext")) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                       "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    std::string output;
    ASSERT_EQ(runCommand("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
                         " -keyout " +
                             shellQuoted(path("site.key")) + " -out " + shellQuoted(path("site.csr")) +
                             " 2>&1 && openssl x509 -req -days 2 -in " + shellQuoted(path("site.csr")) + " -CA " +
                             shellQuoted(path(authority + ".pem")) + " -CAkey " +
                             shellQuoted(path(authority + ".key")) + " -set_serial 1 -extfile " +
                             shellQuoted(path("site.ext")) + " -out " + shellQuoted(path("site.pem")) + " 2>&1",
                         &output),
              0)
        << output;
  }

  // Runs quorvale with the login and the environment given; returns its exit
  // status.
  int crawl(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment) {
    environment["QUORVALE_EMAIL"] = kEmail;
    environment["QUORVALE_PASSWORD"] = kPassword;
    int out = open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = spawnProgram(QUORVALE_BINARY, arguments, environment, out, err);
    close(out);
    close(err);
    const int status = waitForProgram(pid);
    stderr_ = readAll(path("err.txt"));
    return status;
  }

  TempDir folder_;
  std::string stderr_;
};

TEST_F(HttpsEndToEndTest, APrivateAuthorityIsTrustedOnlyThroughTheCaBundle) {
  const std::string python = findProgram("python3");
  ASSERT_FALSE(python.empty()) << "python3 is needed (scripts/install-deps.sh test installs it)";
  ASSERT_FALSE(findProgram("openssl").empty()) << "openssl is needed (scripts/install-deps.sh test installs it)";
  makeAuthority("authority");
  makeAuthority("stranger");
  makeSiteCertificate("authority");
  std::ofstream(path("front.py")) << kFront;

  ChildProcess site(QUORVALE_SITE_BINARY,
                    {"--members", "300", "--seed", "11", "--port", "0", "--email", kEmail, "--password", kPassword});
  const std::string siteUrl = site.readLine();
  const std::string startLine = site.readLine();
  const std::string start = std::to_string(std::atoi(startLine.substr(startLine.find(':') + 1).c_str()));
  const std::string sitePort = siteUrl.substr(siteUrl.rfind(':') + 1);
  ASSERT_FALSE(sitePort.empty()) << siteUrl;
  ChildProcess front(python,
                     {path("front.py"), "127.0.0.1", sitePort, path("site.pem"), path("site.key"), path("agents.txt")});
  const std::string frontUrl = "https://127.0.0.1:" + front.readLine();

  // What the crawl gives over plain http.
  const std::vector<std::string> arguments = {"-start", start, "-gather", "30", "-write", path("crawl.txt")};
  ASSERT_EQ(crawl(arguments, {{"QUORVALE_SITE", siteUrl}}), 0) << stderr_;
  const std::string overHttp = readAll(path("crawl.txt"));

  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;  // beside the site
    bool crawled;
    std::string agent;  // sent with every request, when crawled
  } cases[] = {
      {"the authority's bundle", {{"QUORVALE_CA_BUNDLE", path("authority.pem")}}, true, "mirelt/Nov 14 2003"},
      {"a user agent of one's own",
       {{"QUORVALE_CA_BUNDLE", path("authority.pem")},
        {"QUORVALE_USER_AGENT", "lab-crawl/2.1 (+mailto:me@example.org)"}},
       true,
       "lab-crawl/2.1 (+mailto:me@example.org)"},
      {"the system's authorities", {}, false, ""},
      {"another authority's bundle", {{"QUORVALE_CA_BUNDLE", path("stranger.pem")}}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path("crawl.txt").c_str());
    std::remove(path("agents.txt").c_str());
    std::map<std::string, std::string> environment = c.environment;
    environment["QUORVALE_SITE"] = frontUrl;
    if (c.crawled) {
      ASSERT_EQ(crawl(arguments, environment), 0) << stderr_;
      EXPECT_EQ(stderr_, "");
      EXPECT_EQ(readAll(path("crawl.txt")), overHttp);
      std::istringstream agents(readAll(path("agents.txt")));
      int requests = 0;
      for (std::string agent; std::getline(agents, agent); ++requests) EXPECT_EQ(agent, c.agent);
      EXPECT_GE(requests, 60) << "a profile and a listing for each of 30 people";
    } else {
      EXPECT_EQ(crawl(arguments, environment), 1);
      EXPECT_EQ(
          stderr_.rfind(
              "quorvale: gather stopped at person " + start + ": " + frontUrl + "/user.jsp?id=" + start + ": ", 0),
          0u)
          << stderr_;
      EXPECT_NE(stderr_.find("certificate"), std::string::npos) << stderr_;
      EXPECT_EQ(readAll(path("agents.txt")), "") << "a request got through";
      EXPECT_EQ(readAll(path("crawl.txt")), "1 people\nid " + start + "\ntype 0\nUnknown\nUnknown\n0\n0: \n");
    }
  }
}

}  // namespace
