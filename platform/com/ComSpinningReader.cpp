// The spinning reader's polling and its switch to blocking reads.
#include "platform/com/ComSpinningReader.h"

#include <sched.h>
#include <sys/socket.h>

#include <cerrno>

// Each try uses MSG_DONTWAIT and yields the processor between tries. Bytes, end of stream, or an
// error other than would-block ends the loop at once. A zero spin goes straight to the blocking
// recv.
ssize_t ReceiveSoon(int fd, void* buffer, size_t size, std::chrono::microseconds spin) {
  if (spin.count() > 0) {
    const auto until = std::chrono::steady_clock::now() + spin;
    do {
      const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
      ::sched_yield();
    } while (std::chrono::steady_clock::now() < until);
  }
  return ::recv(fd, buffer, size, 0);
}

ssize_t TSpinningReader::Receive(int fd, void* buffer, size_t size) {
  const auto start = std::chrono::steady_clock::now();
  const ssize_t n = ReceiveSoon(fd, buffer, size, FPoll ? FBudget : std::chrono::microseconds(0));
  // The whole wait, polling plus any blocking, is measured. Only a read that got bytes within the
  // budget keeps polling on. End of stream (0) leaves the flag as it was.
  if (n > 0)
    FPoll = std::chrono::steady_clock::now() - start <= FBudget;
  else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    FPoll = false;  // the socket's receive timeout passed: a long wait
  return n;
}
