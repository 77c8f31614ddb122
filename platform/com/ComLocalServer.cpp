// The server half of local servers: registration of the executable, and its
// classes' objects served through their stubs over the channel the runtime
// handed it (the serving loop is ComFrameServer's).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "platform/com/ComClasses.h"
#include "platform/com/ComFrameServer.h"
#include "platform/com/ComInterfaces.h"
#include "platform/com/ComServer.h"
#include "platform/com/ComSpinningReader.h"

using namespace ComMarshal;
using ComWire::TFrame;

namespace {

constexpr int ChannelFd = 3;

// The objects handed to the client, by id, each with the references the
// client holds on it.
class TServer final : public TStubContext, public TFrameServer {
public:
  TServer(int fd, const std::vector<TLocalServerClass>& classes)
      : TFrameServer("local server"), FFd(fd), FClasses(classes) {}

  // Serves until the client has released everything or is gone; the exit status.
  int Run() {
    std::thread watcher([this] { Watch(); });
    const int status = Serve();
    FStop = true;
    watcher.join();
    FObjects.clear();
    return status;
  }

  uint32_t MarshalObject(IUnknown* object) override {
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Attach(object);
    ComPtr<IUnknown> identity;
    if (FAILED(held->QueryInterface(IUnknown::Iid, identity.PutVoid())) || !identity) return 0;
    for (auto& [id, entry] : FObjects) {
      if (entry.Identity.Get() == identity.Get()) {
        ++entry.Refs;
        return id;
      }
    }
    const uint32_t id = FNextId++;
    FObjects[id] = TExported{std::move(identity), 1, {}};
    return id;
  }

private:
  struct TExported {
    ComPtr<IUnknown> Identity;
    uint32_t Refs = 0;
    std::map<IID, ComPtr<IUnknown>, TIidLess> Interfaces;
  };

  size_t Read(uint8_t* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = FReader.Receive(FFd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
  }

  void Write(const std::vector<uint8_t>& bytes) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the client has gone; the read loop will see it
      sent += static_cast<size_t>(n);
    }
  }

  bool Exports() const override { return !FObjects.empty(); }

  void GetClassObject(const TFrame& frame) override {
    for (const TLocalServerClass& c : FClasses) {
      if (!(c.Clsid == frame.Clsid)) continue;
      void* object = nullptr;
      HRESULT hr = c.GetClassObject(frame.Clsid, frame.Iid, &object);
      std::vector<ComWire::TValue> values;
      if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
      if (SUCCEEDED(hr)) {
        values.resize(1);
        values[0].Kind = ComWire::TArgKind::OutObject;
        values[0].Object = MarshalObject(static_cast<IUnknown*>(object));
      }
      return Reply(frame.CallId, hr, std::move(values));
    }
    Reply(frame.CallId, CLASS_E_CLASSNOTAVAILABLE);
  }

  // One call on an exported object; values are its in values and out markers
  // on entry and its out values after a success, nothing after a failure.
  HRESULT Invoke(uint32_t object, const IID& iid, uint16_t method, std::vector<ComWire::TValue>& values) override {
    auto found = FObjects.find(object);
    if (found == FObjects.end()) return values.clear(), RPC_E_DISCONNECTED;
    const TInterfaceInfo* info = CoFindInterface(iid);
    if (!info) return values.clear(), E_NOINTERFACE;
    if (method >= info->Stubs.size()) return values.clear(), HResultFromWin32(RPC_S_PROCNUM_OUT_OF_RANGE);
    TExported& entry = found->second;
    ComPtr<IUnknown>& target = entry.Interfaces[iid];
    if (!target && FAILED(entry.Identity->QueryInterface(iid, target.PutVoid()))) {
      entry.Interfaces.erase(iid);
      return values.clear(), E_NOINTERFACE;
    }
    // Held for the call: a call may hand out or release objects of this table.
    ComPtr<IUnknown> held = target;
    FInCall = true;
    const HRESULT hr = info->Stubs[method](held.Get(), values, *this);
    FInCall = false;
    if (FAILED(hr)) values.clear();  // a failed call hands back nothing
    return hr;
  }

  void Release(const TFrame& frame) override {
    auto found = FObjects.find(frame.Object);
    if (found == FObjects.end()) return;
    // More than the client holds is taken as all of them.
    if (frame.Count >= found->second.Refs)
      FObjects.erase(found);
    else
      found->second.Refs -= frame.Count;
  }

  // A client that goes away while an operation runs (a hung calculation, or a
  // client killed outright) leaves nobody to answer: the process ends at once.
  void Watch() {
    while (!FStop) {
      pollfd p{FFd, POLLRDHUP, 0};
      if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) && FInCall) ::_exit(0);
    }
  }

  int FFd;
  const std::vector<TLocalServerClass>& FClasses;
  std::map<uint32_t, TExported> FObjects;
  uint32_t FNextId = 1;
  // Long enough for a client to write a point's line and send the next.
  TSpinningReader FReader{std::chrono::microseconds(100)};
  std::atomic<bool> FInCall{false};
  std::atomic<bool> FStop{false};
};

bool IsOption(const char* arg, const char* name) {
  // "--name", "-name" and "/name", the last in any case as the platform's convention has it.
  if (arg[0] == '/') return ::strcasecmp(arg + 1, name) == 0;
  if (arg[0] == '-' && arg[1] == '-') return std::strcmp(arg + 2, name) == 0 || ::strcasecmp(arg + 2, name) == 0;
  if (arg[0] == '-') return ::strcasecmp(arg + 1, name) == 0;
  return false;
}

std::string OwnPath() {
  char path[PATH_MAX];
  if (!::realpath("/proc/self/exe", path)) return {};
  return path;
}

}  // namespace

int LocalServerMain(int argc, char** argv, const std::vector<TLocalServerClass>& classes) {
  enum { None, Register, Unregister, Embedding } mode = None;
  for (int i = 1; i < argc; ++i) {
    if (IsOption(argv[i], "regserver"))
      mode = Register;
    else if (IsOption(argv[i], "unregserver"))
      mode = Unregister;
    else if (IsOption(argv[i], "Embedding"))
      mode = Embedding;
  }
  const char* name = argc > 0 ? argv[0] : "server";
  switch (mode) {
    case Register: {
      const std::string self = OwnPath();
      for (const TLocalServerClass& c : classes) {
        if (FAILED(RegisterLocalServer(c.Clsid, c.Description, "\"" + self + "\""))) {
          std::fprintf(stderr, "%s: cannot register %s\n", name, GUIDToString(c.Clsid).c_str());
          return 1;
        }
      }
      std::printf("%s registered as a local server.\n", self.c_str());
      return 0;
    }
    case Unregister:
      for (const TLocalServerClass& c : classes) {
        if (FAILED(UnregisterLocalServer(c.Clsid))) {
          std::fprintf(stderr, "%s: cannot unregister %s\n", name, GUIDToString(c.Clsid).c_str());
          return 1;
        }
      }
      std::printf("%s unregistered.\n", OwnPath().c_str());
      return 0;
    case Embedding: {
      struct stat info {};
      if (::fstat(ChannelFd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        std::fprintf(stderr, "%s: -Embedding is for the component runtime, which starts this program\n", name);
        return 2;
      }
      ::signal(SIGPIPE, SIG_IGN);
      // Ctrl-C in a terminal reaches the whole process group: the client
      // decides how its run ends, and the server ends when the client goes.
      ::signal(SIGINT, SIG_IGN);
      CoInitialize();
      const int status = TServer(ChannelFd, classes).Run();
      CoUninitialize();
      return status;
    }
    case None: break;
  }
  std::fprintf(stderr, "usage: %s --regserver | --unregserver\n(the component runtime starts it with -Embedding)\n",
               name);
  return 2;
}
