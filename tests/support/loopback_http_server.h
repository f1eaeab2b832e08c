// A small HTTP server on 127.0.0.1 for tests of network code: it listens on a free port, and
// answers every request with the one answer it was given, or misbehaves as asked (answers
// slowly, never answers, trickles its body). It never listens on another address.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace loopback
{
struct Answer
{
  int status = 200;
  std::string body;
  std::string extraHeaders;              // whole header lines, each ending in "\r\n"
  bool contentLength = true;             // send Content-Length (else the body ends with the connection)
  std::chrono::milliseconds delay{0};    // before anything is sent
  bool silent = false;                   // read the request and never answer
  std::chrono::milliseconds trickle{0};  // when set: the head, then one body byte per interval
  std::function<void()> onRequest;       // when set: run on the server's thread once a request is read,
                                         // before anything is answered (to change the world meanwhile)
};

class HttpServer
{
public:
  // Starts listening; Port() is 0 when that failed.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  void SetAnswer(const Answer& answer);
  // Paths of the requests served so far.
  int Requests() const { return requests_; }
  std::string LastPath() const;

private:
  void Serve();
  void Answer(int connection);
  // Waits the time unless the client closes its end or the server stops; false then.
  bool WaitWhileClientStays(int connection, std::chrono::milliseconds time);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  loopback::Answer answer_;
  std::string lastPath_;
  std::thread thread_;
};
}  // namespace loopback
