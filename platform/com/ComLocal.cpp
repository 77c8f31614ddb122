// The client half of local servers: starting the server process over a private
// socket pair, the channel to it, and the remote objects whose interface
// proxies the marshaller serves.
#include "platform/com/ComLocal.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "platform/com/ComClasses.h"
#include "platform/com/ComMarshal.h"
#include "platform/sysutils/Windows1252.h"

extern char** environ;

using namespace ComMarshal;
using ComWire::TFrame;
using ComWire::TFrameKind;

namespace {

struct TIidLess {
  bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof(IID)) < 0; }
};

// ---- the interfaces the channel knows -----------------------------------------
struct TUnknownOps {
  using Interface = IUnknown;
  static constexpr auto List = std::make_tuple(&IUnknown::QueryInterface);
};
struct TClassFactoryOps {
  using Interface = IClassFactory;
  static constexpr auto List = std::make_tuple(&IClassFactory::CreateInstance, &IClassFactory::LockServer);
};
class TClassFactoryProxy final : public TProxy<TClassFactoryOps> {
public:
  using TProxy::TProxy;
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    return CallOp<&IClassFactory::CreateInstance>(outer, iid, object);
  }
  HRESULT LockServer(int32_t lock) override { return CallOp<&IClassFactory::LockServer>(lock); }
};

struct TInterfaceTable {
  std::mutex Lock;
  std::map<IID, TInterfaceInfo, TIidLess> Infos;
  TInterfaceTable() {
    TInterfaceInfo unknown = MakeInterfaceInfo<TUnknownOps, TClassFactoryProxy>("IUnknown");
    unknown.MakeProxy = nullptr;  // the remote object itself is the IUnknown proxy
    Infos[IUnknown::Iid] = std::move(unknown);
    Infos[IClassFactory::Iid] = MakeInterfaceInfo<TClassFactoryOps, TClassFactoryProxy>("IClassFactory");
  }
};

TInterfaceTable& Interfaces() {
  static TInterfaceTable table;
  return table;
}

thread_local TPendingCallHook PendingCallHook;
thread_local int64_t CallTimeoutMs = 0;
std::atomic<int64_t> StartTimeoutMs{10000};
constexpr int HookIntervalMs = 10;

HRESULT CallFailed() { return HResultFromWin32(RPC_S_CALL_FAILED); }
HRESULT ServerUnavailable() { return HResultFromWin32(RPC_S_SERVER_UNAVAILABLE); }

std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "an unknown status";
}

// ---- the server processes ------------------------------------------------------
// Every server process this process started, until it is collected. A process
// is collected and forgotten under one lock, so that a kill never reaches
// another process that took over its id. One that does not end when its
// channel closes is collected in the background and killed after a grace
// period: a window never waits for a hung server.
class TServerProcesses {
public:
  static TServerProcesses& Get() {
    static TServerProcesses processes;
    return processes;
  }

  void Started(pid_t pid) {
    std::lock_guard lock(FLock);
    FLive.insert(pid);
  }

  // Waits up to `wait` for the process to end; its exit status when it did.
  std::optional<int> Collect(pid_t pid, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const std::optional<int> status = TryCollect(pid)) return status;
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Kills the process and collects it; its exit status.
  int KillAndCollect(pid_t pid) {
    Kill(pid);
    for (;;) {
      if (const std::optional<int> status = TryCollect(pid)) return *status;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The process is collected in the background, killed if it has not ended after `grace`.
  void CollectLater(pid_t pid, std::chrono::milliseconds grace) {
    std::lock_guard lock(FLock);
    if (!FLive.count(pid)) return;
    FLater.push_back({pid, std::chrono::steady_clock::now() + grace});
    if (!FReaper.joinable()) FReaper = std::thread([this] { Reap(); });
    FWake.notify_all();
  }

  void Kill(pid_t pid) {
    std::lock_guard lock(FLock);
    if (FLive.count(pid)) ::kill(pid, SIGKILL);
  }

  void KillAll() {
    std::lock_guard lock(FLock);
    for (const pid_t pid : FLive) ::kill(pid, SIGKILL);
  }

  std::vector<int> Live() {
    std::lock_guard lock(FLock);
    return {FLive.begin(), FLive.end()};
  }

private:
  TServerProcesses() = default;
  // At the program's end no server it started is left behind.
  ~TServerProcesses() {
    {
      std::lock_guard lock(FLock);
      FEnding = true;
      for (const TLater& later : FLater) ::kill(later.Pid, SIGKILL);
    }
    FWake.notify_all();
    if (FReaper.joinable()) FReaper.join();
  }

  std::optional<int> TryCollect(pid_t pid) {
    std::lock_guard lock(FLock);
    if (!FLive.count(pid)) return 0;
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) return std::nullopt;
    FLive.erase(pid);
    return done == pid ? status : 0;
  }

  void Reap() {
    std::unique_lock lock(FLock);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      for (auto it = FLater.begin(); it != FLater.end();) {
        int status = 0;
        const pid_t done = FLive.count(it->Pid) ? ::waitpid(it->Pid, &status, WNOHANG) : it->Pid;
        if (done != 0) {
          FLive.erase(it->Pid);
          it = FLater.erase(it);
          continue;
        }
        if (now >= it->KillAt || FEnding) ::kill(it->Pid, SIGKILL);
        ++it;
      }
      if (FLater.empty() && FEnding) return;
      if (FLater.empty())
        FWake.wait(lock, [&] { return !FLater.empty() || FEnding; });
      else
        FWake.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  struct TLater {
    pid_t Pid;
    std::chrono::steady_clock::time_point KillAt;
  };
  std::mutex FLock;
  std::condition_variable FWake;
  std::set<pid_t> FLive;
  std::vector<TLater> FLater;
  std::thread FReaper;
  bool FEnding = false;
};

class TRemoteObject;

// ---- the channel to one server process ----------------------------------------
class TChannel : public std::enable_shared_from_this<TChannel> {
public:
  TChannel(int fd, pid_t pid, std::string program)
      : FFd(fd), FPid(pid), FStartedPid(pid), FProgram(std::move(program)) {
    const timeval wake{0, HookIntervalMs * 1000};
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    TServerProcesses::Get().Started(pid);
  }
  ~TChannel() {
    Close();
    ::close(FFd);
  }

  pid_t Pid() const { return FPid; }
  pid_t StartedPid() const { return FStartedPid; }
  bool Usable() const { return !FDead && !FClosed; }
  const std::string& Program() const { return FProgram; }
  std::string ExitDescription() const { return FExit; }

  uint32_t NewCallId() { return FNextCall++; }

  bool Send(const TFrame& frame) {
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

  enum class TWait { Reply, Died, Cancelled, TimedOut, BadData };

  // Waits for the reply to one call, running the pending-call hook while it
  // waits; cancelled is asked after every hook.
  TWait Await(uint32_t callId, TFrame& reply, std::optional<std::chrono::steady_clock::time_point> deadline,
              const std::function<bool()>& cancelled) {
    auto self = shared_from_this();
    FPending.insert(callId);
    struct TDone {
      TChannel& C;
      uint32_t Id;
      ~TDone() { C.FPending.erase(Id); }
    } done{*this, callId};
    for (;;) {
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

  // The server's objects known here, by id.
  std::map<uint32_t, TRemoteObject*> Objects;

  // Ends the conversation: the server sees the end of its input and exits.
  // A server still working on a call that was given up will not read it, so
  // it is killed; one that does not end at once is left to the background.
  void Close() {
    if (FClosed) return;
    FClosed = true;
    ::shutdown(FFd, SHUT_RDWR);
    if (!FDead && !FPending.empty()) {
      Kill("killed while it worked on a call that was given up");
      return;
    }
    Reap(std::chrono::milliseconds(50));
  }

  // A server that did not answer in time: its process is killed and the
  // channel is dead.
  void Kill(const std::string& why) {
    if (FPid > 0) {
      TServerProcesses::Get().KillAndCollect(FPid);
      FExit = why;
      FPid = 0;
    }
    FDead = true;
    ::shutdown(FFd, SHUT_RDWR);
  }

private:
  // Reads what has come; false when the receive timeout passed without data.
  bool Receive() {
    uint8_t buffer[16384];
    const ssize_t n = FReader.Receive(FFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return Broken(), true;
    FIn.Append(buffer, static_cast<size_t>(n));
    for (;;) {
      TFrame frame;
      std::string error;
      const auto result = FIn.Next(frame, error);
      if (result == ComWire::TFrameBuffer::TResult::NeedMore) break;
      if (result == ComWire::TFrameBuffer::TResult::Bad ||
          (frame.Kind != TFrameKind::Reply && frame.Kind != TFrameKind::BatchReply)) {
        // A server that sends what no client asked for cannot be trusted further.
        FBadData = true;
        SetLastErrorDetail(FProgram + ": " + (error.empty() ? "unexpected frame" : error));
        Broken();
        break;
      }
      if (FPending.count(frame.CallId)) FReplies[frame.CallId] = std::move(frame);
      // else: the reply to a call that was given up; dropped.
    }
    return true;
  }

  void Broken() {
    if (FDead) return;
    FDead = true;
    ::shutdown(FFd, SHUT_RDWR);
    // A server that died is collected at once, with the way it ended.
    Reap(std::chrono::milliseconds(200));
  }

  // Collects the process when it ends within `wait`; otherwise in the
  // background, where one that has not ended after two seconds is killed.
  void Reap(std::chrono::milliseconds wait) {
    if (FPid <= 0) return;
    if (const std::optional<int> status = TServerProcesses::Get().Collect(FPid, wait))
      FExit = ExitText(*status);
    else
      TServerProcesses::Get().CollectLater(FPid, std::chrono::seconds(2));
    FPid = 0;
  }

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
  std::map<uint32_t, TFrame> FReplies;
};

// ---- one object of the server -------------------------------------------------
// Its own IUnknown is the object's identity; interface proxies forward their
// IUnknown calls here. The remote references it holds are given back in one
// Release frame when the last local reference goes.
class TRemoteObject final : public IUnknown, public TProxyHost {
public:
  TRemoteObject(std::shared_ptr<TChannel> channel, uint32_t id) : FChannel(std::move(channel)), FId(id) {
    FChannel->Objects[id] = this;
  }

  // One more remote reference taken by the server on our behalf.
  void AddRemoteRef() { ++FRemoteRefs; }
  TChannel& Channel() { return *FChannel; }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IUnknown::Iid) return AddRef(), *object = static_cast<IUnknown*>(this), S_OK;
    if (HRESULT hr = LocalInterface(iid, object); hr != E_NOINTERFACE || *object) return hr;
    if (!CoFindInterface(iid)) return E_NOINTERFACE;
    // Asks the server whether the object has the interface.
    std::vector<TValue> values(2);
    values[0].Kind = ComWire::TArgKind::InIid, values[0].Iid = iid;
    values[1].Kind = ComWire::TArgKind::OutObject, values[1].Integer = 1;
    const HRESULT hr = Invoke(IUnknown::Iid, 0, values);
    if (FAILED(hr)) return hr;
    if (values.size() != 1 || values[0].Kind != ComWire::TArgKind::OutObject || values[0].Object != FId)
      return HResultFromWin32(RPC_X_BAD_STUB_DATA);
    ++FRemoteRefs;
    return LocalInterface(iid, object);
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    const uint32_t refs = --FRefs;
    if (refs == 0) {
      Disconnect();
      if (FCalls == 0) delete this;
    }
    return refs;
  }

  // TProxyHost: every proxy's IUnknown is the object's.
  HRESULT Invoke(const IID& iid, uint16_t method, std::vector<TValue>& values) override {
    TFrame call;
    call.Kind = TFrameKind::Call;
    call.Iid = iid;
    call.Method = method;
    call.Values = std::move(values);
    values.clear();
    TFrame reply;
    const HRESULT hr = RoundTrip(call, reply);
    if (FAILED(hr)) return SetLastCallError(hr, {}), hr;
    if (reply.Kind != TFrameKind::Reply) return HResultFromWin32(RPC_X_BAD_STUB_DATA);
    values = std::move(reply.Values);
    NoteResult(reply.Result, values);
    return reply.Result;
  }

  HRESULT InvokeBatch(const IID& iid, std::vector<ComWire::TBatchCall>& calls) override {
    const size_t sent = calls.size();
    TFrame batch;
    batch.Kind = TFrameKind::Batch;
    batch.Iid = iid;
    batch.Calls = std::move(calls);
    calls.clear();
    TFrame reply;
    const HRESULT hr = RoundTrip(batch, reply);
    if (FAILED(hr)) return hr;
    // The server makes the calls up to the first that fails, and no more.
    const size_t made = reply.Calls.size();
    if (reply.Kind != TFrameKind::BatchReply || made > sent || (made < sent && SUCCEEDED(reply.Calls.back().Result)))
      return HResultFromWin32(RPC_X_BAD_STUB_DATA);
    calls = std::move(reply.Calls);
    if (calls.empty())
      SetLastCallError(S_OK, {});
    else
      NoteResult(calls.back().Result, calls.back().Values);
    return S_OK;
  }

  HRESULT Unmarshal(uint32_t object, const IID& iid, void** out) override;

  // A failed call hands back no values; a host of a Windows server sends the
  // failure's description as one text, which becomes this thread's error
  // description and is taken out of the values.
  static void NoteResult(HRESULT result, std::vector<TValue>& values) {
    std::string description;
    if (FAILED(result) && values.size() == 1 && values[0].Kind == ComWire::TArgKind::OutText)
      description = Windows1252::FromUtf16(values[0].Text);
    if (FAILED(result)) values.clear();
    SetLastCallError(result, std::move(description));
  }

  // The interface proxy for iid, made here without asking the server.
  HRESULT LocalInterface(const IID& iid, void** object) {
    *object = nullptr;
    if (iid == IUnknown::Iid) return AddRef(), *object = static_cast<IUnknown*>(this), S_OK;
    auto found = FProxies.find(iid);
    if (found == FProxies.end()) {
      const TInterfaceInfo* info = CoFindInterface(iid);
      if (!info || !info->MakeProxy) return E_NOINTERFACE;
      found = FProxies.emplace(iid, std::unique_ptr<IUnknown, TProxyDeleter>(info->MakeProxy(*this), {info})).first;
    }
    AddRef();
    *object = found->second.get();
    return S_OK;
  }

  bool Disconnected() const { return FDisconnected; }
  void Disconnect() {
    if (FDisconnected) return;
    FDisconnected = true;
    FChannel->Objects.erase(FId);
    if (FChannel->Usable() && FRemoteRefs > 0) {
      TFrame release;
      release.Kind = TFrameKind::Release;
      release.Object = FId;
      release.Count = FRemoteRefs;
      FChannel->Send(release);
    }
    FRemoteRefs = 0;
    if (FChannel->Objects.empty()) FChannel->Close();
  }

private:
  // Sends a call or a batch to this object and waits for its reply: S_OK with
  // the reply, or why none came.
  HRESULT RoundTrip(TFrame& frame, TFrame& reply) {
    if (FDisconnected) return RPC_E_DISCONNECTED;
    if (!FChannel->Usable()) return ServerUnavailable();
    frame.CallId = FChannel->NewCallId();
    frame.Object = FId;
    if (!FChannel->Send(frame)) return CallFailed();
    ++FCalls;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const int64_t timeoutMs = CallTimeoutMs;
    if (timeoutMs > 0) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const TChannel::TWait wait = FChannel->Await(frame.CallId, reply, deadline, [this] { return FDisconnected; });
    --FCalls;
    HRESULT hr = S_OK;
    switch (wait) {
      case TChannel::TWait::Reply: break;
      case TChannel::TWait::Cancelled: hr = RPC_E_DISCONNECTED; break;
      case TChannel::TWait::BadData: hr = HResultFromWin32(RPC_X_BAD_STUB_DATA); break;
      case TChannel::TWait::Died: hr = CallFailed(); break;
      case TChannel::TWait::TimedOut:
        FChannel->Kill("killed after " + std::to_string(timeoutMs) + " ms without an answer");
        hr = RPC_E_TIMEOUT;
        break;
    }
    // Released while the call waited: the last call out deletes the object.
    if (FRefs == 0 && FCalls == 0) delete this;
    return hr;
  }

  struct TProxyDeleter {
    const TInterfaceInfo* Info;
    void operator()(IUnknown* proxy) const { Info->DeleteProxy(proxy); }
  };
  ~TRemoteObject() = default;

  std::shared_ptr<TChannel> FChannel;
  uint32_t FId;
  uint32_t FRefs = 0;
  uint32_t FRemoteRefs = 0;
  int FCalls = 0;
  bool FDisconnected = false;
  std::map<IID, std::unique_ptr<IUnknown, TProxyDeleter>, TIidLess> FProxies;
};

// An object id from the server: the object already known on this channel, or a
// new one; either way the server counted one more reference for us.
HRESULT UnmarshalOn(const std::shared_ptr<TChannel>& channel, uint32_t id, const IID& iid, void** out) {
  *out = nullptr;
  TRemoteObject* object = nullptr;
  if (auto found = channel->Objects.find(id); found != channel->Objects.end())
    object = found->second;
  else
    object = new TRemoteObject(channel, id);
  object->AddRemoteRef();
  object->AddRef();
  const HRESULT hr = object->LocalInterface(iid, out);
  object->Release();
  return hr;
}

HRESULT TRemoteObject::Unmarshal(uint32_t object, const IID& iid, void** out) {
  return UnmarshalOn(FChannel, object, iid, out);
}

// ---- starting a server ------------------------------------------------------------
HRESULT ExecFailure(const CLSID& clsid, const std::string& why) {
  SetLastErrorDetail(why);
  (void)clsid;
  return CO_E_SERVER_EXEC_FAILURE;
}

// The channel's end for the child, at a descriptor the child knows.
constexpr int ChildChannelFd = 3;

}  // namespace

HRESULT LocalServerClassObject(const CLSID& clsid, const std::string& commandLine, const IID& iid, void** object) {
  TServerLaunch launch;
  launch.Args = SplitCommandLine(commandLine);
  if (launch.Args.empty()) return ExecFailure(clsid, "LocalServer32 names no program");
  launch.Args.push_back("-Embedding");
  return LocalServerClassObject(clsid, std::move(launch), iid, object);
}

HRESULT LocalServerClassObject(const CLSID& clsid, TServerLaunch launch, const IID& iid, void** object) {
  std::vector<std::string>& args = launch.Args;
  if (args.empty()) return ExecFailure(clsid, "no program to start");
  const std::string program = args.front();

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return ExecFailure(clsid, std::string("socketpair: ") + std::strerror(errno));
  // Keeps the child's end off descriptor 3 here, so that dup2 onto 3 in the
  // child always makes a fresh, inheritable descriptor.
  if (fds[1] == ChildChannelFd) {
    const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, ChildChannelFd + 1);
    ::close(fds[1]);
    fds[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (launch.ChannelOnStdio) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds[1], ChildChannelFd);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This process's environment with the launch's own names replaced.
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const bool replaced =
        std::any_of(launch.Environment.begin(), launch.Environment.end(), [&](const std::string& own) {
          const size_t eq = own.find('=');
          return entry.substr(0, eq + 1) == std::string_view(own).substr(0, eq + 1);
        });
    if (!replaced) envp.push_back(*e);
  }
  for (std::string& own : launch.Environment) envp.push_back(own.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return ExecFailure(clsid, program + ": " + std::strerror(spawned));
  }
  auto channel = std::make_shared<TChannel>(fds[0], pid, program);

  TFrame request;
  request.Kind = TFrameKind::GetClassObject;
  request.CallId = channel->NewCallId();
  request.Clsid = clsid;
  request.Iid = iid;
  TFrame reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs.load());
  const TChannel::TWait wait =
      channel->Send(request) ? channel->Await(request.CallId, reply, deadline, nullptr) : TChannel::TWait::Died;
  HRESULT hr = S_OK;
  switch (wait) {
    case TChannel::TWait::Reply:
      if (FAILED(reply.Result) && reply.Values.size() == 1 && reply.Values[0].Kind == ComWire::TArgKind::OutText) {
        // A host says why the system could not give it the class: the server
        // could not be started, for the reason it names.
        hr = ExecFailure(clsid, Windows1252::FromUtf16(reply.Values[0].Text));
      } else if (FAILED(reply.Result)) {
        hr = reply.Result == CLASS_E_CLASSNOTAVAILABLE || reply.Result == REGDB_E_CLASSNOTREG
                 ? ExecFailure(clsid, program + " does not offer the class")
                 : reply.Result;
      } else if (reply.Values.size() != 1 || reply.Values[0].Kind != ComWire::TArgKind::OutObject ||
                 reply.Values[0].Object == 0) {
        hr = ExecFailure(clsid, program + " offered no class object");
      } else {
        hr = UnmarshalOn(channel, reply.Values[0].Object, iid, object);
      }
      break;
    case TChannel::TWait::TimedOut:
      channel->Kill("killed: it did not offer its class object in time");
      hr = ExecFailure(
          clsid, program + " did not offer its class object within " + std::to_string(StartTimeoutMs.load()) + " ms");
      break;
    case TChannel::TWait::BadData: hr = ExecFailure(clsid, CoLastErrorDetail()); break;
    default:
      channel->Close();
      hr = ExecFailure(clsid,
                       program + " ended before it offered its class object (" + channel->ExitDescription() + ")");
      break;
  }
  if (channel->Objects.empty()) channel->Close();
  return hr;
}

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
  if (n > 0)
    FPoll = std::chrono::steady_clock::now() - start <= FBudget;
  else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    FPoll = false;  // the socket's receive timeout passed: a long wait
  return n;
}

TPendingCallHook CoSetPendingCallHook(TPendingCallHook hook) { return std::exchange(PendingCallHook, std::move(hook)); }

std::chrono::milliseconds CoSetLocalServerStartTimeout(std::chrono::milliseconds timeout) {
  return std::chrono::milliseconds(StartTimeoutMs.exchange(timeout.count()));
}

int CoLocalServerProcessId(IUnknown* object) {
  if (!object) return 0;
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IUnknown::Iid, identity.PutVoid()))) return 0;
  auto* remote = dynamic_cast<TRemoteObject*>(identity.Get());
  return remote && remote->Channel().Usable() ? remote->Channel().Pid() : 0;
}

TLocalServerState CoLocalServerState(IUnknown* object) {
  TLocalServerState state;
  if (!object) return state;
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IUnknown::Iid, identity.PutVoid()))) return state;
  if (auto* remote = dynamic_cast<TRemoteObject*>(identity.Get())) {
    const TChannel& channel = remote->Channel();
    state.Pid = channel.StartedPid();
    state.Running = channel.Usable();
    state.Exit = channel.ExitDescription();
  }
  return state;
}

std::chrono::milliseconds CoSetCallTimeout(std::chrono::milliseconds timeout) {
  return std::chrono::milliseconds(std::exchange(CallTimeoutMs, std::max<int64_t>(timeout.count(), 0)));
}

std::vector<int> CoLocalServerProcesses() { return TServerProcesses::Get().Live(); }

void CoAbandonLocalServers() { TServerProcesses::Get().KillAll(); }

void CoDisconnectProxy(IUnknown* object) {
  if (!object) return;
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IUnknown::Iid, identity.PutVoid()))) return;
  if (auto* remote = dynamic_cast<TRemoteObject*>(identity.Get())) remote->Disconnect();
}

void CoRegisterInterface(const TInterfaceInfo& info) {
  std::lock_guard guard(Interfaces().Lock);
  Interfaces().Infos[info.Iid] = info;
}

const TInterfaceInfo* CoFindInterface(const IID& iid) {
  TInterfaceTable& table = Interfaces();
  std::lock_guard guard(table.Lock);
  auto found = table.Infos.find(iid);
  return found == table.Infos.end() ? nullptr : &found->second;
}
