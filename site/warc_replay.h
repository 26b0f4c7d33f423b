#ifndef QUORVALE_SITE_WARC_REPLAY_H_
#define QUORVALE_SITE_WARC_REPLAY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/byte_source.h"
#include "site/archived_response.h"
#include "util/status.h"

// The answers that web archives hold, found again by the target (path and
// query) that they answered, for the site to serve in place of a network.
// Only an index is held; each answer is read from its file when asked for.
// Once filled, safe to use from several threads.
class WarcReplay {
 public:
  // Adds the response records (application/http) of the WARC file at path,
  // .warc.gz or .warc, by the target of their WARC-Target-URI. A target
  // archived more than once is answered by the last response added. Gives
  // the failure, naming the file, of a file that cannot be read, is no WARC
  // file or is damaged, or holds a response record that is no HTTP answer.
  Status addFile(const std::string& path);
  // The same for the bytes of source, named as name in messages.
  Status addSource(std::unique_ptr<ByteSource> source, const std::string& name);

  // The archived answer to target, such as "/user.jsp?id=5"; nothing when
  // none was archived. Fails when its file can no longer be read.
  Status find(const std::string& target, std::optional<ArchivedResponse>* response) const;

  // The number of targets that have an answer.
  size_t size() const { return index_.size(); }
  // The id of the first profile (/user.jsp?id=N) answered, 0 when none was.
  int32_t firstProfile() const { return firstProfile_; }

 private:
  // Where a response record is.
  struct Place {
    size_t source;         // in sources_
    uint64_t offset;       // of the record's gzip member (or of the record)
    size_t recordsBefore;  // in the same member
  };

  std::vector<std::unique_ptr<ByteSource>> sources_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, Place> index_;
  int32_t firstProfile_ = 0;
};

#endif  // QUORVALE_SITE_WARC_REPLAY_H_
