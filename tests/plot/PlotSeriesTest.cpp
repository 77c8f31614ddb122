#include <gtest/gtest.h>

#include <cmath>

#include "numeric/QzFields.h"
#include "plot/PlotDifference.h"
#include "plot/PlotSeries.h"
#include "plot/PlotTexts.h"
#include "plot/ResultsReader.h"
#include "tests/plot/PlotTestFiles.h"

using PlotTestFiles::Steps;
using PlotTestFiles::TSweptVar;

namespace {

struct TLoaded {
  TResultsReader Reader;
  TPlotData Data;
  const TResultsTable& Table() const { return Reader.Table(); }
  std::string Column(int index) const { return index < 0 ? "" : Table().Columns[static_cast<std::size_t>(index)]; }
};

void Load(TLoaded& loaded, const std::string& text) {
  loaded.Reader.Append(text);
  loaded.Reader.EndOfData();
  loaded.Data.Update(loaded.Reader.Table(), loaded.Reader.TakeChanges());
}

std::vector<std::string> Names(const TPlotData& data) {
  std::vector<std::string> names;
  for (const TPlotSeries& s : data.Series()) names.push_back(s.Name);
  return names;
}

struct TGroupingCase {
  const char* Name;
  std::vector<TSweptVar> Sweep;  // outermost first
  std::string X;                 // the default X column
  std::size_t SeriesCount;
  std::size_t PointsPerSeries;
  std::vector<std::string> FirstNames;
  std::vector<double> FirstX;
};

class PlotGroupingTest : public ::testing::TestWithParam<TGroupingCase> {};

}  // namespace

TEST_P(PlotGroupingTest, OneSeriesPerCombinationOfTheOtherSweptInputs) {
  const TGroupingCase& c = GetParam();
  TLoaded loaded;
  Load(loaded, PlotTestFiles::SweepText(c.Sweep));
  const TPlotData& data = loaded.Data;

  EXPECT_EQ(loaded.Column(data.XColumn()), c.X);
  EXPECT_EQ(loaded.Column(data.YColumn()), "Qt");
  ASSERT_EQ(data.Series().size(), c.SeriesCount);
  for (const TPlotSeries& s : data.Series()) {
    EXPECT_EQ(s.X.size(), c.PointsPerSeries) << s.Name;
    EXPECT_EQ(s.Y.size(), c.PointsPerSeries) << s.Name;
  }
  const std::vector<std::string> names = Names(data);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(c.FirstNames.size())),
            c.FirstNames);
  EXPECT_EQ(data.Series()[0].X, c.FirstX);
  // every row is drawn, or held out by a slice
  std::size_t drawn = 0;
  for (const TPlotSeries& series : data.Series()) drawn += series.X.size();
  EXPECT_EQ(drawn, c.SeriesCount * c.PointsPerSeries);
  EXPECT_EQ(data.PointCount(), loaded.Table().RowCount());
  // Y is the Qt column of the very lines of the series
  const int qt = loaded.Table().ColumnIndex("Qt");
  EXPECT_EQ(data.Series()[0].Y[1], loaded.Table().At(1, static_cast<std::size_t>(qt)));
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, PlotGroupingTest,
    ::testing::Values(
        TGroupingCase{"Default", {{"Vfi", Steps(2, 1, 4)}}, "Vfi", 1, 4, {"Qt"}, {2, 3, 4, 5}},
        TGroupingCase{"TwoInputs",
                      {{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}},
                      "DBi",
                      4,
                      5,
                      {"Vfi 2.00 m/s", "Vfi 3.00 m/s", "Vfi 4.00 m/s", "Vfi 5.00 m/s"},
                      {25, 27.5, 30, 32.5, 35}},
        TGroupingCase{"NestedAgainstColumnOrder",
                      {{"WBi", Steps(17, 1, 3)}, {"Vfi", Steps(2, 0.5, 7)}},
                      "Vfi",
                      3,
                      7,
                      {"WBi 17.0 \xB0"
                       "C",
                       "WBi 18.0 \xB0"
                       "C",
                       "WBi 19.0 \xB0"
                       "C"},
                      Steps(2, 0.5, 7)},
        TGroupingCase{
            "FourInputs",
            // 12 combinations are more than a readable family: the innermost of
            // the others makes the series, the rest are held at their first value
            {{"Vfi", Steps(2, 1, 2)}, {"DBi", Steps(25, 5, 3)}, {"WBi", Steps(17, 2, 2)}, {"tc", Steps(5, 1, 3)}},
            "tc",
            2,
            3,
            {"WBi 17.0 \xB0"
             "C",
             "WBi 19.0 \xB0"
             "C"},
            {5, 6, 7}},
        TGroupingCase{"DescendingInnermost",
                      {{"DBi", Steps(30, -5, 2)}, {"Vfi", Steps(5, -1, 4)}},
                      "Vfi",
                      2,
                      4,
                      {"DBi 30.0 \xB0"
                       "C",
                       "DBi 25.0 \xB0"
                       "C"},
                      {5, 4, 3, 2}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PlotSeriesTest, ChosenXGroupsByTheRemainingInputs) {
  TLoaded loaded;
  Load(loaded, PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}}));
  TPlotData& data = loaded.Data;

  // X along the outer input: one curve per dry bulb
  data.SetXColumn(loaded.Table().ColumnIndex("Vfi"));
  EXPECT_EQ(data.Rebuild(loaded.Table()), TPlotData::TUpdate::upRebuilt);
  ASSERT_EQ(data.Series().size(), 5u);
  EXPECT_EQ(data.Series()[1].Name,
            "DBi 27.5 \xB0"
            "C");
  EXPECT_EQ(data.Series()[1].X, (std::vector<double>{2, 3, 4, 5}));

  // X along an output: the curves still run along the innermost input
  data.SetXColumn(loaded.Table().ColumnIndex("ma"));
  data.Rebuild(loaded.Table());
  ASSERT_EQ(data.Series().size(), 4u);
  EXPECT_EQ(data.Series()[0].Name, "Vfi 2.00 m/s");

  // Y chosen, X back to the default
  data.SetXColumn(-1);
  data.SetYColumn(loaded.Table().ColumnIndex("DBo"));
  data.Rebuild(loaded.Table());
  EXPECT_EQ(loaded.Column(data.XColumn()), "DBi");
  EXPECT_EQ(data.Series()[0].Y, (std::vector<double>{15, 17.5, 20, 22.5, 25}));
}

TEST(PlotSeriesTest, CommaDecimalFileGroupsAsThePointFile) {
  const std::vector<TSweptVar> sweep = {{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}};
  TLoaded point, comma;
  Load(point, PlotTestFiles::SweepText(sweep, '.'));
  const std::string commaText = PlotTestFiles::SweepText(sweep, ',');
  ASSERT_NE(commaText.find("27,50"), std::string::npos);
  Load(comma, commaText);
  EXPECT_EQ(comma.Table().SkippedLines, 0);
  EXPECT_EQ(Names(comma.Data), Names(point.Data));
  ASSERT_EQ(comma.Data.Series().size(), point.Data.Series().size());
  for (std::size_t i = 0; i < point.Data.Series().size(); ++i) {
    EXPECT_EQ(comma.Data.Series()[i].X, point.Data.Series()[i].X);
    EXPECT_EQ(comma.Data.Series()[i].Y, point.Data.Series()[i].Y);
  }
}

// Lines arriving one by one, as a run writes them, end in the same series as
// the whole file; the grouping is rebuilt only when an outer input starts to vary.
TEST(PlotSeriesTest, LinesArrivingOneByOneGiveTheSameSeries) {
  const std::vector<TSweptVar> sweep = {{"Vfi", Steps(2, 1, 3)}, {"DBi", Steps(25, 5, 4)}};
  TLoaded whole, live;
  Load(whole, PlotTestFiles::SweepText(sweep));

  Load(live, std::string(PlotTestFiles::Header) + "\r\n");
  EXPECT_TRUE(live.Data.Series().empty());
  EXPECT_EQ(live.Column(live.Data.XColumn()), "Vfi");  // nothing varies yet
  std::vector<TPlotData::TUpdate> updates;
  for (const std::string& line : PlotTestFiles::SweepLines(sweep)) {
    live.Reader.Append(line + "\r\n");
    updates.push_back(live.Data.Update(live.Table(), live.Reader.TakeChanges()));
  }
  EXPECT_EQ(Names(live.Data), Names(whole.Data));
  for (std::size_t i = 0; i < whole.Data.Series().size(); ++i) {
    EXPECT_EQ(live.Data.Series()[i].X, whole.Data.Series()[i].X);
    EXPECT_EQ(live.Data.Series()[i].Y, whole.Data.Series()[i].Y);
  }
  // rebuilt when DBi starts to vary (line 2: X moves to it) and when Vfi does
  // (line 5: the curves split by air velocity)
  using U = TPlotData::TUpdate;
  EXPECT_EQ(updates[0], U::upAppended);
  EXPECT_EQ(updates[1], U::upRebuilt);
  EXPECT_EQ(updates[2], U::upAppended);
  EXPECT_EQ(updates[4], U::upRebuilt);
  EXPECT_EQ(std::count(updates.begin(), updates.end(), U::upRebuilt), 2);
}

TEST(PlotSeriesTest, FileOfOtherColumnsPlotsItsSecondColumnAgainstItsFirst) {
  TLoaded loaded;
  Load(loaded, "time, level, flow\n0, 1, 5\n1, 3, 6\n2, 2, 7\n");
  EXPECT_EQ(loaded.Column(loaded.Data.XColumn()), "time");
  EXPECT_EQ(loaded.Column(loaded.Data.YColumn()), "level");
  ASSERT_EQ(loaded.Data.Series().size(), 1u);
  EXPECT_EQ(loaded.Data.Series()[0].Name, "level");
  EXPECT_EQ(loaded.Data.Series()[0].Y, (std::vector<double>{1, 3, 2}));

  TLoaded single;
  Load(single, "Qt\n1\n2\n");
  EXPECT_EQ(single.Data.XColumn(), 0);
  EXPECT_EQ(single.Data.YColumn(), 0);
}

TEST(PlotSeriesTest, EmptyAndHeaderOnlyFilesGiveNoSeries) {
  for (const char* text : {"", PlotTestFiles::Header}) {
    SCOPED_TRACE(text);
    TLoaded loaded;
    Load(loaded, text);
    EXPECT_TRUE(loaded.Data.Series().empty());
    EXPECT_EQ(loaded.Data.PointCount(), 0u);
  }
}

// Flagged and failed points are marks, never results: their curve has a gap
// there, and a point listed after its line was taken asks for a rebuild.
TEST(PlotSeriesTest, FlaggedAndFailedPointsAreMarksNotResults) {
  const std::vector<TSweptVar> sweep = {{"Vfi", Steps(2, 1, 4)}};
  std::string text = PlotTestFiles::SweepText(sweep);
  // Point 2 was written without results.
  const size_t third = [&] {
    size_t at = 0;
    for (int line = 0; line < 3; ++line) at = text.find('\n', at) + 1;
    return at;
  }();
  std::string line = text.substr(third, text.find('\r', third) - third), skipped;
  for (int field = 0; field < 10; ++field) {
    const size_t end = line.find(", ");
    const std::string value = line.substr(0, end);
    line = end == std::string::npos ? "" : line.substr(end + 2);
    skipped += (field ? ", " : "") + (field >= 2 && field <= 5 ? value : "");
  }
  text.replace(third, text.find('\r', third) - third, skipped);
  TLoaded loaded;
  Load(loaded, text);
  ASSERT_EQ(loaded.Table().RowCount(), 4u);
  EXPECT_TRUE(loaded.Data.SetListed({{1, TPointStatus::psFlagged}, {3, TPointStatus::psRecovered}}))
      << "point 1 was drawn as a result";
  loaded.Data.Rebuild(loaded.Table());
  ASSERT_EQ(loaded.Data.Series().size(), 1u);
  const TPlotSeries& series = loaded.Data.Series()[0];
  ASSERT_EQ(series.Y.size(), 4u);
  EXPECT_FALSE(std::isnan(series.Y[0]));
  EXPECT_TRUE(std::isnan(series.Y[1])) << "flagged: no result";
  EXPECT_TRUE(std::isnan(series.Y[2])) << "failed: no result";
  EXPECT_FALSE(std::isnan(series.Y[3])) << "recovered: a result";
  EXPECT_EQ(loaded.Data.Marks().FlaggedX, std::vector<double>{3});
  EXPECT_EQ(loaded.Data.Marks().FailedX, std::vector<double>{4});
  EXPECT_FALSE(loaded.Data.SetListed({{1, TPointStatus::psFlagged}, {3, TPointStatus::psRecovered}}));
}

// Inch-pound units are the catalogue's: the values of each kind of column
// against their known equivalents, and the titles with their units.
TEST(PlotUnitsTest, InchPoundUnitsConvertAsTheCatalogueSays) {
  struct TCase {
    const char* Column;
    double Si;
    double Ip;  // the same quantity in inch-pound units, worked out by hand
    const char* IpText;
    const char* SiText;
  } cases[] = {
      {"DBi", 25, 77,
       "\xB0"
       "F",
       "\xB0"
       "C"},
      {"tc", -40, -40,
       "\xB0"
       "F",
       "\xB0"
       "C"},
      {"Vfi", 2.54, 500, "fpm", "m/s"},
      {"Qt", 10, 34121.41156, "Btu/hr", "kW"},
      {"ma", 1, 7936.64144, "lb/hr", "kg/s"},
      {"Qai", 1, 2118.88000, "cfm", "m\xB3/s"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Column);
    const TColumnUnits ip = ColumnUnits(c.Column, TUnitSystem::usInchPound);
    EXPECT_NEAR(ip.Show(c.Si), c.Ip, 1e-6 * std::max(1.0, std::abs(c.Ip)));
    EXPECT_EQ(ip.Text, c.IpText);
    const TColumnUnits si = ColumnUnits(c.Column, TUnitSystem::usSI);
    EXPECT_EQ(si.Show(c.Si), c.Si);
    EXPECT_EQ(si.Text, c.SiText);
  }
  EXPECT_EQ(AxisTitle("Vfi", TUnitSystem::usInchPound), "Air Velocity Vfi [fpm]");
  EXPECT_EQ(AxisTitle("Column 3", TUnitSystem::usSI), "Column 3") << "a column that is no quantity keeps its name";

  // The series follow: values and names in the units shown.
  TLoaded loaded;
  loaded.Data.SetUnitSystem(TUnitSystem::usInchPound);
  Load(loaded, PlotTestFiles::SweepText({{"Vfi", Steps(2.54, 2.54, 2)}, {"DBi", Steps(25, 5, 2)}}));
  ASSERT_EQ(loaded.Data.Series().size(), 2u);
  EXPECT_EQ(loaded.Data.Series()[0].Name, "Vfi 500.0 fpm");
  EXPECT_NEAR(loaded.Data.Series()[0].X[1], 86, 1e-9);  // 30 °C
}

TEST(PlotUnitsTest, TheCaptionNamesTheModelAndTheInputsHeld) {
  const TJsonValue study = TJsonValue::Parse(
      R"({"swept": [{"name": "Air Velocity", "start": 2, "end": 5, "count": 4}], "coilModel": "KC-600x900-4R",
          "inputs": {"Air Velocity": 2.5, "Dry Bulb On": 27, "Wet Bulb On": 19, "Discharge": 48}})");
  EXPECT_EQ(PlotCaption(study, TUnitSystem::usSI),
            "KC-600x900-4R; Dry Bulb On DBi 27.0 \xB0"
            "C, Wet Bulb On WBi 19.0 \xB0"
            "C, Discharge tc 48.0 \xB0"
            "C");
  EXPECT_EQ(PlotCaption(study, TUnitSystem::usInchPound),
            "KC-600x900-4R; Dry Bulb On DBi 80.6 \xB0"
            "F, Wet Bulb On WBi 66.2 \xB0"
            "F, Discharge tc 118.4 \xB0"
            "F");
  EXPECT_EQ(PlotCaption(TJsonValue::Parse("{}"), TUnitSystem::usSI), "");
  // A zipped input moves with its partner: never said to be held.
  const TJsonValue zipped = TJsonValue::Parse(
      R"({"swept": [{"name": "Dry Bulb On", "start": 26.7, "end": 35, "count": 2, "values": [26.7, 35],
                     "zip": {"name": "Wet Bulb On", "values": [19.4, 23.9]}}], "coilModel": "KC-1",
          "inputs": {"Air Velocity": 2.5, "Dry Bulb On": 27, "Wet Bulb On": 19, "Discharge": 48}})");
  EXPECT_EQ(PlotCaption(zipped, TUnitSystem::usSI),
            "KC-1; Air Velocity Vfi 2.50 m/s, Discharge tc 48.0 \xB0"
            "C; Wet Bulb On paired with Dry Bulb On");
}

// Slices of a four-input sweep: the inputs besides X and the series held at
// one value, by default or as chosen; "all" makes an input part of the series.
TEST(PlotSliceTest, InputsBesidesXAndTheSeriesAreHeldAtOneValue) {
  // 2 × 3 × 4 × 5 points; tc innermost, so the X.
  const std::string text = PlotTestFiles::SweepText(
      {{"Vfi", Steps(2, 1, 2)}, {"DBi", Steps(25, 5, 3)}, {"WBi", Steps(17, 1, 4)}, {"tc", Steps(40, 2, 5)}});
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::optional<double>>> Slices;  // column, value (nullopt: all)
    std::vector<std::string> Held;                                      // "DBi=25"
    std::size_t Series;
    std::string FirstName;
  } cases[] = {
      // 24 combinations: WBi (4 values, the innermost of the others) makes the series.
      {"default",
       {},
       {"Vfi=2", "DBi=25"},
       4,
       "WBi 17.0 \xB0"
       "C"},
      // the others make 2 × 4 curves, a readable family
      {"DBi held at 30",
       {{"DBi", 30}},
       {"DBi=30"},
       8,
       "Vfi 2.00 m/s, WBi 17.0 \xB0"
       "C"},
      {"all of DBi",
       {{"DBi", std::nullopt}, {"WBi", 18}},
       {"WBi=18"},
       6,
       "Vfi 2.00 m/s, DBi 25.0 \xB0"
       "C"},
      {"all of DBi, Vfi held",
       {{"DBi", std::nullopt}, {"WBi", 18}, {"Vfi", 3}},
       {"WBi=18", "Vfi=3"},
       3,
       "DBi 25.0 \xB0"
       "C"},
      {"every input held", {{"Vfi", 3}, {"DBi", 35}, {"WBi", 20}}, {"Vfi=3", "DBi=35", "WBi=20"}, 1, "Qt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded loaded;
    Load(loaded, text);
    for (const auto& [column, value] : c.Slices) loaded.Data.SetSlice(loaded.Table().ColumnIndex(column), value);
    loaded.Data.Rebuild(loaded.Table());
    std::vector<std::string> held;
    for (const auto& [column, value] : loaded.Data.Held())
      held.push_back(loaded.Column(column) + "=" + Format("%g", value));
    std::sort(held.begin(), held.end());
    std::vector<std::string> expected = c.Held;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(held, expected);
    ASSERT_EQ(loaded.Data.Series().size(), c.Series);
    EXPECT_EQ(loaded.Data.Series()[0].Name, c.FirstName);
    // Every drawn point lies in the slice, and every row in the slice is drawn.
    std::size_t inSlice = 0;
    for (std::size_t r = 0; r < loaded.Table().RowCount(); ++r) {
      bool in = true;
      for (const auto& [column, value] : loaded.Data.Held())
        if (loaded.Table().At(r, static_cast<std::size_t>(column)) != value) in = false;
      if (in) ++inSlice;
    }
    std::size_t drawn = 0;
    for (const TPlotSeries& series : loaded.Data.Series()) {
      drawn += series.X.size();
      for (const std::size_t row : series.Rows)
        for (const auto& [column, value] : loaded.Data.Held())
          EXPECT_EQ(loaded.Table().At(row, static_cast<std::size_t>(column)), value);
    }
    EXPECT_EQ(drawn, inSlice);
  }
}

// Several outputs: one series per output and group, each output's values
// from its own column; and the read-out of a row under the cursor.
TEST(PlotSliceTest, SeveralOutputsAndTheReadOut) {
  TLoaded loaded;
  Load(loaded, PlotTestFiles::SweepText({{"DBi", Steps(25, 5, 2)}, {"Vfi", Steps(2, 1, 3)}}));
  const int qt = loaded.Table().ColumnIndex("Qt"), qs = loaded.Table().ColumnIndex("Qs");
  loaded.Data.SetYColumns({qt, qs});
  loaded.Data.Rebuild(loaded.Table());
  EXPECT_EQ(Names(loaded.Data), (std::vector<std::string>{"Qt: DBi 25.0 \xB0"
                                                          "C",
                                                          "Qs: DBi 25.0 \xB0"
                                                          "C",
                                                          "Qt: DBi 30.0 \xB0"
                                                          "C",
                                                          "Qs: DBi 30.0 \xB0"
                                                          "C"}));
  for (const TPlotSeries& series : loaded.Data.Series()) {
    const int column = series.Output == 0 ? qt : qs;
    for (std::size_t i = 0; i < series.Rows.size(); ++i)
      EXPECT_EQ(series.Y[i], loaded.Table().At(series.Rows[i], static_cast<std::size_t>(column))) << series.Name;
  }
  const std::string readOut = PointReadOut(loaded.Table(), 1, TUnitSystem::usSI, {{1, TPointStatus::psFlagged}});
  EXPECT_EQ(readOut.rfind("Point 1: ma ", 0), 0u) << readOut;
  EXPECT_NE(readOut.find("Vfi 3.00 m/s"), std::string::npos) << readOut;
  EXPECT_NE(readOut.find("DBi 25.0 \xB0"
                         "C"),
            std::string::npos)
      << readOut;
  EXPECT_NE(readOut.find("(flagged by the server)"), std::string::npos) << readOut;
  EXPECT_NE(PointReadOut(loaded.Table(), 1, TUnitSystem::usInchPound, {})
                .find("DBi 77.0 \xB0"
                      "F"),
            std::string::npos);
  EXPECT_EQ(PointReadOut(loaded.Table(), 99, TUnitSystem::usSI, {}), "");
}

// A carpet of two swept inputs: a line for each value of either, each point
// the output of its row, the lines of one family never crossing in abscissa
// order, the others held.
TEST(PlotCarpetTest, BothFamiliesOfLinesFromTheRowsOfTheSlice) {
  TLoaded loaded;
  Load(loaded, PlotTestFiles::SweepText({{"WBi", Steps(17, 2, 2)}, {"DBi", Steps(25, 5, 3)}, {"Vfi", Steps(2, 1, 4)}}));
  const int dbi = loaded.Table().ColumnIndex("DBi"), qt = loaded.Table().ColumnIndex("Qt");
  loaded.Data.SetCarpet(dbi);
  loaded.Data.SetSlice(loaded.Table().ColumnIndex("WBi"), 19);
  loaded.Data.Rebuild(loaded.Table());
  ASSERT_TRUE(loaded.Data.IsCarpet());
  const std::vector<TPlotSeries>& series = loaded.Data.Series();
  ASSERT_EQ(series.size(), 3u + 4u);  // a line per DBi (along Vfi), a line per Vfi (across DBi)
  EXPECT_EQ(series[0].Name,
            "DBi 25.0 \xB0"
            "C");
  EXPECT_EQ(series[3].Name, "Vfi 2.00 m/s");
  for (const TPlotSeries& s : series) {
    EXPECT_EQ(s.X.size(), s.Output == 0 ? 4u : 3u) << s.Name;
    for (std::size_t i = 0; i < s.Rows.size(); ++i) {
      EXPECT_EQ(s.Y[i], loaded.Table().At(s.Rows[i], static_cast<std::size_t>(qt))) << s.Name;
      EXPECT_EQ(loaded.Table().At(s.Rows[i], static_cast<std::size_t>(loaded.Table().ColumnIndex("WBi"))), 19);
      if (i > 0) {
        EXPECT_GT(s.X[i], s.X[i - 1]) << s.Name;
      }
    }
  }
  loaded.Data.SetCarpet(-1);
  loaded.Data.Rebuild(loaded.Table());
  EXPECT_FALSE(loaded.Data.IsCarpet());
}

namespace {

// B: A's file with Qt one higher where the dry bulb is 30, the point at 3 m/s
// and 25 °C left out and a point at 5 m/s that A has not.
std::string ShiftedText() {
  std::string text = std::string(PlotTestFiles::Header) + "\r\n";
  for (const double vfi : {2.0, 3.0, 5.0})
    for (const double dbi : {25.0, 30.0}) {
      if (vfi == 3 && dbi == 25) continue;
      const double qt = 2.0 * vfi * (dbi - 19 + 10) - 7 + (dbi == 30 ? 1 : 0);
      text += Format("%0.3f, %0.3f, %0.2f, %0.2f, %0.2f, %0.2f, %0.3f, %0.3f, %0.2f, %0.2f", 1.2 * vfi, 0.9 * vfi, vfi,
                     dbi, 19.0, 7.0, qt, 0.7 * (qt - (dbi == 30 ? 1 : 0)), dbi - 10 + (dbi == 30 ? 0.5 : 0), 14.0) +
              "\r\n";
    }
  return text;
}

}  // namespace

TEST(PlotCompareTest, TheDifferenceIsBMinusAAtThePointsOfBoth) {
  TLoaded a, b;
  Load(a, PlotTestFiles::SweepText({{"Vfi", {2, 3}}, {"DBi", {25, 30}}}));
  Load(b, ShiftedText());
  std::size_t matched = 0;
  const TResultsTable d = DifferenceTable(a.Table(), b.Table(), TDifference::dfAbsolute, TUnitSystem::usSI, &matched);
  EXPECT_EQ(matched, 3u);
  ASSERT_EQ(d.RowCount(), 4u);
  const auto qt = static_cast<std::size_t>(d.ColumnIndex("Qt")), vfi = static_cast<std::size_t>(d.ColumnIndex("Vfi"));
  const auto dbo = static_cast<std::size_t>(d.ColumnIndex("DBo"));
  // rows: (2, 25), (2, 30), (3, 25) which B has not, (3, 30)
  EXPECT_NEAR(d.At(0, qt), 0, 1e-9);
  EXPECT_NEAR(d.At(1, qt), 1, 1e-9);
  EXPECT_TRUE(std::isnan(d.At(2, qt)));
  EXPECT_EQ(d.At(2, vfi), 3);  // its inputs stay
  EXPECT_NEAR(d.At(3, qt), 1, 1e-9);
  EXPECT_NEAR(d.At(3, dbo), 0.5, 1e-9);
  // In inch-pound units a difference of 0.5 K shows as 0.9 °F, without the offset of temperatures.
  const TResultsTable ip = DifferenceTable(a.Table(), b.Table(), TDifference::dfAbsolute, TUnitSystem::usInchPound);
  EXPECT_NEAR(ColumnUnits("DBo", TUnitSystem::usInchPound).Show(ip.At(3, dbo)), 0.9, 1e-9);
  // Relative: in percent of A, whatever the unit system.
  const TResultsTable rel = DifferenceTable(a.Table(), b.Table(), TDifference::dfRelative, TUnitSystem::usInchPound);
  const double qtA = a.Table().At(3, qt);
  EXPECT_NEAR(ColumnUnits("Qt", TUnitSystem::usInchPound).Show(rel.At(3, qt)), 100 / qtA, 1e-9);
  EXPECT_EQ(DifferenceTitle("Qt", TDifference::dfRelative, TUnitSystem::usSI), "Total cooling Qt: (B - A)/|A| [%]");
}

TEST(PlotCompareTest, BsCurvesFollowTheChoicesOfAs) {
  TLoaded a, b;
  Load(a, PlotTestFiles::SweepText({{"tc", {5, 7}}, {"Vfi", Steps(2, 1, 3)}, {"DBi", Steps(25, 1, 12)}}));
  a.Data.SetXColumn(a.Table().ColumnIndex("Vfi"));
  a.Data.SetSlice(a.Table().ColumnIndex("tc"), 7);
  a.Data.Rebuild(a.Table());
  ASSERT_EQ(a.Data.Series().size(), 12u);
  Load(b, PlotTestFiles::SweepText({{"tc", {5, 7}}, {"Vfi", Steps(2, 1, 3)}, {"DBi", Steps(25, 1, 6)}}));
  FollowChoices(a.Data, a.Table(), b.Table(), b.Data);
  b.Data.Rebuild(b.Table());
  EXPECT_EQ(b.Column(b.Data.XColumn()), "Vfi");
  ASSERT_EQ(b.Data.Series().size(), 6u);
  const std::vector<std::string> namesA = Names(a.Data);
  for (const std::string& name : Names(b.Data))
    EXPECT_NE(std::find(namesA.begin(), namesA.end(), name), namesA.end()) << name;
  ASSERT_EQ(b.Data.Held().size(), 1u);
  EXPECT_EQ(b.Data.Held()[0].second, 7);
}
