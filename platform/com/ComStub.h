#pragma once
// The server side of a call: the values from the wire become the operation's
// arguments, the operation is called, and its out values go back on the wire.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComOps.h"

namespace ComMarshal {

// The server side of a call: hands out objects that a call returns.
class TStubContext {
public:
  // Takes over the reference of an object a call returned; its id for the client.
  virtual uint32_t MarshalObject(IUnknown* object) = 0;

protected:
  ~TStubContext() = default;
};

using TStubInvoke = HRESULT (*)(IUnknown* object, std::vector<TValue>& values, TStubContext& context);

// One argument of a call on the server side: filled from the wire, passed to
// the operation, and its out value written back.
template <class A>
struct TStubArg;
template <>
struct TStubArg<BSTR> {
  TBStr Holder;
  void Load(const TValue& v) { *Holder.Put() = SysAllocStringLen(v.Text.data(), static_cast<uint32_t>(v.Text.size())); }
  BSTR Get() { return Holder.Get(); }
  void Store(std::vector<TValue>&, TStubContext&, const IID*) {}
};
template <class T, TArgKind K>
struct TStubOutScalar {
  T Value{};
  bool Given = false;
  void Load(const TValue& v) { Given = v.Integer != 0; }
  T* Get() { return Given ? &Value : nullptr; }
  void Store(std::vector<TValue>& outs, TStubContext&, const IID*) {
    TValue v;
    v.Kind = K;
    if constexpr (std::is_same_v<T, double>)
      v.Real = Value;
    else
      v.Integer = Value;
    outs.push_back(std::move(v));
  }
};
template <>
struct TStubArg<double*> : TStubOutScalar<double, TArgKind::OutReal> {};
template <>
struct TStubArg<int32_t*> : TStubOutScalar<int32_t, TArgKind::OutInteger> {};
template <>
struct TStubArg<BSTR*> {
  TBStr Holder;
  bool Given = false;
  void Load(const TValue& v) { Given = v.Integer != 0; }
  BSTR* Get() { return Given ? Holder.Put() : nullptr; }
  void Store(std::vector<TValue>& outs, TStubContext&, const IID*) {
    TValue v;
    v.Kind = TArgKind::OutText;
    v.Text.assign(Holder.Get(), SysStringLen(Holder.Get()));
    outs.push_back(std::move(v));
  }
};
template <>
struct TStubArg<double> {
  double Value = 0;
  void Load(const TValue& v) { Value = v.Real; }
  double Get() { return Value; }
  void Store(std::vector<TValue>&, TStubContext&, const IID*) {}
};
template <>
struct TStubArg<int32_t> {
  int32_t Value = 0;
  void Load(const TValue& v) { Value = v.Integer; }
  int32_t Get() { return Value; }
  void Store(std::vector<TValue>&, TStubContext&, const IID*) {}
};
template <>
struct TStubArg<const IID&> {
  IID Value{};
  void Load(const TValue& v) { Value = v.Iid; }
  const IID& Get() { return Value; }
  void Store(std::vector<TValue>&, TStubContext&, const IID*) {}
};
template <>
struct TStubArg<IUnknown*> {
  void Load(const TValue&) {}
  IUnknown* Get() { return nullptr; }
  void Store(std::vector<TValue>&, TStubContext&, const IID*) {}
};
// Every interface derives from IUnknown first, so the returned pointer is one.
template <>
struct TStubArg<void**> {
  void* Value = nullptr;
  bool Given = false;
  void Load(const TValue& v) { Given = v.Integer != 0; }
  void** Get() { return Given ? &Value : nullptr; }
  void Store(std::vector<TValue>& outs, TStubContext& context, const IID*) {
    TValue v;
    v.Kind = TArgKind::OutObject;
    v.Object = Value ? context.MarshalObject(static_cast<IUnknown*>(std::exchange(Value, nullptr))) : 0;
    outs.push_back(std::move(v));
  }
  ~TStubArg() {
    if (Value) static_cast<IUnknown*>(Value)->Release();  // a failed call that still returned one
  }
};

template <auto Op>
HRESULT StubInvoke(IUnknown* object, std::vector<TValue>& values, TStubContext& context) {
  using TOp = TOperation<decltype(Op)>;
  constexpr size_t count = TOp::Kinds.size();
  bool fits = values.size() == count;
  for (size_t i = 0; fits && i < count; ++i) fits = values[i].Kind == TOp::Kinds[i];
  if (!fits) return values.clear(), BadStubData();
  return [&]<size_t... I>(std::index_sequence<I...>) {
    std::tuple<TStubArg<std::tuple_element_t<I, typename TOp::Args>>...> args;
    (std::get<I>(args).Load(values[I]), ...);
    auto* target = static_cast<typename TOp::Interface*>(object);
    const HRESULT hr = (target->*Op)(std::get<I>(args).Get()...);
    values.clear();
    if (SUCCEEDED(hr)) (std::get<I>(args).Store(values, context, nullptr), ...);
    return hr;
  }
  (std::make_index_sequence<count>{});
}

}  // namespace ComMarshal
