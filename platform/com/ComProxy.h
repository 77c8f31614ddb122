#pragma once
// The client side of a call: the arguments go on the wire as their kinds say,
// the reply's out values come back into the caller's places, and TProxy is
// the base of every interface proxy on a remote object.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComOps.h"

namespace ComMarshal {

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

}  // namespace ComMarshal
