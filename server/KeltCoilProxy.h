#pragma once
// IKeltCoil across processes: the table of its twenty operations, from which
// the runtime's one marshaller makes the proxy's calls and the stub.
#include <tuple>

#include "ComMarshal.h"
#include "IKeltCoil.h"

struct TKeltCoilOps {
  using Interface = IKeltCoil;
  // In vtable order after IDispatch's; the index is the operation's number - 1.
  static constexpr auto List = std::make_tuple(
      &IKeltCoil::get_CoilModel, &IKeltCoil::put_CoilModel, &IKeltCoil::get_DryBulbOn, &IKeltCoil::put_DryBulbOn,
      &IKeltCoil::get_Qai, &IKeltCoil::put_Qai, &IKeltCoil::get_AirVelocity, &IKeltCoil::put_AirVelocity,
      &IKeltCoil::get_Discharge, &IKeltCoil::put_Discharge, &IKeltCoil::get_ma, &IKeltCoil::put_ma,
      &IKeltCoil::Calculate, &IKeltCoil::get_Qt, &IKeltCoil::get_Qs, &IKeltCoil::get_DBo, &IKeltCoil::get_WBo,
      &IKeltCoil::get_CalcError, &IKeltCoil::get_WetBulbOn, &IKeltCoil::put_WetBulbOn);
};

// Registers IKeltCoil with the component runtime (clients and local servers
// alike); repeated calls do nothing more.
void RegisterKeltCoilInterface();
