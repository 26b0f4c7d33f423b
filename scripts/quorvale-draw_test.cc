// Runs the drawing command, as in the source tree and as installed, on the
// DOT and GraphML exports of small networks, and reads the SVG it draws.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "network/friend_network.h"
#include "storage/graphml_export.h"
#include "storage/neato_export.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"
#include "testing/test_commands.h"

namespace {

const std::string kDraw = QUORVALE_SCRIPTS_DIR "/quorvale-draw";

void add(FriendNetwork& network, int32_t id, const std::string& name, int32_t hops, std::vector<int32_t> friends,
         int32_t type = 0) {
  network.addPerson(
      PersonFields{.id = id, .type = type, .name = name, .location = "", .hops = hops, .friends = friends});
}

// The SVG group that Graphviz draws for the node of the member id.
std::string nodeGroup(const std::string& svg, int32_t id) {
  const std::string start = "<g id=\"p" + std::to_string(id) + "\" class=\"node\">";
  const size_t at = svg.find(start);
  if (at == std::string::npos) return "";
  return svg.substr(at, svg.find("</g>", at) - at);
}

// The values of the attribute in the SVG text, in order.
std::vector<std::string> attributes(const std::string& svg, const std::string& name) {
  std::vector<std::string> values;
  const std::regex pattern(" " + name + "=\"([^\"]*)\"");
  for (std::sregex_iterator it(svg.begin(), svg.end(), pattern), end; it != end; ++it) values.push_back((*it)[1]);
  return values;
}

// The SVG of the legend's swatch before its text: the shapes that Graphviz
// draws on the lines before it, polygons or a dot's glyph.
std::string swatchBefore(const std::string& svg, const std::string& text) {
  const size_t at = svg.find(">" + text + "<");
  if (at == std::string::npos) return "";
  std::string swatch;
  for (size_t end = svg.rfind('\n', at); end != std::string::npos && end > 0;) {
    const size_t start = svg.rfind('\n', end - 1);
    const std::string line = svg.substr(start + 1, end - start - 1);
    if (!line.starts_with("<polygon") && !line.ends_with(">\u25cf</text>") && !line.ends_with(">\u25cb</text>")) break;
    swatch = line + "\n" + swatch;
    end = start;
  }
  return swatch;
}

// The centre of a node's group: that of its ellipse, or of the box its
// polygons' points span.
struct Point {
  double x, y;
};
Point centreOf(const std::string& group) {
  const std::vector<std::string> cx = attributes(group, "cx");
  if (!cx.empty()) return {std::stod(cx.at(0)), std::stod(attributes(group, "cy").at(0))};
  double left = INFINITY, right = -INFINITY, low = INFINITY, high = -INFINITY;
  const std::regex corner("(-?[0-9.]+),(-?[0-9.]+)");
  for (const std::string& points : attributes(group, "points")) {
    for (std::sregex_iterator it(points.begin(), points.end(), corner), end; it != end; ++it) {
      left = std::min(left, std::stod((*it)[1]));
      right = std::max(right, std::stod((*it)[1]));
      low = std::min(low, std::stod((*it)[2]));
      high = std::max(high, std::stod((*it)[2]));
    }
  }
  return {(left + right) / 2, (low + high) / 2};
}

// The layouts of the command, as its arguments: the rings by default, and
// sfdp's.
const char* const kLayouts[] = {"", "--layout sfdp "};

class QuorvaleDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    if (findProgram("sfdp").empty() || findProgram("gvpr").empty()) GTEST_SKIP() << "Graphviz is not installed";
  }

  // Exports the network within maxhops as crawl.dot and crawl.graphml.
  void exportBoth(int32_t maxhops) { exportBoth(network_, maxhops); }
  void exportBoth(const FriendNetwork& network, int32_t maxhops) {
    MemoryStream console;
    ASSERT_TRUE(writeNeatoFile(network, dot_, maxhops, console.file(), systemFileSystem()).ok());
    ASSERT_TRUE(writeGraphmlFile(network, graphml_, maxhops, systemFileSystem()).ok());
  }

  // Runs the command with the (quoted) arguments; its exit status, with its
  // standard output and error in *out.
  int draw(const std::string& arguments, std::string* out, const std::string& command = kDraw) {
    return runCommand(shellQuoted(command) + " " + arguments + " 2>&1", out);
  }

  TempDir dir_;
  const std::string dot_ = dir_.file("crawl.dot");
  const std::string graphml_ = dir_.file("crawl.graphml");
  const std::string svg_ = dir_.file("crawl.svg");
  FriendNetwork network_;
};

TEST_F(QuorvaleDrawTest, ShowsHopsTheStartSuspendedAndUnknownPeopleApartWithALegend) {
  // The start member 3; at 1 hop a person read, one suspended and one not
  // visited yet; at 2 hops one read, whose friend at 3 hops is left out.
  const std::string hostile = "say \"hi\" & <b>x</b> 'y' \\n \xff\xfe line\nfeed";
  network_.start(3);
  network_.setDetails(*network_.findPerson(3), "Start", "Lund");
  add(network_, 10, hostile, 1, {3, 20});
  add(network_, 11, "Unknown", 1, {3}, kSuspendedType);
  add(network_, 12, "Unknown", 1, {});
  add(network_, 20, "Bo", 2, {10, 30});
  add(network_, 30, "Far", 3, {20});
  network_.setFriends(*network_.findPerson(3), {10, 11, 12});
  exportBoth(2);
  const std::string dotBefore = readWholeFile(dot_);

  for (const char* layout : kLayouts) {
    SCOPED_TRACE(layout);
    const std::string png = dir_.file("crawl.png");
    std::string out;
    ASSERT_EQ(draw(layout + shellQuoted(dot_) + " " + shellQuoted(svg_) + " " + shellQuoted(png), &out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(readWholeFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(readWholeFile(dot_), dotBefore);

    const std::string svg = readWholeFile(svg_);
    for (const char* text :
         {"Everybody within 2 hops of Start (3)",
          "5 people and 4 friendships: 3 profiles read, 1 not visited yet, 1 suspended", "start member, 0 hops (1)",
          "1 hop (3)", "2 hops (1)", "profile read", "not visited yet: details unknown", "account suspended",
          "the start member&#39;s friendships"}) {
      EXPECT_NE(svg.find(">" + std::string(text) + "<"), std::string::npos) << text;
    }
    EXPECT_EQ(nodeGroup(svg, 30), "");
    std::string fills[4], strokes[4];
    const int32_t ids[4] = {10, 11, 12, 20};
    for (int i = 0; i < 4; ++i) {
      const std::string group = nodeGroup(svg, ids[i]);
      ASSERT_NE(group, "") << ids[i];
      fills[i] = attributes(group, "fill").at(0);
      strokes[i] = attributes(group, "stroke").at(0);
    }
    // The outline tells the hop, the fill read, suspended or unknown.
    EXPECT_EQ(strokes[0], strokes[1]);
    EXPECT_EQ(strokes[0], strokes[2]);
    EXPECT_NE(strokes[0], strokes[3]);
    EXPECT_NE(fills[0], fills[1]);
    EXPECT_NE(fills[0], fills[2]);
    EXPECT_NE(fills[1], fills[2]);
    // The legend's fills are boxes in the colours of the people at 1 hop,
    // where most people are: a box is a polygon filled, then its outline.
    const char* fillTexts[3] = {"profile read", "account suspended", "not visited yet: details unknown"};
    for (int i = 0; i < 3; ++i) {
      const std::string swatch = swatchBefore(svg, fillTexts[i]);
      ASSERT_EQ(attributes(swatch, "points").size(), 2u) << fillTexts[i] << swatch;
      EXPECT_EQ(attributes(swatch, "fill").at(0), fills[i]) << fillTexts[i];
      EXPECT_EQ(attributes(swatch, "stroke").back(), strokes[i]) << fillTexts[i];
    }
    EXPECT_EQ(attributes(swatchBefore(svg, "2 hops (1)"), "fill").at(0), fills[3]);
    // The start member has a double outline.
    EXPECT_EQ(attributes(nodeGroup(svg, 3), "points").size(), 2u);
    EXPECT_EQ(attributes(nodeGroup(svg, 10), "points").size(), 1u);
    // Names as the GraphML export cleaned them; the ids of the people whose
    // names are not known.
    EXPECT_NE(nodeGroup(svg, 10).find(">say &quot;hi&quot; &amp; &lt;b&gt;x&lt;/b&gt; &#39;y&#39; \\n "),
              std::string::npos)
        << nodeGroup(svg, 10);
    EXPECT_NE(nodeGroup(svg, 11).find(">11<"), std::string::npos);
    EXPECT_NE(nodeGroup(svg, 12).find(">12<"), std::string::npos);
    EXPECT_NE(nodeGroup(svg, 20).find(">Bo<"), std::string::npos);
  }
}

TEST_F(QuorvaleDrawTest, MoreThanTwoHundredPeopleAreDotsWithTheStartMemberNamed) {
  network_.start(1);
  network_.setDetails(*network_.findPerson(1), "Start", "Lund");
  std::vector<int32_t> friends;
  for (int32_t id = 100; id < 350; ++id) {
    add(network_, id, "P" + std::to_string(id), 1, {1});
    friends.push_back(id);
  }
  network_.setFriends(*network_.findPerson(1), friends);
  exportBoth(1);

  std::string out;
  ASSERT_EQ(draw(shellQuoted(dot_) + " " + shellQuoted(svg_), &out), 0) << out;
  const std::string svg = readWholeFile(svg_);
  EXPECT_NE(nodeGroup(svg, 1).find(">Start<"), std::string::npos);
  for (int32_t id = 100; id < 350; ++id) {
    const std::string group = nodeGroup(svg, id);
    ASSERT_NE(group.find("<ellipse"), std::string::npos) << id;
    EXPECT_EQ(group.find("<text"), std::string::npos) << id;
  }
  EXPECT_NE(svg.find(">1 hop (250)<"), std::string::npos);
  // The legend's swatches are dots, in the colour of the dots.
  const std::string dotFill = attributes(nodeGroup(svg, 100), "fill").at(0);
  for (const char* text : {"1 hop (250)", "profile read"}) {
    const std::string swatch = swatchBefore(svg, text);
    EXPECT_NE(swatch.find(">\u25cf<"), std::string::npos) << text << swatch;
    EXPECT_EQ(attributes(swatch, "fill"), std::vector<std::string>{dotFill}) << text;
  }
  EXPECT_NE(swatchBefore(svg, "not visited yet: details unknown").find(">\u25cb<"), std::string::npos);
}

// Crawls in which a person's hops exceed its distance from the start member
// in the friendships drawn: people at 3 hops list a suspended member at 1
// hop, whose listing is never read. perFirst people at 1 hop each find
// perSecond at 2 hops, each of whom finds perThird at 3 hops.
struct RingCrawl {
  int32_t perFirst, perSecond, perThird;
};

TEST_F(QuorvaleDrawTest, RingsByHopsAroundTheStartMember) {
  for (const RingCrawl& crawl : {RingCrawl{3, 2, 2}, RingCrawl{5, 10, 2}, RingCrawl{6, 6, 5}}) {
    SCOPED_TRACE(crawl.perFirst);
    FriendNetwork network;
    std::map<int32_t, int32_t> hopsOf;  // of everybody drawn
    const int32_t start = 1, suspended = 2;
    network.start(start);
    network.setDetails(*network.findPerson(start), "Start", "");
    hopsOf[start] = 0;
    std::vector<int32_t> first{suspended};
    add(network, suspended, "Unknown", 1, {}, kSuspendedType);
    hopsOf[suspended] = 1;
    int32_t next = 100;
    for (int32_t i = 0; i < crawl.perFirst; ++i) {
      const int32_t a = next++;
      std::vector<int32_t> second;
      for (int32_t j = 0; j < crawl.perSecond; ++j) {
        const int32_t b = next++;
        std::vector<int32_t> third;
        for (int32_t k = 0; k < crawl.perThird; ++k) {
          const int32_t c = next++;
          third.push_back(c);
          add(network, c, "C" + std::to_string(c), 3, {b, suspended});
          hopsOf[c] = 3;
        }
        third.push_back(a);
        add(network, b, "B" + std::to_string(b), 2, third);
        hopsOf[b] = 2;
        second.push_back(b);
      }
      second.push_back(start);
      add(network, a, "A" + std::to_string(a), 1, second);
      hopsOf[a] = 1;
      first.push_back(a);
    }
    network.setFriends(*network.findPerson(start), first);
    exportBoth(network, 3);
    // The friendships drawn put the people at 3 hops 2 away.
    ASSERT_NE(readWholeFile(dot_).find("\"Unknown\\n2\" -- \"C"), std::string::npos);

    std::string out;
    ASSERT_EQ(draw("--layout rings " + shellQuoted(dot_) + " " + shellQuoted(svg_), &out), 0) << out;
    const std::string svg = readWholeFile(svg_);
    const Point centre = centreOf(nodeGroup(svg, start));
    std::vector<double> nearest(4, INFINITY), farthest(4, 0), sum(4, 0);
    std::vector<int> count(4, 0);
    std::vector<double> around;  // the angles of the people at 3 hops, from the start member
    for (const auto& [id, hops] : hopsOf) {
      const std::string group = nodeGroup(svg, id);
      ASSERT_NE(group, "") << id;
      const Point at = centreOf(group);
      const double distance = std::hypot(at.x - centre.x, at.y - centre.y);
      nearest[hops] = std::min(nearest[hops], distance);
      farthest[hops] = std::max(farthest[hops], distance);
      sum[hops] += distance;
      count[hops] += 1;
      if (hops == 3) around.push_back(std::atan2(at.y - centre.y, at.x - centre.x));
    }
    // Each hop is a ring of its own around the start member: everybody at a
    // hop is nearer to it than everybody at the next hop.
    for (int hops = 1; hops <= 3; ++hops) {
      SCOPED_TRACE(hops);
      EXPECT_LT(farthest[hops - 1], nearest[hops]);
      EXPECT_LT(sum[hops - 1] / count[hops - 1], sum[hops] / count[hops]);
    }
    // The outermost ring goes all round the start member, with no gap of a
    // quarter turn.
    std::sort(around.begin(), around.end());
    double widest = around.front() + 2 * std::numbers::pi - around.back();
    for (size_t i = 1; i < around.size(); ++i) widest = std::max(widest, around[i] - around[i - 1]);
    EXPECT_LT(widest, std::numbers::pi / 2);
  }
}

TEST_F(QuorvaleDrawTest, DrawsTheStartMemberAloneNobodyAndAHopWithNobody) {
  network_.start(1);
  add(network_, 3, "Far", 2, {1});  // as a hand-made data file may have it
  const struct {
    int32_t maxhops;
    std::vector<int32_t> drawn;
    std::string counts;
  } cases[] = {
      {0, {1}, "1 person and 0 friendships: 0 profiles read, 1 not visited yet, 0 suspended"},
      {-1, {}, "0 people and 0 friendships: 0 profiles read, 0 not visited yet, 0 suspended"},
      {2, {1, 3}, "2 people and 1 friendship: 1 profile read, 1 not visited yet, 0 suspended"},
  };
  for (const auto& c : cases) {
    exportBoth(c.maxhops);
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::to_string(c.maxhops) + " " + layout);
      std::string out;
      ASSERT_EQ(draw(layout + shellQuoted(dot_) + " " + shellQuoted(svg_), &out), 0) << out;
      const std::string svg = readWholeFile(svg_);
      for (int32_t id : {1, 3}) {
        EXPECT_EQ(nodeGroup(svg, id) != "", std::count(c.drawn.begin(), c.drawn.end(), id) == 1) << id;
      }
      EXPECT_NE(svg.find(">" + c.counts + "<"), std::string::npos) << svg;
    }
  }
}

TEST_F(QuorvaleDrawTest, FaultsLeaveNoPicture) {
  network_.start(1);
  add(network_, 2, "Ann", 1, {1, 3});
  add(network_, 3, "Bo", 2, {2, 4});
  add(network_, 4, "Cy", 3, {3});
  network_.setFriends(*network_.findPerson(1), {2});
  exportBoth(2);
  const std::string oneHop = dir_.file("one-hop.graphml");
  ASSERT_TRUE(writeGraphmlFile(network_, oneHop, 1, systemFileSystem()).ok());
  const std::string threeHops = dir_.file("three-hops.graphml");
  ASSERT_TRUE(writeGraphmlFile(network_, threeHops, 3, systemFileSystem()).ok());
  // Another crawl of the same people: Bo is found by the start member too.
  FriendNetwork other;
  other.start(1);
  add(other, 2, "Ann", 1, {1});
  add(other, 3, "Bo", 1, {1});
  other.setFriends(*other.findPerson(1), {2, 3});
  const std::string otherCrawl = dir_.file("other.graphml");
  ASSERT_TRUE(writeGraphmlFile(other, otherCrawl, 2, systemFileSystem()).ok());
  const std::string dataFile = dir_.file("crawl.txt");
  writeWholeFile(dataFile, "1\n0\n");
  const std::string files = shellQuoted(dot_) + " " + shellQuoted(svg_);

  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {shellQuoted(dot_), 2, "quorvale-draw: give the DOT file and at least one picture"},
      {shellQuoted(dot_) + " " + shellQuoted(dir_.file("crawl.gif")), 2, "a picture's name ends in .png, .svg or .pdf"},
      {"--width 3 " + files, 2, "'--width' is not an option"},
      {"--layout circo " + files, 2, "'circo' is no layout: rings or sfdp"},
      {shellQuoted(dir_.file("none.dot")) + " " + shellQuoted(svg_), 1, "cannot read '" + dir_.file("none.dot") + "'"},
      {"--graphml " + shellQuoted(dir_.file("none.graphml")) + " " + files, 1,
       "cannot read '" + dir_.file("none.graphml") + "'"},
      {"--graphml " + shellQuoted(oneHop) + " " + files, 1,
       "quorvale-draw: '" + oneHop +
           "' holds no person 3 of the DOT file: export both of the same crawl with the same hop limit\n"},
      {"--graphml " + shellQuoted(threeHops) + " " + files, 1,
       "quorvale-draw: '" + threeHops +
           "' holds people of up to 3 hops, the DOT file of up to 2: export both of the same crawl with the same hop "
           "limit\n"},
      {"--graphml " + shellQuoted(otherCrawl) + " " + files, 1,
       "quorvale-draw: '" + otherCrawl +
           "' holds other friendships than the DOT file: export both of the same crawl with the same hop limit\n"},
      {"--graphml " + shellQuoted(dataFile) + " " + files, 1, "holds no person"},
      {shellQuoted(dot_) + " " + shellQuoted(dir_.file("no-folder/crawl.png")) + " " + shellQuoted(svg_), 1,
       "cannot write '" + dir_.file("no-folder/crawl.png") + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    writeWholeFile(svg_, "old picture");
    std::string out;
    EXPECT_EQ(draw(c.arguments, &out), c.status) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(readWholeFile(svg_), "old picture");
  }
  // A refused GraphML file is one line.
  for (const std::string& graphml : {oneHop, threeHops, otherCrawl}) {
    std::string out;
    EXPECT_EQ(draw("--graphml " + shellQuoted(graphml) + " " + files, &out), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

TEST_F(QuorvaleDrawTest, RunsAsInstalledWithItsManualPages) {
  network_.start(1);
  add(network_, 2, "Ann", 1, {1});
  network_.setFriends(*network_.findPerson(1), {2});
  // Files in a folder whose name gvpr would split at its blank and quotes.
  const std::string folder = dir_.file("a \"crawl\" of Ann's");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string dot = folder + "/crawl.dot", svg = folder + "/crawl.svg";
  MemoryStream console;
  ASSERT_TRUE(writeNeatoFile(network_, dot, 1, console.file(), systemFileSystem()).ok());
  ASSERT_TRUE(writeGraphmlFile(network_, folder + "/crawl.graphml", 1, systemFileSystem()).ok());
  const std::string prefix = dir_.file("prefix");
  std::string out;
  ASSERT_EQ(
      runCommand("cmake --install " + shellQuoted(QUORVALE_BINARY_DIR) + " --prefix " + shellQuoted(prefix) + " 2>&1",
                 &out),
      0)
      << out;
  // As installed, the command has no source tree beside it.
  const std::string installed = prefix + "/bin/quorvale-draw";
  ASSERT_EQ(draw(shellQuoted(dot) + " " + shellQuoted(svg), &out, installed), 0) << out;
  EXPECT_NE(readWholeFile(svg).find(">Everybody within 1 hop of member 1<"), std::string::npos);

  // A manual page for each command, filled in by the build, which groff
  // reads without a warning; the drawing command's names every option of
  // its usage line.
  std::string usage;
  ASSERT_EQ(runCommand(shellQuoted(installed) + " --help", &usage), 0);
  for (const char* command : {"quorvale", "quorvale-draw"}) {
    SCOPED_TRACE(command);
    const std::string page = prefix + "/share/man/man1/" + command + ".1";
    const std::string text = readWholeFile(page);
    std::string title = command;
    std::transform(title.begin(), title.end(), title.begin(), ::toupper);
    EXPECT_TRUE(text.starts_with(".TH " + title + " 1 ")) << text.substr(0, 80);
    EXPECT_FALSE(std::regex_search(text, std::regex("@[A-Z_]+@")));
    std::string warnings;
    EXPECT_EQ(runCommand("groff -man -ww -z " + shellQuoted(page) + " 2>&1", &warnings), 0);
    EXPECT_EQ(warnings, "");
  }
  const std::string drawPage = readWholeFile(prefix + "/share/man/man1/quorvale-draw.1");
  const std::string usageLine = usage.substr(0, usage.find('\n'));
  const std::regex option("--([a-z]+)");
  int options = 0;
  for (std::sregex_iterator it(usageLine.begin(), usageLine.end(), option), end; it != end; ++it, ++options) {
    EXPECT_NE(drawPage.find("\\-\\-" + (*it)[1].str()), std::string::npos) << (*it)[0];
  }
  EXPECT_GT(options, 0) << usageLine;
}

}  // namespace
