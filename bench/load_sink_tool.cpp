// The receiving mail server of the whole-gateway load run (bench/gateway_load.py): an SMTP sink
// that takes every message and throws it away, one thread per connection, so that a run of large
// messages measures the relay in front of it rather than the sink. (smtp-sink from the postfix
// package is one process and spends about 20 ms of CPU on a 5 MB message: at ten sessions it
// took at most 35-57 such messages a second, about what either relay delivered.)
// Usage: brask_load_sink ADDRESS PORT
// It prints "mesg=N" on standard output after every message taken (N counting from 1), the line
// the load script reads, as "smtp-sink -c" does. Commands: EHLO/HELO, MAIL, RCPT, DATA, RSET,
// NOOP, QUIT; everything else gets 502. DATA ends at CR LF "." CR LF (RFC 5321 section 4.1.1.4).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::atomic<unsigned long> taken{0};
std::mutex outputLock;

bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool StartsWithVerb(std::string_view line, std::string_view verb) {
  if (line.size() < verb.size()) {
    return false;
  }
  for (size_t i = 0; i < verb.size(); ++i) {
    if ((line[i] & ~0x20) != verb[i]) {
      return false;
    }
  }
  return true;
}

void CountMessage() {
  const unsigned long count = ++taken;
  std::lock_guard<std::mutex> guard(outputLock);
  std::printf("mesg=%lu\n", count);
  std::fflush(stdout);
}

void Serve(int fd) {
  constexpr size_t kBufferSize = 256 * 1024;
  std::string buffer(kBufferSize, '\0');
  size_t length = 0;   // bytes in buffer not yet handled
  bool inData = false; // inside DATA: looking for CR LF "." CR LF
  std::string replies;
  if (!SendAll(fd, "220 sink ESMTP\r\n")) {
    close(fd);
    return;
  }
  while (true) {
    const ssize_t n = recv(fd, buffer.data() + length, kBufferSize - length, 0);
    if (n <= 0) {
      break;
    }
    length += static_cast<size_t>(n);
    size_t at = 0;
    bool quit = false;
    while (at < length && !quit) {
      if (inData) {
        // The bytes searched begin with the line end before the data (that of the DATA line,
        // then the last bytes of the previous read), so that a mark at any place is found.
        const void* found = memmem(buffer.data() + at, length - at, "\r\n.\r\n", 5);
        if (found == nullptr) {
          // Only the last four bytes can still begin the mark; the rest is thrown away.
          at = std::max(at, length - std::min<size_t>(length, 4));
          break;
        }
        at = static_cast<size_t>(static_cast<const char*>(found) - buffer.data()) + 5;
        inData = false;
        replies += "250 2.0.0 Ok: queued\r\n";
        CountMessage();
        continue;
      }
      const char* lineEnd =
          static_cast<const char*>(std::memchr(buffer.data() + at, '\n', length - at));
      if (lineEnd == nullptr) {
        break;
      }
      const size_t end = static_cast<size_t>(lineEnd - buffer.data());
      std::string_view line(buffer.data() + at, end - at);
      at = end + 1;
      if (StartsWithVerb(line, "EHLO")) {
        replies += "250-sink\r\n250-PIPELINING\r\n250-8BITMIME\r\n250-ENHANCEDSTATUSCODES\r\n"
                   "250 DSN\r\n";
      } else if (StartsWithVerb(line, "HELO") || StartsWithVerb(line, "MAIL") ||
                 StartsWithVerb(line, "RCPT") || StartsWithVerb(line, "RSET") ||
                 StartsWithVerb(line, "NOOP")) {
        replies += "250 2.0.0 Ok\r\n";
      } else if (StartsWithVerb(line, "DATA")) {
        replies += "354 End data with <CR><LF>.<CR><LF>\r\n";
        inData = true;
        at = end - (end > 0 && buffer[end - 1] == '\r' ? 1 : 0); // from the DATA line's CR LF
      } else if (StartsWithVerb(line, "QUIT")) {
        replies += "221 2.0.0 Bye\r\n";
        quit = true;
      } else {
        replies += "502 5.5.2 Error: command not recognized\r\n";
      }
    }
    if (!replies.empty()) {
      if (!SendAll(fd, replies)) {
        break;
      }
      replies.clear();
    }
    if (quit) {
      break;
    }
    // What is left is the start of a line (or nothing): move it to the front.
    std::memmove(buffer.data(), buffer.data() + at, length - at);
    length -= at;
    if (length == kBufferSize) {
      break; // a command line longer than the buffer: no client of the load run sends one
    }
  }
  close(fd);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
    return 2;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
    return 2;
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1024) != 0) {
    std::perror("listen");
    return 1;
  }
  while (true) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      continue;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::thread(Serve, fd).detach();
  }
}
