#pragma once
// One marshaller for every remotable interface. An interface is described once,
// by the list of its operations (member pointers in vtable order, after
// IUnknown's); the argument kinds come from the operations' own signatures, so
// the table cannot disagree with the interface. From that table the runtime
// makes the stub (server side) and the proxy's calls (client side).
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
#include <utility>
#include <vector>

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
  // Sends the calls in one frame and waits for the one reply: S_OK with the
  // calls made (up to and including the first that failed), each with its
  // result and out values; or why no reply came, with the calls undefined.
  virtual HRESULT InvokeBatch(const IID& iid, std::vector<ComWire::TBatchCall>& calls) = 0;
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

// ---- client side ----------------------------------------------------------------
// One argument of a call on the client side: put on the wire, and its out
// value taken from the reply into the caller's place.
namespace Args {

inline TValue Marker(TArgKind kind, bool given) {
  TValue v;
  v.Kind = kind;
  v.Integer = given ? 1 : 0;
  return v;
}
inline bool Put(std::vector<TValue>& values, BSTR a, const IID*&) {
  TValue v;
  v.Kind = TArgKind::InText;
  v.Text.assign(a ? a : u"", SysStringLen(a));
  values.push_back(std::move(v));
  return true;
}
inline bool Put(std::vector<TValue>& values, double a, const IID*&) {
  TValue v;
  v.Kind = TArgKind::InReal;
  v.Real = a;
  values.push_back(v);
  return true;
}
inline bool Put(std::vector<TValue>& values, int32_t a, const IID*&) {
  TValue v;
  v.Kind = TArgKind::InInteger;
  v.Integer = a;
  values.push_back(v);
  return true;
}
inline bool Put(std::vector<TValue>& values, const IID& a, const IID*& iid) {
  TValue v;
  v.Kind = TArgKind::InIid;
  v.Iid = a;
  values.push_back(v);
  iid = &a;
  return true;
}
inline bool Put(std::vector<TValue>& values, IUnknown* a, const IID*&) {
  values.push_back(Marker(TArgKind::InNullUnknown, false));
  return a == nullptr;
}
inline bool Put(std::vector<TValue>& values, BSTR* a, const IID*&) {
  return values.push_back(Marker(TArgKind::OutText, a)), true;
}
inline bool Put(std::vector<TValue>& values, double* a, const IID*&) {
  return values.push_back(Marker(TArgKind::OutReal, a)), true;
}
inline bool Put(std::vector<TValue>& values, int32_t* a, const IID*&) {
  return values.push_back(Marker(TArgKind::OutInteger, a)), true;
}
inline bool Put(std::vector<TValue>& values, void** a, const IID*&) {
  return values.push_back(Marker(TArgKind::OutObject, a)), true;
}

inline const TValue* Next(std::vector<TValue>& values, size_t& next, TArgKind kind, HRESULT& fault) {
  if (next >= values.size() || values[next].Kind != kind) return fault = BadStubData(), nullptr;
  return &values[next++];
}

// An out value of the reply into the caller's place; an object is unmarshalled
// as the interface that the call's IID argument named.
template <class A>
void Take(TProxyHost& host, std::vector<TValue>& values, size_t& next, A a, const IID* iid, HRESULT& fault) {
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
    const HRESULT hr = iid ? host.Unmarshal(v->Object, *iid, a) : BadStubData();
    if (FAILED(hr) && SUCCEEDED(fault)) fault = hr;
  }
}
// What a reply filled in before a later part of it proved bad is given back.
template <class A>
void Release(A a) {
  if constexpr (std::is_same_v<A, BSTR*>) {
    if (a) SysFreeString(*a), *a = nullptr;
  } else if constexpr (std::is_same_v<A, void**>) {
    if (a && *a) static_cast<IUnknown*>(*a)->Release(), *a = nullptr;
  }
}
// A failed call hands back no text and no object.
template <class A>
void Clear(A a) {
  if constexpr (std::is_same_v<A, BSTR*> || std::is_same_v<A, void**>)
    if (a) *a = nullptr;
}

}  // namespace Args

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

// The base of an interface proxy: IUnknown goes to the remote object's host,
// and CallOp<&Interface::Operation> marshals that operation of the table.
template <class TOps>
class TProxy : public TOps::Interface {
public:
  using Interface = typename TOps::Interface;
  explicit TProxy(TProxyHost& host) : FHost(host) {}
  virtual ~TProxy() = default;
  HRESULT QueryInterface(const IID& iid, void** object) override { return FHost.QueryInterface(iid, object); }
  uint32_t AddRef() override { return FHost.AddRef(); }
  uint32_t Release() override { return FHost.Release(); }
  TProxyHost& Host() { return FHost; }

protected:
  template <auto Op, class... A>
  HRESULT CallOp(A&&... args) {
    return Call<OpIndex<TOps, Op>()>(std::forward<A>(args)...);
  }

private:
  template <size_t N, class... A>
  HRESULT Call(A&&... args) {
    using TArgs = typename TOperation<OpType<TOps, N>>::Args;
    static_assert(std::is_same_v<typename TOperation<OpType<TOps, N>>::Interface, Interface>);
    return CallWith<N>(TArgs{std::forward<A>(args)...}, std::make_index_sequence<std::tuple_size_v<TArgs>>{});
  }

  template <size_t N, class TArgs, size_t... I>
  HRESULT CallWith(TArgs args, std::index_sequence<I...>) {
    std::vector<TValue> values;
    values.reserve(sizeof...(I));
    const IID* iid = nullptr;
    if (!(Args::Put(values, std::get<I>(args), iid) && ...)) return CLASS_E_NOAGGREGATION;
    HRESULT hr = FHost.Invoke(Interface::Iid, static_cast<uint16_t>(N), values);
    size_t next = 0;
    HRESULT fault = S_OK;
    if (SUCCEEDED(hr)) {
      (TakeIfOut<std::tuple_element_t<I, TArgs>>(values, next, std::get<I>(args), iid, fault), ...);
      if (SUCCEEDED(fault) && next != values.size()) fault = BadStubData();
      if (FAILED(fault)) {
        hr = fault;
        (ReleaseIfOut<std::tuple_element_t<I, TArgs>>(std::get<I>(args)), ...);
      }
    }
    if (FAILED(hr)) (ClearIfOut<std::tuple_element_t<I, TArgs>>(std::get<I>(args)), ...);
    return hr;
  }
  template <class A, class TArg>
  void TakeIfOut(std::vector<TValue>& values, size_t& next, TArg&& a, const IID* iid, HRESULT& fault) {
    if constexpr (ComWire::IsOut(TArgTraits<A>::Kind)) Args::Take<A>(FHost, values, next, a, iid, fault);
  }
  template <class A, class TArg>
  static void ReleaseIfOut(TArg&& a) {
    if constexpr (ComWire::IsOut(TArgTraits<A>::Kind)) Args::Release<A>(a);
  }
  template <class A, class TArg>
  static void ClearIfOut(TArg&& a) {
    if constexpr (ComWire::IsOut(TArgTraits<A>::Kind)) Args::Clear<A>(a);
  }

  TProxyHost& FHost;
};

// An earlier call's out value, passed to a later call of the same batch.
template <class T>
struct TEarlier {
  size_t Call = 0;
  uint8_t Out = 0;
};

// Calls of one interface on one object, begun one after another and finished
// together. They are made in order until the first that fails, so the object
// sees exactly the calls that a caller making them one by one and stopping at
// the first failure would have made. On a local server's proxy they travel in
// one frame and their results come back in one; on any other object each call
// is made directly as it is begun. Out values reach the caller's places at
// Finish (directly: at once); a later call may take an earlier one's out value
// (Earlier), which the server substitutes on its side.
//
//   TCallBatch<TKeltCoilOps> batch(coil);
//   const size_t get = batch.Begin<&IKeltCoil::get_CoilModel>(model.Put());
//   batch.Begin<&IKeltCoil::put_CoilModel>(batch.Earlier<BSTR>(get));
//   if (FAILED(batch.Finish())) ... batch.FailedCall() ...
template <class TOps>
class TCallBatch {
public:
  using Interface = typename TOps::Interface;

  explicit TCallBatch(Interface& object) : FObject(object) {
    if (auto* proxy = dynamic_cast<TProxy<TOps>*>(&object)) FHost = &proxy->Host();
  }
  TCallBatch(const TCallBatch&) = delete;
  TCallBatch& operator=(const TCallBatch&) = delete;

  // Whether the calls travel to a local server together.
  bool Remote() const { return FHost != nullptr; }

  // Begins a call of Op with its arguments: values, places for out values, or
  // TEarlier of an earlier call's out value. Returns the call's position. A
  // batch holds up to ComWire::MaxBatchCalls calls, wherever its object is.
  template <auto Op, class... A>
  size_t Begin(A&&... args) {
    using TOp = TOperation<decltype(Op)>;
    static_assert(std::is_same_v<typename TOp::Interface, Interface>);
    static_assert(sizeof...(A) == TOp::Kinds.size(), "one argument per parameter of the operation");
    const size_t position = FBegun.size();
    TBegun& begun = FBegun.emplace_back();
    begun.FirstOut = FOuts.size();
    begun.Take = &TakeOuts<Op>;
    begun.Clear = &ClearOuts<Op>;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (RecordOut<std::tuple_element_t<I, typename TOp::Args>>(begun, args), ...);
    }
    (std::make_index_sequence<sizeof...(A)>{});
    if (FStopped) return position;
    const bool fits = [&]<size_t... I>(std::index_sequence<I...>) {
      return (EarlierFits<std::tuple_element_t<I, typename TOp::Args>>(args, position) && ...);
    }
    (std::make_index_sequence<sizeof...(A)>{});
    HRESULT hr = S_OK;
    if (!fits || position >= ComWire::MaxBatchCalls)
      hr = E_INVALIDARG;  // names no earlier out value of its type, or one call too many
    else if (FHost)
      hr = Marshal<Op>(std::forward<A>(args)...);
    else
      hr = [&]<size_t... I>(std::index_sequence<I...>) {
        return (FObject.*Op)(Resolve<std::tuple_element_t<I, typename TOp::Args>>(std::forward<A>(args))...);
      }
    (std::make_index_sequence<sizeof...(A)>{});
    if (FAILED(hr)) Stop(position, hr);
    return position;
  }

  template <class T>
  TEarlier<T> Earlier(size_t call, uint8_t out = 0) const {
    return {call, out};
  }

  // Finishes the calls begun: S_OK when every one was made and succeeded;
  // otherwise the result of the first that failed (FailedCall), and the calls
  // after it were not made. When the batch could not reach its server at all,
  // the first call carries why. The batch is empty afterwards, ready for more.
  HRESULT Finish() {
    HRESULT hr = FStopped ? FStopResult : S_OK;
    size_t failed = FStopped ? FStopAt : FBegun.size();
    if (FHost && !FCalls.empty()) {
      const HRESULT transport = FHost->InvokeBatch(Interface::Iid, FCalls);
      if (FAILED(transport)) hr = transport, failed = 0;
      // The calls made, each with its result and out values; only the last may have failed.
      for (size_t i = 0; SUCCEEDED(transport) && i < FCalls.size(); ++i) {
        TBegun& begun = FBegun[i];
        HRESULT result = FCalls[i].Result;
        if (SUCCEEDED(result))
          result = begun.Take(*FHost, FCalls[i].Values, &FOuts[begun.FirstOut], begun.HasIid ? &begun.Iid : nullptr);
        if (FAILED(result)) {
          hr = result, failed = i;
          break;
        }
      }
      // The call that failed hands back no text and no object.
      if (FAILED(hr) && failed < FBegun.size()) FBegun[failed].Clear(&FOuts[FBegun[failed].FirstOut]);
    }
    FFailedCall = failed;
    FBegun.clear(), FOuts.clear(), FCalls.clear(), FOutKinds.clear();
    FStopped = false;
    return hr;
  }

  // After a failed Finish, the position of the call that failed.
  size_t FailedCall() const { return FFailedCall; }

private:
  struct TBegun {
    size_t FirstOut = 0;
    size_t OutCount = 0;
    IID Iid{};  // the call's IID argument, for an object it returns
    bool HasIid = false;
    HRESULT (*Take)(TProxyHost&, std::vector<TValue>&, void* const*, const IID*) = nullptr;
    void (*Clear)(void* const*) = nullptr;
  };

  void Stop(size_t position, HRESULT hr) { FStopped = true, FStopAt = position, FStopResult = hr; }

  template <class A, class TArg>
  void RecordOut(TBegun& begun, TArg& a) {
    if constexpr (std::is_same_v<A, const IID&>) {
      if constexpr (std::is_convertible_v<TArg&, const IID&>) begun.Iid = a, begun.HasIid = true;
    } else if constexpr (ComWire::IsOut(TArgTraits<A>::Kind)) {
      FOuts.push_back(static_cast<void*>(static_cast<A>(a)));
      FOutKinds.push_back(TArgTraits<A>::Kind);
      ++begun.OutCount;
    }
  }

  template <class A, class TArg>
  bool EarlierFits(const TArg& a, size_t position) const {
    if constexpr (IsEarlier<std::remove_cvref_t<TArg>>::value) {
      using T = typename IsEarlier<std::remove_cvref_t<TArg>>::Type;
      static_assert(std::is_same_v<T, std::remove_cvref_t<A>>, "an earlier value of another type than the parameter");
      if (a.Call >= position || a.Out >= FBegun[a.Call].OutCount) return false;
      const size_t at = FBegun[a.Call].FirstOut + a.Out;
      return FOutKinds[at] == TArgTraits<T*>::Kind && FOuts[at] != nullptr;
    } else {
      return true;
    }
  }

  template <class A, class TArg>
  decltype(auto) Resolve(TArg&& a) const {
    if constexpr (IsEarlier<std::remove_cvref_t<TArg>>::value)
      return static_cast<A>(*static_cast<const std::remove_cvref_t<A>*>(FOuts[FBegun[a.Call].FirstOut + a.Out]));
    else
      return std::forward<TArg>(a);
  }

  template <auto Op, class... A>
  HRESULT Marshal(A&&... args) {
    using TArgs = typename TOperation<decltype(Op)>::Args;
    ComWire::TBatchCall& call = FCalls.emplace_back();
    call.Method = static_cast<uint16_t>(OpIndex<TOps, Op>());
    call.Values.reserve(sizeof...(A));
    const IID* iid = nullptr;
    const bool put = [&]<size_t... I>(std::index_sequence<I...>) {
      return (PutOne<std::tuple_element_t<I, TArgs>>(call.Values, std::forward<A>(args), iid) && ...);
    }
    (std::make_index_sequence<sizeof...(A)>{});
    if (!put) FCalls.pop_back();  // not sent: it fails here as the proxy's own call would
    return put ? S_OK : CLASS_E_NOAGGREGATION;
  }
  // Each value travels as the operation's parameter type, whatever the caller's.
  template <class A, class TArg>
  static bool PutOne(std::vector<TValue>& values, TArg&& a, const IID*& iid) {
    if constexpr (IsEarlier<std::remove_cvref_t<TArg>>::value) {
      TValue v;
      v.Kind = TArgKind::InEarlier;
      v.EarlierCall = static_cast<uint16_t>(a.Call);
      v.EarlierOut = a.Out;
      values.push_back(v);
      return true;
    } else {
      return Args::Put(values, static_cast<A>(a), iid);
    }
  }

  template <auto Op>
  static HRESULT TakeOuts(TProxyHost& host, std::vector<TValue>& values, void* const* places, const IID* iid) {
    size_t next = 0;
    HRESULT fault = S_OK;
    ForEachOut<Op>(places, [&](auto a) { Args::Take<decltype(a)>(host, values, next, a, iid, fault); });
    if (SUCCEEDED(fault) && next != values.size()) fault = BadStubData();
    if (FAILED(fault)) ReleaseOuts<Op>(places);
    return fault;
  }
  template <auto Op>
  static void ReleaseOuts(void* const* places) {
    ForEachOut<Op>(places, [](auto a) { Args::Release<decltype(a)>(a); });
  }
  template <auto Op>
  static void ClearOuts(void* const* places) {
    ForEachOut<Op>(places, [](auto a) { Args::Clear<decltype(a)>(a); });
  }
  template <class A, class F>
  static void IfOut(void* const* places, size_t& out, F& f) {
    if constexpr (ComWire::IsOut(TArgTraits<A>::Kind)) f(static_cast<A>(places[out++]));
  }
  template <auto Op, class F>
  static void ForEachOut(void* const* places, F&& f) {
    using TArgs = typename TOperation<decltype(Op)>::Args;
    size_t out = 0;
    [&]<size_t... I>(std::index_sequence<I...>) { (IfOut<std::tuple_element_t<I, TArgs>>(places, out, f), ...); }
    (std::make_index_sequence<std::tuple_size_v<TArgs>>{});
  }

  template <class T>
  struct IsEarlier : std::false_type {};
  template <class T>
  struct IsEarlier<TEarlier<T>> : std::true_type {
    using Type = T;
  };

  Interface& FObject;
  TProxyHost* FHost = nullptr;
  std::vector<TBegun> FBegun;
  std::vector<void*> FOuts;  // the caller's places for out values, call after call
  std::vector<TArgKind> FOutKinds;
  std::vector<ComWire::TBatchCall> FCalls;  // remote: the calls to send
  bool FStopped = false;
  size_t FStopAt = 0;
  HRESULT FStopResult = S_OK;
  size_t FFailedCall = 0;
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
