// Local servers through the component runtime: class contexts, starting and
// its failures, calls and their result codes, process lifetime, crashes, and
// a channel that carries garbage in either direction.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/com/ComClasses.h"
#include "platform/com/ComLocal.h"
#include "platform/com/ComServer.h"
#include "platform/com/ComWire.h"
#include "platform/registry/Registry.h"
#include "server/CoKeltCoil.h"
#include "server/KeltCoilProxy.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"

// posix_spawn takes the environment explicitly, so the raw server started below gets this
// process's own environment through this declaration.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// Being a fixture member, it initializes the runtime before SetUp registers the interface. It is
// declared before Dir, so it is torn down after the temporary directory.
struct TApartment {
  TApartment() { CoInitialize(); }
  ~TApartment() { CoUninitialize(); }
};

// The pid > 0 guard matters because kill with 0 or a negative id addresses process groups. Signal
// 0 only probes, and a process that has exited but not been reaped still answers it.
bool ProcessAlive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// No child of this test process is left, running or unreaped.
bool NoChildren() {
  // errno is cleared so that a stale ECHILD cannot pass. waitpid returns 0 while a child still
  // runs, and returns a pid when it reaps one, so only the -1/ECHILD pair means none is left.
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

std::string ReadFile(const QString& path) {
  QFile f(path);
  // An unreadable or missing file reads as empty, so a missing log only matches an empty expected
  // log.
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

class LocalServerTest : public ::testing::Test {
protected:
  // Each test starts from cleared settings and a reset recording coil, so registrations and logs
  // from earlier tests cannot leak in.
  void SetUp() override {
    TestSupport::ClearSettings();
    RecordingCoil::Reset();
    RegisterKeltCoilInterface();
  }
  // Start timeouts are shortened by some cases, so the 10000 ms value is put back after every
  // test.
  void TearDown() override { CoSetLocalServerStartTimeout(10000ms); }
  TApartment Apartment;
  QTemporaryDir Dir;
};

}  // namespace

TEST(CommandLine, SplitsOnBlanksAndKeepsQuotedOnesTogether) {
  using Args = std::vector<std::string>;
  // A single blank separates the path from its argument.
  EXPECT_EQ(SplitCommandLine("/opt/a b"), (Args{"/opt/a", "b"}));
  // Quotes keep an inner space, a run of blanks or a tab separates arguments, and a pair of empty
  // quotes still yields one empty argument.
  EXPECT_EQ(SplitCommandLine("\"/opt/with space/srv\"  --x\t\"\""), (Args{"/opt/with space/srv", "--x", ""}));
  // Input of blanks only yields no arguments at all.
  EXPECT_EQ(SplitCommandLine("   "), Args{});
}

// In-process wins when the caller accepts both; a caller may ask for one kind.
TEST_F(LocalServerTest, ClassContextsChooseTheServer) {
  enum TExpect { InProcess, Local, NotRegistered };
  struct TCase {
    bool Inproc, Local;
    uint32_t Context;
    TExpect Expect;
  } cases[] = {
      {true, true, CLSCTX_SERVER, InProcess},
      {true, true, CLSCTX_LOCAL_SERVER, Local},
      {true, true, CLSCTX_INPROC_SERVER, InProcess},
      {false, true, CLSCTX_SERVER, Local},
      {false, true, CLSCTX_INPROC_SERVER, NotRegistered},
      {true, false, CLSCTX_LOCAL_SERVER, NotRegistered},
      {true, false, CLSCTX_SERVER, InProcess},
      {true, true, 0, NotRegistered},
  };
  RecordingCoil::Library();
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Inproc << c.Local << " context " << c.Context);
    // Settings are cleared per case, so only this case's registrations decide the server.
    TestSupport::ClearSettings();
    if (c.Local) RecordingCoil::RegisterLocal(CLASS_RecordingCoil);
    if (c.Inproc) RecordingCoil::Register();
    ComPtr<IUnknown> unknown;
    // A context of 0 accepts neither kind and therefore reports the class as not registered, even
    // with both registered.
    const HRESULT hr = CoCreateInstance(CLASS_RecordingCoil, nullptr, c.Context, IKeltCoil::Iid, unknown.PutVoid());
    if (c.Expect == NotRegistered) {
      EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    // A nonzero process id marks a proxy to a local server, and zero marks an in-process object.
    // The unknown is released at the end of each iteration.
    EXPECT_EQ(CoLocalServerProcessId(unknown.Get()) != 0, c.Expect == Local);
  }
  // Every local server started in the loop has ended and been reaped by now.
  EXPECT_TRUE(NoChildren());
}

// Every way a start can fail says "Server execution failed" with the class id.
TEST_F(LocalServerTest, StartFailuresAreServerExecutionFailures) {
  // The path is quoted so that a space in it survives SplitCommandLine.
  const std::string local = "\"" + RecordingCoil::LocalServerPath() + "\"";
  struct TCase {
    const char* Name;
    std::string CommandLine;
    const char* Detail;
    // Most cases keep the default, which is also the value TearDown restores.
    std::chrono::milliseconds StartTimeout = 10000ms;
  } cases[] = {
      {"missing executable", (Dir.path() + "/no-such-server").toStdString(), "No such file"},
      {"not executable", (Dir.path()).toStdString(), "ermission denied"},
      {"exits at once", local + " --exit-at-once", "exit status 3"},
      {"never offers its class object", local + " --never-offer", "within 1500 ms", 1500ms},
      {"quotes only", "\"\"", ""},
  };
  // The message must start with this text form of the class id.
  const std::string guid = GUIDToString(CLASS_RecordingCoil);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TestSupport::ClearSettings();
    // The never-offer case waits only 1500 ms, and the message is expected to name that wait.
    CoSetLocalServerStartTimeout(c.StartTimeout);
    // OleCheck turns a failing registration into an exception, so the test stops before creation
    // is tried.
    OleCheck(RegisterLocalServer(CLASS_RecordingCoil, "faulty", c.CommandLine));
    try {
      CoKeltCoil::Create(CLASS_RecordingCoil);
      ADD_FAILURE() << "creation succeeded";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), CO_E_SERVER_EXEC_FAILURE);
      // This pins the numeric value of the code as well as its name.
      EXPECT_EQ(static_cast<uint32_t>(e.ErrorCode()), 0x80080005u);
      // rfind(prefix, 0) == 0 is a starts-with test.
      EXPECT_EQ(e.Message().rfind("Server execution failed, ClassID: " + guid, 0), 0u) << e.Message();
      // find("") returns 0, so the quotes-only case checks only the prefix.
      EXPECT_NE(e.Message().find(c.Detail), std::string::npos) << e.Message();
    }
    // No failed start leaves a child behind, whether the server exited, timed out or never ran.
    EXPECT_TRUE(NoChildren());
  }
}

// Each operation's arguments, results and failure codes cross unchanged: the
// same calls through the local server give the same results and the same log
// as in-process.
TEST_F(LocalServerTest, EveryOperationCarriesItsArgumentsResultsAndCodes) {
  // A failure pairs a call number with the code that call is to return. In-process it goes to
  // FailCall, and for the server it becomes an option. For example, {5, 0x8004ABCDu} becomes "
  // --fail 5:8004abcd", since QString::number in base 16 writes lowercase digits without a prefix.
  struct TFailure {
    int Call;
    uint32_t Code;
  };
  const std::vector<TFailure> failures = {
      {2, 0x80004004u}, {5, 0x8004ABCDu}, {13, 0x800706BAu}, {18, 0x80070005u}, {22, 0x80010108u}};
  struct TOutcome {
    std::vector<HRESULT> Codes;
    std::vector<double> Reals;
    std::string Text;
    // This sentinel shows up alike in both outcomes if no call writes the value.
    int32_t CalcError = -7;
  };
  auto exercise = [](IKeltCoil* coil) {
    TOutcome o;
    TBStr text;
    const std::string model = "KC \xB0\x80 \xFF model";  // degree, euro and y-diaeresis survive
    TBStr in(model);
    // v starts at -1, so a call that leaves its out argument untouched records -1 in both runs
    // alike.
    auto real = [&](HRESULT (IKeltCoil::*get)(double*)) {
      double v = -1;
      o.Codes.push_back((coil->*get)(&v));
      o.Reals.push_back(v);
    };
    o.Codes.push_back(coil->put_CoilModel(in.Get()));
    o.Codes.push_back(coil->put_CoilModel(in.Get()));
    o.Codes.push_back(coil->get_CoilModel(text.Put()));
    o.Text = text.ToString();
    // The values test the limits of a double: a tiny magnitude, a negative zero and one that
    // differs from 47 only in its last bits. All of them must survive the trip bit for bit.
    for (auto [put, value] : {std::pair{&IKeltCoil::put_DryBulbOn, 31.25},
                              {&IKeltCoil::put_Qai, 1e-300},
                              {&IKeltCoil::put_AirVelocity, -0.0},
                              {&IKeltCoil::put_Discharge, 47.000000000000007},
                              {&IKeltCoil::put_ma, 1.5},
                              {&IKeltCoil::put_WetBulbOn, 18.1}})
      o.Codes.push_back((coil->*put)(value));
    // Calculate fits in the list of getters because it has the same HRESULT(double*) signature.
    for (auto get : {&IKeltCoil::get_DryBulbOn, &IKeltCoil::get_Qai, &IKeltCoil::get_AirVelocity,
                     &IKeltCoil::get_Discharge, &IKeltCoil::get_ma, &IKeltCoil::Calculate, &IKeltCoil::get_Qt,
                     &IKeltCoil::get_Qs, &IKeltCoil::get_DBo, &IKeltCoil::get_WBo, &IKeltCoil::get_WetBulbOn})
      real(get);
    o.Codes.push_back(coil->get_CalcError(&o.CalcError));
    o.Codes.push_back(coil->get_Qt(nullptr));  // a null out pointer reaches the server as one
    // The remaining null out pointers and the null string each produce a code that must match
    // in-process.
    o.Codes.push_back(coil->get_CalcError(nullptr));
    o.Codes.push_back(coil->get_CoilModel(nullptr));
    o.Codes.push_back(coil->get_CalcError(&o.CalcError));
    o.Codes.push_back(coil->put_CoilModel(nullptr));
    return o;
  };

  RecordingCoil::Register();
  std::string options;
  for (const TFailure& f : failures) {
    RecordingCoil::FailCall(f.Call, static_cast<HRESULT>(f.Code));
    options += " --fail " + std::to_string(f.Call) + ":" + QString::number(f.Code, 16).toStdString();
  }
  // The in-process run comes first, and its log becomes the expected content of the server's log
  // file.
  TOutcome inproc = exercise(RecordingCoil::Create().Get());
  const std::vector<std::string> inprocLog = RecordingCoil::TakeLog();

  const QString logPath = Dir.path() + "/local.log";
  // The server gets the log path quoted, plus the same failure schedule as options, so both runs
  // fail the same calls.
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--log \"" + logPath.toStdString() + "\"" + options);
  ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil);
  ASSERT_NE(CoLocalServerProcessId(coil.Get()), 0);
  TOutcome local = exercise(coil.Get());
  coil = nullptr;  // the server writes its log as it ends

  // Codes must match in the same order, not just as a set.
  EXPECT_EQ(local.Codes, inproc.Codes);
  // Each scheduled code must actually appear, so that both runs cannot agree merely by missing
  // every failure.
  for (const TFailure& f : failures)
    EXPECT_NE(std::find(local.Codes.begin(), local.Codes.end(), static_cast<HRESULT>(f.Code)), local.Codes.end())
        << std::hex << f.Code;
  ASSERT_EQ(local.Reals.size(), inproc.Reals.size());
  for (size_t i = 0; i < local.Reals.size(); ++i)
    EXPECT_EQ(std::memcmp(&local.Reals[i], &inproc.Reals[i], sizeof(double)), 0) << i;  // bit for bit, -0 too
  EXPECT_EQ(local.Text, inproc.Text);
  EXPECT_EQ(local.Text, "KC \xB0\x80 \xFF model");
  EXPECT_EQ(local.CalcError, inproc.CalcError);
  std::string joined;
  for (const std::string& line : inprocLog) joined += line + "\n";
  // The server's log holds the in-process log lines, each followed by a newline.
  EXPECT_EQ(ReadFile(logPath), joined);
  EXPECT_TRUE(NoChildren());
}

// The process lives while any reference to any of its objects does.
TEST_F(LocalServerTest, ServerEndsWithItsLastReference) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil);
  ComPtr<IClassFactory> factory;
  // The class object itself comes from the local server, and its proxy reports the server's
  // process id.
  ASSERT_EQ(CoGetClassObject(CLASS_RecordingCoil, CLSCTX_LOCAL_SERVER, IClassFactory::Iid, factory.PutVoid()), S_OK);
  const int pid = CoLocalServerProcessId(factory.Get());
  // Only a live, unreaped server passes here.
  ASSERT_TRUE(ProcessAlive(pid));
  ComPtr<IKeltCoil> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IKeltCoil::Iid, first.PutVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IKeltCoil::Iid, second.PutVoid()), S_OK);
  EXPECT_EQ(CoLocalServerProcessId(second.Get()), pid);
  EXPECT_NE(first.Get(), second.Get());
  TestSupport::TRecordingDialogs quiet;
  ComPtr<IUnknown> outer;
  // Any non-null outer is refused, so the recording dialogs object only has to be non-null.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&quiet), IKeltCoil::Iid, outer.PutVoid()),
            CLASS_E_NOAGGREGATION);

  // Identity: both interfaces of one object give the same IUnknown.
  ComPtr<IUnknown> viaCoil, viaUnknown;
  // These round trips go through the proxy and must return the very same interface pointers.
  ASSERT_EQ(first.As(viaCoil), S_OK);
  ComPtr<IKeltCoil> again;
  ASSERT_EQ(viaCoil.As(again), S_OK);
  EXPECT_EQ(again.Get(), first.Get());
  ASSERT_EQ(again.As(viaUnknown), S_OK);
  EXPECT_EQ(viaUnknown.Get(), viaCoil.Get());
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(first.As(dispatch), E_NOINTERFACE);  // no late binding across processes

  // The comma expression releases every reference except first and second, so those two alone keep
  // the process alive.
  factory = nullptr, viaCoil = nullptr, viaUnknown = nullptr, again = nullptr;
  double value = 0;
  EXPECT_EQ(first->put_DryBulbOn(30), S_OK);
  first = nullptr;
  // Releasing first does not end the server while second still holds an object in it.
  EXPECT_TRUE(ProcessAlive(pid));
  EXPECT_EQ(second->get_DryBulbOn(&value), S_OK);
  EXPECT_EQ(value, 27) << "each object keeps its own inputs";
  second = nullptr;
  // The last release ends the server, and it has been reaped by the time this runs.
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_TRUE(NoChildren());
}

// A server that dies in a call: that call fails, every later one says the
// server is unavailable, and nothing is left behind.
TEST_F(LocalServerTest, CrashFailsTheCallThenTheServerIsUnavailable) {
  // With this option the first Calculate below succeeds and the next one ends the server mid-call.
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--exit-on-calculate 2");
  ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil);
  // other lives in a process of its own, which is still checked to answer after coil's server has
  // died.
  ComPtr<IKeltCoil> other = CoKeltCoil::Create(CLASS_RecordingCoil);
  const int pid = CoLocalServerProcessId(coil.Get());
  double value = 0;
  EXPECT_EQ(coil->Calculate(&value), S_OK);
  struct TCase {
    std::function<HRESULT()> Call;
    uint32_t Code;
    const char* Message;
  } cases[] = {
      {[&] { return coil->Calculate(&value); }, 0x800706BEu, "The remote procedure call failed."},
      {[&] { return coil->get_Qt(&value); }, 0x800706BAu, "The RPC server is unavailable."},
      {[&] {
         TBStr t("x");
         return coil->put_CoilModel(t.Get());
       },
       0x800706BAu, "The RPC server is unavailable."},
  };
  // Each case checks the raw code and also the text that OleCheck attaches to it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    const HRESULT hr = c.Call();
    EXPECT_EQ(static_cast<uint32_t>(hr), c.Code);
    try {
      OleCheck(hr);
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // The crashed server is gone and reaped.
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_EQ(other->get_Qt(&value), S_OK) << "its own process, still alive";
  coil = nullptr;
  other = nullptr;
  EXPECT_TRUE(NoChildren());
}

// The pending-call hook runs while a reply is awaited; releasing the proxy
// there makes the call fail at once, and the hung server is gone.
TEST_F(LocalServerTest, ReleasingAPendingCallEndsItAtOnce) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 60000");
  ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil);
  const int pid = CoLocalServerProcessId(coil.Get());
  int hooks = 0;
  // The raw pointer is kept because the hook resets coil while the call on it is still pending.
  IKeltCoil* raw = coil.Get();
  CoSetPendingCallHook([&] {
    // The fifth call of the hook releases the proxy, and that release makes the pending call
    // return.
    if (++hooks == 5) coil = nullptr;
  });
  const auto start = std::chrono::steady_clock::now();
  double value = 0;
  const HRESULT hr = raw->Calculate(&value);
  // The hook is cleared before the locals it captures by reference go out of scope.
  CoSetPendingCallHook(nullptr);
  EXPECT_EQ(hr, RPC_E_DISCONNECTED);
  // Exactly five calls show that the hook did not run again once the proxy was released.
  EXPECT_EQ(hooks, 5);
  // 30 s is well below the server's 60000 ms sleep, so the call cannot have waited for the
  // server's reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "returned before the server woke up";
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_TRUE(NoChildren());
}

// Bytes from the server that are no frame end the conversation with an error.
TEST_F(LocalServerTest, GarbageFromTheServerIsAnErrorNotACrash) {
  RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--garbage-on-calculate");
  ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil);
  double value = 0;
  EXPECT_EQ(coil->Calculate(&value), HResultFromWin32(RPC_X_BAD_STUB_DATA));
  // After bad data the channel is finished, so later calls report the server unavailable.
  EXPECT_EQ(coil->get_Qt(&value), HResultFromWin32(RPC_S_SERVER_UNAVAILABLE));
  coil = nullptr;
  EXPECT_TRUE(NoChildren());
}

namespace {

// A server started by hand over a socket pair, to be fed frames directly.
struct TRawServer {
  // Fd is this side of the socket pair, and Pid stays nonzero until Wait reaps the server.
  int Fd = -1;
  pid_t Pid = 0;
  TRawServer() {
    int fds[2];
    // SOCK_CLOEXEC keeps both ends from leaking into the child. The child gets only the descriptor
    // duplicated to 3, which dup2 creates without close-on-exec.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string program = RecordingCoil::LocalServerPath();
    std::string embedding = "-Embedding";
    char* argv[] = {program.data(), embedding.data(), nullptr};
    // The server is started with -Embedding and this process's environment.
    EXPECT_EQ(::posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The child's end is closed here, so only the server holds it and a server exit shows up as
    // end of stream.
    Fd = fds[0];
  }
  // If Wait has not already reaped the server, it is killed and reaped, so no child outlives the
  // object.
  ~TRawServer() {
    ::close(Fd);
    if (Pid > 0) ::kill(Pid, SIGKILL), ::waitpid(Pid, nullptr, 0);
  }
  void Send(const std::vector<uint8_t>& bytes) const {
    // MSG_NOSIGNAL makes a send to a server that has gone fail with an error instead of raising
    // SIGPIPE in the test.
    ASSERT_EQ(::send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  ComWire::TFrame Receive() const {
    ComWire::TFrameBuffer in;
    ComWire::TFrame frame;
    std::string error;
    // Bytes are read until the buffer yields a frame or an error. Anything but NeedMore ends the
    // loop.
    while (in.Next(frame, error) == ComWire::TFrameBuffer::TResult::NeedMore) {
      uint8_t buffer[4096];
      const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
      // The comma expression records the failure and still returns the partly filled frame.
      if (n <= 0) return ADD_FAILURE() << "no reply", frame;
      in.Append(buffer, static_cast<size_t>(n));
    }
    return frame;
  }
  // The server's exit status, or -1 when a signal ended it.
  int Wait() {
    // Reading the status through the macros only makes sense after waitpid has filled it in.
    int status = 0;
    ::waitpid(Pid, &status, 0);
    // Pid is reset so the destructor does not kill or wait again.
    Pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Every call built here carries call id 9, which the hostile-client cases expect back in each
// reply.
ComWire::TFrame CallFrame(uint32_t object, const IID& iid, uint16_t method, std::vector<ComWire::TValue> values) {
  ComWire::TFrame f;
  f.Kind = ComWire::TFrameKind::Call;
  f.CallId = 9;
  f.Object = object, f.Iid = iid, f.Method = method;
  f.Values = std::move(values);
  return f;
}

// Every kind gets Integer 1 and the given Real, so an InInteger argument carries 1.
ComWire::TValue Value(ComWire::TArgKind kind, double real = 0) {
  ComWire::TValue v;
  v.Kind = kind, v.Real = real, v.Integer = 1;
  return v;
}

}  // namespace

// A client that sends calls the object cannot take gets error replies, and
// the server goes on serving; bytes that are no frame end the server cleanly.
TEST_F(LocalServerTest, HostileClientGetsErrorsAndNeverCrashesTheServer) {
  using ComWire::TArgKind;
  TRawServer server;
  ComWire::TFrame get;
  get.Kind = ComWire::TFrameKind::GetClassObject;
  get.CallId = 1, get.Clsid = CLASS_RecordingCoil, get.Iid = IClassFactory::Iid;
  // The first request fetches the class factory, whose object id later calls address.
  server.Send(ComWire::Encode(get));
  ComWire::TFrame reply = server.Receive();
  ASSERT_EQ(reply.Result, S_OK);
  ASSERT_EQ(reply.Values.size(), 1u);
  const uint32_t factory = reply.Values[0].Object;
  ComWire::TValue iid = Value(TArgKind::InIid);
  iid.Iid = IKeltCoil::Iid;
  // Method 0 of the factory interface takes a null outer, the coil's iid and an out-object slot,
  // and answers with the new coil's id.
  server.Send(ComWire::Encode(
      CallFrame(factory, IClassFactory::Iid, 0, {Value(TArgKind::InNullUnknown), iid, Value(TArgKind::OutObject)})));
  reply = server.Receive();
  ASSERT_EQ(reply.Result, S_OK);
  const uint32_t coil = reply.Values.at(0).Object;

  struct TCase {
    const char* Name;
    ComWire::TFrame Call;
    HRESULT Expected;
  } cases[] = {
      {"good call", CallFrame(coil, IKeltCoil::Iid, 3, {Value(TArgKind::InReal, 30)}), S_OK},
      {"wrong kind", CallFrame(coil, IKeltCoil::Iid, 3, {Value(TArgKind::InInteger)}),
       HResultFromWin32(RPC_X_BAD_STUB_DATA)},
      {"missing argument", CallFrame(coil, IKeltCoil::Iid, 3, {}), HResultFromWin32(RPC_X_BAD_STUB_DATA)},
      {"extra argument", CallFrame(coil, IKeltCoil::Iid, 2, {Value(TArgKind::OutReal), Value(TArgKind::OutReal)}),
       HResultFromWin32(RPC_X_BAD_STUB_DATA)},
      {"operation out of range", CallFrame(coil, IKeltCoil::Iid, 20, {}), HResultFromWin32(RPC_S_PROCNUM_OUT_OF_RANGE)},
      {"unknown object", CallFrame(77, IKeltCoil::Iid, 2, {Value(TArgKind::OutReal)}), RPC_E_DISCONNECTED},
      {"interface the object lacks", CallFrame(factory, IKeltCoil::Iid, 2, {Value(TArgKind::OutReal)}), E_NOINTERFACE},
      {"unknown interface", CallFrame(coil, IDispatch::Iid, 0, {}), E_NOINTERFACE},
      {"factory call short of its out argument",
       CallFrame(factory, IClassFactory::Iid, 0, {Value(TArgKind::InNullUnknown), iid}),
       HResultFromWin32(RPC_X_BAD_STUB_DATA)},
  };
  // Every reply, error or not, is a Reply frame that echoes call id 9.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    server.Send(ComWire::Encode(c.Call));
    reply = server.Receive();
    EXPECT_EQ(reply.Kind, ComWire::TFrameKind::Reply);
    EXPECT_EQ(reply.CallId, 9u);
    EXPECT_EQ(reply.Result, c.Expected);
  }
  server.Send(ComWire::Encode(CallFrame(coil, IKeltCoil::Iid, 2, {Value(TArgKind::OutReal)})));
  reply = server.Receive();
  ASSERT_EQ(reply.Values.size(), 1u);
  EXPECT_EQ(reply.Values[0].Real, 30) << "the good call took effect, the bad ones did not";

  // A batch stops at its call the object cannot take: the calls after it are not made.
  ComWire::TFrame batch;
  batch.Kind = ComWire::TFrameKind::Batch;
  batch.CallId = 10, batch.Object = coil, batch.Iid = IKeltCoil::Iid;
  // InEarlier with EarlierCall 0 feeds the first call's out value into the second call.
  ComWire::TValue earlier = Value(TArgKind::InEarlier);
  earlier.EarlierCall = 0;
  batch.Calls = {{18, 0, {Value(TArgKind::OutReal)}},  // get_WetBulbOn
                 {3, 0, {earlier}},                    // put_DryBulbOn(what it read)
                 {3, 0, {Value(TArgKind::InInteger)}},
                 {3, 0, {Value(TArgKind::InReal, 99)}}};
  server.Send(ComWire::Encode(batch));
  reply = server.Receive();
  EXPECT_EQ(reply.Kind, ComWire::TFrameKind::BatchReply);
  EXPECT_EQ(reply.CallId, 10u);
  // There are three results: the two good calls and the one that fails. The put of 99 after it
  // gets no entry.
  ASSERT_EQ(reply.Calls.size(), 3u);
  EXPECT_EQ(reply.Calls[1].Result, S_OK);
  EXPECT_EQ(reply.Calls[2].Result, HResultFromWin32(RPC_X_BAD_STUB_DATA));
  server.Send(ComWire::Encode(CallFrame(coil, IKeltCoil::Iid, 2, {Value(TArgKind::OutReal)})));
  reply = server.Receive();
  ASSERT_EQ(reply.Values.size(), 1u);
  EXPECT_EQ(reply.Values[0].Real, 19) << "the earlier value was put, the call after the bad one was not made";

  // These bytes are no frame. Status 1 shows the server exited by itself rather than by a signal,
  // which Wait would report as -1.
  server.Send({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
  EXPECT_EQ(server.Wait(), 1);
}

TEST_F(LocalServerTest, MalformedStreamsEndTheServerCleanly) {
  std::vector<std::vector<uint8_t>> streams = {
      {0, 0, 0, 0},                                             // empty frame
      {5, 0, 0, 0, 9, 1, 0, 0, 0},                              // unknown kind
      {10, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0},              // a reply sent to the server
      {14, 0, 0, 0, 4, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0},  // release with a byte too many
      {255, 255, 255, 127},                                     // a length beyond any frame
      {12, 0, 0, 0, 6, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},        // a batch reply sent to the server
  };
  // A batch: kind, call id, count, then calls of object, interface, method and values.
  auto batch = [](uint8_t count, std::vector<uint8_t> iidBytes) {
    std::vector<uint8_t> body = {5, 1, 0, 0, 0, count, 0};
    for (uint8_t iidByte : iidBytes) {
      const std::vector<uint8_t> call = {1, 0, 0, 0, iidByte, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0,       0, 0, 2, 0, 1, 4, 1};
      body.insert(body.end(), call.begin(), call.end());
    }
    // The length goes in the first byte of the prefix and the rest are zero, so a body must stay
    // under 256 bytes. For example, batch(2, {0}) is 7 + 25 = 32 body bytes.
    std::vector<uint8_t> frame = {static_cast<uint8_t>(body.size()), 0, 0, 0};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
  };
  streams.push_back(batch(2, {0}));     // a count beyond its frame
  streams.push_back(batch(2, {0, 1}));  // calls on two interfaces
  streams.push_back(batch(0, {}));      // no calls
  for (const auto& bytes : streams) {
    SCOPED_TRACE(bytes.size());
    // Each malformed stream ends its server, so every stream gets a fresh one.
    TRawServer server;
    server.Send(bytes);
    EXPECT_EQ(server.Wait(), 1);
  }
  {
    TRawServer server;  // a client that goes away before asking anything
    ::shutdown(server.Fd, SHUT_RDWR);
    // A client that leaves without sending anything gives exit status 0, unlike malformed input,
    // which gives 1.
    EXPECT_EQ(server.Wait(), 0);
  }
}

// A client killed outright leaves no server behind, whether the server was
// idle or inside a call.
TEST_F(LocalServerTest, KilledClientLeavesNoServer) {
  // Orphans come to this process, so that their end can be awaited here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const char* mode : {"idle", "calculate"}) {
    SCOPED_TRACE(mode);
    // The long sleep keeps the server inside Calculate for the calculate mode.
    RecordingCoil::RegisterLocal(CLASS_RecordingCoil, "--sleep-in-calculate 60000");
    QProcess client;
    client.start(LOCAL_CLIENT, {mode});
    // The client's first line is the server's pid. If it never comes, the client's error output
    // explains why.
    ASSERT_TRUE(client.waitForReadyRead(20000)) << client.readAllStandardError().toStdString();
    const int serverPid = client.readLine().trimmed().toInt();
    ASSERT_GT(serverPid, 0);
    if (std::string(mode) == "calculate") std::this_thread::sleep_for(200ms);  // inside Calculate by now
    ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
    client.waitForFinished();
    int status = 0;
    bool gone = false;
    // The poll runs 500 times at 10 ms, about five seconds. Because this process is a subreaper,
    // the orphaned server becomes its child, and waitpid can reap it here.
    for (int i = 0; i < 500 && !gone; ++i) {
      gone = ::waitpid(serverPid, &status, WNOHANG) == serverPid;
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "server " << serverPid << " outlived its client";
    // A surviving server is killed and reaped so that it cannot outlive the test.
    if (!gone) ::kill(serverPid, SIGKILL), ::waitpid(serverPid, nullptr, 0);
  }
}

// The bundled server's executable registers and unregisters itself.
TEST_F(LocalServerTest, ServerExecutableRegistersItself) {
  auto localServer = []() {
    TRegistry reg;
    // Reads the default value of the LocalServer32 key, or empty when the key is missing.
    return reg.OpenKeyReadOnly(ClassKeyPath(CLASS_KeltCoil) + "\\LocalServer32") ? reg.ReadString("") : "";
  };
  // The registered command line is expected to be the canonical path of the executable in quotes.
  const std::string expected = "\"" + QFileInfo(KELT_COIL_SERVER_EXE).canonicalFilePath().toStdString() + "\"";
  struct TCase {
    const char* Register;
    const char* Unregister;
  } cases[] = {{"--regserver", "--unregserver"}, {"/RegServer", "/UnregServer"}, {"-regserver", "/unregserver"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Register);
    TestSupport::ClearSettings();
    // The in-process entry is written first so that unregistering is seen to leave it alone.
    OleCheck(RegisterInprocServer(CLASS_KeltCoil, "in-process too", "/some/lib.so"));
    QProcess tool;
    tool.start(KELT_COIL_SERVER_EXE, {c.Register});
    ASSERT_TRUE(tool.waitForFinished());
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(localServer(), expected);
    tool.start(KELT_COIL_SERVER_EXE, {c.Unregister});
    ASSERT_TRUE(tool.waitForFinished());
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(localServer(), "");
    EXPECT_TRUE(TRegistry().KeyExists(ClassKeyPath(CLASS_KeltCoil) + "\\InprocServer32")) << "left alone";
  }
  for (QStringList args : {QStringList{}, QStringList{"-Embedding"}}) {
    QProcess tool;
    tool.start(KELT_COIL_SERVER_EXE, args);
    ASSERT_TRUE(tool.waitForFinished());
    // Without a registration switch, with or without -Embedding alone, the tool exits with status
    // 2 and writes an error.
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_FALSE(tool.readAllStandardError().isEmpty());
  }
}

// The bundled server gives the same answers in its own process.
TEST_F(LocalServerTest, BundledServerAnswersTheSameBothWays) {
  auto results = [] {
    ComPtr<IKeltCoil> coil = CoKeltCoil::Create();
    // Slots 3 and 4 are never written and stay 0 in both runs. Slot 5 flags a local object and is
    // dropped before comparing.
    std::vector<double> out(6);
    TBStr model;
    OleCheck(coil->get_CoilModel(model.Put()));
    OleCheck(coil->put_CoilModel(model.Get()));
    OleCheck(coil->put_DryBulbOn(29.5));
    OleCheck(coil->Calculate(&out[0]));
    OleCheck(coil->get_Qs(&out[1]));
    OleCheck(coil->get_WBo(&out[2]));
    EXPECT_EQ(coil->put_DryBulbOn(NAN), E_INVALIDARG);
    TBStr unknown("no such coil");
    EXPECT_EQ(coil->put_CoilModel(unknown.Get()), E_INVALIDARG);
    out[5] = CoLocalServerProcessId(coil.Get()) != 0;
    return out;
  };
  // The local server is registered first, so the first run goes through its own process.
  OleCheck(RegisterLocalServer(CLASS_KeltCoil, "bundled", std::string("\"") + KELT_COIL_SERVER_EXE + "\""));
  std::vector<double> local = results();
  void* library = ::dlopen(KELT_COIL_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  // The library's DllRegisterServer adds the in-process registration. After that, creation gives
  // an in-process object, as the zero process id confirms.
  OleCheck(reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"))());
  std::vector<double> inproc = results();
  EXPECT_EQ(local[5], 1);
  EXPECT_EQ(inproc[5], 0);
  local.pop_back(), inproc.pop_back();
  EXPECT_EQ(local, inproc);
}
