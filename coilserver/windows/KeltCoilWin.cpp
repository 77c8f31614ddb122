/*
 * Implements the Windows COM side of the coil: module-wide state (the module handle, a lock count
 * and a callback for the last unlock), TCoil, TFactory and the registry helpers. TCoil keeps the
 * chosen catalogue coil, the inputs and the last results, and answers IKeltCoil both by direct
 * calls and through IDispatch, using the type library stored in its own module file. TFactory
 * creates TCoil objects through a maker function. Each TCoil holds a module lock for its whole
 * life, and when the count falls to zero LastUnlock runs, which the local server uses to end its
 * message loop. Setters change only inputs; results change only on Calculate.
 */
#include "KeltCoilWin.h"

#include <cmath>
#include <new>

#include "platform/sysutils/Windows1252.h"

namespace KeltCoilWin {

namespace {

// Set by SetModule from DllMain or from the executable's main; ModulePath, and through it the type
// library calls, read it.
HMODULE OwnModule = nullptr;
// Counts live TCoil objects plus LockServer locks, and is changed only by interlocked operations.
LONG ModuleLocks = 0;
// Stays null in the DLL; it runs each time the count drops to zero.
void (*LastUnlock)() = nullptr;

// Each UTF-16 unit becomes one Windows-1252 byte through Encode. A null BSTR has length 0 and
// gives an empty string.
std::string FromBStr(BSTR text) {
  std::string result;
  const UINT length = SysStringLen(text);
  result.reserve(length);
  for (UINT i = 0; i < length; ++i) result.push_back(Windows1252::Encode(static_cast<char16_t>(text[i])));
  return result;
}

// SysAllocStringLen with a null source reserves the length plus a terminator without filling them,
// so the loop writes each unit. A null result on allocation failure becomes E_OUTOFMEMORY in
// get_CoilModel.
BSTR ToBStr(const std::string& text) {
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  if (!result) return nullptr;
  for (size_t i = 0; i < text.size(); ++i) result[i] = Windows1252::Decode(static_cast<unsigned char>(text[i]));
  return result;
}

// The byte count includes the terminating null; for example "Both" is written as (4 + 1) * 2 = 10
// bytes. On success the call returns HRESULT_FROM_WIN32(ERROR_SUCCESS), which is S_OK.
HRESULT SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  LONG status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return HRESULT_FROM_WIN32(status);
}

}  // namespace

void SetModule(HMODULE module) { OwnModule = module; }
HMODULE Module() { return OwnModule; }
void Lock() { InterlockedIncrement(&ModuleLocks); }
void Unlock() {
  // Only the decrement that returns zero calls LastUnlock, so two releases running at the same
  // moment fire it once.
  if (InterlockedDecrement(&ModuleLocks) == 0 && LastUnlock) LastUnlock();
}
void SetLastUnlock(void (*onLast)()) { LastUnlock = onLast; }
LONG Locks() { return ModuleLocks; }

std::wstring ModulePath() {
  wchar_t path[MAX_PATH];
  // The wstring is built from the returned character count. A failure returns 0 and gives an empty
  // path.
  const DWORD length = GetModuleFileNameW(OwnModule, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40];
  // Forty units hold the 38-character braced GUID plus its terminator.
  StringFromGUID2(guid, text, 40);
  return text;
}

// ---- the coil ----------------------------------------------------------------
TCoil::TCoil(const IID& iid) : FIid(iid), FCoil(&CoilModel::DefaultCoil()) {
  // Balanced by the Unlock in the destructor, so DllCanUnloadNow reports busy, and the local
  // server keeps running, while any coil lives.
  Lock();
  // Results describe the default inputs until the first Calculate.
  FResults = CoilModel::Calculate(*FCoil, FInputs);
}

TCoil::~TCoil() {
  // FTypeInfo is filled lazily by GetTypeInfo and holds one reference until the coil dies.
  if (FTypeInfo) FTypeInfo->Release();
  Unlock();
}

HRESULT TCoil::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // All three IIDs hand out the same IKeltCoil pointer, which also serves as the IDispatch.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, FIid)) {
    *object = static_cast<IKeltCoil*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG TCoil::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }

ULONG TCoil::Release() {
  const LONG refs = InterlockedDecrement(&FRefs);
  // The count returned comes from the local copy, because after delete the member is gone.
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT TCoil::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TCoil::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  // The type library is loaded from this module's own file on first use, without being registered.
  // A failure is not cached, so the next call tries again.
  if (!FTypeInfo) {
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    hr = library->GetTypeInfoOfGuid(IID_IKeltCoil, &FTypeInfo);
    library->Release();
    if (FAILED(hr)) return hr;
  }
  // Adds the reference for the caller; the cached reference stays with the coil.
  FTypeInfo->AddRef();
  *info = FTypeInfo;
  return S_OK;
}

HRESULT TCoil::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  ITypeInfo* info = nullptr;
  HRESULT hr = GetTypeInfo(0, lcid, &info);
  if (FAILED(hr)) return hr;
  hr = DispGetIDsOfNames(info, names, count, ids);
  info->Release();
  return hr;
}

HRESULT TCoil::Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) {
  ITypeInfo* info = nullptr;
  HRESULT hr = GetTypeInfo(0, lcid, &info);
  if (FAILED(hr)) return hr;
  // DispInvoke calls through this object's IKeltCoil vtable as the type information describes it,
  // so late-bound calls reach the same property methods as direct ones.
  hr = DispInvoke(static_cast<IKeltCoil*>(this), info, id, flags, params, result, excepInfo, argErr);
  info->Release();
  return hr;
}

// Attaches the thread's error information (this interface's IID, source "KeltCoil" and the text)
// and returns hr unchanged. If the error object cannot be created, hr is still returned without
// it.
HRESULT TCoil::Fail(HRESULT hr, const std::wstring& description) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(FIid);
    create->SetSource(const_cast<LPOLESTR>(L"KeltCoil"));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    IErrorInfo* error = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
      SetErrorInfo(0, error);
      error->Release();
    }
    create->Release();
  }
  return hr;
}

HRESULT TCoil::Get(double* value, double current) {
  if (!value) return E_POINTER;
  *value = current;
  return S_OK;
}

// A value that is no number would poison every later result: refused, and the
// input keeps its value.
HRESULT TCoil::Put(double& input, double value, const wchar_t* name) {
  // A non-finite value leaves the input unchanged and names the property in the error text.
  if (!std::isfinite(value)) return Fail(E_INVALIDARG, std::wstring(name) + L" must be a finite number");
  input = value;
  return S_OK;
}

HRESULT TCoil::get_CoilModel(BSTR* value) {
  if (!value) return E_POINTER;
  *value = ToBStr(FCoil->Model);
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT TCoil::put_CoilModel(BSTR value) {
  const std::string model = FromBStr(value);
  const CoilModel::TCoilGeometry* coil = CoilModel::FindCoil(model);
  if (!coil) {
    std::wstring text;
    // The text is rebuilt from the converted bytes, so the message shows the name as the catalogue
    // lookup saw it.
    for (char c : model) text.push_back(static_cast<wchar_t>(Windows1252::Decode(static_cast<unsigned char>(c))));
    return Fail(E_INVALIDARG, L"No coil model \"" + text + L"\" in the catalogue");
  }
  FCoil = coil;
  return S_OK;
}

HRESULT TCoil::get_DryBulbOn(double* value) { return Get(value, FInputs.DryBulbOn); }
HRESULT TCoil::put_DryBulbOn(double value) { return Put(FInputs.DryBulbOn, value, L"DryBulbOn"); }
HRESULT TCoil::get_Qai(double* value) { return Get(value, CoilModel::AirVolume(*FCoil, FInputs.AirVelocity)); }
HRESULT TCoil::put_Qai(double value) {
  // The volume is turned into a face velocity first, so Qai and AirVelocity set the same input; a
  // non-finite conversion result is refused.
  return Put(FInputs.AirVelocity, CoilModel::VelocityFromAirVolume(*FCoil, value), L"Qai");
}
HRESULT TCoil::get_AirVelocity(double* value) { return Get(value, FInputs.AirVelocity); }
HRESULT TCoil::put_AirVelocity(double value) { return Put(FInputs.AirVelocity, value, L"AirVelocity"); }
HRESULT TCoil::get_Discharge(double* value) { return Get(value, FInputs.Discharge); }
HRESULT TCoil::put_Discharge(double value) { return Put(FInputs.Discharge, value, L"Discharge"); }
HRESULT TCoil::get_ma(double* value) { return Get(value, CoilModel::MassFlow(*FCoil, FInputs)); }
// The conversion uses the current entering dry and wet bulbs, which fix the air density. Setting
// DryBulbOn or WetBulbOn after ma therefore changes the ma reported later.
HRESULT TCoil::put_ma(double value) {
  return Put(FInputs.AirVelocity, CoilModel::VelocityFromMassFlow(*FCoil, FInputs, value), L"ma");
}

// The output is the total cooling, for clients that want just that.
HRESULT TCoil::Calculate(double* value) {
  try {
    // Only allocation failure is caught; if it happens, the previous results stay in place.
    FResults = CoilModel::Calculate(*FCoil, FInputs);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A null pointer is allowed: the calculation still runs and updates the results.
  if (value) *value = FResults.Qt;
  return S_OK;
}

HRESULT TCoil::get_Qt(double* value) { return Get(value, FResults.Qt); }
HRESULT TCoil::get_Qs(double* value) { return Get(value, FResults.Qs); }
HRESULT TCoil::get_DBo(double* value) { return Get(value, FResults.DBo); }
HRESULT TCoil::get_WBo(double* value) { return Get(value, FResults.WBo); }
HRESULT TCoil::get_CalcError(LONG* value) {
  if (!value) return E_POINTER;
  *value = FResults.Error ? 1 : 0;
  return S_OK;
}
HRESULT TCoil::get_WetBulbOn(double* value) { return Get(value, FInputs.WetBulbOn); }
HRESULT TCoil::put_WetBulbOn(double value) { return Put(FInputs.WetBulbOn, value, L"WetBulbOn"); }

// ---- the factory ---------------------------------------------------------------
HRESULT TFactory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only IUnknown and IClassFactory are answered.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG TFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }

ULONG TFactory::Release() {
  const LONG refs = InterlockedDecrement(&FRefs);
  if (refs == 0) delete this;
  return static_cast<ULONG>(refs);
}

HRESULT TFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Aggregation is refused.
  if (outer) return CLASS_E_NOAGGREGATION;
  // Both makers in use allocate with nothrow, so null here means out of memory.
  TCoil* coil = FMaker();
  if (!coil) return E_OUTOFMEMORY;
  const HRESULT hr = coil->QueryInterface(riid, object);
  // Called after QueryInterface, so when the interface was found, the reference it added keeps the
  // new coil alive.
  coil->Release();
  return hr;
}

HRESULT TFactory::LockServer(BOOL lock) {
  // In the local server, unlocking to zero runs LastUnlock and ends the process.
  if (lock)
    Lock();
  else
    Unlock();
  return S_OK;
}

// ---- registration ----------------------------------------------------------------
HRESULT RegisterClassKeys(const CLSID& clsid, const wchar_t* progId, const wchar_t* description,
                          const wchar_t* serverKey, const std::wstring& serverValue, const wchar_t* threadingModel) {
  // Writes under HKCR: CLSID\{guid} with the description, its server subkey with the path, an
  // optional ThreadingModel (null for the local server), the ProgID subkey, the ProgID key itself
  // and ProgID\CLSID. The first failure stops the chain; keys already written are left in place.
  const std::wstring classKey = L"CLSID\\" + GuidText(clsid);
  HRESULT hr = SetString(HKEY_CLASSES_ROOT, classKey, nullptr, description);
  if (SUCCEEDED(hr)) hr = SetString(HKEY_CLASSES_ROOT, classKey + L"\\" + serverKey, nullptr, serverValue);
  if (SUCCEEDED(hr) && threadingModel)
    hr = SetString(HKEY_CLASSES_ROOT, classKey + L"\\" + serverKey, L"ThreadingModel", threadingModel);
  if (SUCCEEDED(hr)) hr = SetString(HKEY_CLASSES_ROOT, classKey + L"\\ProgID", nullptr, progId);
  if (SUCCEEDED(hr)) hr = SetString(HKEY_CLASSES_ROOT, progId, nullptr, description);
  if (SUCCEEDED(hr)) hr = SetString(HKEY_CLASSES_ROOT, std::wstring(progId) + L"\\CLSID", nullptr, GuidText(clsid));
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClassKeys(const CLSID& clsid, const wchar_t* progId) {
  // Both deletion results are ignored, so this always returns S_OK.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsid)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
  return S_OK;
}

HRESULT RegisterTypeLibrary() {
  ITypeLib* library = nullptr;
  // REGKIND_REGISTER registers the library as it loads it.
  HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_REGISTER, &library);
  if (library) library->Release();
  return hr;
}

HRESULT UnregisterTypeLibrary() {
  ITypeLib* library = nullptr;
  // The library is loaded without registering it, only to read the GUID, version, locale and
  // system kind that UnRegisterTypeLib needs.
  HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  TLIBATTR* attr = nullptr;
  hr = library->GetLibAttr(&attr);
  if (SUCCEEDED(hr)) {
    hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    library->ReleaseTLibAttr(attr);
  }
  library->Release();
  return hr;
}

}  // namespace KeltCoilWin
