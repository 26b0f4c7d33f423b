#include "storage/graphml_export.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "storage/neato_export.h"
#include "testing/faulty_file_system.h"
#include "testing/memory_stream.h"
#include "testing/temp_dir.h"
#include "testing/test_commands.h"

namespace {

using namespace std::string_literals;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
    "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n"
    "  <key id=\"member\" for=\"node\" attr.name=\"member\" attr.type=\"int\"/>\n"
    "  <key id=\"label\" for=\"node\" attr.name=\"label\" attr.type=\"string\"/>\n"
    "  <key id=\"name\" for=\"node\" attr.name=\"name\" attr.type=\"string\"/>\n"
    "  <key id=\"location\" for=\"node\" attr.name=\"location\" attr.type=\"string\"/>\n"
    "  <key id=\"hops\" for=\"node\" attr.name=\"hops\" attr.type=\"int\"/>\n"
    "  <key id=\"suspended\" for=\"node\" attr.name=\"suspended\" attr.type=\"boolean\"/>\n"
    "  <key id=\"visited\" for=\"node\" attr.name=\"visited\" attr.type=\"boolean\"/>\n"
    "  <graph id=\"friendships\" edgedefault=\"undirected\">\n";
const std::string kTail = "  </graph>\n</graphml>\n";
const std::string kFffd = "\xef\xbf\xbd";

// A person's fields, held here, for adding to a network.
struct Member {
  int32_t id;
  std::string name;
  std::string location;
  int32_t hops;
  std::vector<int32_t> friends;
  int32_t type = 0;
};

void add(FriendNetwork& network, const Member& member) {
  network.addPerson(PersonFields{.id = member.id,
                                 .type = member.type,
                                 .name = member.name,
                                 .location = member.location,
                                 .hops = member.hops,
                                 .friends = member.friends});
}

std::string node(int32_t id, const std::string& name, const std::string& location, int32_t hops, bool suspended,
                 bool visited) {
  const std::string number = std::to_string(id);
  return "    <node id=\"" + number + "\"><data key=\"member\">" + number + "</data><data key=\"label\">" + name +
         "</data><data key=\"name\">" + name + "</data><data key=\"location\">" + location +
         "</data><data key=\"hops\">" + std::to_string(hops) + "</data><data key=\"suspended\">" +
         (suspended ? "true" : "false") + "</data><data key=\"visited\">" + (visited ? "true" : "false") +
         "</data></node>\n";
}

std::string edge(int32_t source, int32_t target) {
  return "    <edge source=\"" + std::to_string(source) + "\" target=\"" + std::to_string(target) + "\"/>\n";
}

class GraphmlExportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string exportText(int32_t maxhops) {
    Status status = writeGraphmlFile(network_, path_, maxhops, systemFileSystem());
    EXPECT_TRUE(status.ok()) << status.message();
    return readWholeFile(path_);
  }

  // The value of an XPath expression over the written file, as xmllint
  // reads it, without the line feed that xmllint adds; fails the test when
  // xmllint does not accept the file.
  std::string xpath(const std::string& expression) {
    std::string out;
    EXPECT_EQ(
        runCommand(shellQuoted(xmllint_) + " --xpath " + shellQuoted(expression) + " " + shellQuoted(path_) + " 2>&1",
                   &out),
        0)
        << out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  TempDir dir_;
  const std::string path_ = dir_.file("graph.graphml");
  const std::string xmllint_ = findProgram("xmllint");
  FriendNetwork network_;
};

TEST_F(GraphmlExportTest, WritesThePeopleWithinReachAndTheFriendshipsTheDotExportDraws) {
  network_.start(1);
  Person& start = *network_.findPerson(1);
  network_.setDetails(start, "Ann", "Lund");
  network_.setFriends(start, {2, 3, 99, 1});  // 99 is nobody; 1 is herself
  add(network_, {2, "Bo", "Town", 1, {1, 3}});
  add(network_, {3, "Unknown", "Unknown", 1, {}, kSuspendedType});
  add(network_, {4, "Far", "Away", 3, {1}});
  add(network_, {2, "Bob", "Zero\0cut"s, 1, {}});  // the later record of id 2 is its node
  add(network_, {-5, "Alone", "", 2, {}, 7});
  add(network_, {6, "Unknown", "Unknown", 2, {}});  // not visited yet

  EXPECT_EQ(exportText(2), kHead + node(1, "Ann", "Lund", 0, false, true) +
                               node(3, "Unknown", "Unknown", 1, true, true) + node(2, "Bob", "Zero", 1, false, true) +
                               node(-5, "Alone", "", 2, false, true) + node(6, "Unknown", "Unknown", 2, false, false) +
                               edge(1, 2) + edge(1, 3) + edge(1, 1) + edge(2, 3) + kTail);
  EXPECT_EQ(exportText(0), kHead + node(1, "Ann", "Lund", 0, false, true) + edge(1, 1) + kTail);
  EXPECT_EQ(exportText(-1), kHead + kTail);
}

TEST_F(GraphmlExportTest, XmlParserReadsHostileNamesBack) {
  if (xmllint_.empty()) GTEST_SKIP() << "xmllint is not installed";
  std::string allBytes, allBytesRead;
  for (int c = 1; c < 256; ++c) {
    if (c == '\n') continue;
    allBytes += static_cast<char>(c);
    const bool allowed = c == '\t' || c == '\r' || (c >= 0x20 && c < 0x80);
    allBytesRead += allowed ? std::string(1, static_cast<char>(c)) : kFffd;
  }
  const std::vector<std::pair<std::string, std::string>> names = {
      {"say \"hi\" & <b>bold</b> 'x'", "say \"hi\" & <b>bold</b> 'x'"},
      {"]]> <!-- x --> <![CDATA[ &amp; &#0;", "]]> <!-- x --> <![CDATA[ &amp; &#0;"},
      {"Jos\xc3\xa9 Malm\xc3\xb6 \xf0\x9f\x98\x80", "Jos\xc3\xa9 Malm\xc3\xb6 \xf0\x9f\x98\x80"},
      {"tab\tand\rreturn", "tab\tand\rreturn"},
      {"\xff\xfe latin-1 \xe9t\xe9", kFffd + kFffd + " latin-1 " + kFffd + "t" + kFffd},
      {"bell\x07 escape\x1b \xef\xbf\xbe", "bell" + kFffd + " escape" + kFffd + " " + kFffd},
      {"cut \xe2\x82", "cut " + kFffd + kFffd},
      {allBytes, allBytesRead},
  };
  network_.start(1);
  std::vector<int32_t> friends;
  for (size_t i = 0; i < names.size(); ++i) {
    const int32_t id = static_cast<int32_t>(i) + 2;
    add(network_, {id, names[i].first, "in " + names[i].first, 1, {}});
    friends.push_back(id);
  }
  network_.setFriends(*network_.findPerson(1), friends);
  ASSERT_TRUE(writeGraphmlFile(network_, path_, 1, systemFileSystem()).ok());

  std::string out;
  ASSERT_EQ(runCommand(shellQuoted(xmllint_) + " --noout " + shellQuoted(path_) + " 2>&1", &out), 0) << out;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].second);
    const std::string node = "(//*[local-name()='node'])[" + std::to_string(i + 2) + "]";
    EXPECT_EQ(xpath("string(" + node + "/@id)"), std::to_string(i + 2));
    EXPECT_EQ(xpath("string(" + node + "/*[@key='name'])"), names[i].second);
    EXPECT_EQ(xpath("string(" + node + "/*[@key='label'])"), names[i].second);
    EXPECT_EQ(xpath("string(" + node + "/*[@key='location'])"), "in " + names[i].second);
    EXPECT_EQ(xpath("string(" + node + "/*[@key='hops'])"), "1");
    EXPECT_EQ(xpath("string(" + node + "/*[@key='suspended'])"), "false");
    EXPECT_EQ(xpath("string(" + node + "/*[@key='visited'])"), "true");
  }
  // Gephi labels the nodes by the node attribute called label.
  EXPECT_EQ(xpath("string(//*[local-name()='key'][@attr.name='label']/@for)"), "node");
}

// The pairs of ids in "attribute=\"number\"" text, two numbers a pair.
std::vector<std::pair<int32_t, int32_t>> numberPairs(const std::string& text, const std::regex& number) {
  std::vector<int32_t> numbers;
  for (auto at = std::sregex_iterator(text.begin(), text.end(), number); at != std::sregex_iterator(); ++at) {
    numbers.push_back(std::stoi((*at)[1]));
  }
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) pairs.emplace_back(numbers[i], numbers[i + 1]);
  return pairs;
}

TEST_F(GraphmlExportTest, HoldsTheNodesAndEdgesOfTheDotExport) {
  if (xmllint_.empty()) GTEST_SKIP() << "xmllint is not installed";
  // Ids held twice, friends who are nobody, people beyond the hop limit.
  std::mt19937 random(11);
  network_.start(3);
  for (int i = 0; i < 60; ++i) {
    std::vector<int32_t> friends(random() % 6);
    for (int32_t& id : friends) id = static_cast<int32_t>(random() % 50) - 5;
    add(network_, {static_cast<int32_t>(random() % 45) - 3, "P" + std::to_string(i), "L",
                   static_cast<int32_t>(random() % 4), friends});
  }
  const int32_t maxhops = 2;
  ASSERT_TRUE(writeGraphmlFile(network_, path_, maxhops, systemFileSystem()).ok());
  const std::string dotPath = dir_.file("graph.dot");
  MemoryStream console;
  ASSERT_TRUE(writeNeatoFile(network_, dotPath, maxhops, console.file(), systemFileSystem()).ok());

  const auto dotEdges = numberPairs(readWholeFile(dotPath), std::regex(R"(\\n(-?\d+)\")"));
  const auto edges = numberPairs(xpath("//*[local-name()='edge']/@*"), std::regex(R"(="(-?\d+)\")"));
  EXPECT_FALSE(edges.empty());
  EXPECT_EQ(edges, dotEdges);

  std::set<int32_t> nodes, within;
  for (auto [id, again] :
       numberPairs(xpath("//*[local-name()='node']/@id | //*[@key='member']"), std::regex(R"((?:="|>)(-?\d+)[<"])"))) {
    EXPECT_EQ(id, again);
    EXPECT_TRUE(nodes.insert(id).second) << "node " << id << " twice";
  }
  for (const Person& person : network_.people()) {
    if (network_.findPerson(person.id)->hops <= maxhops) within.insert(person.id);
  }
  EXPECT_EQ(nodes, within);
}

// Reads the file with networkx and with igraph, and prints what each gives,
// one line a node or an edge: "<reader> node <node> <member> <hops>
// <suspended> <visited> x<name as UTF-8 in hex> x<label likewise>
// x<location likewise>" and "<reader> edge <node> <node>", after a first
// line "<reader> graph <directed> <multigraph>". Fails on an attribute of
// the wrong type, and on any warning that a reader gives. (networkx before
// 3.0 leaves an empty text out of the node's attributes.)
const char kReadWithNetworkxAndIgraph[] = R"(import sys
import warnings
import igraph
import networkx as nx

def hex_text(value):
    assert isinstance(value, str), value
    return "x" + value.encode("utf-8").hex()

def whole(value, kind):
    assert isinstance(value, kind) and value == int(value), value
    return int(value)

def flag(value):
    assert isinstance(value, bool), value
    return int(value)

def node_line(reader, n, d, number):
    return " ".join([reader, "node", str(n), str(whole(d["member"], number)), str(whole(d["hops"], number)),
                     str(flag(d["suspended"])), str(flag(d["visited"])), hex_text(d.get("name", "")),
                     hex_text(d.get("label", "")), hex_text(d.get("location", ""))])

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    g = nx.read_graphml(sys.argv[1], node_type=int)
    print("networkx graph", int(g.is_directed()), int(g.is_multigraph()))
    for n, d in g.nodes(data=True):
        print(node_line("networkx", n, d, int))
    for u, v in g.edges():
        print("networkx edge", u, v)

    h = igraph.Graph.Read_GraphML(sys.argv[1])
    print("igraph graph", int(h.is_directed()), int(h.has_multiple()))
    # igraph keeps the node's id as the vertex attribute "id", and numbers as
    # floats.
    for v in h.vs:
        print(node_line("igraph", int(v["id"]), v.attributes(), float))
    for e in h.es:
        print("igraph edge", h.vs[e.source]["id"], h.vs[e.target]["id"])
for w in caught:
    print("warning:", w.message)
sys.exit(1 if caught else 0)
)";

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 1; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A node as a reader gives it.
struct ReadNode {
  int32_t member = 0, hops = 0;
  int suspended = 0, visited = 0;
  std::string name, label, location;
  bool operator==(const ReadNode&) const = default;
};

// What one reader gave.
struct ReadGraph {
  std::string graph;
  std::map<int32_t, ReadNode> nodes;
  std::set<std::pair<int32_t, int32_t>> edges;
};

TEST_F(GraphmlExportTest, NetworkxAndIgraphReadTheNodesAndEdgesOfTheDotExport) {
  const std::string python = findPythonWith("networkx, igraph");
  if (python.empty()) GTEST_SKIP() << "no python3 with networkx and igraph is installed";
  // Hostile texts first, then ids held twice, friends who are nobody and
  // people beyond the hop limit.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"say \"hi\" & <b>bold</b> 'x' ]]> &amp;", "say \"hi\" & <b>bold</b> 'x' ]]> &amp;"},
      {"Jos\xc3\xa9 \xf0\x9f\x98\x80 \xff\xfe \xe9t\xe9 cut \xe2\x82",
       "Jos\xc3\xa9 \xf0\x9f\x98\x80 " + kFffd + kFffd + " " + kFffd + "t" + kFffd + " cut " + kFffd + kFffd},
      {"bell\x07 escape\x1b tab\t \xef\xbf\xbe", "bell" + kFffd + " escape" + kFffd + " tab\t " + kFffd},
      {"", ""},
      {"Unknown", "Unknown"},
  };
  const int32_t maxhops = 2;
  network_.start(3);
  network_.setDetails(*network_.findPerson(3), "Start", "Lund");
  std::map<int32_t, ReadNode> want;
  std::vector<int32_t> startFriends;
  for (size_t i = 0; i < texts.size(); ++i) {
    const int32_t id = 100 + static_cast<int32_t>(i);
    const bool suspended = i == 0;
    add(network_, {id, texts[i].first, "in " + texts[i].first, 1, {3}, suspended ? kSuspendedType : 0});
    startFriends.push_back(id);
    const int visited = suspended || texts[i].first != "Unknown";
    want[id] = {id, 1, suspended, visited, texts[i].second, texts[i].second, "in " + texts[i].second};
  }
  network_.setFriends(*network_.findPerson(3), startFriends);
  std::mt19937 random(5);
  for (int i = 0; i < 80; ++i) {
    std::vector<int32_t> friends(random() % 6);
    for (int32_t& id : friends) id = static_cast<int32_t>(random() % 50) - 5;
    add(network_, {static_cast<int32_t>(random() % 45) - 3, i % 7 == 0 ? "Unknown" : "P" + std::to_string(i),
                   "L" + std::to_string(i), static_cast<int32_t>(random() % 4), friends, i % 11 == 0 ? 1 : 0});
  }
  for (const Person& person : network_.people()) {
    const Person& found = *network_.findPerson(person.id);
    if (found.hops > maxhops || want.count(found.id)) continue;
    const std::string name(network_.name(found));
    want[found.id] = {found.id,
                      found.hops,
                      found.suspended(),
                      found.profileRead(),
                      name,
                      name,
                      std::string(network_.location(found))};
  }

  ASSERT_TRUE(writeGraphmlFile(network_, path_, maxhops, systemFileSystem()).ok());
  const std::string dotPath = dir_.file("graph.dot");
  MemoryStream console;
  ASSERT_TRUE(writeNeatoFile(network_, dotPath, maxhops, console.file(), systemFileSystem()).ok());
  writeWholeFile(dir_.file("read.py"), kReadWithNetworkxAndIgraph);
  std::string out;
  ASSERT_EQ(
      runCommand(shellQuoted(python) + " " + shellQuoted(dir_.file("read.py")) + " " + shellQuoted(path_) + " 2>&1",
                 &out),
      0)
      << out;

  std::map<std::string, ReadGraph> readers;
  std::istringstream lines(out);
  for (std::string reader, kind; lines >> reader >> kind;) {
    ReadGraph& read = readers[reader];
    if (kind == "graph") {
      std::getline(lines, read.graph);
    } else if (kind == "node") {
      int32_t id;
      ReadNode node;
      lines >> id >> node.member >> node.hops >> node.suspended >> node.visited >> node.name >> node.label >>
          node.location;
      node.name = fromHex(node.name);
      node.label = fromHex(node.label);
      node.location = fromHex(node.location);
      EXPECT_TRUE(read.nodes.emplace(id, node).second) << reader << ": node " << id << " twice";
    } else {
      ASSERT_EQ(kind, "edge") << out;
      int32_t u, v;
      lines >> u >> v;
      EXPECT_TRUE(read.edges.insert(std::minmax(u, v)).second) << reader << ": edge " << u << " " << v << " twice";
    }
  }

  std::set<std::pair<int32_t, int32_t>> dotEdges;
  for (auto [low, high] : numberPairs(readWholeFile(dotPath), std::regex(R"(\\n(-?\d+)\")"))) {
    dotEdges.insert({low, high});
  }
  EXPECT_GT(dotEdges.size(), texts.size());
  ASSERT_EQ(readers.size(), 2u) << out;
  for (const auto& [reader, read] : readers) {
    SCOPED_TRACE(reader);
    EXPECT_EQ(read.graph, " 0 0");  // undirected, one edge a pair
    for (const auto& [id, node] : want) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(read.nodes.count(id));
      const ReadNode& got = read.nodes.at(id);
      EXPECT_EQ(got.member, node.member);
      EXPECT_EQ(got.hops, node.hops);
      EXPECT_EQ(got.suspended, node.suspended);
      EXPECT_EQ(got.visited, node.visited);
      EXPECT_EQ(got.name, node.name);
      EXPECT_EQ(got.label, node.label);
      EXPECT_EQ(got.location, node.location);
    }
    EXPECT_EQ(read.nodes.size(), want.size());
    EXPECT_EQ(read.edges, dotEdges);
  }
}

TEST_F(GraphmlExportTest, FailedSaveKeepsThePreviousFile) {
  writeWholeFile(path_, "the old graph\n");
  network_.start(1);
  FaultyFileSystem fileSystem;
  fileSystem.failOn(FaultyFileSystem::Call::kFsync, 1, EIO);
  Status status = writeGraphmlFile(network_, path_, 1, fileSystem);
  EXPECT_EQ(status.message(), path_ + ": fsync failed: Input/output error");
  EXPECT_EQ(readWholeFile(path_), "the old graph\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"graph.graphml"});
}

}  // namespace
