#pragma once
// One marshaller for every remotable interface. An interface is described once,
// by the list of its operations (member pointers in vtable order, after
// IUnknown's); the argument kinds come from the operations' own signatures, so
// the table cannot disagree with the interface. From that table the runtime
// makes the stub (server side) and the proxy's calls (client side).
//
//   struct TKeltCoilOps { using Interface = IKeltCoil;
//                          static constexpr auto List = std::make_tuple(&IKeltCoil::get_CoilModel, ...); };
//   class TKeltCoilProxy final : public TProxy<TKeltCoilOps> {
//     HRESULT get_CoilModel(BSTR* v) override { return Call<0>(v); } ... };
//   CoRegisterInterface(MakeInterfaceInfo<TKeltCoilOps, TKeltCoilProxy>());
#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Com.h"
#include "ComWire.h"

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

// The server side of a call: hands out objects that a call returns.
class TStubContext {
public:
  // Takes over the reference of an object a call returned; its id for the client.
  virtual uint32_t MarshalObject(IUnknown* object) = 0;

protected:
  ~TStubContext() = default;
};

// The client side of one remote object, which every interface proxy on it uses.
class TProxyHost {
public:
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // Sends one call and waits for its reply; values are the call's in and out
  // markers on entry and the reply's out values on success.
  virtual HRESULT Invoke(const IID& iid, uint16_t method, std::vector<TValue>& values) = 0;
  // An object id that a reply handed out, as an interface pointer for the caller.
  virtual HRESULT Unmarshal(uint32_t object, const IID& iid, void** out) = 0;

protected:
  ~TProxyHost() = default;
};

using TStubInvoke = HRESULT (*)(IUnknown* object, std::vector<TValue>& values, TStubContext& context);

struct TInterfaceInfo {
  IID Iid{};
  const char* Name = "";
  std::vector<std::vector<TArgKind>> Kinds;  // per operation
  std::vector<TStubInvoke> Stubs;            // per operation
  IUnknown* (*MakeProxy)(TProxyHost& host) = nullptr;
  void (*DeleteProxy)(IUnknown* proxy) = nullptr;
};

constexpr HRESULT BadStubData() { return HResultFromWin32(RPC_X_BAD_STUB_DATA); }

// ---- stub ---------------------------------------------------------------------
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

template <class TOps, size_t N>
using OpType = std::remove_cv_t<std::tuple_element_t<N, std::remove_cv_t<decltype(TOps::List)>>>;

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

// ---- proxy --------------------------------------------------------------------
// The base of an interface proxy: IUnknown goes to the remote object's host,
// and Call<N> marshals operation N of the table.
template <class TOps>
class TProxy : public TOps::Interface {
public:
  using Interface = typename TOps::Interface;
  explicit TProxy(TProxyHost& host) : FHost(host) {}
  virtual ~TProxy() = default;
  HRESULT QueryInterface(const IID& iid, void** object) override { return FHost.QueryInterface(iid, object); }
  uint32_t AddRef() override { return FHost.AddRef(); }
  uint32_t Release() override { return FHost.Release(); }

protected:
  template <size_t N, class... A>
  HRESULT Call(A&&... args) {
    using TArgs = typename TOperation<OpType<TOps, N>>::Args;
    static_assert(std::is_same_v<typename TOperation<OpType<TOps, N>>::Interface, Interface>);
    return CallWith<N>(TArgs{std::forward<A>(args)...}, std::make_index_sequence<std::tuple_size_v<TArgs>>{});
  }

private:
  template <size_t N, class TArgs, size_t... I>
  HRESULT CallWith(TArgs args, std::index_sequence<I...>) {
    std::vector<TValue> values;
    values.reserve(sizeof...(I));
    const IID* iid = nullptr;
    if (!(Put(values, std::get<I>(args), iid) && ...)) return CLASS_E_NOAGGREGATION;
    HRESULT hr = FHost.Invoke(Interface::Iid, static_cast<uint16_t>(N), values);
    iid = nullptr;
    size_t next = 0;
    HRESULT fault = S_OK;
    if (SUCCEEDED(hr)) {
      (Take<std::tuple_element_t<I, TArgs>>(values, next, std::get<I>(args), iid, fault), ...);
      if (SUCCEEDED(fault) && next != values.size()) fault = BadStubData();
      if (FAILED(fault)) {
        hr = fault;
        (Release<std::tuple_element_t<I, TArgs>>(std::get<I>(args)), ...);
      }
    }
    if (FAILED(hr)) (Clear<std::tuple_element_t<I, TArgs>>(std::get<I>(args)), ...);
    return hr;
  }

  static TValue Marker(TArgKind kind, bool given) {
    TValue v;
    v.Kind = kind;
    v.Integer = given ? 1 : 0;
    return v;
  }
  static bool Put(std::vector<TValue>& values, BSTR a, const IID*&) {
    TValue v;
    v.Kind = TArgKind::InText;
    v.Text.assign(a ? a : u"", SysStringLen(a));
    values.push_back(std::move(v));
    return true;
  }
  static bool Put(std::vector<TValue>& values, double a, const IID*&) {
    TValue v;
    v.Kind = TArgKind::InReal;
    v.Real = a;
    values.push_back(v);
    return true;
  }
  static bool Put(std::vector<TValue>& values, int32_t a, const IID*&) {
    TValue v;
    v.Kind = TArgKind::InInteger;
    v.Integer = a;
    values.push_back(v);
    return true;
  }
  static bool Put(std::vector<TValue>& values, const IID& a, const IID*& iid) {
    TValue v;
    v.Kind = TArgKind::InIid;
    v.Iid = a;
    values.push_back(v);
    iid = &a;
    return true;
  }
  static bool Put(std::vector<TValue>& values, IUnknown* a, const IID*&) {
    values.push_back(Marker(TArgKind::InNullUnknown, false));
    return a == nullptr;
  }
  static bool Put(std::vector<TValue>& values, BSTR* a, const IID*&) {
    return values.push_back(Marker(TArgKind::OutText, a)), true;
  }
  static bool Put(std::vector<TValue>& values, double* a, const IID*&) {
    return values.push_back(Marker(TArgKind::OutReal, a)), true;
  }
  static bool Put(std::vector<TValue>& values, int32_t* a, const IID*&) {
    return values.push_back(Marker(TArgKind::OutInteger, a)), true;
  }
  static bool Put(std::vector<TValue>& values, void** a, const IID*&) {
    return values.push_back(Marker(TArgKind::OutObject, a)), true;
  }

  static const TValue* Next(std::vector<TValue>& values, size_t& next, TArgKind kind, HRESULT& fault) {
    if (next >= values.size() || values[next].Kind != kind) return fault = BadStubData(), nullptr;
    return &values[next++];
  }
  template <class A, class TArg>
  void Take(std::vector<TValue>& values, size_t& next, TArg&& a, const IID*& iid, HRESULT& fault) {
    if constexpr (std::is_same_v<A, const IID&>) {
      iid = &a;
    } else if constexpr (ComWire::IsOut(TArgTraits<A>::Kind)) {
      const TValue* v = Next(values, next, TArgTraits<A>::Kind, fault);
      if (!v || !a) return;
      if constexpr (std::is_same_v<A, BSTR*>)
        *a = SysAllocStringLen(v->Text.data(), static_cast<uint32_t>(v->Text.size()));
      else if constexpr (std::is_same_v<A, double*>)
        *a = v->Real;
      else if constexpr (std::is_same_v<A, int32_t*>)
        *a = v->Integer;
      else if constexpr (std::is_same_v<A, void**>) {
        *a = nullptr;
        if (v->Object == 0) return;
        const HRESULT hr = iid ? FHost.Unmarshal(v->Object, *iid, a) : BadStubData();
        if (FAILED(hr) && SUCCEEDED(fault)) fault = hr;
      }
    }
  }
  // What a reply filled in before a later part of it proved bad is given back.
  template <class A, class TArg>
  static void Release(TArg&& a) {
    if constexpr (std::is_same_v<A, BSTR*>) {
      if (a) SysFreeString(*a), *a = nullptr;
    } else if constexpr (std::is_same_v<A, void**>) {
      if (a && *a) static_cast<IUnknown*>(*a)->Release(), *a = nullptr;
    }
  }
  // A failed call hands back no text and no object.
  template <class A, class TArg>
  static void Clear(TArg&& a) {
    if constexpr (std::is_same_v<A, BSTR*> || std::is_same_v<A, void**>)
      if (a) *a = nullptr;
  }

  TProxyHost& FHost;
};

template <class TOps, class TProxyClass>
TInterfaceInfo MakeInterfaceInfo(const char* name) {
  TInterfaceInfo info;
  info.Iid = TOps::Interface::Iid;
  info.Name = name;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((info.Kinds.emplace_back(TOperation<OpType<TOps, I>>::Kinds.begin(), TOperation<OpType<TOps, I>>::Kinds.end()),
      info.Stubs.push_back(&StubInvoke<std::get<I>(TOps::List)>)),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<decltype(TOps::List)>>{});
  info.MakeProxy = [](TProxyHost& host) -> IUnknown* { return new TProxyClass(host); };
  info.DeleteProxy = [](IUnknown* proxy) { delete static_cast<TProxyClass*>(proxy); };
  return info;
}

}  // namespace ComMarshal

// Makes an interface remotable: local servers and their clients both register
// every interface they pass across (IUnknown and IClassFactory are built in).
void CoRegisterInterface(const ComMarshal::TInterfaceInfo& info);
const ComMarshal::TInterfaceInfo* CoFindInterface(const IID& iid);
