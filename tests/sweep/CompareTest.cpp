// Two runs compared point by point: the same server gives no difference in
// any dialect; a server that moves one output by a known amount at known
// points gives exactly those points, their count and their maxima; a subset
// grid, other units and points flagged in one file only are matched as they
// should; files that cannot be compared or read are refused.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <sstream>

#include "numeric/QzFields.h"
#include "sweep/Compare.h"
#include "sweep/RunRecord.h"
#include "sweep/Sweep.h"
#include "tests/common/TestSupport.h"
#include "tests/fixtures/RecordingCoil/RecordingCoilTest.h"

namespace {

// Reads in binary, so the \r\n line ends are kept. If the file is missing, the stream copies
// nothing and an empty string is returned.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // Truncates, so a shorter text fully replaces an earlier file of the same name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// When there is no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// returned.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The record of one file beside another, naming the other.
void CopyRecord(const std::string& from, const std::string& to, std::string text = {}) {
  // An empty text means the record is read from beside the source file; a caller can instead pass
  // text it has already edited.
  if (text.empty()) text = ReadText(RunRecordPath(from));
  // Each name is matched with its opening quote, so only strings that begin with the file name are
  // renamed. For example, "\"a.csv" becomes "\"c.csv".
  const std::string was = "\"" + FileName(from), is = "\"" + FileName(to);
  // The search resumes after the inserted name, so a new name that contains the old one is not
  // replaced again.
  for (size_t at = text.find(was); at != std::string::npos; at = text.find(was, at + is.size()))
    text.replace(at, was.size(), is);
  WriteText(RunRecordPath(to), text);
}

// Dry bulb 25, 30, 35 outside, air velocity 1.5 to 3 in 4 inside: points 4 to
// 11 have a dry bulb of 30 or more.
TLoopVars Table(int velocities = 4) {
  TLoopVars vars = DefaultLoopVars();
  // Every variable is first unchecked with order 0, so only the two set below are swept.
  for (TLoopVar& v : vars) v.Order = 0, v.Checked = false;
  vars[1].Order = 1, vars[1].Start = 25, vars[1].End = 35, vars[1].Count = 3, vars[1].Checked = true;
  // The end follows from the count in steps of 0.5. Four velocities end at 1.5 + 0.5 * 3 = 3.
  vars[0].Order = 2, vars[0].Start = 1.5, vars[0].End = 1.5 + 0.5 * (velocities - 1), vars[0].Count = velocities;
  vars[0].Checked = true;
  return vars;
}

class CompareTest : public ::testing::Test {
protected:
  void SetUp() override {
    // COM is started before the recording coil class is registered and made. Reset clears any
    // shift, flag or value left by an earlier test.
    CoInitialize();
    TestSupport::ClearSettings();
    RecordingCoil::Register();
    RecordingCoil::Reset();
  }
  void TearDown() override {
    RecordingCoil::Reset();
    CoUninitialize();
  }

  // Every file lives in the test's own temporary folder, which is removed with the fixture.
  std::string Path(const std::string& name) const { return Dir.filePath(QString::fromStdString(name)).toStdString(); }

  // Each run builds a new recording coil, which takes whatever shift, flag or value is set at that
  // moment. This is why a test runs its file a before changing the coil. The decimal and field
  // separators choose the file's dialect.
  std::string Run(const std::string& name, const TLoopVars& vars = Table(), char decimal = '.',
                  const std::string& fieldSeparator = ", ") {
    TSweepSettings inputs;
    inputs.Vars = vars;
    inputs.Path = Path(name);
    inputs.DecimalSeparator = decimal;
    inputs.NewCoil = [] { return CoKeltCoil::Create(CLASS_RecordingCoil); };
    inputs.Study.ServerClass = "{test}";
    inputs.Study.FieldSeparator = fieldSeparator;
    TQuietSweepSink quiet;
    const TSweepResult result = TSweep(std::move(inputs), quiet).Run();
    // A run that does not finish is reported with its error message, but the path is still
    // returned.
    EXPECT_EQ(result.End, TSweepEnd::seFinished) << result.ErrorMessage();
    return Path(name);
  }

  // Keeps every call of the comparison in arrival order, so tests can check which points were
  // reported and in what sequence.
  struct TListingSink final : TCompareSink {
    void Beyond(const TPointDifference& d) override { Differences.push_back(d); }
    void Apart(const TApartPoint& p) override { ApartPoints.push_back(p); }
    std::vector<TPointDifference> Differences;
    std::vector<TApartPoint> ApartPoints;
  };

  TComparison Compare(const std::string& a, const std::string& b, const TCompareOptions& options = {}) {
    // The sink is cleared, so each comparison lists only its own points.
    Sink = {};
    return CompareFiles(a, b, options, Sink);
  }

  // Looks the column up by its results name. If the comparison has no such column, the exception
  // fails the test.
  static const TColumnComparison& Column(const TComparison& c, std::string_view name) {
    for (const TColumnComparison& column : c.Columns)
      if (ResultsColumns[column.Column].Name == name) return column;
    throw Exception("no column " + std::string(name));
  }

  QTemporaryDir Dir;
  TListingSink Sink;
};

struct TDialects {
  const char* Name;
  char DecimalA;
  const char* FieldA;
  char DecimalB;
  const char* FieldB;
};

class CompareDialectTest : public CompareTest, public ::testing::WithParamInterface<TDialects> {};

TEST_P(CompareDialectTest, TheSameServerDiffersNowhere) {
  const TDialects& d = GetParam();
  const TComparison c =
      Compare(Run("a.csv", Table(), d.DecimalA, d.FieldA), Run("b.csv", Table(), d.DecimalB, d.FieldB));
  EXPECT_FALSE(c.Differs());
  EXPECT_FALSE(c.Indexed);
  EXPECT_EQ(c.Common, 12);
  EXPECT_EQ(c.OnlyA + c.OnlyB + c.Apart + c.FlaggedInBoth, 0);
  ASSERT_EQ(c.Columns.size(), 6u);
  for (const TColumnComparison& column : c.Columns) {
    EXPECT_EQ(column.Compared, 12) << ResultsColumns[column.Column].Name;
    EXPECT_EQ(column.Beyond, 0) << ResultsColumns[column.Column].Name;
    EXPECT_EQ(column.MaxAbsolute, 0) << ResultsColumns[column.Column].Name;
  }
  EXPECT_TRUE(Sink.Differences.empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, CompareDialectTest,
                         ::testing::Values(TDialects{"PointBoth", '.', ", ", '.', ", "},
                                           TDialects{"PointWithComma", '.', ", ", ',', ", "},
                                           TDialects{"CommaWithSemicolon", ',', ", ", ',', ";"},
                                           TDialects{"SemicolonWithPoint", ',', ";", '.', ", "}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CompareTest, AShiftedOutputIsFoundAtExactlyItsPoints) {
  const std::string a = Run("a.csv");
  // Adds 0.5 to Qt at each point whose dry bulb is 30 or more, which are the 8 points from 4 to
  // 11.
  RecordingCoil::ShiftOutput("Qt", 0.5, "DryBulbOn", 30);
  const std::string b = Run("b.csv");
  const TComparison c = Compare(a, b);
  EXPECT_TRUE(c.Differs());
  EXPECT_EQ(c.Common, 12);
  EXPECT_EQ(c.PointsBeyond, 8);
  const TColumnComparison& qt = Column(c, "Qt");
  EXPECT_EQ(qt.Compared, 12);
  EXPECT_EQ(qt.Beyond, 8);
  EXPECT_NEAR(qt.MaxAbsolute, 0.5, 1e-9);
  ASSERT_TRUE(qt.AtMaxAbsolute);
  // Qt = 0.6 Vfi (DBi - 10): the first shifted point, and the smallest Qt shifted (18 at 1.5 m/s, 30 °C)
  EXPECT_EQ(qt.AtMaxAbsolute->PointA, 4);
  EXPECT_EQ(qt.AtMaxAbsolute->PointB, 4);
  EXPECT_EQ(qt.AtMaxAbsolute->Inputs, (std::array<double, 4>{1.5, 30, 19, 48}));
  EXPECT_NEAR(qt.MaxAbsoluteA, 18, 1e-9);
  EXPECT_NEAR(qt.MaxAbsoluteB, 18.5, 1e-9);
  EXPECT_NEAR(qt.MaxRelative, 0.5 / 18, 1e-9);
  ASSERT_TRUE(qt.AtMaxRelative);
  EXPECT_EQ(qt.AtMaxRelative->PointA, 4);
  for (const TColumnComparison& column : c.Columns)
    if (column.Column != qt.Column) {
      EXPECT_EQ(column.Beyond, 0) << ResultsColumns[column.Column].Name;
    }
  ASSERT_EQ(Sink.Differences.size(), 8u);
  for (size_t i = 0; i < Sink.Differences.size(); ++i) {
    const TPointDifference& d = Sink.Differences[i];
    // Differences arrive in point order, so the i-th one is point 4 + i.
    EXPECT_EQ(d.Point.PointA, static_cast<int64_t>(4 + i));
    const auto qtColumn = static_cast<size_t>(FindResultsColumn("Qt"));
    EXPECT_NEAR(d.B[qtColumn] - d.A[qtColumn], 0.5, 1e-9);
    EXPECT_TRUE(d.Beyond[qtColumn]);
    EXPECT_FALSE(d.Beyond[static_cast<size_t>(FindResultsColumn("Qs"))]);
  }
}

struct TToleranceCase {
  const char* Name;
  const char* Tolerance;  // for Qt
  const char* Default;
  int64_t Beyond;
};

class CompareToleranceTest : public CompareTest, public ::testing::WithParamInterface<TToleranceCase> {};

// Qt shifted by 0.5 at 8 points whose Qt is 18, 24, 30, 36 (30 °C) and 22.5,
// 30, 37.5, 45 (35 °C): 2.8 %, 2.1 %, 1.7 %, 1.4 %, 2.2 %, 1.7 %, 1.3 %, 1.1 %.
TEST_P(CompareToleranceTest, CountsThePointsBeyondTheColumnsTolerance) {
  const std::string a = Run("a.csv");
  RecordingCoil::ShiftOutput("Qt", 0.5, "DryBulbOn", 30);
  const std::string b = Run("b.csv");
  TCompareOptions options;
  // An empty string means no tolerance of that kind is set. Checking the first character is enough
  // to tell.
  if (*GetParam().Tolerance)
    options.Columns[static_cast<size_t>(FindResultsColumn("Qt"))] = ParseTolerance(GetParam().Tolerance);
  // Set by TwoPercent: 2.8, 2.1 and 2.2 % exceed 2 %, giving 3 points. Set by ColumnOverDefault:
  // the 1.5 % column tolerance overrides the 3 % default, so 5 points exceed it. A difference
  // equal to an absolute tolerance of 0.5 is not beyond.
  if (*GetParam().Default) options.Default = *ParseTolerance(GetParam().Default);
  const TComparison c = Compare(a, b, options);
  EXPECT_EQ(Column(c, "Qt").Beyond, GetParam().Beyond);
  EXPECT_EQ(c.Differs(), GetParam().Beyond > 0);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, CompareToleranceTest,
                         ::testing::Values(TToleranceCase{"None", "", "", 8},
                                           TToleranceCase{"AbsoluteJustAtTheShift", "0.5", "", 0},
                                           TToleranceCase{"AbsoluteBelowTheShift", "0.499", "", 8},
                                           TToleranceCase{"TwoPercent", "2%", "", 3},
                                           TToleranceCase{"HalfAPercent", "0.5%", "", 8},
                                           TToleranceCase{"DefaultForAll", "", "3%", 0},
                                           TToleranceCase{"ColumnOverDefault", "1.5%", "3%", 5}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CompareTest, ToleranceTextIsReadStrictly) {
  // A trailing % makes the tolerance relative and divides it by 100, so "0.5%" is 0.005.
  EXPECT_EQ(ParseTolerance("0.5%")->Relative, true);
  EXPECT_DOUBLE_EQ(ParseTolerance("0.5%")->Value, 0.005);
  EXPECT_DOUBLE_EQ(ParseTolerance("0.05")->Value, 0.05);
  EXPECT_FALSE(ParseTolerance("0.05")->Relative);
  // Rejects empty text, a lone or doubled %, a negative value, a comma decimal, a value that
  // overflows, nan and letters.
  for (const char* bad : {"", "%", "-1", "1,5", "abc", "1e400", "nan", "0.5%%"})
    EXPECT_FALSE(ParseTolerance(bad)) << bad;
}

TEST_F(CompareTest, ASubsetGridComparesTheCommonPointsAndCountsTheOthers) {
  const std::string whole = Run("whole.csv");
  TLoopVars vars = Table();
  // Three of the four velocities at two of the three dry bulbs give 6 points, all of them also in
  // whole.csv.
  vars[0].Start = 2, vars[0].End = 3, vars[0].Count = 3;  // 2, 2.5, 3: three of the four velocities
  vars[1].Start = 30;
  vars[1].Count = 2;  // 30, 35
  RecordingCoil::ShiftOutput("Qt", 0.5, "DryBulbOn", 35);
  const std::string part = Run("part.csv", vars);
  TComparison c = Compare(whole, part);
  // The two grids differ, so points are matched by their inputs, not by their numbers.
  EXPECT_TRUE(c.Indexed);
  EXPECT_EQ(c.Common, 6);
  EXPECT_EQ(c.OnlyA, 6);
  EXPECT_EQ(c.OnlyB, 0);
  EXPECT_EQ(Column(c, "Qt").Beyond, 3);
  ASSERT_TRUE(Column(c, "Qt").AtMaxAbsolute);
  // The 3 shifted points tie at 0.5, and the first is kept. In whole.csv, 35 °C starts at point 8,
  // so 2 m/s is point 9. In part.csv, 35 °C starts at point 3, so 2 m/s is point 3.
  EXPECT_EQ(Column(c, "Qt").AtMaxAbsolute->PointA, 9);  // 2 m/s, 35 °C
  EXPECT_EQ(Column(c, "Qt").AtMaxAbsolute->PointB, 3);
  c = Compare(part, whole);
  EXPECT_EQ(c.Common, 6);
  EXPECT_EQ(c.OnlyA, 0);
  EXPECT_EQ(c.OnlyB, 6);
  EXPECT_EQ(Column(c, "Qt").Beyond, 3);
  EXPECT_EQ(Column(c, "Qt").AtMaxAbsolute->PointA, 3);
}

TEST_F(CompareTest, AStoppedRunIsThePrefixOfTheWhole) {
  const std::string whole = Run("whole.csv");
  const std::string text = ReadText(whole);
  size_t cut = 0;
  // After six line ends the cut sits past the header and five data lines.
  for (int line = 0; line < 6; ++line) cut = text.find('\n', cut) + 1;
  const std::string prefix = Path("prefix.csv");
  WriteText(prefix, text.substr(0, cut + 7));  // five whole points and a torn line
  CopyRecord(whole, prefix);
  const TComparison c = Compare(whole, prefix);
  // The kept points have the same numbers as in the whole run, so matching by index still holds.
  // The torn line is not counted, so 12 - 5 = 7 points are only in A.
  EXPECT_FALSE(c.Indexed);
  EXPECT_EQ(c.Common, 5);
  EXPECT_EQ(c.OnlyA, 7);
  EXPECT_FALSE(c.Differs());
}

// The temperatures of a file rewritten in °F, its package saying so.
void ToFahrenheit(const std::string& from, const std::string& to) {
  // Assumes the file was written with ", " between fields and '.' as the decimal, the defaults of
  // Run.
  const int fahrenheit = UnitIndexOf(utTemperature, "degF");
  std::string text, format;
  double factor = 1, offset = 0;
  GetUnitsConversion(utTemperature, fahrenheit, 0, text, factor, offset, format);
  std::istringstream in(ReadText(from));
  std::string line, out;
  // The header line is copied unchanged.
  std::getline(in, line);
  out = line + "\n";
  while (std::getline(in, line)) {
    // A \r left by a \r\n line end is stripped, so the last field converts cleanly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    for (size_t p = 0;;) {
      const size_t at = line.find(", ", p);
      fields.push_back(line.substr(p, at - p));
      // The last field has no separator after it. The substring up to npos takes the rest of the
      // line.
      if (at == std::string::npos) break;
      p = at + 2;
    }
    for (int column = 0; column < ResultColumnCount; ++column) {
      if (ResultsColumns[column].Quantity == utTemperature)
        fields[static_cast<size_t>(column)] =
            Format("%0.2f", ToUnits(std::stod(fields[static_cast<size_t>(column)]), factor, offset));
      out += (column ? ", " : "") + fields[static_cast<size_t>(column)];
    }
    out += "\r\n";
  }
  WriteText(to, out);
  std::string package = ReadText(RunRecordPath(from));
  const std::string celsius = "\"unit\": " + JsonQuote(GetUnitsText(utTemperature, 0));
  const std::string inF = "\"unit\": " + JsonQuote(GetUnitsText(utTemperature, fahrenheit));
  // Every unit entry giving °C in the record is rewritten to °F, so the comparison reads the new
  // file in °F.
  for (size_t at = package.find(celsius); at != std::string::npos; at = package.find(celsius, at))
    package.replace(at, celsius.size(), inF);
  CopyRecord(from, to, package);
}

TEST_F(CompareTest, OtherUnitsAreConvertedBeforePointsAreMatched) {
  const std::string a = Run("a.csv");
  ToFahrenheit(a, Path("f.csv"));
  ASSERT_NE(ReadText(Path("f.csv")).find("86.00"), std::string::npos);  // 30 °C
  TComparison c = Compare(a, Path("f.csv"));
  EXPECT_EQ(c.Common, 12);
  EXPECT_FALSE(c.Differs());
  // A shift of 0.9 °F in the leaving dry bulb is 0.5 °C in A's units.
  RecordingCoil::ShiftOutput("DBo", 0.5, "DryBulbOn", 35);
  // Dry bulb 35 covers 4 points, and they alone carry the shift of 0.5 °C, written as 0.9 °F.
  ToFahrenheit(Run("b.csv"), Path("g.csv"));
  c = Compare(a, Path("g.csv"));
  EXPECT_EQ(c.Common, 12);
  EXPECT_EQ(Column(c, "DBo").Beyond, 4);
  EXPECT_NEAR(Column(c, "DBo").MaxAbsolute, 0.5, 1e-6);
  EXPECT_EQ(Column(c, "DBo").AtMaxAbsolute->Inputs[1], 35);
  // and the other way round: differences in °F
  c = Compare(Path("g.csv"), a);
  // Differences are reported in the units of the first file. With g.csv first, the shift reads 0.9
  // and the dry bulb input reads 95.
  EXPECT_NEAR(Column(c, "DBo").MaxAbsolute, 0.9, 1e-6);
  EXPECT_NEAR(Column(c, "DBo").AtMaxAbsolute->Inputs[1], 95, 1e-9);
}

TEST_F(CompareTest, PointsFlaggedInOneFileOnlyAreListedApart) {
  const std::string a = Run("a.csv");
  RecordingCoil::FlagCalcError(3);  // point 2
  const std::string b = Run("b.csv");
  TComparison c = Compare(a, b);
  EXPECT_TRUE(c.Differs());
  // A point with results in one file and flagged in the other is listed apart and is not compared.
  // This leaves Qt with 11 points compared and none beyond, yet the comparison still differs.
  EXPECT_EQ(c.Apart, 1);
  EXPECT_EQ(c.PointsBeyond, 0);
  EXPECT_EQ(Column(c, "Qt").Compared, 11);
  ASSERT_EQ(Sink.ApartPoints.size(), 1u);
  EXPECT_EQ(Sink.ApartPoints[0].Point.PointA, 2);
  EXPECT_EQ(Sink.ApartPoints[0].A, TComparedState::csResults);
  EXPECT_EQ(Sink.ApartPoints[0].B, TComparedState::csFlagged);
  // flagged in both: not compared, no difference
  c = Compare(b, b);
  EXPECT_FALSE(c.Differs());
  EXPECT_EQ(c.FlaggedInBoth, 1);
}

TEST_F(CompareTest, FilesWithoutACommonPointOrWithOtherColumnsCannotBeCompared) {
  const std::string a = Run("a.csv");
  // Every point of b then has other inputs than a, so no point is common and the files are
  // refused.
  RecordingCoil::SetValue("WetBulbOn", 18);  // every point at another wet bulb
  const std::string b = Run("b.csv");
  EXPECT_THROW(Compare(a, b), ECompareIncompatible);
  std::string text = ReadText(a);
  // The first match is in the header, so only the column name changes and the data stay valid.
  text.replace(text.find("WBi"), 3, "WBx");
  WriteText(Path("c.csv"), text);
  CopyRecord(a, Path("c.csv"));
  try {
    Compare(a, Path("c.csv"));
    ADD_FAILURE() << "compared";
  } catch (const ECompareIncompatible& e) {
    EXPECT_NE(std::string(e.what()).find("no column WBi"), std::string::npos) << e.what();
  }
}

TEST_F(CompareTest, FilesThatCannotBeReadAreNamed) {
  const std::string a = Run("a.csv");
  EXPECT_THROW(Compare(a, Path("none.csv")), ECompareUnreadable);
  // The text is valid, but there is no run record beside it, and that alone makes the file
  // unreadable.
  WriteText(Path("bare.csv"), ReadText(a));  // no record beside it
  EXPECT_THROW(Compare(a, Path("bare.csv")), ECompareUnreadable);
  std::string text = ReadText(a);
  const size_t third = text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1;
  text.replace(third, 4, "x.yz");
  WriteText(Path("bad.csv"), text);
  CopyRecord(a, Path("bad.csv"));
  try {
    Compare(a, Path("bad.csv"));
    ADD_FAILURE() << "compared";
  } catch (const ECompareUnreadable& e) {
    EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
  }
}

TEST_F(CompareTest, TheReportHoldsThePointsBeyondToleranceAsAPackage) {
  const std::string a = Run("a.csv");
  // Dry bulb 35 covers 4 points, so the report holds a header and 4 lines.
  RecordingCoil::ShiftOutput("Qt", 0.5, "DryBulbOn", 35);
  const std::string b = Run("b.csv");
  const std::string out = Path("report.csv");
  TCompareReport report(out, a, b);
  TComparedRun runA, runB;
  // The report is the sink, and runA and runB are filled for Close to write into the record beside
  // the report.
  const TComparison c = CompareFiles(a, b, {}, report, &runA, &runB);
  report.Close(c, runA, runB);
  const QStringList lines = TestSupport::FileLines(out);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0].toStdString(), CompareReportHeader());
  // point 8: 1.5 m/s, 35 °C; Qt 0.6 * 1.5 * 25 = 22.5
  EXPECT_TRUE(lines[1].startsWith("8,8,1.50,35.00,19.00,48.00,")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(",22.500,23.000,0.500,0.0222222,")) << lines[1].toStdString();
  const TJsonValue package = TJsonValue::Parse(ReadText(RunRecordPath(out)));
  EXPECT_EQ(package["resources"].AsArray()[0]["path"].AsString(), "report.csv");
  EXPECT_EQ(package["resources"].AsArray()[0]["schema"]["fields"].AsArray().size(), 30u);
  EXPECT_EQ(package["kelt:compare"]["pointsBeyond"].AsNumber(), 4);
  // a report over an input is refused before anything is written
  const std::string before = ReadText(a);
  // The report is refused when its path names one of the input files, and the check below shows
  // the file was left unchanged.
  EXPECT_THROW(TCompareReport(a, a, b), ESweepUsage);
  EXPECT_EQ(ReadText(a), before);
}

}  // namespace
