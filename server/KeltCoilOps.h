#pragma once
// IKeltCoil's operations as a table, in vtable order: what the runtime makes
// its proxy and stub from, and what a batch of calls to a coil names.
#include <tuple>

#include "platform/com/ComOps.h"
#include "server/IKeltCoil.h"

struct TKeltCoilOps {
  using Interface = IKeltCoil;
  // In vtable order after IDispatch's, from the interface's own list.
#define KELT_COIL_MEMBER(name, type) &IKeltCoil::name,
  static constexpr std::tuple List{KELT_COIL_OPERATIONS(KELT_COIL_MEMBER)};
#undef KELT_COIL_MEMBER
};
