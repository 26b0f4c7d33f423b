#include "web/transfer_record.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

bool endsHead(std::string_view text) { return text.ends_with("\r\n\r\n") || text.ends_with("\n\n"); }

}  // namespace

void TransferRecorder::attach(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, onDebug);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
}

void TransferRecorder::detach(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, nullptr);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, nullptr);
}

void TransferRecorder::start(size_t maxBodyBytes) {
  bytes_ = TransferBytes();
  maxBodyBytes_ = maxBodyBytes;
  headEnded_ = false;
}

TransferBytes TransferRecorder::take(CURL* handle) {
  char* text = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text != nullptr) bytes_.targetUri = text;
  text = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text != nullptr) bytes_.ipAddress = text;
  TransferBytes taken = std::move(bytes_);
  start(maxBodyBytes_);
  return taken;
}

int TransferRecorder::onDebug(CURL*, curl_infotype type, char* data, size_t size, void* recorder) {
  // Only a transfer under way sends or receives bytes: the other kinds of
  // text may come from an idle handle, whose recorder may be gone.
  if (type != CURLINFO_HEADER_OUT && type != CURLINFO_DATA_OUT && type != CURLINFO_HEADER_IN &&
      type != CURLINFO_DATA_IN) {
    return 0;
  }
  auto& r = *static_cast<TransferRecorder*>(recorder);
  switch (type) {
    case CURLINFO_HEADER_OUT:
      // A whole request head already sent means that libcurl sends the
      // request again (its kept-alive connection had died): only the last
      // sending, and what answers it, count.
      if (endsHead(r.bytes_.request)) r.start(r.maxBodyBytes_);
      r.bytes_.request.append(data, size);
      break;
    case CURLINFO_DATA_OUT:
      r.bytes_.request.append(data, size);
      break;
    case CURLINFO_HEADER_IN:
      r.onHeaderIn(data, size);
      break;
    case CURLINFO_DATA_IN:
      r.onDataIn(data, size);
      break;
    default:
      break;
  }
  return 0;
}

void TransferRecorder::onHeaderIn(const char* data, size_t size) {
  const std::string_view line(data, size);
  if (headEnded_) {
    // A status line after the blank line, before any body, is the final
    // answer after an interim one. Other header lines after it are the
    // trailer of a chunked body, which the body's bytes already hold.
    if (!bytes_.responseBody.empty() || !line.starts_with("HTTP/")) return;
    bytes_.responseHead.clear();
    headEnded_ = false;
  }
  bytes_.responseHead.append(line);
  headEnded_ = line == "\r\n" || line == "\n";
}

void TransferRecorder::onDataIn(const char* data, size_t size) {
  const size_t room = maxBodyBytes_ - std::min(maxBodyBytes_, bytes_.responseBody.size());
  bytes_.responseBody.append(data, std::min(room, size));
  if (size > room) bytes_.truncated = true;
}
