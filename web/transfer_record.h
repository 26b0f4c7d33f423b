#ifndef QUORVALE_WEB_TRANSFER_RECORD_H_
#define QUORVALE_WEB_TRANSFER_RECORD_H_

#include <curl/curl.h>

#include <cstddef>
#include <string>

// The bytes of one request and its answer as they went over the
// connection.
struct TransferBytes {
  std::string targetUri;  // the URL asked for
  std::string request;    // the request as sent: its head and any body
  // The status line and header lines of the answer as received, through
  // the blank line that ends them (an interim 1xx answer left out), and the
  // bytes that followed them: any transfer coding (chunks) still in place
  // and any content coding (gzip) not undone.
  std::string responseHead;
  std::string responseBody;
  bool truncated = false;  // responseBody was cut short (see TransferRecorder::start)
  std::string ipAddress;   // of the site that answered, or empty when no connection was made
};

// Records the bytes of a transfer of one libcurl easy handle, through its
// debug callback (CURLOPT_DEBUGFUNCTION): what libcurl sends and receives,
// before it decodes anything. The handle's verbose output goes to the
// recorder, never to standard error.
class TransferRecorder {
 public:
  // Records the transfers of handle from now on, until detach. The
  // recorder must stay in place while handle runs a transfer with it
  // attached; an idle handle may keep it attached after it is gone.
  void attach(CURL* handle);
  // Stops recording handle's transfers.
  static void detach(CURL* handle);

  // Forgets what was recorded, for a new transfer whose answer's body is
  // kept to its first maxBodyBytes (the rest makes it truncated).
  void start(size_t maxBodyBytes);

  // What was recorded of the transfer that handle ran, which has ended,
  // with the URL and the address it went to as handle tells them; a
  // request that libcurl sent again by itself is recorded as its last
  // sending. Leaves the recorder empty.
  TransferBytes take(CURL* handle);

  // The bytes of the answer's body recorded so far.
  size_t bodyBytes() const { return bytes_.responseBody.size(); }

 private:
  static int onDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* recorder);
  void onHeaderIn(const char* data, size_t size);
  void onDataIn(const char* data, size_t size);

  TransferBytes bytes_;
  size_t maxBodyBytes_ = 0;
  bool headEnded_ = false;  // the blank line after the answer's header lines has come
};

#endif  // QUORVALE_WEB_TRANSFER_RECORD_H_
