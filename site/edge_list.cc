#include "site/edge_list.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "site/fake_identity.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a line at blanks into at most three fields (a third one is enough
// to know that the line is wrong).
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (fields.size() < 3) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) break;
    size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

bool parseId(std::string_view text, int32_t* id) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *id);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string lineError(size_t lineNumber, const std::string& what) {
  return "line " + std::to_string(lineNumber) + ": " + what;
}

uint64_t friendshipKey(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  return (uint64_t{static_cast<uint32_t>(a)} << 32) | static_cast<uint32_t>(b);
}

}  // namespace

Status parseEdgeList(std::string_view text, std::vector<Edge>* edges) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    size_t lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find('#'));

    std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.empty()) continue;
    if (fields.size() != 2)
      return Status::Corrupt(lineError(lineNumber, "expected two member ids, found '" + std::string(line) + "'"));
    Edge edge;
    for (auto [field, id] : {std::pair{fields[0], &edge.a}, std::pair{fields[1], &edge.b}}) {
      if (!parseId(field, id))
        return Status::Corrupt(
            lineError(lineNumber, "'" + std::string(field) + "' is not a member id (a signed 32-bit number)"));
    }
    edges->push_back(edge);
  }
  return Status::Ok();
}

MemberNetwork networkFromEdges(const std::vector<Edge>& edges, uint64_t seed, double suspendedShare) {
  std::vector<Member> members;
  std::unordered_map<int32_t, size_t> indexById;
  std::unordered_set<uint64_t> seen;
  auto memberFor = [&](int32_t id) -> Member& {
    auto [found, added] = indexById.try_emplace(id, members.size());
    if (added) {
      members.emplace_back();
      members.back().id = id;
    }
    return members[found->second];
  };
  for (const Edge& edge : edges) {
    memberFor(edge.a);
    memberFor(edge.b);
    if (edge.a == edge.b || !seen.insert(friendshipKey(edge.a, edge.b)).second) continue;
    memberFor(edge.a).friends.push_back(edge.b);
    memberFor(edge.b).friends.push_back(edge.a);
  }
  for (Member& member : members) assignIdentity(seed, suspendedShare, &member);
  return MemberNetwork(std::move(members));
}

Status readEdgeListFile(const std::string& path, std::vector<Edge>* edges) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Status::FromErrno(errno, path + ": cannot open");
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return Status::FromErrno(errno, path + ": cannot read");
  Status parsed = parseEdgeList(text.str(), edges);
  if (!parsed.ok()) return parsed.withPrefix(path + ": ");
  if (edges->empty()) return Status::Corrupt(path + ": holds no friendships");
  return Status::Ok();
}
