// The channel's frames: what is encoded decodes to the same frame, and every
// malformed body is refused with a reason instead of being half read.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ComWire.h"

using namespace ComWire;

namespace {

// Sets only the kind, leaving every other field at its default.
TValue Make(TArgKind kind) {
  TValue v;
  v.Kind = kind;
  return v;
}

// One frame of each of the six kinds with edge values: the largest call id, INT32_MIN, a subnormal
// negative double, an empty out text, and a call carrying every value kind.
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

  // A read, a write of what it read, and a call with every kind of value.
  TFrame batch;
  batch.Kind = TFrameKind::Batch;
  batch.CallId = 11;
  batch.Object = 6;
  batch.Iid = IClassFactory::Iid;
  TValue earlier = Make(TArgKind::InEarlier);
  // Names value 1 of call 0, which is given; given carries Integer = 1 like out above, and the
  // decoder accepts an earlier value only when it names an out value that was given a place.
  earlier.EarlierCall = 0;
  earlier.EarlierOut = 1;
  TValue given = Make(TArgKind::OutText);
  given.Integer = 1;
  // The third call reuses the Call frame's values, so every value kind is also encoded inside a
  // batch.
  batch.Calls = {{0, 0, {Make(TArgKind::OutReal), given}}, {1, 0, {earlier}}, {19, 0, call.Values}};

  TFrame batchReply;
  batchReply.Kind = TFrameKind::BatchReply;
  batchReply.CallId = 11;
  // The entries succeed, succeed with S_FALSE, then fail; a failed entry may only come last, as
  // the malformed batch reply case checks.
  batchReply.Calls = {{0, S_OK, {outReal, outText}}, {0, S_FALSE, {}}, {0, E_FAIL, {}}};
  return {get, call, reply, release, batch, batchReply};
}

// Drops the four-byte length prefix that Encode puts before the body, since DecodeBody takes the
// body alone.
std::span<const uint8_t> Body(const std::vector<uint8_t>& bytes) { return {bytes.data() + 4, bytes.size() - 4}; }

}  // namespace

TEST(ComWire, FramesRoundTrip) {
  for (const TFrame& frame : SampleFrames()) {
    SCOPED_TRACE(static_cast<int>(frame.Kind));
    const std::vector<uint8_t> bytes = Encode(frame);
    uint32_t length = 0;
    std::memcpy(&length, bytes.data(), 4);
    // The prefix counts the body's bytes, not its own four.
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
    // Every strict prefix, from the empty body to one byte short, must fail with some error; the
    // text of each is not fixed.
    for (size_t cut = 0; cut < bytes.size() - 4; ++cut) {
      SCOPED_TRACE(cut);
      std::string error;
      EXPECT_FALSE(DecodeBody(Body(bytes).first(cut), error));
      EXPECT_FALSE(error.empty());
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    std::string error;
    // A single trailing zero byte after a complete body is refused with its own message rather
    // than ignored.
    EXPECT_FALSE(DecodeBody(Body(longer), error));
    EXPECT_EQ(error, "bytes after the end of the frame");
  }
}

// head is a frame header of kind 2 with call id 1, object 1, the iid and method 0, so call() only
// appends the value count and the values.
TEST(ComWire, MalformedBodiesSayWhy) {
  // kind, call id, then the rest
  const std::vector<uint8_t> head = {2, 1, 0, 0, 0, /*object*/ 1, 0, 0, 0, /*iid*/ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, /*method*/ 0, 0};
  auto call = [&](std::vector<uint8_t> values) {
    std::vector<uint8_t> body = head;
    body.insert(body.end(), values.begin(), values.end());
    return body;
  };
  // In each values list the first byte is the count and the next the value kind: kinds 0 and 11
  // are outside the known range, kind 10 is the earlier-call value only a batch may carry, a count
  // of 33 is too many, and a one-byte text body gets the same message as an overlong one.
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Body;
    const char* Error;
  } cases[] = {
      {"unknown frame kind", {9, 0, 0, 0, 0}, "unknown frame kind 9"},
      {"frame kind zero", {0, 0, 0, 0, 0}, "unknown frame kind 0"},
      {"unknown value kind", call({1, 0}), "unknown value kind 0"},
      {"value kind past the last", call({1, 11}), "unknown value kind 11"},
      {"an earlier call's value in a call of its own", call({1, 10, 0, 0, 0}),
       "an earlier call's value outside a batch"},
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

// A batch is refused when its count promises more than the frame holds, when
// it mixes objects or interfaces, when an earlier value names no out value
// that an earlier call was given a place for, and when a reply goes on after
// a call that failed.
TEST(ComWire, MalformedBatchesSayWhy) {
  const std::vector<uint8_t> outReal = {1, 4, 1};    // one out double, place given
  const std::vector<uint8_t> outNone = {1, 4, 0};    // one out double, no place
  const std::vector<uint8_t> outObject = {1, 8, 1};  // one out object
  const std::vector<uint8_t> inReal = {1, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  // One batch entry: the object in four bytes with only the low byte set, sixteen iid bytes of
  // which only the first varies, method 2, then the values; varying the object or that iid byte
  // gives the mixed-batch cases.
  auto entry = [](uint32_t object, uint8_t iidByte, std::vector<uint8_t> values) {
    std::vector<uint8_t> bytes = {
        static_cast<uint8_t>(object), 0, 0, 0, iidByte, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /*method*/ 2, 0};
    bytes.insert(bytes.end(), values.begin(), values.end());
    return bytes;
  };
  // An earlier-call value: count 1, kind 10, the call index in two bytes low first, then the out
  // index in one byte.
  auto earlier = [](uint8_t call, uint8_t out) { return std::vector<uint8_t>{1, 10, call, 0, out}; };
  // A batch frame: kind 5, call id 1, the call count in two bytes low first, then the entries back
  // to back; the count need not match the entries.
  auto batch = [](uint16_t count, std::vector<std::vector<uint8_t>> entries) {
    std::vector<uint8_t> body = {5, 1, 0, 0, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    for (const auto& e : entries) body.insert(body.end(), e.begin(), e.end());
    return body;
  };
  const std::vector<uint8_t> good = entry(1, 0, outReal);
  // A count over MaxBatchCalls is refused as too many even with at most one entry following, so
  // that limit is checked before whether the frame holds the calls. good has one value, so out
  // index 1 is past it; an in double, an unplaced out double and an out object are each refused as
  // naming no out value.
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Body;
    const char* Error;
  } cases[] = {
      {"no calls", batch(0, {}), "a batch without calls"},
      {"a count beyond the frame", batch(3, {good, good}), "a batch of more calls than its frame holds"},
      {"a count beyond any batch", batch(MaxBatchCalls + 1, {}), "too many calls in a batch"},
      {"a count of 65535", batch(0xFFFF, {good}), "too many calls in a batch"},
      {"a batch cut short", batch(2, {good, std::vector<uint8_t>(good.begin(), good.end() - 1)}), "truncated out flag"},
      {"another object", batch(2, {good, entry(2, 0, outReal)}), "a batch that mixes objects or interfaces"},
      {"another interface", batch(2, {good, entry(1, 1, outReal)}), "a batch that mixes objects or interfaces"},
      {"a value of the call itself", batch(1, {entry(1, 0, earlier(0, 0))}),
       "an earlier call's value that names no earlier call"},
      {"a value of a later call", batch(2, {entry(1, 0, earlier(1, 0)), good}),
       "an earlier call's value that names no earlier call"},
      {"an out value past the call's", batch(2, {good, entry(1, 0, earlier(0, 1))}),
       "an earlier call's value that names no out value of it"},
      {"an in value", batch(2, {entry(1, 0, inReal), entry(1, 0, earlier(0, 0))}),
       "an earlier call's value that names no out value of it"},
      {"an out value without a place", batch(2, {entry(1, 0, outNone), entry(1, 0, earlier(0, 0))}),
       "an earlier call's value that names no out value of it"},
      {"an object", batch(2, {entry(1, 0, outObject), entry(1, 0, earlier(0, 0))}),
       "an earlier call's value that names no out value of it"},
      {"an earlier value in a reply",
       {6, 1, 0, 0, 0, 1, 0, /*result*/ 0, 0, 0, 0, 1, 10, 0, 0, 0},
       "an earlier call's value outside a batch"},
      {"a reply that goes on after a failure",
       {6, 1, 0, 0, 0, 2, 0, /*E_FAIL*/ 5, 0x40, 0, 0x80, 0, /*S_OK*/ 0, 0, 0, 0, 0},
       "a batch reply that goes on after a failed call"},
      {"a reply of no calls", {6, 1, 0, 0, 0, 0, 0}, "a batch without calls"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    EXPECT_FALSE(DecodeBody(c.Body, error));
    EXPECT_EQ(error, c.Error);
  }
  std::string error;
  // The same shape with earlier(0, 0) naming good's placed out double decodes, so each refusal
  // above comes from the fault its case names.
  EXPECT_TRUE(DecodeBody(batch(2, {good, entry(1, 0, earlier(0, 0))}), error)) << error;
}

// A stream cut anywhere gives the same frames; a bad length stops it.
TEST(ComWire, FrameBufferReassemblesAndRefusesBadLengths) {
  std::vector<uint8_t> stream;
  const std::vector<TFrame> frames = SampleFrames();
  for (const TFrame& f : frames) {
    const std::vector<uint8_t> bytes = Encode(f);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  // Chunks of 1, 3 and 64 bytes and the whole stream cut frames and prefixes at different points;
  // after each append the buffer yields every complete frame and must then report NeedMore, never
  // Bad.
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
    // After the last frame nothing is left buffered.
    EXPECT_EQ(buffer.Buffered(), 0u);
  }
  // Zero, one past MaxBodySize and the largest length are refused from the four prefix bytes
  // alone, before any body arrives.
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
