// The host's COM half: the system's COM runtime, BSTRs and error objects.
#include "HostCom.h"

#include <windows.h>
// The COM headers after windows.h, which they build on.
#include <objbase.h>
#include <oleauto.h>

#include <cstring>

namespace HostCom {

namespace {

// The TId's bytes are copied straight into the GUID; the static_assert makes sure both have the
// same size.
GUID ToGuid(const TId& id) {
  GUID guid;
  static_assert(sizeof guid == sizeof id);
  std::memcpy(&guid, &id, sizeof guid);
  return guid;
}

// The length comes from SysStringLen, not a terminator, so embedded null units are kept.
std::u16string FromBStr(BSTR text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// The description of the error object the failing call left on this thread.
std::u16string TakeErrorInfo() {
  IErrorInfo* info = nullptr;
  // S_FALSE means there is no error object; the description is then empty.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR description = nullptr;
  std::u16string text;
  if (SUCCEEDED(info->GetDescription(&description))) text = FromBStr(description);
  // SysFreeString accepts null, so this is right whether or not GetDescription succeeded.
  SysFreeString(description);
  info->Release();
  return text;
}

}  // namespace

int32_t Start() {
  // A single-threaded apartment, as a desktop client has: an apartment-model
  // in-process server is then called directly, without a marshaler between.
  return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
}

int32_t GetClassObject(const TId& clsid, TContext context, void*& factory, std::u16string& detail) {
  factory = nullptr;
  // Any context other than Inproc or Local asks for both kinds of server.
  const DWORD clsctx = context == TContext::Inproc  ? CLSCTX_INPROC_SERVER
                       : context == TContext::Local ? CLSCTX_LOCAL_SERVER
                                                    : CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
  IClassFactory* object = nullptr;
  const HRESULT hr =
      CoGetClassObject(ToGuid(clsid), clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object));
  // The description is taken only on failure, while the error object from that call is still on
  // this thread.
  if (FAILED(hr)) detail = TakeErrorInfo();
  factory = object;
  return hr;
}

int32_t CreateInstance(void* factory, const TId& iid, void*& object, std::u16string& detail) {
  object = nullptr;
  const HRESULT hr = static_cast<IClassFactory*>(factory)->CreateInstance(nullptr, ToGuid(iid), &object);
  if (FAILED(hr)) detail = TakeErrorInfo();
  return hr;
}

int32_t LockServer(void* factory, bool lock) { return static_cast<IClassFactory*>(factory)->LockServer(lock); }

int32_t QueryInterface(void* object, const TId& iid, void*& result) {
  result = nullptr;
  return static_cast<IUnknown*>(object)->QueryInterface(ToGuid(iid), &result);
}

void Release(void* object) {
  if (object) static_cast<IUnknown*>(object)->Release();
}

int32_t CallServed(void* object, uint16_t method, TValue& value, std::u16string& detail) {
  // A failing served call leaves its error object's description in detail, as the other calls do.
  const HRESULT hr = Served().Call(object, method, value);
  if (FAILED(hr)) detail = TakeErrorInfo();
  return hr;
}

std::u16string ResultText(int32_t hr) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When FormatMessageW finds no text, a length of 0 gives an empty result. System messages end in
  // a line break, which the loop below strips.
  std::u16string result(reinterpret_cast<const char16_t*>(text), length);
  LocalFree(text);
  while (!result.empty() && (result.back() == u'\n' || result.back() == u'\r' || result.back() == u' '))
    result.pop_back();
  return result;
}

size_t Read(void* buffer, size_t size) {
  DWORD read = 0;
  // A failed read returns 0, the same as end of input.
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &read, nullptr)) return 0;
  return read;
}

bool Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    // Partial writes are continued from where they stopped. A write that reports 0 bytes counts as
    // failed, so the loop cannot spin forever.
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0)
      return false;
    bytes += written, size -= written;
  }
  return true;
}

}  // namespace HostCom
