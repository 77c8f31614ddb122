// The channel's frames: what is encoded decodes to the same frame, and every
// malformed body is refused with a reason instead of being half read.
#include <gtest/gtest.h>

#include <cstring>

#include "ComWire.h"

using namespace ComWire;

namespace {

TValue Make(TArgKind kind) {
  TValue v;
  v.Kind = kind;
  return v;
}

std::vector<TFrame> SampleFrames() {
  TFrame get;
  get.Kind = TFrameKind::GetClassObject;
  get.CallId = 1;
  get.Clsid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  get.Iid = IClassFactory::Iid;

  TFrame call;
  call.Kind = TFrameKind::Call;
  call.CallId = 0xFFFFFFFF;
  call.Object = 42;
  call.Iid = IUnknown::Iid;
  call.Method = 19;
  TValue text = Make(TArgKind::InText);
  text.Text = u"caf\u00E9 \u20AC\0x";
  text.Text.push_back(0xD800);  // a lone surrogate is still a code unit
  TValue real = Make(TArgKind::InReal);
  real.Real = -1e-308;
  TValue integer = Make(TArgKind::InInteger);
  integer.Integer = INT32_MIN;
  TValue iid = Make(TArgKind::InIid);
  iid.Iid = get.Clsid;
  TValue out = Make(TArgKind::OutReal);
  out.Integer = 1;
  call.Values = {text,
                 real,
                 integer,
                 iid,
                 Make(TArgKind::InNullUnknown),
                 out,
                 Make(TArgKind::OutText),
                 Make(TArgKind::OutObject),
                 Make(TArgKind::OutInteger)};

  TFrame reply;
  reply.Kind = TFrameKind::Reply;
  reply.CallId = 7;
  reply.Result = static_cast<HRESULT>(0x800706BEu);
  TValue outText = Make(TArgKind::OutText);
  outText.Text = u"";
  TValue outObject = Make(TArgKind::OutObject);
  outObject.Object = 3;
  TValue outInteger = Make(TArgKind::OutInteger);
  outInteger.Integer = -5;
  TValue outReal = Make(TArgKind::OutReal);
  outReal.Real = 1.0 / 3;
  reply.Values = {outText, outObject, outInteger, outReal};

  TFrame release;
  release.Kind = TFrameKind::Release;
  release.CallId = 2;
  release.Object = 5;
  release.Count = 3;
  return {get, call, reply, release};
}

std::span<const uint8_t> Body(const std::vector<uint8_t>& bytes) { return {bytes.data() + 4, bytes.size() - 4}; }

}  // namespace

TEST(ComWire, FramesRoundTrip) {
  for (const TFrame& frame : SampleFrames()) {
    SCOPED_TRACE(static_cast<int>(frame.Kind));
    const std::vector<uint8_t> bytes = Encode(frame);
    uint32_t length = 0;
    std::memcpy(&length, bytes.data(), 4);
    EXPECT_EQ(length, bytes.size() - 4);
    std::string error;
    const std::optional<TFrame> decoded = DecodeBody(Body(bytes), error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, frame);
  }
}

// Every prefix of a valid body is truncated, and one byte more is too many.
TEST(ComWire, TruncatedAndOverlongBodiesAreRefused) {
  for (const TFrame& frame : SampleFrames()) {
    const std::vector<uint8_t> bytes = Encode(frame);
    for (size_t cut = 0; cut < bytes.size() - 4; ++cut) {
      SCOPED_TRACE(cut);
      std::string error;
      EXPECT_FALSE(DecodeBody(Body(bytes).first(cut), error));
      EXPECT_FALSE(error.empty());
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    std::string error;
    EXPECT_FALSE(DecodeBody(Body(longer), error));
    EXPECT_EQ(error, "bytes after the end of the frame");
  }
}

TEST(ComWire, MalformedBodiesSayWhy) {
  // kind, call id, then the rest
  const std::vector<uint8_t> head = {2, 1, 0, 0, 0, /*object*/ 1, 0, 0, 0, /*iid*/ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, /*method*/ 0, 0};
  auto call = [&](std::vector<uint8_t> values) {
    std::vector<uint8_t> body = head;
    body.insert(body.end(), values.begin(), values.end());
    return body;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Body;
    const char* Error;
  } cases[] = {
      {"unknown frame kind", {9, 0, 0, 0, 0}, "unknown frame kind 9"},
      {"frame kind zero", {0, 0, 0, 0, 0}, "unknown frame kind 0"},
      {"unknown value kind", call({1, 0}), "unknown value kind 0"},
      {"value kind past the last", call({1, 10}), "unknown value kind 10"},
      {"out flag of 2", call({1, 4, 2}), "out flag neither 0 nor 1"},
      {"too many values", call({33}), "too many values"},
      {"text longer than the frame", call({1, 1, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}), "text longer than its frame"},
      {"text of an odd byte count", call({1, 1, 1, 0, 0, 0, 'a'}), "text longer than its frame"},
      {"an in value in a reply", {3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0}, "an in value in a reply"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    EXPECT_FALSE(DecodeBody(c.Body, error));
    EXPECT_EQ(error, c.Error);
  }
}

// A stream cut anywhere gives the same frames; a bad length stops it.
TEST(ComWire, FrameBufferReassemblesAndRefusesBadLengths) {
  std::vector<uint8_t> stream;
  const std::vector<TFrame> frames = SampleFrames();
  for (const TFrame& f : frames) {
    const std::vector<uint8_t> bytes = Encode(f);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  for (size_t chunk : {size_t(1), size_t(3), size_t(64), stream.size()}) {
    SCOPED_TRACE(chunk);
    TFrameBuffer buffer;
    std::vector<TFrame> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      buffer.Append(stream.data() + at, std::min(chunk, stream.size() - at));
      TFrame f;
      std::string error;
      TFrameBuffer::TResult r;
      while ((r = buffer.Next(f, error)) == TFrameBuffer::TResult::Frame) got.push_back(f);
      ASSERT_EQ(r, TFrameBuffer::TResult::NeedMore) << error;
    }
    EXPECT_EQ(got, frames);
    EXPECT_EQ(buffer.Buffered(), 0u);
  }
  for (uint32_t length : {0u, MaxBodySize + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    TFrameBuffer buffer;
    buffer.Append(reinterpret_cast<const uint8_t*>(&length), 4);
    TFrame f;
    std::string error;
    EXPECT_EQ(buffer.Next(f, error), TFrameBuffer::TResult::Bad);
    EXPECT_NE(error.find("out of range"), std::string::npos);
  }
}
