#pragma once
// Our small component runtime: result codes, class and interface identifiers,
// counted strings, the base interfaces, a releasing smart pointer, apartments,
// and creation of registered classes from in-process servers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sysutils/SysUtils.h"

// ---- result codes -----------------------------------------------------------
using HRESULT = int32_t;

constexpr HRESULT MakeHResult(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr HRESULT HResultFromWin32(uint32_t err) { return err == 0 ? 0 : MakeHResult((err & 0xFFFFu) | 0x80070000u); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = MakeHResult(0x80080005u);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201u);
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
// Calls to local servers.
constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(0x80010108u);
constexpr HRESULT RPC_E_WRONG_THREAD = MakeHResult(0x8001010Eu);
constexpr HRESULT RPC_E_TIMEOUT = MakeHResult(0x8001011Fu);
constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr uint32_t RPC_S_CALL_FAILED = 1726;
constexpr uint32_t RPC_S_PROCNUM_OUT_OF_RANGE = 1745;
constexpr uint32_t RPC_X_BAD_STUB_DATA = 1783;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The system's message for a result code ("Class not registered", ...).
std::string SysErrorMessage(HRESULT hr);

// A failing result code turned into an exception.
class EOleSysError : public Exception {
public:
  EOleSysError(std::string message, HRESULT errorCode) : Exception(std::move(message)), FErrorCode(errorCode) {}
  HRESULT ErrorCode() const noexcept { return FErrorCode; }

private:
  HRESULT FErrorCode;
};

// The message for a failure of this thread's last call: the description the
// server gave with it (its error object), else the system's message.
std::string OleErrorMessage(HRESULT hr);

// Raises EOleSysError with that message when hr is a failure.
inline HRESULT OleCheck(HRESULT hr) {
  if (FAILED(hr)) throw EOleSysError(OleErrorMessage(hr), hr);
  return hr;
}

// ---- identifiers ------------------------------------------------------------
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GUIDToString(const GUID& guid);
// Accepts the same form (either case, braces required); nullopt otherwise.
std::optional<GUID> StringToGUID(const std::string& text);

// ---- counted strings --------------------------------------------------------
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// Length-prefixed, NUL-terminated UTF-16 strings; a null BSTR is the empty string.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

// Conversions between the program's single-byte Windows-1252 text and BSTRs.
BSTR BStrFromString(const std::string& text);
std::string StringFromBStr(BSTR text);

// Owns one BSTR: frees it on replacement and destruction.
class TBStr {
public:
  TBStr() = default;
  explicit TBStr(const std::string& text) : FText(BStrFromString(text)) {}
  ~TBStr() { SysFreeString(FText); }
  TBStr(const TBStr&) = delete;
  TBStr& operator=(const TBStr&) = delete;
  BSTR Get() const { return FText; }
  // For an out argument: frees the current text first.
  BSTR* Put() {
    SysFreeString(FText);
    FText = nullptr;
    return &FText;
  }
  std::string ToString() const { return StringFromBStr(FText); }

private:
  BSTR FText = nullptr;
};

// ---- base interfaces --------------------------------------------------------
struct IUnknown {
  static constexpr IID Iid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

protected:
  ~IUnknown() = default;
};

// Late binding is not used by this program's clients; the slots are there so
// that dual interfaces keep their place after them.
struct IDispatch : IUnknown {
  static constexpr IID Iid{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t lcid, void** typeInfo) = 0;
  virtual HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, uint32_t count, uint32_t lcid, int32_t* dispIds) = 0;
  virtual HRESULT Invoke(int32_t dispId, const IID& iid, uint32_t lcid, uint16_t flags, void* params, void* result,
                         void* excepInfo, uint32_t* argErr) = 0;

protected:
  ~IDispatch() = default;
};

// The IDispatch half of a dual interface whose objects offer no late binding:
// every operation hands back nothing and refuses. TBase derives from
// IDispatch (an object's or a proxy's base); its constructors are this one's.
template <class TBase>
class TNoLateBinding : public TBase {
public:
  using TBase::TBase;
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return LateBindingRefused("GetTypeInfoCount");
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void** typeInfo) override {
    if (typeInfo) *typeInfo = nullptr;
    return LateBindingRefused("GetTypeInfo");
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, uint32_t, uint32_t, int32_t*) override {
    return LateBindingRefused("GetIDsOfNames");
  }
  HRESULT Invoke(int32_t, const IID&, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override {
    return LateBindingRefused("Invoke");
  }

protected:
  // E_NOTIMPL; an object that watches its calls (a test server) sees them here.
  virtual HRESULT LateBindingRefused(const char* /*operation*/) { return E_NOTIMPL; }
};

struct IClassFactory : IUnknown {
  static constexpr IID Iid{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;

protected:
  ~IClassFactory() = default;
};

// ---- smart pointer ----------------------------------------------------------
// Holds one reference; releases it on replacement and destruction.
template <class T>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : FPtr(other.FPtr) {
    if (FPtr) FPtr->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) {
      T* old = std::exchange(FPtr, other.FPtr);
      if (FPtr) FPtr->AddRef();
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(FPtr, std::exchange(other.FPtr, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over a reference that the caller already owns.
  static ComPtr Attach(T* ptr) {
    ComPtr p;
    p.FPtr = ptr;
    return p;
  }
  T* Detach() { return std::exchange(FPtr, nullptr); }
  void Reset() {
    if (T* old = std::exchange(FPtr, nullptr)) old->Release();
  }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  // For an out argument: releases the current reference first.
  T** Put() {
    Reset();
    return &FPtr;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  template <class U>
  HRESULT As(ComPtr<U>& target) const {
    if (!FPtr) return E_POINTER;
    return FPtr->QueryInterface(U::Iid, target.PutVoid());
  }

private:
  T* FPtr = nullptr;
};

// ---- apartments and creation ------------------------------------------------
// Class contexts for CoCreateInstance.
constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// Puts the calling thread into a single-threaded apartment of its own; S_FALSE
// when it already is in one. Every successful call is matched by CoUninitialize.
// The first thread of the process to enter one holds the main apartment: an
// in-process class registered without a ThreadingModel ("Apartment", "Both",
// "Free" or "Neutral") can be created there only, and creating it on any other
// thread fails with RPC_E_WRONG_THREAD. Proxies to local servers belong to the
// thread that made them.
HRESULT CoInitialize(void* reserved = nullptr);
void CoUninitialize();

// Creates an object of a registered class and queries it for iid. The class is
// looked up under Software\Classes\CLSID\{clsid} (see ClassRegistrationRoot); an
// in-process server is the shared library named by the default value of its
// InprocServer32 key, a local server the command line in the default value of
// its LocalServer32 key, and a class hosted in a Wine prefix (a WineServer32
// key, see RegisterWineServer) is served like a local server by the host
// program under Wine. When the context allows both and both are registered,
// the in-process server is used. Each creation from a local server starts a
// process of its own, which ends when the last reference to its objects is
// released.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t clsContext, const IID& iid, void** object);
HRESULT CoGetClassObject(const CLSID& clsid, uint32_t clsContext, const IID& iid, void** object);

// A longer account of the last failure of CoCreateInstance on this thread
// (the loader's own words), or empty.
std::string CoLastErrorDetail();

// The description a local server gave with the failure of this thread's last
// call to it (a Windows server's error object, carried by its host), or empty.
std::string CoLastCallErrorDescription();

// ---- local servers ----------------------------------------------------------
// Called on the waiting thread about every 10 ms while a call to a local server
// (or its start) waits: the application processes its events there, so that
// its windows keep painting and a Disconnect can release the proxy, which makes
// the pending call fail at once with RPC_E_DISCONNECTED. Per thread; returns
// the previous hook.
using TPendingCallHook = std::function<void()>;
TPendingCallHook CoSetPendingCallHook(TPendingCallHook hook);

// How long a started local server has to offer its class object (10 s unless
// set); returns the previous value.
std::chrono::milliseconds CoSetLocalServerStartTimeout(std::chrono::milliseconds timeout);

// Cuts a proxy off from its local server, for every reference to it: a call
// waiting for its reply fails at once, and every later call, with
// RPC_E_DISCONNECTED. Nothing happens to an in-process object.
void CoDisconnectProxy(IUnknown* object);

// The process id of the local server behind a proxy, or 0 for an in-process object.
int CoLocalServerProcessId(IUnknown* object);

// The local server behind a proxy, also after its process ended: its process
// id (0 for an in-process object), whether it still serves, and how it ended
// ("signal 9", "exit status 3", "killed after 5000 ms without an answer").
struct TLocalServerState {
  int Pid = 0;
  bool Running = false;
  std::string Exit;
};
TLocalServerState CoLocalServerState(IUnknown* object);

// Bounds every call that this thread makes to a local server: a call without
// a reply after `timeout` kills the server's process and fails with
// RPC_E_TIMEOUT. Zero, the default, waits as long as the server takes.
// Returns the previous value.
std::chrono::milliseconds CoSetCallTimeout(std::chrono::milliseconds timeout);

// The local servers that this process started and whose processes have not
// been collected yet.
std::vector<int> CoLocalServerProcesses();
// Kills every local server that this process started: their pending calls
// fail at once. For a program that must end now and cannot wait for them.
void CoAbandonLocalServers();

// The file that serves a class in a context, as creating an object would
// choose it: the in-process server's library where the context allows one
// and one is registered, else the local server's program; empty when none.
std::string CoServerFileOf(const CLSID& clsid, uint32_t clsContext);

// Unloads in-process servers that report they can be unloaded.
void CoFreeUnusedLibraries();

// The registry key of a class: "Software\Classes\CLSID\{clsid}".
std::string ClassKeyPath(const CLSID& clsid);

enum class TRootKey;
// The store root whose registration of a class counts: the user's when the
// user's class key names a server (an InprocServer32 or LocalServer32 key), else
// the machine's when its class key does; nothing when neither registers it. The
// user's class key stands whole: its keys are never mixed with the machine's.
std::optional<TRootKey> ClassRegistrationRoot(const CLSID& clsid);
