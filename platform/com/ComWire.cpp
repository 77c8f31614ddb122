#include "ComWire.h"

#include <cstring>

namespace ComWire {

namespace {

class TWriter {
public:
  explicit TWriter(std::vector<uint8_t>& out) : FOut(out) {}
  void U8(uint8_t v) { FOut.push_back(v); }
  void U16(uint16_t v) { Bytes(&v, sizeof v); }
  void U32(uint32_t v) { Bytes(&v, sizeof v); }
  void Real(double v) { Bytes(&v, sizeof v); }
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

static_assert(sizeof(double) == 8 && sizeof(char16_t) == 2);

void WriteValue(TWriter& w, const TValue& v, bool inCall) {
  w.U8(static_cast<uint8_t>(v.Kind));
  if (inCall && IsOut(v.Kind)) {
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
  }
}

bool ReadValue(TReader& r, TValue& v, bool inCall, std::string& error) {
  const uint8_t kind = r.U8();
  if (!r.Ok()) return error = "truncated value", false;
  if (kind < static_cast<uint8_t>(TArgKind::InText) || kind > static_cast<uint8_t>(TArgKind::InNullUnknown))
    return error = "unknown value kind " + std::to_string(kind), false;
  v.Kind = static_cast<TArgKind>(kind);
  if (inCall && IsOut(v.Kind)) {
    const uint8_t given = r.U8();
    if (!r.Ok()) return error = "truncated out flag", false;
    if (given > 1) return error = "out flag neither 0 nor 1", false;
    v.Integer = given;
    return true;
  }
  if (!inCall && !IsOut(v.Kind)) return error = "an in value in a reply", false;
  switch (v.Kind) {
    case TArgKind::InText:
    case TArgKind::OutText: {
      const uint32_t length = r.U32();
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
  }
  if (!r.Ok()) return error = "truncated value", false;
  return true;
}

}  // namespace

std::vector<uint8_t> Encode(const TFrame& f) {
  std::vector<uint8_t> out(4, 0);
  TWriter w(out);
  w.U8(static_cast<uint8_t>(f.Kind));
  w.U32(f.CallId);
  switch (f.Kind) {
    case TFrameKind::GetClassObject: w.Guid(f.Clsid), w.Guid(f.Iid); break;
    case TFrameKind::Call: w.U32(f.Object), w.Guid(f.Iid), w.U16(f.Method); break;
    case TFrameKind::Reply: w.U32(static_cast<uint32_t>(f.Result)); break;
    case TFrameKind::Release: w.U32(f.Object), w.U32(f.Count); break;
  }
  if (f.Kind == TFrameKind::Call || f.Kind == TFrameKind::Reply) {
    w.U8(static_cast<uint8_t>(f.Values.size()));
    for (const TValue& v : f.Values) WriteValue(w, v, f.Kind == TFrameKind::Call);
  }
  const uint32_t length = static_cast<uint32_t>(out.size() - 4);
  std::memcpy(out.data(), &length, sizeof length);
  return out;
}

std::optional<TFrame> DecodeBody(std::span<const uint8_t> body, std::string& error) {
  TReader r(body);
  TFrame f;
  const uint8_t kind = r.U8();
  f.CallId = r.U32();
  if (!r.Ok()) return error = "truncated header", std::nullopt;
  if (kind < static_cast<uint8_t>(TFrameKind::GetClassObject) || kind > static_cast<uint8_t>(TFrameKind::Release)) {
    error = "unknown frame kind " + std::to_string(kind);
    return std::nullopt;
  }
  f.Kind = static_cast<TFrameKind>(kind);
  switch (f.Kind) {
    case TFrameKind::GetClassObject: f.Clsid = r.Guid(), f.Iid = r.Guid(); break;
    case TFrameKind::Call: f.Object = r.U32(), f.Iid = r.Guid(), f.Method = r.U16(); break;
    case TFrameKind::Reply: f.Result = static_cast<HRESULT>(r.U32()); break;
    case TFrameKind::Release: f.Object = r.U32(), f.Count = r.U32(); break;
  }
  if (!r.Ok()) return error = "truncated frame", std::nullopt;
  if (f.Kind == TFrameKind::Call || f.Kind == TFrameKind::Reply) {
    const uint8_t count = r.U8();
    if (!r.Ok()) return error = "truncated value count", std::nullopt;
    if (count > MaxValues) return error = "too many values", std::nullopt;
    f.Values.resize(count);
    for (TValue& v : f.Values)
      if (!ReadValue(r, v, f.Kind == TFrameKind::Call, error)) return std::nullopt;
  }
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
  if (Buffered() < 4) return TResult::NeedMore;
  uint32_t length = 0;
  std::memcpy(&length, FData.data() + FStart, sizeof length);
  if (length == 0 || length > MaxBodySize) {
    error = "frame length " + std::to_string(length) + " out of range";
    return TResult::Bad;
  }
  if (Buffered() - 4 < length) return TResult::NeedMore;
  std::optional<TFrame> decoded = DecodeBody({FData.data() + FStart + 4, length}, error);
  if (!decoded) return TResult::Bad;
  FStart += 4 + length;
  frame = std::move(*decoded);
  return TResult::Frame;
}

}  // namespace ComWire
