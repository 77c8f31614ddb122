/*
 * Builds the factory a run calls for each server object: it creates an object of the requested
 * class, using a local server only with --local, and applies the setup steps of the command line
 * before returning it.
 */
#include "cli/SweepCoilFactory.h"

#include <string>

#include "server/CoKeltCoil.h"

TCoilFactory SweepCoilFactory(const TSweepArgs& args) {
  // The captures are copies, so the factory does not depend on args outliving it.
  return [clsid = args.Class, local = args.LocalOnly, setup = args.Setup] {
    ComPtr<IKeltCoil> coil;
    try {
      coil = CoKeltCoil::Create(clsid, local ? CLSCTX_LOCAL_SERVER : CLSCTX_SERVER);
    } catch (const EOleSysError& e) {
      // Only an unregistered class gets the registration hint; any other error is rethrown
      // unchanged.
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
