#pragma once
// The client's channel to one local-server process: frames sent, the reply to
// a call awaited (with the pending-call hook, a deadline and cancellation),
// and the process's end, collected with the way it ended.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/com/ComSpinningReader.h"
#include "platform/com/ComWire.h"

class TRemoteObject;

class TChannel : public std::enable_shared_from_this<TChannel> {
public:
  TChannel(int fd, pid_t pid, std::string program);
  ~TChannel();

  pid_t Pid() const { return FPid; }
  pid_t StartedPid() const { return FStartedPid; }
  bool Usable() const { return !FDead && !FClosed; }
  const std::string& Program() const { return FProgram; }
  std::string ExitDescription() const { return FExit; }

  uint32_t NewCallId() { return FNextCall++; }

  bool Send(const ComWire::TFrame& frame);

  enum class TWait { Reply, Died, Cancelled, TimedOut, BadData };

  // Waits for the reply to one call, running the pending-call hook while it
  // waits; cancelled is asked after every hook.
  TWait Await(uint32_t callId, ComWire::TFrame& reply, std::optional<std::chrono::steady_clock::time_point> deadline,
              const std::function<bool()>& cancelled);

  // The server's objects known here, by id.
  std::map<uint32_t, TRemoteObject*> Objects;

  // Ends the conversation: the server sees the end of its input and exits.
  // A server still working on a call that was given up will not read it, so
  // it is killed; one that does not end at once is left to the background.
  void Close();

  // A server that did not answer in time: its process is killed and the
  // channel is dead.
  void Kill(const std::string& why);

private:
  // Reads what has come; false when the receive timeout passed without data.
  bool Receive();
  void Broken();
  // Collects the process when it ends within `wait`; otherwise in the
  // background, where one that has not ended after two seconds is killed.
  void Reap(std::chrono::milliseconds wait);

  int FFd;
  pid_t FPid;
  pid_t FStartedPid;
  std::string FProgram;
  std::string FExit;
  uint32_t FNextCall = 1;
  bool FDead = false, FClosed = false, FBadData = false;
  ComWire::TFrameBuffer FIn;
  // Long enough for a fast server's calculation.
  TSpinningReader FReader{std::chrono::microseconds(250)};
  std::set<uint32_t> FPending;
  std::map<uint32_t, ComWire::TFrame> FReplies;
};
