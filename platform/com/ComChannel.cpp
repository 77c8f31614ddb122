// The client's channel to one local-server process.
#include "platform/com/ComChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/com/ComClasses.h"
#include "platform/com/ComServerProcesses.h"

using ComWire::TFrame;
using ComWire::TFrameKind;

namespace {

// Per thread: Await runs it between reads on the thread that waits, and CoSetPendingCallHook swaps
// it.
thread_local TPendingCallHook PendingCallHook;
// Becomes the socket's receive timeout: 10 ms is timeval {0, 10000}, in seconds and microseconds.
constexpr int HookIntervalMs = 10;

}  // namespace

TChannel::TChannel(int fd, pid_t pid, std::string program)
    : FFd(fd), FPid(pid), FStartedPid(pid), FProgram(std::move(program)) {
  const timeval wake{0, HookIntervalMs * 1000};
  ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
  // The process table learns the pid before any Kill or Reap on this channel asks it to collect
  // that pid.
  TServerProcesses::Get().Started(pid);
}

TChannel::~TChannel() {
  // Close shuts the socket down and reaps the process while the descriptor is still open; it does
  // nothing if Close already ran.
  Close();
  ::close(FFd);
}

// Writes the whole encoded frame, however many sends it takes. MSG_NOSIGNAL turns a gone peer into
// an error rather than SIGPIPE; any failure marks the channel broken.
bool TChannel::Send(const TFrame& frame) {
  if (!Usable()) return false;
  const std::vector<uint8_t> bytes = ComWire::Encode(frame);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Broken(), false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

TChannel::TWait TChannel::Await(uint32_t callId, TFrame& reply,
                                std::optional<std::chrono::steady_clock::time_point> deadline,
                                const std::function<bool()>& cancelled) {
  // Keeps the channel alive while the hook or cancelled may drop the last outside reference; the
  // channel must be owned by a shared_ptr.
  auto self = shared_from_this();
  FPending.insert(callId);
  // Removes the id on every return, so a reply that comes later is dropped by Receive instead of
  // kept.
  struct TDone {
    TChannel& C;
    uint32_t Id;
    ~TDone() { C.FPending.erase(Id); }
  } done{*this, callId};
  for (;;) {
    // A reply already stored wins over a close, death or deadline that came after it.
    if (auto it = FReplies.find(callId); it != FReplies.end()) {
      reply = std::move(it->second);
      FReplies.erase(it);
      return TWait::Reply;
    }
    if (cancelled && cancelled()) return TWait::Cancelled;
    if (FClosed) return TWait::Cancelled;
    if (FBadData) return TWait::BadData;
    if (FDead) return TWait::Died;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return TWait::TimedOut;
    // The socket's receive timeout wakes the wait every HookIntervalMs; a
    // reply that comes sooner costs no more than the read itself.
    if (Receive()) continue;
    if (PendingCallHook) {
      const TPendingCallHook hook = PendingCallHook;  // the hook may replace itself
      hook();
    }
  }
}

void TChannel::Close() {
  if (FClosed) return;
  FClosed = true;
  ::shutdown(FFd, SHUT_RDWR);
  if (!FDead && !FPending.empty()) {
    Kill("killed while it worked on a call that was given up");
    return;
  }
  Reap(std::chrono::milliseconds(50));
}

void TChannel::Kill(const std::string& why) {
  if (FPid > 0) {
    TServerProcesses::Get().KillAndCollect(FPid);
    FExit = why;
    FPid = 0;
  }
  FDead = true;
  ::shutdown(FFd, SHUT_RDWR);
}

// False only when the receive timeout passed; after an interrupt, data or a break it returns true,
// and Await loops again.
bool TChannel::Receive() {
  uint8_t buffer[16384];
  const ssize_t n = FReader.Receive(FFd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return Broken(), true;
  std::string error;
  // Only reply kinds are accepted; refusing a frame makes Feed fail, which the branch below treats
  // as bad data.
  const auto take = [this](TFrame& frame) {
    if (frame.Kind != TFrameKind::Reply && frame.Kind != TFrameKind::BatchReply) return false;
    if (FPending.count(frame.CallId)) FReplies[frame.CallId] = std::move(frame);
    // else: the reply to a call that was given up; dropped.
    return true;
  };
  if (!FIn.Feed(buffer, static_cast<size_t>(n), take, error)) {
    // A server that sends what no client asked for cannot be trusted further.
    FBadData = true;
    SetLastErrorDetail(FProgram + ": " + (error.empty() ? "unexpected frame" : error));
    Broken();
  }
  return true;
}

// Repeated calls do nothing once FDead is set.
void TChannel::Broken() {
  if (FDead) return;
  FDead = true;
  ::shutdown(FFd, SHUT_RDWR);
  // A server that died is collected at once, with the way it ended.
  Reap(std::chrono::milliseconds(200));
}

// Setting FPid to 0 keeps a later Kill or Reap from collecting the same pid twice.
void TChannel::Reap(std::chrono::milliseconds wait) {
  if (FPid <= 0) return;
  if (const std::optional<int> status = TServerProcesses::Get().Collect(FPid, wait))
    FExit = ExitText(*status);
  else
    TServerProcesses::Get().CollectLater(FPid, std::chrono::seconds(2));
  FPid = 0;
}

// Returns the previous hook, so a caller can put it back.
TPendingCallHook CoSetPendingCallHook(TPendingCallHook hook) { return std::exchange(PendingCallHook, std::move(hook)); }
