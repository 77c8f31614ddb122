#pragma once
// IKeltCoil across processes: the table of its twenty operations, from which
// the runtime's one marshaller makes the proxy's calls and the stub.
#include <tuple>

#include "platform/com/ComMarshal.h"
#include "server/IKeltCoil.h"

struct TKeltCoilOps {
  using Interface = IKeltCoil;
  // In vtable order after IDispatch's, from the interface's own list.
#define KELT_COIL_MEMBER(name, type) &IKeltCoil::name,
  static constexpr std::tuple List{KELT_COIL_OPERATIONS(KELT_COIL_MEMBER)};
#undef KELT_COIL_MEMBER
};

// Registers IKeltCoil with the component runtime (clients and local servers
// alike); repeated calls do nothing more.
void RegisterKeltCoilInterface();
