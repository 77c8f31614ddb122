#pragma once
// The host's two halves meet here. The wire half (KeltComHost.cpp) speaks the
// component runtime's frames with its types; the COM half (HostCom.cpp) calls
// the system's COM runtime with the system's types. Neither set of types can
// stand in the other's translation unit, so this header has only plain ones.
#include <cstddef>
#include <cstdint>
#include <string>

namespace HostCom {

// An identifier as the system lays it out.
struct TId {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  uint8_t Data4[8] = {};
};

// Where the class may be served, as the registration asks.
enum class TContext { Any, Inproc, Local };

// The one argument of an operation of the served interface.
enum class TArg { InText, OutText, InReal, OutReal, OutInteger };
struct TValue {
  TArg Kind = TArg::InReal;
  bool Given = true;  // an out value: the caller passed a place
  double Real = 0;
  int32_t Integer = 0;
  std::u16string Text;
};

// Every result is the HRESULT; a failure's description, when the object or
// the system gave one, in `detail`.
int32_t Start();
int32_t GetClassObject(const TId& clsid, TContext context, void*& factory, std::u16string& detail);
int32_t CreateInstance(void* factory, const TId& iid, void*& object, std::u16string& detail);
int32_t LockServer(void* factory, bool lock);
int32_t QueryInterface(void* object, const TId& iid, void*& result);
void Release(void* object);
// The served interface's operation `method` on an interface pointer of its
// shape; value in and out.
int32_t CallServed(void* object, uint16_t method, TValue& value, std::u16string& detail);
// The system's text for a result code ("Class not registered").
std::u16string ResultText(int32_t hr);

// The interface the host serves beyond IUnknown and IClassFactory. The host
// knows none of its own: the program it is linked into describes one (for
// KeltComHost.exe the coil's, in coilserver/windows/KeltCoilHosted.cpp) with
// the plain types of this header.
struct TServed {
  const char* Name;  // in messages: "offers no <Name> interface"
  const char* Role;  // in messages: "the identifier of its <Role>"
  TId Iid;           // the identifier clients ask for it by
  // The argument kind of operation `method` (vtable order after the base
  // interface's); false past the last.
  bool (*Arg)(uint16_t method, TArg& kind);
  // The operation on an interface pointer of that shape, value in and out;
  // its HRESULT.
  int32_t (*Call)(void* object, uint16_t method, TValue& value);
};
const TServed& Served();

// The channel: the process's standard input and output.
size_t Read(void* buffer, size_t size);  // 0 at the end
bool Write(const void* data, size_t size);

}  // namespace HostCom
