// The local-server executable: the same TKeltCoil served in a process of its
// own. `KeltCoilServer --regserver` registers it for the current user.
#include "coilserver/KeltCoil.h"
#include "platform/com/ComServer.h"
#include "server/KeltCoilProxy.h"

int main(int argc, char** argv) {
  RegisterKeltCoilInterface();
  return LocalServerMain(argc, argv, {{CLASS_KeltCoil, KeltCoilDescription, &GetKeltCoilClassObject}});
}
