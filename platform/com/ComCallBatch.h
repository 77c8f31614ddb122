#pragma once
// A batch of calls on one object: begun one by one, made in order until the
// first that fails, and sent to a local server in one frame.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComProxy.h"

namespace ComMarshal {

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

}  // namespace ComMarshal
