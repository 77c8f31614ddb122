#pragma once
// The bundled coil model as a Windows COM object behind the IKeltCoil that
// KeltCoil.idl describes: the same model sources as the Linux server, the
// system's BSTRs, its IDispatch from the type library, its error objects.
// Shared by the in-process server, the local server and the tests' servers.
#include <windows.h>
// olectl.h (SELFREG_E_CLASS) needs windows.h before it.
#include <olectl.h>

#include <string>

#include "KeltCoil.h"
#include "coilserver/CoilModel.h"

namespace KeltCoilWin {

// The module's own file, whose type library resource describes IKeltCoil.
void SetModule(HMODULE module);
HMODULE Module();

// Objects and locks alive in the module: a server may unload or end at zero.
void Lock();
void Unlock();
LONG Locks();
// Called when the last object or lock goes (a local server ends then).
void SetLastUnlock(void (*onLast)());

// The coil object. iid is the identifier it answers for the IKeltCoil shape
// (the bundled one, or a test server's own).
class TCoil : public IKeltCoil {
public:
  explicit TCoil(const IID& iid);
  virtual ~TCoil();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch, through the type library
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excepInfo, UINT* argErr) override;
  // IKeltCoil
  HRESULT STDMETHODCALLTYPE get_CoilModel(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_CoilModel(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_DryBulbOn(double* value) override;
  HRESULT STDMETHODCALLTYPE put_DryBulbOn(double value) override;
  HRESULT STDMETHODCALLTYPE get_Qai(double* value) override;
  HRESULT STDMETHODCALLTYPE put_Qai(double value) override;
  HRESULT STDMETHODCALLTYPE get_AirVelocity(double* value) override;
  HRESULT STDMETHODCALLTYPE put_AirVelocity(double value) override;
  HRESULT STDMETHODCALLTYPE get_Discharge(double* value) override;
  HRESULT STDMETHODCALLTYPE put_Discharge(double value) override;
  HRESULT STDMETHODCALLTYPE get_ma(double* value) override;
  HRESULT STDMETHODCALLTYPE put_ma(double value) override;
  HRESULT STDMETHODCALLTYPE Calculate(double* value) override;
  HRESULT STDMETHODCALLTYPE get_Qt(double* value) override;
  HRESULT STDMETHODCALLTYPE get_Qs(double* value) override;
  HRESULT STDMETHODCALLTYPE get_DBo(double* value) override;
  HRESULT STDMETHODCALLTYPE get_WBo(double* value) override;
  HRESULT STDMETHODCALLTYPE get_CalcError(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_WetBulbOn(double* value) override;
  HRESULT STDMETHODCALLTYPE put_WetBulbOn(double value) override;

protected:
  // A failure with its description, as the system's error object carries it.
  HRESULT Fail(HRESULT hr, const std::wstring& description);
  const CoilModel::TCoilInputs& Inputs() const { return FInputs; }

private:
  static HRESULT Get(double* value, double current);
  HRESULT Put(double& input, double value, const wchar_t* name);

  LONG FRefs = 1;
  IID FIid;
  ITypeInfo* FTypeInfo = nullptr;
  const CoilModel::TCoilGeometry* FCoil;
  CoilModel::TCoilInputs FInputs;
  CoilModel::TCoilResults FResults;
};

// A class factory for one kind of coil object.
using TCoilMaker = TCoil* (*)();
class TFactory : public IClassFactory {
public:
  explicit TFactory(TCoilMaker maker) : FMaker(maker) {}
  virtual ~TFactory() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
  LONG FRefs = 1;
  TCoilMaker FMaker;
};

// Registration under HKEY_CLASSES_ROOT: the class with its server key
// ("InprocServer32" with a threading model, or "LocalServer32"), its ProgID,
// and the type library in the module.
HRESULT RegisterClassKeys(const CLSID& clsid, const wchar_t* progId, const wchar_t* description,
                          const wchar_t* serverKey, const std::wstring& serverValue, const wchar_t* threadingModel);
HRESULT UnregisterClassKeys(const CLSID& clsid, const wchar_t* progId);
HRESULT RegisterTypeLibrary();
HRESULT UnregisterTypeLibrary();

std::wstring ModulePath();
std::wstring GuidText(const GUID& guid);

}  // namespace KeltCoilWin
