#pragma once
// IKeltCoil across processes: the table of its twenty operations, from which
// the runtime's one marshaller makes the proxy's calls and the stub.
#include "server/KeltCoilOps.h"

// Registers IKeltCoil with the component runtime (clients and local servers
// alike); repeated calls do nothing more.
void RegisterKeltCoilInterface();
