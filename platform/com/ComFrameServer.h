#pragma once
// The serving loop of every local server, ours (ComLocalServer.cpp) and the
// Windows host's (host/KeltComHost.cpp): frames read from the client and
// answered by kind, a batch made call by call, until the client has gone or
// holds nothing more. Pure C++ on the wire's types, so that the host, built
// for Windows, serves with the same code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComWire.h"

class TFrameServer {
public:
  // Serves until the client has gone or, once it asked for a class object,
  // holds no object any more (0); or until it sends a frame no server takes
  // (1, reported on standard error under the server's name).
  int Serve();

protected:
  explicit TFrameServer(std::string name) : FName(std::move(name)) {}
  ~TFrameServer() = default;

  // Reads what has come from the client: the bytes read, 0 when it has gone.
  virtual size_t Read(uint8_t* buffer, size_t size) = 0;
  // Writes a frame; a client that has gone is seen by the next read.
  virtual void Write(const std::vector<uint8_t>& bytes) = 0;
  virtual void GetClassObject(const ComWire::TFrame& frame) = 0;
  // One call on an object handed out: its in values and out markers on entry;
  // its out values after a success; after a failure nothing, or one text that
  // describes the failure.
  virtual HRESULT Invoke(uint32_t object, const GUID& iid, uint16_t method, std::vector<ComWire::TValue>& values) = 0;
  virtual void Release(const ComWire::TFrame& frame) = 0;
  // Whether the client holds any object.
  virtual bool Exports() const = 0;

  void Send(const ComWire::TFrame& frame) { Write(ComWire::Encode(frame)); }
  void Reply(uint32_t callId, HRESULT hr, std::vector<ComWire::TValue> values = {});

private:
  // Answers one frame; the exit status when serving ends with it.
  std::optional<int> Answer(ComWire::TFrame& frame);
  void Call(ComWire::TFrame& frame);
  void Batch(ComWire::TFrame& frame);
  int ProtocolError(const std::string& error) const;

  std::string FName;
  bool FServed = false;
};
