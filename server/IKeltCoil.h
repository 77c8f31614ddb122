#pragma once
// The controller's view of the coil calculation server: one dual interface with
// twenty operations after IDispatch's. Every operation returns a result code;
// an output goes through a pointer in the last argument. This header is the
// contract between client and server, like an imported type library.
#include "platform/com/Com.h"
#include "server/KeltCoilIds.h"

// The operations in vtable order after IDispatch's, each with its one
// parameter: the interface, the proxy and its table are made from this list.
// clang-format off
#define KELT_COIL_OPERATIONS(X)                                                  \
  X(get_CoilModel, BSTR*)     /*  1 */                                           \
  X(put_CoilModel, BSTR)      /*  2 */                                           \
  X(get_DryBulbOn, double*)   /*  3 */                                           \
  X(put_DryBulbOn, double)    /*  4 */                                           \
  X(get_Qai, double*)         /*  5 */                                           \
  X(put_Qai, double)          /*  6: sets the face velocity from an air volume */\
  X(get_AirVelocity, double*) /*  7 */                                           \
  X(put_AirVelocity, double)  /*  8 */                                           \
  X(get_Discharge, double*)   /*  9 */                                           \
  X(put_Discharge, double)    /* 10 */                                           \
  X(get_ma, double*)          /* 11 */                                           \
  X(put_ma, double)           /* 12: sets the face velocity from a mass flow */  \
  X(Calculate, double*)       /* 13: its output is Qt */                         \
  X(get_Qt, double*)          /* 14 */                                           \
  X(get_Qs, double*)          /* 15 */                                           \
  X(get_DBo, double*)         /* 16 */                                           \
  X(get_WBo, double*)         /* 17 */                                           \
  X(get_CalcError, int32_t*)  /* 18 */                                           \
  X(get_WetBulbOn, double*)   /* 19 */                                           \
  X(put_WetBulbOn, double)    /* 20 */
// clang-format on

struct IKeltCoil : IDispatch {
  static constexpr IID Iid = IID_IKeltCoil;

#define KELT_COIL_DECLARE(name, type) virtual HRESULT name(type value) = 0;
  KELT_COIL_OPERATIONS(KELT_COIL_DECLARE)
#undef KELT_COIL_DECLARE

protected:
  ~IKeltCoil() = default;
};
