// The serving loop that our local servers and the Windows host share.
#include "platform/com/ComFrameServer.h"

#include <cstdio>

using ComWire::TArgKind;
using ComWire::TFrame;
using ComWire::TFrameKind;

namespace {

// An out value of a call made as the in value of a later one. The frame's
// decoding made sure it names an out value; a call that failed left none,
// but a batch stops at a failed call.
ComWire::TValue EarlierOut(const std::vector<ComWire::TValue>& outs, uint8_t position) {
  ComWire::TValue v;
  if (position < outs.size()) v = outs[position];
  switch (v.Kind) {
    case TArgKind::OutText: v.Kind = TArgKind::InText; break;
    case TArgKind::OutReal: v.Kind = TArgKind::InReal; break;
    case TArgKind::OutInteger: v.Kind = TArgKind::InInteger; break;
    default: v.Kind = TArgKind::InNullUnknown; break;  // which no operation's value kind fits
  }
  return v;
}

}  // namespace

int TFrameServer::Serve() {
  ComWire::TFrameBuffer in;
  uint8_t buffer[16384];
  for (;;) {
    const size_t n = Read(buffer, sizeof buffer);
    if (n == 0) return 0;  // the client has gone
    std::optional<int> status;
    std::string error;
    const auto answer = [&](TFrame& frame) { return !(status = Answer(frame)); };
    if (!in.Feed(buffer, n, answer, error)) return status ? *status : ProtocolError(error);
  }
}

std::optional<int> TFrameServer::Answer(TFrame& frame) {
  switch (frame.Kind) {
    case TFrameKind::GetClassObject:
      FServed = true;
      GetClassObject(frame);
      break;
    case TFrameKind::Call: Call(frame); break;
    case TFrameKind::Batch: Batch(frame); break;
    case TFrameKind::Release: Release(frame); break;
    default: return ProtocolError("a reply sent to the server");
  }
  if (FServed && !Exports()) return 0;
  return std::nullopt;
}

int TFrameServer::ProtocolError(const std::string& error) const {
  std::fprintf(stderr, "%s: bad frame from the client (%s)\n", FName.c_str(), error.c_str());
  return 1;
}

void TFrameServer::Reply(uint32_t callId, HRESULT hr, std::vector<ComWire::TValue> values) {
  TFrame reply;
  reply.Kind = TFrameKind::Reply;
  reply.CallId = callId;
  reply.Result = hr;
  reply.Values = std::move(values);
  Send(reply);
}

void TFrameServer::Call(TFrame& frame) {
  const HRESULT hr = Invoke(frame.Object, frame.Iid, frame.Method, frame.Values);
  Reply(frame.CallId, hr, std::move(frame.Values));
}

// The calls in order until the first that fails; one reply with what each
// call made gave back. An earlier call's value is substituted just before the
// call that takes it, so the object sees what a client calling one by one
// would have passed.
void TFrameServer::Batch(TFrame& frame) {
  std::vector<ComWire::TBatchCall>& calls = frame.Calls;
  size_t made = 0;
  while (made < calls.size()) {
    ComWire::TBatchCall& call = calls[made];
    for (ComWire::TValue& v : call.Values) {
      if (v.Kind != TArgKind::InEarlier) continue;
      v = EarlierOut(calls[v.EarlierCall].Values, v.EarlierOut);
    }
    call.Result = Invoke(frame.Object, frame.Iid, call.Method, call.Values);
    ++made;
    if (FAILED(call.Result)) break;
  }
  calls.resize(made);
  TFrame reply;
  reply.Kind = TFrameKind::BatchReply;
  reply.CallId = frame.CallId;
  reply.Calls = std::move(calls);
  Send(reply);
}
