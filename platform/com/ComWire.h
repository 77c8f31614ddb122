#pragma once
// The frames that a client and a local server exchange over their private
// channel. Pure C++: both sides treat every byte from the other as outside
// input, so decoding checks every length and kind and never reads past its
// buffer; a frame that does not decode is an error, never a guess.
//
// A frame is a 32-bit little-endian body length followed by the body:
//   u8 kind, u32 call id, then by kind
//   GetClassObject: clsid, iid
//   Call:           u32 object, iid, u16 method, u8 value count, values
//   Reply:          i32 result, u8 value count, values
//   Release:        u32 object, u32 references given back
//   Batch:          u16 call count, then per call: u32 object, iid, u16 method,
//                   u8 value count, values (every call on the same object and
//                   interface)
//   BatchReply:     u16 count of the calls made, then per call: i32 result,
//                   u8 value count, values; only the last may have failed
// A failed call hands back no values, except that a server may give one text
// with it: the failure's description (a Windows server's error object).
// A value is a u8 kind and its payload: text u32 length + UTF-16 units, double
// 8 bytes, integer 4 bytes, identifier 16 bytes, object u32 id, a null
// IUnknown nothing. In a call an out value is only a u8 flag (1: the caller
// passed a place for it, 0: a null pointer); in a reply it carries the value.
// In a batch, an in value may be an earlier call's out value: u16 the call's
// position in the batch, u8 the out value's position among that call's outs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Com.h"

namespace ComWire {

// The argument kinds a marshalled operation may have.
enum class TArgKind : uint8_t {
  InText = 1,     // BSTR
  OutText,        // BSTR*
  InReal,         // double
  OutReal,        // double*
  InInteger,      // int32_t
  OutInteger,     // int32_t*
  InIid,          // const IID&
  OutObject,      // void**: an interface on an object of the same server
  InNullUnknown,  // IUnknown* that must be null (no aggregation across processes)
  InEarlier,      // only in a batch: an in value taken from an earlier call's out value
};

constexpr bool IsOut(TArgKind kind) {
  return kind == TArgKind::OutText || kind == TArgKind::OutReal || kind == TArgKind::OutInteger ||
         kind == TArgKind::OutObject;
}

struct TValue {
  TArgKind Kind = TArgKind::InInteger;
  double Real = 0;
  int32_t Integer = 0;  // also an out value's "place given" flag in a call
  uint32_t Object = 0;
  GUID Iid{};
  std::u16string Text;
  uint16_t EarlierCall = 0;  // InEarlier: the call's position in its batch
  uint8_t EarlierOut = 0;    // InEarlier: the out value's position among that call's outs
  friend bool operator==(const TValue&, const TValue&) = default;
};

enum class TFrameKind : uint8_t { GetClassObject = 1, Call, Reply, Release, Batch, BatchReply };

// One call of a batch: the method and its values going out, the result and
// the out values coming back.
struct TBatchCall {
  uint16_t Method = 0;
  HRESULT Result = 0;
  std::vector<TValue> Values;
  friend bool operator==(const TBatchCall&, const TBatchCall&) = default;
};

struct TFrame {
  TFrameKind Kind = TFrameKind::Reply;
  uint32_t CallId = 0;
  uint32_t Object = 0;  // Call, Release
  GUID Clsid{};         // GetClassObject
  GUID Iid{};           // GetClassObject, Call, Batch
  uint16_t Method = 0;  // Call
  uint32_t Count = 0;   // Release
  HRESULT Result = 0;   // Reply
  std::vector<TValue> Values;
  std::vector<TBatchCall> Calls;  // Batch, BatchReply
  friend bool operator==(const TFrame&, const TFrame&) = default;
};

inline constexpr uint32_t MaxBodySize = 1u << 20;
inline constexpr size_t MaxValues = 32;
inline constexpr size_t MaxBatchCalls = 256;

// The frame with its length prefix.
std::vector<uint8_t> Encode(const TFrame& frame);
// A body (without its length prefix); nullopt with the reason in error.
std::optional<TFrame> DecodeBody(std::span<const uint8_t> body, std::string& error);

// Cuts a byte stream into frames.
class TFrameBuffer {
public:
  enum class TResult { NeedMore, Frame, Bad };
  void Append(const uint8_t* data, size_t size);
  // The next whole frame; Bad (with the reason) when the stream cannot be
  // trusted any further: a length out of range or a body that does not decode.
  TResult Next(TFrame& frame, std::string& error);
  // Appends what came and hands each whole frame to `take` in order, while it
  // returns true: false when `take` refused one, or when the stream went Bad
  // (with the reason in `error`).
  template <class F>
  bool Feed(const uint8_t* data, size_t size, F&& take, std::string& error) {
    Append(data, size);
    for (;;) {
      TFrame frame;
      const TResult result = Next(frame, error);
      if (result == TResult::NeedMore) return true;
      if (result == TResult::Bad || !take(frame)) return false;
    }
  }
  size_t Buffered() const { return FData.size() - FStart; }

private:
  std::vector<uint8_t> FData;
  size_t FStart = 0;
};

}  // namespace ComWire
