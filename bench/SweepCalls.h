#pragma once
// The server calls of a sweep alone, in the sweep's order, without formatting,
// writing, progress or events: the floor that every way of running a sweep is
// measured against.
#include "server/IKeltCoil.h"
#include "sweep/LoopVars.h"

// Runs every level of vars, outermost first (records in table order by Order).
inline void RunServerCallsAlone(IKeltCoil& coil, const TLoopVars& vars) {
  auto level = [&](auto& self, int order) -> void {
    const int r = FindLoopOrder(vars, order);
    const TLoopVar& v = vars[r];
    const double step = (v.End - v.Start) / (v.Count - 1);
    for (int i = 0; i < v.Count; ++i) {
      (coil.*LoopInputs[r].Put)(i * step + v.Start);
      TBStr model;
      coil.get_CoilModel(model.Put());
      coil.put_CoilModel(model.Get());
      double d;
      coil.get_AirVelocity(&d);
      coil.put_AirVelocity(d);
      if (FindLoopOrder(vars, v.Order) >= 0) {
        self(self, v.Order);
        continue;
      }
      int32_t e;
      coil.Calculate(&d);
      coil.get_CalcError(&e);
      double results[10];
      coil.get_ma(&results[0]), coil.get_Qai(&results[1]), coil.get_AirVelocity(&results[2]);
      coil.get_DryBulbOn(&results[3]), coil.get_WetBulbOn(&results[4]), coil.get_Discharge(&results[5]);
      coil.get_Qt(&results[6]), coil.get_Qs(&results[7]), coil.get_DBo(&results[8]), coil.get_WBo(&results[9]);
      volatile double sink = results[9];
      (void)sink;
    }
  };
  if (FindLoopOrder(vars, 0) >= 0) level(level, 0);
}
