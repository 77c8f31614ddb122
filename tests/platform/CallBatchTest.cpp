// Batched calls against calls made one by one: the recording server logs the
// same calls, and the client gets the same results and the same error from the
// same call, whether every call succeeds or any one of them fails. A local
// server takes the batch in one frame; an in-process object is called directly.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComCallBatch.h"
#include "server/CoKeltCoil.h"
#include "server/KeltCoilProxy.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"

namespace {

using TCoilBatch = ComMarshal::TCallBatch<TKeltCoilOps>;

// What the calls of one point hand back, as text that compares in one line.
struct TOuts {
  TBStr Model;
  double Velocity = -1, Calculated = -1;
  int32_t Flag = -1;
  std::array<double, 10> Reads{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::string Text() const {
    std::string text = (Model.Get() ? Model.ToString() : "<null>") + " " + std::to_string(Velocity) + " " +
                       std::to_string(Calculated) + " " + std::to_string(Flag);
    for (double r : Reads) text += " " + std::to_string(r);
    return text;
  }
};

constexpr std::array<HRESULT (IKeltCoil::*)(double*), 10> Reads = {
    &IKeltCoil::get_ma,  &IKeltCoil::get_Qai,       &IKeltCoil::get_Qt,        &IKeltCoil::get_Qs,
    &IKeltCoil::get_DBo, &IKeltCoil::get_WBo,       &IKeltCoil::get_DryBulbOn, &IKeltCoil::get_WetBulbOn,
    &IKeltCoil::get_ma,  &IKeltCoil::get_Discharge,
};
constexpr int PointCalls = 5 + 2 + 10;

struct TOutcome {
  HRESULT Result = S_OK;
  int FailedCall = -1;
  std::string Outs;
};

// A sweep point's calls, one by one, stopping at the first that fails.
TOutcome OneByOne(IKeltCoil& coil) {
  TOuts o;
  const std::vector<std::function<HRESULT()>> calls = [&] {
    std::vector<std::function<HRESULT()>> list = {
        [&] { return coil.put_DryBulbOn(30.5); },          [&] { return coil.get_CoilModel(o.Model.Put()); },
        [&] { return coil.put_CoilModel(o.Model.Get()); }, [&] { return coil.get_AirVelocity(&o.Velocity); },
        [&] { return coil.put_AirVelocity(o.Velocity); },  [&] { return coil.Calculate(&o.Calculated); },
        [&] { return coil.get_CalcError(&o.Flag); },
    };
    for (size_t i = 0; i < Reads.size(); ++i) list.push_back([&, i] { return (coil.*Reads[i])(&o.Reads[i]); });
    return list;
  }();
  TOutcome outcome;
  for (size_t i = 0; i < calls.size() && SUCCEEDED(outcome.Result); ++i)
    if (FAILED(outcome.Result = calls[i]())) outcome.FailedCall = static_cast<int>(i);
  outcome.Outs = o.Text();
  return outcome;
}

template <size_t I = 0>
void BeginReads(TCoilBatch& batch, TOuts& o) {
  if constexpr (I < Reads.size()) {
    batch.Begin<Reads[I]>(&o.Reads[I]);
    BeginReads<I + 1>(batch, o);
  }
}

// The same calls in one batch; the write-backs take what the reads gave.
TOutcome Batched(IKeltCoil& coil, bool expectRemote) {
  TOuts o;
  TCoilBatch batch(coil);
  EXPECT_EQ(batch.Remote(), expectRemote);
  batch.Begin<&IKeltCoil::put_DryBulbOn>(30.5);
  const size_t model = batch.Begin<&IKeltCoil::get_CoilModel>(o.Model.Put());
  batch.Begin<&IKeltCoil::put_CoilModel>(batch.Earlier<BSTR>(model));
  const size_t velocity = batch.Begin<&IKeltCoil::get_AirVelocity>(&o.Velocity);
  batch.Begin<&IKeltCoil::put_AirVelocity>(batch.Earlier<double>(velocity));
  batch.Begin<&IKeltCoil::Calculate>(&o.Calculated);
  batch.Begin<&IKeltCoil::get_CalcError>(&o.Flag);
  BeginReads(batch, o);
  TOutcome outcome;
  outcome.Result = batch.Finish();
  if (FAILED(outcome.Result)) outcome.FailedCall = static_cast<int>(batch.FailedCall());
  outcome.Outs = o.Text();
  return outcome;
}

std::string ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

class CallBatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize();
    TestSupport::ClearSettings();
    RecordingCoil::Reset();
    RegisterKeltCoilInterface();
  }
  void TearDown() override { CoUninitialize(); }

  // Runs fn on a new local recording server whose nth call fails (0: none);
  // the server's log, written as it ends.
  std::string OnLocalServer(int failCall, const std::function<void(IKeltCoil&)>& fn) {
    const QString log = Dir.path() + "/calls.log";
    QFile::remove(log);
    RecordingCoil::RegisterLocal(CLASS_RecordingCoil,
                                 "--log \"" + log.toStdString() + "\"" +
                                     (failCall ? " --fail " + std::to_string(failCall) + ":80004005" : std::string()));
    {
      ComPtr<IKeltCoil> coil = CoKeltCoil::Create(CLASS_RecordingCoil);
      EXPECT_NE(CoLocalServerProcessId(coil.Get()), 0);
      fn(*coil.Get());
    }
    return ReadFile(log);
  }

  QTemporaryDir Dir;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

// Position 0 is no failure; position n makes the nth call of the point fail.
class CallBatchFailureTest : public CallBatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(CallBatchFailureTest, BatchEqualsOneByOne) {
  const int failCall = GetParam();
  TOutcome oneByOne, batched;
  const std::string oneByOneLog = OnLocalServer(failCall, [&](IKeltCoil& coil) { oneByOne = OneByOne(coil); });
  const std::string batchedLog = OnLocalServer(failCall, [&](IKeltCoil& coil) { batched = Batched(coil, true); });

  EXPECT_EQ(batchedLog, oneByOneLog);
  EXPECT_EQ(batched.Result, oneByOne.Result);
  EXPECT_EQ(batched.FailedCall, failCall - 1);
  EXPECT_EQ(oneByOne.FailedCall, failCall - 1);
  EXPECT_EQ(batched.Outs, oneByOne.Outs);
  EXPECT_EQ(batched.Result, failCall ? E_FAIL : S_OK);
  if (failCall == 0 || failCall > 3) {
    EXPECT_NE(batchedLog.find("get_CoilModel\nput_CoilModel(RC-TEST-COIL)\n"), std::string::npos)
        << "the model written back is the one read";
  }

  // In-process, the batch's calls are the direct ones.
  RecordingCoil::Register();
  if (failCall) RecordingCoil::FailCall(failCall, E_FAIL);
  const TOutcome direct = Batched(*CoKeltCoil::Create(CLASS_RecordingCoil).Get(), false);
  EXPECT_EQ(Joined(RecordingCoil::TakeLog()), oneByOneLog);
  EXPECT_EQ(direct.Result, oneByOne.Result);
  EXPECT_EQ(direct.FailedCall, oneByOne.FailedCall);
  EXPECT_EQ(direct.Outs, oneByOne.Outs);
}

INSTANTIATE_TEST_SUITE_P(EachPosition, CallBatchFailureTest, ::testing::Range(0, PointCalls + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param ? "FailAt" + std::to_string(info.param) : std::string("NoFailure");
                         });

// A call that names an out value no earlier call has, or a value the proxy
// cannot send, fails there unsent; the calls before it are made, none after.
TEST_F(CallBatchTest, ACallThatCannotBeSentFailsInItsPlace) {
  for (const bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "local server" : "in-process");
    auto run = [](IKeltCoil& coil, int wrong) {
      TCoilBatch batch(coil);
      double velocity = 0;
      const size_t put = batch.Begin<&IKeltCoil::put_AirVelocity>(3.0);
      const size_t get = batch.Begin<&IKeltCoil::get_AirVelocity>(&velocity);
      if (wrong == 0) batch.Begin<&IKeltCoil::put_DryBulbOn>(batch.Earlier<double>(put));  // an in value
      if (wrong == 1) batch.Begin<&IKeltCoil::put_DryBulbOn>(batch.Earlier<double>(get, 1));
      if (wrong == 2) batch.Begin<&IKeltCoil::put_DryBulbOn>(batch.Earlier<double>(5));
      batch.Begin<&IKeltCoil::put_WetBulbOn>(10.0);
      EXPECT_EQ(batch.Finish(), E_INVALIDARG);
      EXPECT_EQ(batch.FailedCall(), 2u);
      EXPECT_EQ(velocity, 3.0);
      // The batch is empty again and takes new calls.
      batch.Begin<&IKeltCoil::get_AirVelocity>(&velocity);
      EXPECT_EQ(batch.Finish(), S_OK);
    };
    for (int wrong = 0; wrong < 3; ++wrong) {
      SCOPED_TRACE(wrong);
      std::string log;
      if (remote) {
        log = OnLocalServer(0, [&](IKeltCoil& coil) { run(coil, wrong); });
      } else {
        RecordingCoil::Register();
        run(*CoKeltCoil::Create(CLASS_RecordingCoil).Get(), wrong);
        log = Joined(RecordingCoil::TakeLog());
      }
      EXPECT_EQ(log, "put_AirVelocity(3)\nget_AirVelocity\nget_AirVelocity\n");
    }
  }
}

// A batch holds up to MaxBatchCalls calls; one more fails in its place, also
// in-process, so that a batch behaves the same wherever its object is.
TEST_F(CallBatchTest, ABatchHoldsAtMostItsLimit) {
  for (const bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "local server" : "in-process");
    auto run = [](IKeltCoil& coil) {
      TCoilBatch batch(coil);
      double velocity = 0;
      for (size_t i = 0; i <= ComWire::MaxBatchCalls; ++i) batch.Begin<&IKeltCoil::get_AirVelocity>(&velocity);
      EXPECT_EQ(batch.Finish(), E_INVALIDARG);
      EXPECT_EQ(batch.FailedCall(), ComWire::MaxBatchCalls);
    };
    std::string log;
    if (remote) {
      log = OnLocalServer(0, run);
    } else {
      RecordingCoil::Register();
      run(*CoKeltCoil::Create(CLASS_RecordingCoil).Get());
      log = Joined(RecordingCoil::TakeLog());
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(ComWire::MaxBatchCalls));
  }
}
