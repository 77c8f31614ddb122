// KeltComHost: serves a Windows COM class to the component runtime's local-
// server client. It runs under Wine with the channel on its standard input
// and output, creates the class with the system's COM runtime and calls the
// object through the IKeltCoil-shaped interface it is told, so that a Linux
// client drives a Windows server exactly as it drives one of its own.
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

#include "platform/com/ComWire.h"
#include "platform/com/host/HostCom.h"
#include "server/KeltCoilIds.h"

using ComWire::TArgKind;
using ComWire::TFrame;
using ComWire::TFrameKind;

namespace {

HostCom::TId ToId(const GUID& guid) {
  HostCom::TId id;
  static_assert(sizeof id == sizeof guid);
  std::memcpy(&id, &guid, sizeof id);
  return id;
}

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

class THost {
public:
  THost(const GUID& clsid, const GUID& iid, HostCom::TContext context) : FClsid(clsid), FIid(iid), FContext(context) {}
  ~THost() {
    for (auto& [id, object] : FObjects) Drop(object);
  }

  // Serves until the client has released everything or is gone; the exit status.
  int Run() {
    ComWire::TFrameBuffer in;
    uint8_t buffer[16384];
    for (;;) {
      const size_t n = HostCom::Read(buffer, sizeof buffer);
      if (n == 0) return 0;  // the client has gone
      in.Append(buffer, n);
      for (;;) {
        TFrame frame;
        std::string error;
        const auto result = in.Next(frame, error);
        if (result == ComWire::TFrameBuffer::TResult::NeedMore) break;
        if (result == ComWire::TFrameBuffer::TResult::Bad) return ProtocolError(error);
        switch (frame.Kind) {
          case TFrameKind::GetClassObject: GetClassObject(frame); break;
          case TFrameKind::Call: Call(frame); break;
          case TFrameKind::Batch: Batch(frame); break;
          case TFrameKind::Release: Release(frame); break;
          default: return ProtocolError("a reply sent to the server");
        }
        if (FServed && FObjects.empty()) return 0;
      }
    }
  }

private:
  struct TExported {
    void* Identity = nullptr;
    uint32_t Refs = 0;
    void* Factory = nullptr;  // the class object's IClassFactory
    void* Coil = nullptr;     // the object's IKeltCoil-shaped interface
  };

  static void Drop(TExported& object) {
    HostCom::Release(object.Coil);
    HostCom::Release(object.Factory);
    HostCom::Release(object.Identity);
  }

  static int ProtocolError(const std::string& error) {
    std::fprintf(stderr, "KeltComHost: bad frame from the client (%s)\n", error.c_str());
    return 1;
  }

  void Send(const TFrame& frame) {
    const std::vector<uint8_t> bytes = ComWire::Encode(frame);
    HostCom::Write(bytes.data(), bytes.size());  // a client that has gone is seen by the next read
  }

  // A failure's values: its description, when there is one.
  static std::vector<ComWire::TValue> Detail(const std::u16string& text) {
    std::vector<ComWire::TValue> values;
    if (text.empty()) return values;
    values.resize(1);
    values[0].Kind = TArgKind::OutText;
    values[0].Text = text.substr(0, 4096);
    return values;
  }

  void Reply(uint32_t callId, HRESULT hr, std::vector<ComWire::TValue> values) {
    TFrame reply;
    reply.Kind = TFrameKind::Reply;
    reply.CallId = callId;
    reply.Result = hr;
    reply.Values = std::move(values);
    Send(reply);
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

  void GetClassObject(const TFrame& frame) {
    FServed = true;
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

  void Call(TFrame& frame) {
    std::u16string detail;
    const HRESULT hr = Invoke(frame.Object, frame.Iid, frame.Method, frame.Values, detail);
    if (FAILED(hr)) frame.Values = Detail(detail);
    Reply(frame.CallId, hr, std::move(frame.Values));
  }

  // The calls in order until the first that fails, as the runtime's own
  // servers make them; an earlier call's out value is put in just before the
  // call that takes it.
  void Batch(TFrame& frame) {
    std::vector<ComWire::TBatchCall>& calls = frame.Calls;
    size_t made = 0;
    while (made < calls.size()) {
      ComWire::TBatchCall& call = calls[made];
      for (ComWire::TValue& v : call.Values) {
        if (v.Kind != TArgKind::InEarlier) continue;
        v = EarlierOut(calls[v.EarlierCall].Values, v.EarlierOut);
      }
      std::u16string detail;
      call.Result = Invoke(frame.Object, frame.Iid, call.Method, call.Values, detail);
      ++made;
      if (FAILED(call.Result)) {
        call.Values = Detail(detail);
        break;
      }
    }
    calls.resize(made);
    TFrame reply;
    reply.Kind = TFrameKind::BatchReply;
    reply.CallId = frame.CallId;
    reply.Calls = std::move(calls);
    Send(reply);
  }

  static ComWire::TValue EarlierOut(const std::vector<ComWire::TValue>& outs, uint8_t position) {
    ComWire::TValue v;
    if (position < outs.size()) v = outs[position];
    switch (v.Kind) {
      case TArgKind::OutText: v.Kind = TArgKind::InText; break;
      case TArgKind::OutReal: v.Kind = TArgKind::InReal; break;
      case TArgKind::OutInteger: v.Kind = TArgKind::InInteger; break;
      default: v.Kind = TArgKind::InNullUnknown; break;  // which no operation's value kind fits
    }
    return v;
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
  HRESULT Invoke(uint32_t object, const GUID& iid, uint16_t method, std::vector<ComWire::TValue>& values,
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
      const GUID wanted = in[1].Iid == IID_IKeltCoil ? FIid : in[1].Iid;
      void* created = nullptr;
      const HRESULT hr = HostCom::CreateInstance(entry.Factory, ToId(wanted), created, detail);
      if (FAILED(hr)) return NoCoil(hr, in[1].Iid, detail);
      const uint32_t id = Export(created, false);
      if (id == 0) return E_NOINTERFACE;
      values.push_back(ObjectValue(id));
      return S_OK;
    }
    if (!(iid == IID_IKeltCoil)) return E_NOINTERFACE;
    HostCom::TArg kind;
    if (!HostCom::CoilArg(method, kind)) return MakeHResult(RpcProcnumOutOfRange);
    static constexpr TArgKind WireKinds[] = {TArgKind::InText, TArgKind::OutText, TArgKind::InReal, TArgKind::OutReal,
                                             TArgKind::OutInteger};
    const TArgKind wireKind = WireKinds[static_cast<int>(kind)];
    if (!Fits(in, {wireKind})) return MakeHResult(RpcBadStubData);
    if (!entry.Coil) {
      void* coil = nullptr;
      const HRESULT hr = HostCom::QueryInterface(entry.Identity, ToId(FIid), coil);
      if (FAILED(hr)) return NoCoil(hr, IID_IKeltCoil, detail);
      entry.Coil = coil;
    }
    HostCom::TValue value;
    value.Kind = kind;
    value.Given = in[0].Integer != 0 || !ComWire::IsOut(wireKind);
    value.Real = in[0].Real;
    value.Text = std::move(in[0].Text);
    const HRESULT hr = HostCom::CallCoil(entry.Coil, method, value, detail);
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
    // The client asks for IKeltCoil by its own identifier; the server may know
    // the same shape under its own.
    const bool coil = asked == IID_IKeltCoil;
    void* result = nullptr;
    const HRESULT hr = HostCom::QueryInterface(entry.Identity, ToId(coil ? FIid : asked), result);
    if (FAILED(hr) || !result) return coil ? NoCoil(FAILED(hr) ? hr : E_NOINTERFACE, asked, detail) : E_NOINTERFACE;
    if (coil && !entry.Coil)
      entry.Coil = result;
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

  // A class that does not offer the coil interface is named, with the
  // identifier asked for, so that a registration without the right one says so.
  HRESULT NoCoil(HRESULT hr, const GUID& asked, std::u16string& detail) const {
    if (hr == E_NOINTERFACE && asked == IID_IKeltCoil)
      detail = Utf16("The class " + GUIDToText(FClsid) + " offers no IKeltCoil interface " + GUIDToText(FIid) +
                     "; register the class with the identifier of its coil interface");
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

  void Release(const TFrame& frame) {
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
  bool FServed = false;
};

}  // namespace

int main(int argc, char** argv) {
  GUID clsid{}, iid = IID_IKeltCoil;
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
  return THost(clsid, iid, context).Run();
}
