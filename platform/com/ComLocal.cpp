// The client half of local servers: starting the server process over a private
// socket pair, and the remote objects on its channel (ComChannel.h) whose
// interface proxies the marshaller serves.
#include "platform/com/ComLocal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/com/ComChannel.h"
#include "platform/com/ComClasses.h"
#include "platform/com/ComInterfaces.h"
#include "platform/sysutils/Windows1252.h"

extern char** environ;

using namespace ComMarshal;
using ComWire::TFrame;
using ComWire::TFrameKind;

namespace {

thread_local int64_t CallTimeoutMs = 0;
std::atomic<int64_t> StartTimeoutMs{10000};

HRESULT CallFailed() { return HResultFromWin32(RPC_S_CALL_FAILED); }
HRESULT ServerUnavailable() { return HResultFromWin32(RPC_S_SERVER_UNAVAILABLE); }

}  // namespace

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

namespace {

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

}  // namespace

HRESULT TRemoteObject::Unmarshal(uint32_t object, const IID& iid, void** out) {
  return UnmarshalOn(FChannel, object, iid, out);
}

namespace {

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

void CoDisconnectProxy(IUnknown* object) {
  if (!object) return;
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IUnknown::Iid, identity.PutVoid()))) return;
  if (auto* remote = dynamic_cast<TRemoteObject*>(identity.Get())) remote->Disconnect();
}
