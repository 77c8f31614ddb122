#include "Sweep.h"

#include <algorithm>
#include <utility>

#include "QzFields.h"

const char* const ResultsHeader = "ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo";
const char* const ResultsLineFormat = "%0.3f, %0.3f, %0.2f, %0.2f, %0.2f, %0.2f, %0.3f, %0.3f, %0.2f, %0.2f";

namespace {

constexpr HRESULT CO_E_OBJNOTCONNECTED = MakeHResult(0x800401FDu);

// The server reads behind the results columns, in column order.
constexpr HRESULT (IKeltCoil::*ResultReads[ResultColumnCount])(double*) = {
    &IKeltCoil::get_ma,        &IKeltCoil::get_Qai,       &IKeltCoil::get_AirVelocity, &IKeltCoil::get_DryBulbOn,
    &IKeltCoil::get_WetBulbOn, &IKeltCoil::get_Discharge, &IKeltCoil::get_Qt,          &IKeltCoil::get_Qs,
    &IKeltCoil::get_DBo,       &IKeltCoil::get_WBo,
};

}  // namespace

TPointResults CalculatePoint(IKeltCoil& coil) {
  TPointResults point;
  double ignored = 0;
  OleCheck(coil.Calculate(&ignored));
  int32_t calcError = 0;
  OleCheck(coil.get_CalcError(&calcError));
  point.Flagged = calcError != 0;
  for (int i = 0; i < ResultColumnCount; ++i) OleCheck((coil.*ResultReads[i])(&point.Values[i]));
  return point;
}

std::string FormatResultsLine(const TPointResults& point, char decimalSeparator) {
  std::array<TFormatArg, ResultColumnCount> args{
      point.Values[0], point.Values[1], point.Values[2], point.Values[3], point.Values[4],
      point.Values[5], point.Values[6], point.Values[7], point.Values[8], point.Values[9],
  };
  return FormatArgs(ResultsLineFormat, args, decimalSeparator);
}

std::array<double, LoopVarCount> LoopSteps(const TLoopVars& vars) {
  // Every record, ticked or not; a count of 1 would divide by zero.
  std::array<double, LoopVarCount> steps{};
  for (int i = 0; i < LoopVarCount; ++i) {
    const TLoopVar& v = vars[i];
    const double span = v.End - v.Start;
    const double divisor = static_cast<double>(v.Count) - 1.0;
    if (divisor == 0.0)
      throw EMathError(span == 0.0 ? "Invalid floating point operation" : "Floating point division by zero");
    steps[i] = span / divisor;
  }
  return steps;
}

std::string TSweepResult::ErrorMessage() const {
  if (!Error) return {};
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

TSweep::TSweep(TSweepInputs inputs, TSweepProgress& progress)
    : FVars(std::move(inputs.Vars)),
      FPath(std::move(inputs.Path)),
      FDecimalSeparator(inputs.DecimalSeparator),
      FCoil(std::move(inputs.Coil)),
      FProgress(progress) {
  // The table is the run's own copy: each record's input is found once.
  for (int i = 0; i < LoopVarCount; ++i) FInput[i] = FindLoopInput(FVars[i].Name);
}

IKeltCoil& TSweep::Coil() const {
  if (!FCoil) throw EOleSysError("The connection to the coil server was closed.", CO_E_OBJNOTCONNECTED);
  return *FCoil.Get();
}

void TSweep::ComputeSteps() { FStep = LoopSteps(FVars); }

void TSweep::Disconnected() {
  FCoil = nullptr;
  Coil();  // raises as the next server call would
}

TSweepResult TSweep::Result(std::exception_ptr error) const {
  TSweepResult result;
  result.End =
      error ? TSweepEnd::seFailed : (FAnswer == TSweepAnswer::saGoOn ? TSweepEnd::seFinished : TSweepEnd::seStopped);
  result.PointCount = FPointCount;
  result.PointsWritten = FPointsWritten;
  result.PointsFlagged = FCalcError;
  result.Error = std::move(error);
  return result;
}

TSweepResult TSweep::Run() {
  FCalcError = 0, FPointCount = 0, FPointsWritten = 0, FAnswer = TSweepAnswer::saGoOn;
  FBlock = nullptr;
  try {
    ComputeSteps();
    TBStr model;
    OleCheck(Coil().get_CoilModel(model.Put()));
    FProgress.ShowCoilModel(model.ToString());

    FDataFile.Create(FPath);
    try {
      RunLevels();
      FProgress.ResetProgress();
    } catch (...) {
      try {
        FDataFile.Close();
      } catch (const Exception&) {
        // the first failure is the one to report
      }
      throw;
    }
    FDataFile.Close();
  } catch (...) {
    return Result(std::current_exception());
  }
  return Result(nullptr);
}

void TSweep::RunLevels() {
  const int k = FindLoopOrder(FVars, 0);
  if (k < 0) return;
  std::array<double, LoopVarCount> base{};
  for (int i = 0; i < LoopVarCount; ++i) OleCheck((Coil().*LoopInputs[i].Get)(&base[i]));

  FPointCount = LoopPointCount(FVars);
  FProgress.BeginProgress(FPointCount);
  FProgress.ShowStatus("Busy...");
  FDataFile.WriteLine(ResultsHeader);

  SweepLevel(FVars[k]);
  if (FAnswer == TSweepAnswer::saConnectionClosed) Disconnected();

  // The server holds again, calculated, the inputs it had before the run.
  for (int i = 0; i < LoopVarCount; ++i) OleCheck((Coil().*LoopInputs[i].Put)(base[i]));
  double ignored = 0;
  OleCheck(Coil().Calculate(&ignored));
}

TSweepResult TSweep::RunBlock(int32_t first, int32_t last, std::string& lines) {
  FCalcError = 0, FPointCount = 0, FPointsWritten = 0, FAnswer = TSweepAnswer::saGoOn;
  FBlock = &lines;
  try {
    ComputeSteps();
    const int k = FindLoopOrder(FVars, 0);
    if (k >= 0) {
      first = std::max(first, 0);
      last = std::min(last, FVars[k].Count);
      if (first < last) {
        const int32_t perOuterPoint = LoopPointCount(FVars) / FVars[k].Count;
        FPointCount = (last - first) * perOuterPoint;
        SweepLevel(FVars[k], first, last);
        if (FAnswer == TSweepAnswer::saConnectionClosed) Disconnected();
      }
    }
  } catch (...) {
    FBlock = nullptr;
    return Result(std::current_exception());
  }
  FBlock = nullptr;
  return Result(nullptr);
}

void TSweep::SetInput(const TLoopVar& r, int32_t index) {
  const int input = FInput[&r - FVars.data()];
  if (input < 0) return;  // a name that matches no input sets nothing
  // the start is read from the table when the value is computed
  const double value = index * FStep[input] + FVars[input].Start;
  OleCheck((Coil().*LoopInputs[input].Put)(value));
}

void TSweep::SweepLevel(const TLoopVar& r) { SweepLevel(r, 0, r.Count); }

void TSweep::SweepLevel(const TLoopVar& r, int32_t first, int32_t last) {
  for (int32_t i = first; i < last && FAnswer == TSweepAnswer::saGoOn; ++i) {
    SetInput(r, i);
    {
      TBStr model;
      OleCheck(Coil().get_CoilModel(model.Put()));
      OleCheck(Coil().put_CoilModel(model.Get()));
    }
    double velocity = 0;
    OleCheck(Coil().get_AirVelocity(&velocity));
    OleCheck(Coil().put_AirVelocity(velocity));

    const int j = FindLoopOrder(FVars, r.Order);
    if (j >= 0) {
      SweepLevel(FVars[j]);
    } else {
      WritePoint();
      FProgress.StepProgress();
      FAnswer = FProgress.ProcessMessages();
    }
  }
}

void TSweep::WritePoint() {
  const TPointResults point = CalculatePoint(Coil());
  if (point.Flagged) ++FCalcError;
  const std::string line = FormatResultsLine(point, FDecimalSeparator);
  if (FBlock) {
    FBlock->append(line).append("\r\n");
  } else {
    FDataFile.WriteLine(line);
  }
  ++FPointsWritten;
}
