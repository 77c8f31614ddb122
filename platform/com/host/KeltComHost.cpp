// KeltComHost: serves a Windows COM class to the component runtime's local-
// server client. It runs under Wine with the channel on its standard input
// and output, creates the class with the system's COM runtime and calls the
// object through the interface it is linked with (HostCom::Served(); the
// coil's, for KeltComHost.exe), under the identifier it is told, so that a
// Linux client drives a Windows server exactly as it drives one of its own.
//
//   KeltComHost.exe --clsid {class} [--iid {interface}] [--context inproc|local]
//
// Every frame is outside input: the decoder is the runtime's own (ComWire),
// and a call whose values do not fit its operation is refused, never guessed.
// A failing call's reply carries the error object's description as one text
// value, which a client that knows nothing of it ignores.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/com/ComFrameServer.h"
#include "platform/com/ComWire.h"
#include "platform/com/host/HostCom.h"

using ComWire::TArgKind;
using ComWire::TFrame;

namespace {

HostCom::TId ToId(const GUID& guid) {
  HostCom::TId id;
  static_assert(sizeof id == sizeof guid);
  std::memcpy(&id, &guid, sizeof id);
  return id;
}

GUID FromId(const HostCom::TId& id) {
  GUID guid;
  std::memcpy(&guid, &id, sizeof guid);
  return guid;
}

// The identifier clients ask for the served interface by.
GUID ServedIid() { return FromId(HostCom::Served().Iid); }

bool ParseGuid(const char* text, GUID& guid) {
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int used = 0;
  if (std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5], &b[6], &b[7], &used) != 11 ||
      used != 38 || text[used] != '\0')
    return false;
  guid.Data1 = d1, guid.Data2 = static_cast<uint16_t>(d2), guid.Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

constexpr uint32_t RpcBadStubData = 0x800706F7u;        // RPC_X_BAD_STUB_DATA
constexpr uint32_t RpcProcnumOutOfRange = 0x800706D1u;  // RPC_S_PROCNUM_OUT_OF_RANGE

class THost final : public TFrameServer {
public:
  THost(const GUID& clsid, const GUID& iid, HostCom::TContext context)
      : TFrameServer("KeltComHost"), FClsid(clsid), FIid(iid), FContext(context) {}
  ~THost() {
    for (auto& [id, object] : FObjects) Drop(object);
  }

private:
  struct TExported {
    void* Identity = nullptr;
    uint32_t Refs = 0;
    void* Factory = nullptr;  // the class object's IClassFactory
    void* Served = nullptr;   // the object's served interface
  };

  static void Drop(TExported& object) {
    HostCom::Release(object.Served);
    HostCom::Release(object.Factory);
    HostCom::Release(object.Identity);
  }

  size_t Read(uint8_t* buffer, size_t size) override { return HostCom::Read(buffer, size); }

  void Write(const std::vector<uint8_t>& bytes) override {
    HostCom::Write(bytes.data(), bytes.size());  // a client that has gone is seen by the next read
  }

  bool Exports() const override { return !FObjects.empty(); }

  // A failure's values: its description, when there is one.
  static std::vector<ComWire::TValue> Detail(const std::u16string& text) {
    std::vector<ComWire::TValue> values;
    if (text.empty()) return values;
    values.resize(1);
    values[0].Kind = TArgKind::OutText;
    values[0].Text = text.substr(0, 4096);
    return values;
  }

  // An object handed to the client, by identity: the same object keeps its id.
  uint32_t Export(void* pointer, bool isFactory) {
    void* identity = nullptr;
    if (FAILED(HostCom::QueryInterface(pointer, ToId(IUnknown::Iid), identity)) || !identity) {
      HostCom::Release(pointer);
      return 0;
    }
    for (auto& [id, entry] : FObjects) {
      if (entry.Identity == identity) {
        HostCom::Release(identity);
        HostCom::Release(pointer);
        ++entry.Refs;
        return id;
      }
    }
    TExported entry;
    entry.Identity = identity;
    entry.Refs = 1;
    if (isFactory)
      entry.Factory = pointer;
    else
      HostCom::Release(pointer);
    const uint32_t id = FNextId++;
    FObjects[id] = entry;
    return id;
  }

  static ComWire::TValue ObjectValue(uint32_t id) {
    ComWire::TValue v;
    v.Kind = TArgKind::OutObject;
    v.Object = id;
    return v;
  }

  void GetClassObject(const TFrame& frame) override {
    if (!(frame.Clsid == FClsid)) return Reply(frame.CallId, CLASS_E_CLASSNOTAVAILABLE, {});
    void* factory = nullptr;
    std::u16string detail;
    const HRESULT hr = HostCom::GetClassObject(ToId(FClsid), FContext, factory, detail);
    if (FAILED(hr)) {
      const char* prefix = std::getenv("WINEPREFIX");
      const std::string where = std::string("the Wine prefix ") + (prefix ? prefix : "");
      if (hr == REGDB_E_CLASSNOTREG)
        detail = Utf16("The class " + GUIDToText(FClsid) + " is not registered in " + where);
      else if (detail.empty())
        detail = Utf16("The class " + GUIDToText(FClsid) + " cannot be created in " + where + ": " + CodeText(hr)) +
                 HostCom::ResultText(hr);
      return Reply(frame.CallId, hr, Detail(detail));
    }
    const uint32_t id = Export(factory, true);
    if (id == 0) return Reply(frame.CallId, E_NOINTERFACE, {});
    Reply(frame.CallId, S_OK, {ObjectValue(id)});
  }

  // A failed call's values are its description, when there is one.
  HRESULT Invoke(uint32_t object, const GUID& iid, uint16_t method, std::vector<ComWire::TValue>& values) override {
    std::u16string detail;
    const HRESULT hr = CallObject(object, iid, method, values, detail);
    if (FAILED(hr)) values = Detail(detail);
    return hr;
  }

  static bool Fits(const std::vector<ComWire::TValue>& values, std::initializer_list<TArgKind> kinds) {
    if (values.size() != kinds.size()) return false;
    size_t i = 0;
    for (TArgKind kind : kinds)
      if (values[i++].Kind != kind) return false;
    return true;
  }

  // One call on an exported object: its in values and out markers on entry,
  // its out values after a success.
  HRESULT CallObject(uint32_t object, const GUID& iid, uint16_t method, std::vector<ComWire::TValue>& values,
                     std::u16string& detail) {
    auto found = FObjects.find(object);
    if (found == FObjects.end()) return values.clear(), RPC_E_DISCONNECTED;
    TExported& entry = found->second;
    std::vector<ComWire::TValue> in = std::move(values);
    values.clear();
    if (iid == IUnknown::Iid) {
      if (method != 0) return MakeHResult(RpcProcnumOutOfRange);
      if (!Fits(in, {TArgKind::InIid, TArgKind::OutObject})) return MakeHResult(RpcBadStubData);
      return QueryInterface(entry, in[0].Iid, values, detail);
    }
    if (iid == IClassFactory::Iid) {
      if (!entry.Factory) return E_NOINTERFACE;
      if (method == 1) {
        if (!Fits(in, {TArgKind::InInteger})) return MakeHResult(RpcBadStubData);
        return HostCom::LockServer(entry.Factory, in[0].Integer != 0);
      }
      if (method != 0) return MakeHResult(RpcProcnumOutOfRange);
      if (!Fits(in, {TArgKind::InNullUnknown, TArgKind::InIid, TArgKind::OutObject}))
        return MakeHResult(RpcBadStubData);
      const GUID wanted = in[1].Iid == ServedIid() ? FIid : in[1].Iid;
      void* created = nullptr;
      const HRESULT hr = HostCom::CreateInstance(entry.Factory, ToId(wanted), created, detail);
      if (FAILED(hr)) return NotServed(hr, in[1].Iid, detail);
      const uint32_t id = Export(created, false);
      if (id == 0) return E_NOINTERFACE;
      values.push_back(ObjectValue(id));
      return S_OK;
    }
    if (!(iid == ServedIid())) return E_NOINTERFACE;
    HostCom::TArg kind;
    if (!HostCom::Served().Arg(method, kind)) return MakeHResult(RpcProcnumOutOfRange);
    static constexpr TArgKind WireKinds[] = {TArgKind::InText, TArgKind::OutText, TArgKind::InReal, TArgKind::OutReal,
                                             TArgKind::OutInteger};
    const TArgKind wireKind = WireKinds[static_cast<int>(kind)];
    if (!Fits(in, {wireKind})) return MakeHResult(RpcBadStubData);
    if (!entry.Served) {
      void* served = nullptr;
      const HRESULT hr = HostCom::QueryInterface(entry.Identity, ToId(FIid), served);
      if (FAILED(hr)) return NotServed(hr, ServedIid(), detail);
      entry.Served = served;
    }
    HostCom::TValue value;
    value.Kind = kind;
    value.Given = in[0].Integer != 0 || !ComWire::IsOut(wireKind);
    value.Real = in[0].Real;
    value.Text = std::move(in[0].Text);
    const HRESULT hr = HostCom::CallServed(entry.Served, method, value, detail);
    if (FAILED(hr)) return hr;
    if (ComWire::IsOut(wireKind)) {
      ComWire::TValue out;
      out.Kind = wireKind;
      out.Real = value.Real;
      out.Integer = value.Integer;
      out.Text = std::move(value.Text);
      values.push_back(std::move(out));
    }
    return S_OK;
  }

  HRESULT QueryInterface(TExported& entry, const GUID& asked, std::vector<ComWire::TValue>& values,
                         std::u16string& detail) {
    // The client asks for the served interface by its own identifier; the
    // server may know the same shape under its own.
    const bool served = asked == ServedIid();
    void* result = nullptr;
    const HRESULT hr = HostCom::QueryInterface(entry.Identity, ToId(served ? FIid : asked), result);
    if (FAILED(hr) || !result)
      return served ? NotServed(FAILED(hr) ? hr : E_NOINTERFACE, asked, detail) : E_NOINTERFACE;
    if (served && !entry.Served)
      entry.Served = result;
    else
      HostCom::Release(result);
    ++entry.Refs;
    values.push_back(ObjectValue(FindId(entry)));
    return S_OK;
  }

  uint32_t FindId(const TExported& entry) const {
    for (const auto& [id, e] : FObjects)
      if (e.Identity == entry.Identity) return id;
    return 0;
  }

  // A class that does not offer the served interface is named, with the
  // identifier asked for, so that a registration without the right one says so.
  HRESULT NotServed(HRESULT hr, const GUID& asked, std::u16string& detail) const {
    const HostCom::TServed& served = HostCom::Served();
    if (hr == E_NOINTERFACE && asked == ServedIid())
      detail = Utf16("The class " + GUIDToText(FClsid) + " offers no " + served.Name + " interface " +
                     GUIDToText(FIid) + "; register the class with the identifier of its " + served.Role);
    return hr;
  }

  static std::string CodeText(HRESULT hr) {
    char text[24];
    std::snprintf(text, sizeof text, "%08X ", static_cast<uint32_t>(hr));
    return text;
  }

  static std::string GUIDToText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
  }

  void Release(const TFrame& frame) override {
    auto found = FObjects.find(frame.Object);
    if (found == FObjects.end()) return;
    // More than the client holds is taken as all of them.
    if (frame.Count >= found->second.Refs) {
      Drop(found->second);
      FObjects.erase(found);
    } else {
      found->second.Refs -= frame.Count;
    }
  }

  GUID FClsid, FIid;
  HostCom::TContext FContext;
  std::map<uint32_t, TExported> FObjects;
  uint32_t FNextId = 1;
};

}  // namespace

int main(int argc, char** argv) {
  GUID clsid{}, iid = ServedIid();
  bool haveClass = false;
  HostCom::TContext context = HostCom::TContext::Any;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--clsid" && ParseGuid(next, clsid))
      haveClass = true, ++i;
    else if (arg == "--iid" && ParseGuid(next, iid))
      ++i;
    else if (arg == "--context" && (std::strcmp(next, "inproc") == 0 || std::strcmp(next, "local") == 0))
      context = next[0] == 'i' ? HostCom::TContext::Inproc : HostCom::TContext::Local, ++i;
    else if (arg != "-Embedding")
      haveClass = false, argc = 0;
  }
  if (!haveClass) {
    std::fprintf(stderr,
                 "usage: KeltComHost.exe --clsid {class} [--iid {interface}] [--context inproc|local]\n"
                 "(the component runtime starts it under Wine, with its channel on standard input and output)\n");
    return 2;
  }
  if (FAILED(HostCom::Start())) {
    std::fprintf(stderr, "KeltComHost: the COM runtime did not start\n");
    return 1;
  }
  return THost(clsid, iid, context).Serve();
}
