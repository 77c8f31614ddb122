#pragma once
// Operation reflection: an interface is described once, by the list of its
// operations (member pointers in vtable order, after IUnknown's); the argument
// kinds come from the operations' own signatures, so the table cannot disagree
// with the interface. From that table the runtime makes the stub (ComStub.h),
// the proxy's calls (ComProxy.h) and batches of calls (ComCallBatch.h); an
// interface becomes remotable through the interface table (ComInterfaces.h).
//
//   struct TKeltCoilOps { using Interface = IKeltCoil;
//                          static constexpr std::tuple List{&IKeltCoil::get_CoilModel, ...}; };
//   class TKeltCoilProxy final : public TProxy<TKeltCoilOps> {
//     HRESULT get_CoilModel(BSTR* v) override { return CallOp<&IKeltCoil::get_CoilModel>(v); } ... };
//   CoRegisterInterface(MakeInterfaceInfo<TKeltCoilOps, TKeltCoilProxy>());
#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "platform/com/Com.h"
#include "platform/com/ComWire.h"

namespace ComMarshal {

using ComWire::TArgKind;
using ComWire::TValue;

// One line per argument kind: the table reads best unwrapped.
// clang-format off
template <class T> struct TArgTraits;
template <> struct TArgTraits<BSTR> { static constexpr TArgKind Kind = TArgKind::InText; };
template <> struct TArgTraits<BSTR*> { static constexpr TArgKind Kind = TArgKind::OutText; };
template <> struct TArgTraits<double> { static constexpr TArgKind Kind = TArgKind::InReal; };
template <> struct TArgTraits<double*> { static constexpr TArgKind Kind = TArgKind::OutReal; };
template <> struct TArgTraits<int32_t> { static constexpr TArgKind Kind = TArgKind::InInteger; };
template <> struct TArgTraits<int32_t*> { static constexpr TArgKind Kind = TArgKind::OutInteger; };
template <> struct TArgTraits<const IID&> { static constexpr TArgKind Kind = TArgKind::InIid; };
template <> struct TArgTraits<void**> { static constexpr TArgKind Kind = TArgKind::OutObject; };
template <> struct TArgTraits<IUnknown*> { static constexpr TArgKind Kind = TArgKind::InNullUnknown; };

// clang-format on
template <class M>
struct TOperation;
template <class C, class... A>
struct TOperation<HRESULT (C::*)(A...)> {
  using Interface = C;
  using Args = std::tuple<A...>;
  static constexpr std::array<TArgKind, sizeof...(A)> Kinds{TArgTraits<A>::Kind...};
};

// The member pointer type of the table's operation N.
template <class TOps, size_t N>
using OpType = std::remove_cv_t<std::tuple_element_t<N, std::remove_cv_t<decltype(TOps::List)>>>;

// The position of an operation in its interface's table, found at compile time.
template <auto V>
struct TConstant {};
template <class TOps, auto Op, size_t I = 0>
constexpr size_t OpIndex() {
  constexpr size_t count = std::tuple_size_v<std::remove_cv_t<decltype(TOps::List)>>;
  static_assert(I < count, "the operation is not in the interface's table");
  if constexpr (std::is_same_v<TConstant<std::get<I>(TOps::List)>, TConstant<Op>>)
    return I;
  else
    return OpIndex<TOps, Op, I + 1>();
}

// The result of a call whose values do not fit its operation, on either side.
constexpr HRESULT BadStubData() { return HResultFromWin32(RPC_X_BAD_STUB_DATA); }

}  // namespace ComMarshal
