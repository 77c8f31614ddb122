// The local-server executable: the same TKeltCoil served in a process of its
// own. `KeltCoilServer --regserver` registers it for the current user.
#include "ComServer.h"
#include "KeltCoil.h"
#include "KeltCoilProxy.h"

int main(int argc, char** argv) {
  RegisterKeltCoilInterface();
  return LocalServerMain(argc, argv, {{CLASS_KeltCoil, KeltCoilDescription, &GetKeltCoilClassObject}});
}
