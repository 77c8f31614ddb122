/*
 * Encodes and decodes the channel's frames. Encode writes the kind, the call id and the kind's
 * fields through TWriter, then fills in the four-byte length prefix. DecodeBody reads them back
 * through TReader, whose failure sticks, so several reads can be checked once. Values go through
 * WriteValue and ReadValue with a TSite, which decides whether an out value is a flag or a payload
 * and whether earlier-call references are allowed. TFrameBuffer gathers stream bytes, and Next
 * decodes a frame only once its whole body is buffered. Consumed bytes are dropped on a later
 * Append.
 */
#include "platform/com/ComWire.h"

#include <cstring>

namespace ComWire {

namespace {

// Appends to a vector the caller owns, held by reference, so the vector must outlive the writer.
// Multi-byte values are copied as their in-memory bytes.
class TWriter {
public:
  explicit TWriter(std::vector<uint8_t>& out) : FOut(out) {}
  void U8(uint8_t v) { FOut.push_back(v); }
  void U16(uint16_t v) { Bytes(&v, sizeof v); }
  void U32(uint32_t v) { Bytes(&v, sizeof v); }
  void Real(double v) { Bytes(&v, sizeof v); }
  // The GUID is written field by field, 4 + 2 + 2 + 8 = 16 bytes, so struct padding never reaches
  // the wire.
  void Guid(const GUID& g) {
    U32(g.Data1), U16(g.Data2), U16(g.Data3);
    Bytes(g.Data4, sizeof g.Data4);
  }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    FOut.insert(FOut.end(), p, p + size);
  }

private:
  std::vector<uint8_t>& FOut;
};

// Every read checks the bytes left first; a failed read leaves the reader failed.
class TReader {
public:
  explicit TReader(std::span<const uint8_t> in) : FIn(in) {}
  bool Ok() const { return FOk; }
  bool AtEnd() const { return FPos == FIn.size(); }
  size_t Left() const { return FIn.size() - FPos; }
  bool Bytes(void* out, size_t size) {
    // Once failed, every later read fails too, and the outputs keep their zero initial values. A
    // caller may therefore read several fields and check Ok once.
    if (!FOk || size > Left()) return FOk = false;
    std::memcpy(out, FIn.data() + FPos, size);
    FPos += size;
    return true;
  }
  uint8_t U8() {
    uint8_t v = 0;
    Bytes(&v, sizeof v);
    return v;
  }
  uint16_t U16() {
    uint16_t v = 0;
    Bytes(&v, sizeof v);
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    Bytes(&v, sizeof v);
    return v;
  }
  double Real() {
    double v = 0;
    Bytes(&v, sizeof v);
    return v;
  }
  GUID Guid() {
    GUID g{};
    g.Data1 = U32(), g.Data2 = U16(), g.Data3 = U16();
    Bytes(g.Data4, sizeof g.Data4);
    return g;
  }

private:
  std::span<const uint8_t> FIn;
  size_t FPos = 0;
  bool FOk = true;
};

// The wire sizes of a real (8 bytes) and a text unit (2 bytes) rest on these.
static_assert(sizeof(double) == 8 && sizeof(char16_t) == 2);

// Where a value stands: its kinds and payloads differ between calls and replies.
enum class TSite { Call, BatchCall, Reply };

// In a call or batch call, an out value is only its kind plus a 0/1 flag taken from Integer. In a
// reply the payload follows. Text is its unit count, then 2 bytes per unit: "ab" is length 2, then
// 4 bytes.
void WriteValue(TWriter& w, const TValue& v, TSite site) {
  w.U8(static_cast<uint8_t>(v.Kind));
  if (site != TSite::Reply && IsOut(v.Kind)) {
    w.U8(v.Integer ? 1 : 0);
    return;
  }
  switch (v.Kind) {
    case TArgKind::InText:
    case TArgKind::OutText:
      w.U32(static_cast<uint32_t>(v.Text.size()));
      w.Bytes(v.Text.data(), v.Text.size() * sizeof(char16_t));
      break;
    case TArgKind::InReal:
    case TArgKind::OutReal: w.Real(v.Real); break;
    case TArgKind::InInteger:
    case TArgKind::OutInteger: w.U32(static_cast<uint32_t>(v.Integer)); break;
    case TArgKind::InIid: w.Guid(v.Iid); break;
    case TArgKind::OutObject: w.U32(v.Object); break;
    case TArgKind::InNullUnknown: break;
    case TArgKind::InEarlier: w.U16(v.EarlierCall), w.U8(v.EarlierOut); break;
  }
}

bool ReadValue(TReader& r, TValue& v, TSite site, std::string& error) {
  const uint8_t kind = r.U8();
  if (!r.Ok()) return error = "truncated value", false;
  // Accepts the enum's range, InText (1) through InEarlier (10). Anything else fails before Kind
  // is set.
  if (kind < static_cast<uint8_t>(TArgKind::InText) || kind > static_cast<uint8_t>(TArgKind::InEarlier))
    return error = "unknown value kind " + std::to_string(kind), false;
  v.Kind = static_cast<TArgKind>(kind);
  const bool inCall = site != TSite::Reply;
  // InEarlier is allowed only in a batch call; a plain call or a reply rejects it.
  if (v.Kind == TArgKind::InEarlier && site != TSite::BatchCall)
    return error = "an earlier call's value outside a batch", false;
  if (inCall && IsOut(v.Kind)) {
    const uint8_t given = r.U8();
    if (!r.Ok()) return error = "truncated out flag", false;
    if (given > 1) return error = "out flag neither 0 nor 1", false;
    v.Integer = given;
    return true;
  }
  // A reply carries only out values.
  if (!inCall && !IsOut(v.Kind)) return error = "an in value in a reply", false;
  switch (v.Kind) {
    case TArgKind::InText:
    case TArgKind::OutText: {
      const uint32_t length = r.U32();
      // On a short read, the check after the switch reports the truncation.
      if (!r.Ok()) break;
      // Checked against what is left before anything is allocated.
      if (length > r.Left() / sizeof(char16_t)) return error = "text longer than its frame", false;
      v.Text.resize(length);
      r.Bytes(v.Text.data(), length * sizeof(char16_t));
      break;
    }
    case TArgKind::InReal:
    case TArgKind::OutReal: v.Real = r.Real(); break;
    case TArgKind::InInteger:
    case TArgKind::OutInteger: v.Integer = static_cast<int32_t>(r.U32()); break;
    case TArgKind::InIid: v.Iid = r.Guid(); break;
    case TArgKind::OutObject: v.Object = r.U32(); break;
    case TArgKind::InNullUnknown: break;
    case TArgKind::InEarlier: v.EarlierCall = r.U16(), v.EarlierOut = r.U8(); break;
  }
  if (!r.Ok()) return error = "truncated value", false;
  return true;
}

bool ReadValues(TReader& r, std::vector<TValue>& values, TSite site, std::string& error) {
  const uint8_t count = r.U8();
  if (!r.Ok()) return error = "truncated value count", false;
  // The count is bounded by MaxValues (32) before resize allocates.
  if (count > MaxValues) return error = "too many values", false;
  values.resize(count);
  for (TValue& v : values)
    if (!ReadValue(r, v, site, error)) return false;
  return true;
}

void WriteValues(TWriter& w, const std::vector<TValue>& values, TSite site) {
  w.U8(static_cast<uint8_t>(values.size()));
  for (const TValue& v : values) WriteValue(w, v, site);
}

// An earlier call's value must name an out value that call was given a place
// for, and one that is no object: what the server substitutes always exists.
bool EarlierValuesFit(const std::vector<TBatchCall>& calls, size_t at, std::string& error) {
  for (const TValue& v : calls[at].Values) {
    if (v.Kind != TArgKind::InEarlier) continue;
    // The named call must come before this one: for the call at position 2, EarlierCall may only
    // be 0 or 1.
    if (v.EarlierCall >= at) return error = "an earlier call's value that names no earlier call", false;
    size_t out = 0;
    const TValue* named = nullptr;
    for (const TValue& candidate : calls[v.EarlierCall].Values)
      if (IsOut(candidate.Kind) && out++ == v.EarlierOut) named = &candidate;
    // Integer is the call's place flag here, so a place not given (0) is refused, as is any
    // object.
    if (!named || !named->Integer || named->Kind == TArgKind::OutObject)
      return error = "an earlier call's value that names no out value of it", false;
  }
  return true;
}

// The fewest bytes a call of a batch and a call of its reply take.
constexpr size_t MinBatchCallSize = 4 + 16 + 2 + 1;
// Both sizes bound the batch count against the bytes left before Calls is resized.
constexpr size_t MinBatchReplySize = 4 + 1;

}  // namespace

std::vector<uint8_t> Encode(const TFrame& f) {
  // Four zero bytes hold the place of the length prefix until the body size is known.
  std::vector<uint8_t> out(4, 0);
  TWriter w(out);
  w.U8(static_cast<uint8_t>(f.Kind));
  w.U32(f.CallId);
  switch (f.Kind) {
    case TFrameKind::GetClassObject: w.Guid(f.Clsid), w.Guid(f.Iid); break;
    case TFrameKind::Call: w.U32(f.Object), w.Guid(f.Iid), w.U16(f.Method); break;
    case TFrameKind::Reply: w.U32(static_cast<uint32_t>(f.Result)); break;
    case TFrameKind::Release: w.U32(f.Object), w.U32(f.Count); break;
    case TFrameKind::Batch:
      w.U16(static_cast<uint16_t>(f.Calls.size()));
      for (const TBatchCall& call : f.Calls) {
        // Every batch call writes the frame's single Object and Iid; the decoder rejects a batch
        // whose calls differ.
        w.U32(f.Object), w.Guid(f.Iid), w.U16(call.Method);
        WriteValues(w, call.Values, TSite::BatchCall);
      }
      break;
    case TFrameKind::BatchReply:
      w.U16(static_cast<uint16_t>(f.Calls.size()));
      for (const TBatchCall& call : f.Calls) {
        w.U32(static_cast<uint32_t>(call.Result));
        WriteValues(w, call.Values, TSite::Reply);
      }
      break;
  }
  // Values of a Call or Reply follow their fixed fields written in the switch.
  if (f.Kind == TFrameKind::Call) WriteValues(w, f.Values, TSite::Call);
  if (f.Kind == TFrameKind::Reply) WriteValues(w, f.Values, TSite::Reply);
  // The length excludes the prefix itself: a GetClassObject body is 1 + 4 + 16 + 16 = 37 bytes.
  const uint32_t length = static_cast<uint32_t>(out.size() - 4);
  std::memcpy(out.data(), &length, sizeof length);
  return out;
}

std::optional<TFrame> DecodeBody(std::span<const uint8_t> body, std::string& error) {
  TReader r(body);
  TFrame f;
  const uint8_t kind = r.U8();
  // Kind and call id are both read before one Ok check covers them.
  f.CallId = r.U32();
  if (!r.Ok()) return error = "truncated header", std::nullopt;
  // Frame kinds run from GetClassObject (1) to BatchReply (6).
  if (kind < static_cast<uint8_t>(TFrameKind::GetClassObject) || kind > static_cast<uint8_t>(TFrameKind::BatchReply)) {
    error = "unknown frame kind " + std::to_string(kind);
    return std::nullopt;
  }
  f.Kind = static_cast<TFrameKind>(kind);
  size_t batchCount = 0;
  switch (f.Kind) {
    case TFrameKind::GetClassObject: f.Clsid = r.Guid(), f.Iid = r.Guid(); break;
    case TFrameKind::Call: f.Object = r.U32(), f.Iid = r.Guid(), f.Method = r.U16(); break;
    case TFrameKind::Reply: f.Result = static_cast<HRESULT>(r.U32()); break;
    case TFrameKind::Release: f.Object = r.U32(), f.Count = r.U32(); break;
    case TFrameKind::Batch:
    case TFrameKind::BatchReply: batchCount = r.U16(); break;
  }
  if (!r.Ok()) return error = "truncated frame", std::nullopt;
  if (f.Kind == TFrameKind::Call && !ReadValues(r, f.Values, TSite::Call, error)) return std::nullopt;
  if (f.Kind == TFrameKind::Reply && !ReadValues(r, f.Values, TSite::Reply, error)) return std::nullopt;
  if (f.Kind == TFrameKind::Batch || f.Kind == TFrameKind::BatchReply) {
    const bool isReply = f.Kind == TFrameKind::BatchReply;
    // An empty batch, or one over MaxBatchCalls (256), is refused.
    if (batchCount == 0) return error = "a batch without calls", std::nullopt;
    if (batchCount > MaxBatchCalls) return error = "too many calls in a batch", std::nullopt;
    // Checked against what is left before anything is allocated.
    if (batchCount > r.Left() / (isReply ? MinBatchReplySize : MinBatchCallSize))
      return error = "a batch of more calls than its frame holds", std::nullopt;
    // Example: a BatchReply with 12 bytes left allows at most 12 / 5 = 2 calls before this resize.
    f.Calls.resize(batchCount);
    for (size_t i = 0; i < f.Calls.size(); ++i) {
      TBatchCall& call = f.Calls[i];
      if (isReply) {
        // A call may follow only a successful one, so a failed call can only be the last.
        if (i > 0 && FAILED(f.Calls[i - 1].Result))
          return error = "a batch reply that goes on after a failed call", std::nullopt;
        call.Result = static_cast<HRESULT>(r.U32());
      } else {
        const uint32_t object = r.U32();
        const GUID iid = r.Guid();
        call.Method = r.U16();
        // The first call's object and interface become the frame's, and later calls must match
        // them. The Ok guard lets a truncated read report truncation instead.
        if (i == 0) f.Object = object, f.Iid = iid;
        if (r.Ok() && (object != f.Object || !(iid == f.Iid)))
          return error = "a batch that mixes objects or interfaces", std::nullopt;
      }
      if (!r.Ok()) return error = "truncated batch", std::nullopt;
      if (!ReadValues(r, call.Values, isReply ? TSite::Reply : TSite::BatchCall, error)) return std::nullopt;
      // Each call's references are checked as soon as it is read, against the calls before it
      // only.
      if (!isReply && !EarlierValuesFit(f.Calls, i, error)) return std::nullopt;
    }
  }
  // Trailing bytes make the whole frame invalid.
  if (!r.AtEnd()) return error = "bytes after the end of the frame", std::nullopt;
  return f;
}

void TFrameBuffer::Append(const uint8_t* data, size_t size) {
  // Drops what has been consumed before the buffer grows.
  if (FStart > 0 && FStart == FData.size()) {
    FData.clear();
    FStart = 0;
  } else if (FStart > 4096 && FStart * 2 > FData.size()) {
    FData.erase(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(FStart));
    FStart = 0;
  }
  FData.insert(FData.end(), data, data + size);
}

TFrameBuffer::TResult TFrameBuffer::Next(TFrame& frame, std::string& error) {
  // The length prefix itself must be complete before anything is read.
  if (Buffered() < 4) return TResult::NeedMore;
  uint32_t length = 0;
  std::memcpy(&length, FData.data() + FStart, sizeof length);
  // A length of zero or over MaxBodySize (1 MiB) leaves FStart where it was, so every later call
  // returns Bad again.
  if (length == 0 || length > MaxBodySize) {
    error = "frame length " + std::to_string(length) + " out of range";
    return TResult::Bad;
  }
  // A partial body waits for more bytes; nothing is consumed.
  if (Buffered() - 4 < length) return TResult::NeedMore;
  std::optional<TFrame> decoded = DecodeBody({FData.data() + FStart + 4, length}, error);
  if (!decoded) return TResult::Bad;
  // FStart advances only after a successful decode; a Bad body stays in place.
  FStart += 4 + length;
  frame = std::move(*decoded);
  return TResult::Frame;
}

}  // namespace ComWire
