#include "web/transfer_record.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_server.h"

namespace {

// "hello, archive" compressed with gzip.
const std::string kCompressed(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\x2c\x4a\xce\xc8\x2c\x4b\x05\x00\x1d\x6a"
    "\xba\xff\x0e\x00\x00\x00",
    34);

size_t keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// An easy handle with a recorder attached, and what it was given to keep.
class TransferRecordTest : public testing::Test {
 protected:
  TransferRecordTest() : server_(/*keepAlive=*/true) {
    server_.server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Kept", "as sent");
      response.set_content("the page's text", "text/html");
    });
    server_.server().Get("/compressed", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Encoding", "gzip");
      // A type that the server does not compress again itself.
      response.set_content(kCompressed, "application/octet-stream");
    });
    server_.server().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        sink.write("first", 5);
        sink.write("second", 6);
        sink.done();
        return true;
      });
    });
    server_.start();
    handle_ = curl_easy_init();
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    recorder_.attach(handle_);
  }
  ~TransferRecordTest() override { curl_easy_cleanup(handle_); }

  // Fetches path, with the recorder started for a body of at most
  // maxBodyBytes; gives what it recorded.
  TransferBytes fetch(const std::string& path, size_t maxBodyBytes = 1 << 20) {
    body_.clear();
    recorder_.start(maxBodyBytes);
    curl_easy_setopt(handle_, CURLOPT_URL, server_.url(path).c_str());
    EXPECT_EQ(curl_easy_perform(handle_), CURLE_OK);
    return recorder_.take(handle_);
  }

  TestServer server_;
  CURL* handle_ = nullptr;
  TransferRecorder recorder_;
  std::string body_;  // as the write callback got it
};

TEST_F(TransferRecordTest, TheRequestAsSentAndTheAnswerAsReceived) {
  curl_easy_setopt(handle_, CURLOPT_COOKIE, "session=abc");
  curl_easy_setopt(handle_, CURLOPT_USERAGENT, "recorder-test/1");
  const TransferBytes bytes = fetch("/page?id=5");
  EXPECT_EQ(bytes.targetUri, server_.url("/page?id=5"));
  EXPECT_TRUE(bytes.request.starts_with("GET /page?id=5 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                                        "\r\n"))
      << bytes.request;
  EXPECT_NE(bytes.request.find("\r\nUser-Agent: recorder-test/1\r\n"), std::string::npos) << bytes.request;
  EXPECT_NE(bytes.request.find("\r\nCookie: session=abc\r\n"), std::string::npos) << bytes.request;
  EXPECT_TRUE(bytes.request.ends_with("\r\n\r\n")) << bytes.request;
  EXPECT_TRUE(bytes.responseHead.starts_with("HTTP/1.1 200 OK\r\n")) << bytes.responseHead;
  EXPECT_NE(bytes.responseHead.find("\r\nX-Kept: as sent\r\n"), std::string::npos) << bytes.responseHead;
  EXPECT_NE(bytes.responseHead.find("\r\nContent-Length: 15\r\n"), std::string::npos) << bytes.responseHead;
  EXPECT_TRUE(bytes.responseHead.ends_with("\r\n\r\n")) << bytes.responseHead;
  EXPECT_EQ(bytes.responseBody, "the page's text");
  EXPECT_FALSE(bytes.truncated);
  EXPECT_EQ(bytes.ipAddress, "127.0.0.1");
}

// libcurl undoes the content coding for the caller; the record keeps the
// body as the site sent it, and the chunks of a chunked one.
TEST_F(TransferRecordTest, BodiesAreRecordedBeforeAnyDecoding) {
  curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");
  TransferBytes bytes = fetch("/compressed");
  EXPECT_EQ(body_, "hello, archive");
  EXPECT_NE(bytes.responseHead.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos) << bytes.responseHead;
  EXPECT_EQ(bytes.responseBody, kCompressed);

  curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, nullptr);  // the server compresses no chunks then
  bytes = fetch("/chunked");
  EXPECT_EQ(body_, "firstsecond");
  EXPECT_NE(bytes.responseHead.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << bytes.responseHead;
  EXPECT_EQ(bytes.responseBody, "5\r\nfirst\r\n6\r\nsecond\r\n0\r\n\r\n");
}

// Each start begins a new record, also on a kept-alive connection, and a
// body past the limit is cut there.
TEST_F(TransferRecordTest, EachTransferAloneAndALongBodyCut) {
  TransferBytes first = fetch("/page", 8);
  EXPECT_EQ(first.responseBody, "the page");
  EXPECT_TRUE(first.truncated);
  EXPECT_EQ(body_, "the page's text");  // what the caller gets is not the recorder's to cut

  TransferBytes second = fetch("/compressed?again");
  EXPECT_TRUE(second.request.starts_with("GET /compressed?again HTTP/1.1\r\n")) << second.request;
  EXPECT_EQ(second.request.find("/page"), std::string::npos) << second.request;
  EXPECT_EQ(second.responseHead.find("X-Kept"), std::string::npos) << second.responseHead;
  EXPECT_EQ(second.responseBody, kCompressed);
  EXPECT_FALSE(second.truncated);

  TransferRecorder::detach(handle_);
  const TransferBytes detached = fetch("/page");
  EXPECT_EQ(detached.request, "");
  EXPECT_EQ(detached.responseBody, "");
}

}  // namespace
