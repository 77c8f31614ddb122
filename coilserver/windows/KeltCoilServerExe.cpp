// The local server: the same coil object in a process of its own, reached
// through the type library's marshaler. /RegServer and /UnregServer write and
// remove its registration; the system's COM runtime starts it with -Embedding.
#include "KeltCoilWin.h"

#include <shellapi.h>

#include <cwchar>

using namespace KeltCoilWin;

namespace {

DWORD MainThread = 0;

bool IsOption(const wchar_t* arg, const wchar_t* name) {
  return (arg[0] == L'/' || arg[0] == L'-') && _wcsicmp(arg + 1, name) == 0;
}

int Serve() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  MainThread = GetCurrentThreadId();
  // The process ends when its last object is released.
  SetLastUnlock([] { PostThreadMessageW(MainThread, WM_QUIT, 0, 0); });
  auto* factory = new TFactory([]() -> TCoil* { return new (std::nothrow) TCoil(IID_IKeltCoil); });
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(CLSID_KeltCoil, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  if (SUCCEEDED(hr)) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    CoRevokeClassObject(cookie);
  }
  CoUninitialize();
  return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int main() {
  SetModule(GetModuleHandleW(nullptr));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i) {
    if (IsOption(argv[i], L"RegServer")) {
      HRESULT hr = RegisterClassKeys(CLSID_KeltCoil, L"KeltCoil.Coil", L"Coil calculation server", L"LocalServer32",
                                     L"\"" + ModulePath() + L"\"", nullptr);
      if (SUCCEEDED(hr)) hr = RegisterTypeLibrary();
      if (FAILED(hr)) std::fwprintf(stderr, L"KeltCoilServer: registration failed (0x%08lX)\n", hr);
      return FAILED(hr) ? 1 : 0;
    }
    if (IsOption(argv[i], L"UnregServer")) {
      UnregisterTypeLibrary();
      return FAILED(UnregisterClassKeys(CLSID_KeltCoil, L"KeltCoil.Coil")) ? 1 : 0;
    }
    if (IsOption(argv[i], L"Embedding")) return Serve();
  }
  std::fwprintf(stderr, L"usage: KeltCoilServer /RegServer | /UnregServer\n");
  return 2;
}
