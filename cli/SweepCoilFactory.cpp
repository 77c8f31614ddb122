#include "cli/SweepCoilFactory.h"

#include <string>

#include "server/CoKeltCoil.h"

void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup) {
  // What the server refuses as no valid input is the command line's mistake.
  for (const TSetupStep& step : setup) {
    if (step.Kind == TSetupStep::TKind::skModel) {
      TBStr model(step.Model);
      const HRESULT hr = coil.put_CoilModel(model.Get());
      if (hr == E_INVALIDARG)
        throw ESweepUsage("--model: the coil server does not know the model \"" + step.Model +
                          "\": " + SysErrorMessage(hr));
      OleCheck(hr);
    } else {
      const HRESULT hr = (coil.*LoopInputs[step.Input].Put)(step.Value);
      if (hr == E_INVALIDARG)
        throw ESweepUsage("--set: " + std::string(LoopInputs[step.Input].Name) + " = " + ValueText(step.Value) +
                          " refused by the coil server: " + SysErrorMessage(hr));
      OleCheck(hr);
    }
  }
}

TCoilFactory SweepCoilFactory(const TSweepArgs& args) {
  return [clsid = args.Class, local = args.LocalOnly, setup = args.Setup] {
    ComPtr<IKeltCoil> coil;
    try {
      coil = CoKeltCoil::Create(clsid, local ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER);
    } catch (const EOleSysError& e) {
      if (e.ErrorCode() != REGDB_E_CLASSNOTREG) throw;
      // Says how to register it.
      throw ESweepUsage(std::string(e.what()) + ". Register the server for this user: its library with " +
                        "\"kregsvr LIBRARY.so\" (in-process), or its program with \"PROGRAM --regserver\" (a " +
                        "local server); ./run.sh registers the bundled coil server.");
    }
    ApplySetup(*coil.Get(), setup);
    return coil;
  };
}
