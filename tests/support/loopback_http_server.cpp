/*
 * Serves one connection at a time on a background thread. The constructor binds a loopback socket
 * to a port the kernel picks, reads that port back and starts Serve, which polls the listener in
 * 50 ms steps so that the destructor's stopping_ flag is seen quickly. Each accepted connection is
 * read up to its request head, and its path is recorded under mutex_ along with a copy of the
 * current answer. The connection is then answered from that copy and closed, so a SetAnswer from
 * the test thread only affects requests read after it. Every wait goes through
 * WaitWhileClientStays, so a slow or silent answer ends once the client leaves or the server
 * stops.
 */
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace loopback
{
namespace
{
const char* Reason(int status)
{
  switch (status)
  {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Codes not listed here still send their number, followed by this generic reason.
    default: return "Status";
  }
}

// Reads the request head (up to the blank line, at most 16 KiB); its first line.
std::string ReadRequestLine(int connection)
{
  std::string head;
  char buffer[1024];
  // Reading stops at the blank line, at 16384 bytes, after 2 quiet seconds, or when the peer
  // closes; when no CRLF arrived, the whole head read so far is returned.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384)
  {
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0)
      break;
    const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
    if (got <= 0)
      break;
    head.append(buffer, size_t(got));
  }
  return head.substr(0, head.find("\r\n"));
}

void SendAll(int connection, const std::string& data)
{
  size_t sent = 0;
  while (sent < data.size())
  {
    // MSG_NOSIGNAL keeps a client that already closed from raising SIGPIPE in the test process; a
    // failed send drops the rest of the data.
    const ssize_t n = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    sent += size_t(n);
  }
}
}  // namespace

HttpServer::HttpServer()
{
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0)
    return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
  {
    // On failure no thread is started and port_ stays 0, so the destructor finds nothing to join.
    close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HttpServer::~HttpServer()
{
  // Serve and every wait check this flag at least every 50 ms, so the join returns promptly.
  stopping_ = true;
  if (thread_.joinable())
    thread_.join();
  if (listener_ >= 0)
    close(listener_);
}

std::string HttpServer::BaseUrl() const
{
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpServer::SetAnswer(const loopback::Answer& answer)
{
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer;
}

std::string HttpServer::LastPath() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return lastPath_;
}

void HttpServer::Serve()
{
  while (!stopping_)
  {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0)
      continue;
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0)
      continue;
    Answer(connection);
    close(connection);
  }
}

void HttpServer::Answer(int connection)
{
  const std::string requestLine = ReadRequestLine(connection);
  loopback::Answer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answer = answer_;
    // For "GET /a/b HTTP/1.1", start is 3 and end is 8, giving "/a/b"; with no second space, end
    // is npos and the rest of the line is taken.
    const size_t start = requestLine.find(' ');
    const size_t end = requestLine.find(' ', start + 1);
    lastPath_ = start == std::string::npos ? std::string() : requestLine.substr(start + 1, end - start - 1);
  }
  // Counted before answering, so silent answers are counted too.
  ++requests_;
  // Runs outside the lock, so the callback may call SetAnswer itself.
  if (answer.onRequest)
    answer.onRequest();
  // A silent answer waits an hour, which in practice lasts until the client leaves or the server
  // stops, and then sends nothing.
  if (!WaitWhileClientStays(connection, answer.silent ? std::chrono::hours(1) : answer.delay) || answer.silent)
    return;
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n";
  // Without this header the client can only see the body's end when the connection closes.
  if (answer.contentLength)
    head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  head += answer.extraHeaders + "Connection: close\r\n\r\n";
  SendAll(connection, head);
  if (answer.trickle.count() == 0)
  {
    SendAll(connection, answer.body);
    return;
  }
  // Each byte waits one trickle interval first, and a client that leaves ends the body early.
  for (const char byte : answer.body)
  {
    if (!WaitWhileClientStays(connection, answer.trickle))
      return;
    SendAll(connection, std::string(1, byte));
  }
}

bool HttpServer::WaitWhileClientStays(int connection, std::chrono::milliseconds time)
{
  // Waits in small steps so the server can stop while it is being slow or silent.
  const auto until = std::chrono::steady_clock::now() + time;
  while (!stopping_ && std::chrono::steady_clock::now() < until)
  {
    // A client that gave up closes its end; then there is nobody to answer.
    pollfd peer{connection, POLLIN, 0};
    if (poll(&peer, 1, 20) > 0)
    {
      char probe;
      // MSG_PEEK leaves any request bytes unread; a result of 0 means the client closed its end.
      if (recv(connection, &probe, 1, MSG_PEEK) <= 0)
        return false;
    }
  }
  // Returns true only when the full time elapsed without the server stopping.
  return !stopping_;
}
}  // namespace loopback
