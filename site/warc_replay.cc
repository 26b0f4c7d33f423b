#include "site/warc_replay.h"

#include <strings.h>

#include <charconv>

#include "archive/warc_reader.h"

namespace {

// True for an application/http record (of any msgtype).
bool holdsHttp(const WarcRecord& record) {
  const std::string* type = record.field("Content-Type");
  return type != nullptr && type->size() >= 16 && strncasecmp(type->data(), "application/http", 16) == 0 &&
         (type->size() == 16 || (*type)[16] == ';' || (*type)[16] == ' ');
}

// The member id of a profile's target, "/user.jsp?id=N", or 0.
int32_t profileOf(const std::string& target) {
  constexpr std::string_view kProfile = "/user.jsp?id=";
  if (target.compare(0, kProfile.size(), kProfile) != 0) return 0;
  int32_t id = 0;
  const char* digits = target.data() + kProfile.size();
  auto [end, error] = std::from_chars(digits, target.data() + target.size(), id);
  return error == std::errc() && end == target.data() + target.size() ? id : 0;
}

}  // namespace

Status WarcReplay::addFile(const std::string& path) {
  auto file = std::make_unique<FileBytes>();
  Status opened = file->open(path);
  if (!opened.ok()) return opened;
  return addSource(std::move(file), path);
}

Status WarcReplay::addSource(std::unique_ptr<ByteSource> source, const std::string& name) {
  const size_t number = sources_.size();
  WarcReader reader(*source);
  WarcRecord record;
  uint64_t memberOffset = 0;
  size_t recordsBefore = 0;
  bool first = true;
  std::unordered_map<std::string, Place> found;
  std::vector<std::string> order;
  while (reader.next(&record)) {
    recordsBefore = !first && record.offset == memberOffset ? recordsBefore + 1 : 0;
    memberOffset = record.offset;
    first = false;
    const std::string* type = record.field("WARC-Type");
    const std::string* uri = record.field("WARC-Target-URI");
    if (type == nullptr || *type != "response" || uri == nullptr || !holdsHttp(record)) continue;
    std::optional<std::string> target = targetOfUrl(*uri);
    if (!target) continue;
    ArchivedResponse response;
    Status parsed = parseArchivedResponse(record.block, &response);
    if (!parsed.ok())
      return parsed.withPrefix(name + ": the response record at offset " + std::to_string(record.offset) + ": ");
    found[*target] = {number, record.offset, recordsBefore};
    order.push_back(*target);
  }
  if (!reader.status().ok()) return reader.status().withPrefix(name + ": ");
  // Only a file read whole is added.
  for (auto& [target, place] : found) index_[target] = place;
  for (const std::string& target : order) {
    if (firstProfile_ != 0) break;
    firstProfile_ = profileOf(target);
  }
  sources_.push_back(std::move(source));
  names_.push_back(name);
  return Status::Ok();
}

Status WarcReplay::find(const std::string& target, std::optional<ArchivedResponse>* response) const {
  response->reset();
  auto found = index_.find(target);
  if (found == index_.end()) return Status::Ok();
  const Place& place = found->second;
  WarcReader reader(*sources_[place.source], place.offset);
  WarcRecord record;
  for (size_t skipped = 0; skipped <= place.recordsBefore; ++skipped) {
    if (!reader.next(&record)) {
      Status failed = reader.status().ok() ? Status::Corrupt("the record is no longer there") : reader.status();
      return failed.withPrefix(names_[place.source] + ": ");
    }
  }
  ArchivedResponse answer;
  Status parsed = parseArchivedResponse(record.block, &answer);
  if (!parsed.ok()) return parsed.withPrefix(names_[place.source] + ": ");
  *response = std::move(answer);
  return Status::Ok();
}
