// The plot stays readable at every size: its read-out never widens the
// window, many curves are labelled where they end and coloured along a scale,
// a carpet's labels stand apart inside the frame, two axes at most, and the
// counts and names are true. Checked from the geometry, not the pixels.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <set>

#include "plot/PlotForm.h"
#include "plot/PlotTexts.h"
#include "plot/PlotView.h"
#include "tests/common/TestSupport.h"
#include "tests/plot/PlotTestFiles.h"

using PlotTestFiles::Steps;

namespace {

class PlotReadableTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestSupport::ClearSettings();
    ASSERT_TRUE(FDir.isValid());
  }
  QString Write(const QString& name, const std::vector<PlotTestFiles::TSweptVar>& vars) {
    const QString path = FDir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string text = PlotTestFiles::SweepText(vars);
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }
  static void Hover(TPlotForm& form, const TPlotSeries& series, std::size_t i) {
    QCustomPlot* plot = form.Plot();
    plot->replot();
    const QPoint at(static_cast<int>(plot->xAxis->coordToPixel(series.X[i])),
                    static_cast<int>(plot->yAxis->coordToPixel(series.Y[i])));
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
  }
  // Every label inside the frame, none over another.
  static void ExpectApartAndInside(const TPlotView& view) {
    const QRectF frame = view.Plot()->axisRect()->rect();
    const auto labels = view.LabelsShown();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      SCOPED_TRACE(labels[i].first.toStdString());
      EXPECT_TRUE(frame.contains(labels[i].second));
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_FALSE(labels[i].second.intersects(labels[j].second)) << labels[j].first.toStdString();
    }
  }
  // How a line of this colour stands out on white (WCAG contrast ratio).
  static double ContrastOnWhite(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double l = 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    return 1.05 / (l + 0.05);
  }

  TestSupport::TRecordingDialogs FDialogs;
  QTemporaryDir FDir;
};

}  // namespace

// Hovering a point fills the read-out; however long its text, the window keeps
// its width and can still be made narrower. The read-out goes when the pointer
// leaves, when the units change and when another file opens.
TEST_F(PlotReadableTest, TheReadOutNeverWidensTheWindowAndGoesWithThePointer) {
  const QString path = Write("two.csv", {{"DBi", Steps(25, 5, 3)}, {"Vfi", Steps(2, 1, 4)}});
  TPlotForm form;
  form.resize(720, 500);
  form.show();
  form.OpenFile(path);
  QApplication::processEvents();
  const TPlotSeries& first = form.Data().Series().front();
  const int narrowest = form.minimumSizeHint().width();
  ASSERT_LT(narrowest, 720);

  Hover(form, first, 0);
  QApplication::processEvents();
  EXPECT_TRUE(form.ReadOutText().startsWith("Point 0: ")) << form.ReadOutText().toStdString();
  ASSERT_GT(QFontMetrics(form.font()).horizontalAdvance(form.ReadOutText()), 720) << "a read-out wider than the window";
  EXPECT_EQ(form.width(), 720);
  EXPECT_EQ(form.minimumSizeHint().width(), narrowest) << "the read-out sets no minimum width";
  form.resize(narrowest, 500);
  QApplication::processEvents();
  EXPECT_EQ(form.width(), narrowest);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form.Plot(), &leave);
  EXPECT_EQ(form.ReadOutText(), "");

  Hover(form, first, 0);
  ASSERT_NE(form.ReadOutText(), "");
  form.SetUnitSystem(TUnitSystem::usInchPound);
  EXPECT_EQ(form.ReadOutText(), "");

  Hover(form, form.Data().Series().front(), 0);
  ASSERT_NE(form.ReadOutText(), "");
  form.OpenFile(Write("other.csv", {{"Vfi", Steps(2, 1, 4)}}));
  EXPECT_EQ(form.ReadOutText(), "");
}

// Twenty curves are too many for a legend: each that fits is labelled where it
// ends, inside the frame, and their colours follow a scale of the input that
// tells them apart. No curve is too pale to see on white.
TEST_F(PlotReadableTest, ManyCurvesAreLabelledAndColouredAlongAScale) {
  const QString path = Write("twenty.csv", {{"DBi", Steps(25, 0.5, 20)}, {"Vfi", Steps(2, 0.15, 20)}});
  TPlotForm form;
  form.resize(720, 500);
  form.show();
  form.OpenFile(path);
  form.Plot()->replot();
  const TPlotView& view = form.View();
  ASSERT_EQ(form.Data().Series().size(), 20u);
  EXPECT_FALSE(form.Plot()->legend->visible());
  ASSERT_NE(view.ColourScale(), nullptr);
  EXPECT_EQ(view.ColourScale()->dataRange(), QCPRange(25, 34.5));
  EXPECT_EQ(view.ColourScale()->axis()->label(), "Dry Bulb On DBi [°C]");
  const auto labels = view.LabelsShown();
  EXPECT_GE(labels.size(), 5u);
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& l) { return l.first == "DBi 25.0 °C"; }));
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& l) { return l.first == "DBi 34.5 °C"; }));
  ExpectApartAndInside(view);
  EXPECT_FALSE(form.StatusText().contains("legend")) << form.StatusText().toStdString();
  for (int i = 0; i < form.Plot()->plottableCount(); ++i)
    EXPECT_GE(ContrastOnWhite(form.Plot()->plottable(i)->pen().color()), 2.0) << i;

  // A family a legend names keeps its palette, also without a pale colour.
  form.OpenFile(Write("eight.csv", {{"DBi", Steps(25, 1, 8)}, {"Vfi", Steps(2, 1, 4)}}));
  EXPECT_TRUE(form.Plot()->legend->visible());
  EXPECT_EQ(form.View().ColourScale(), nullptr);
  ASSERT_EQ(form.Plot()->graphCount(), 8);
  for (int i = 0; i < form.Plot()->graphCount(); ++i)
    EXPECT_GE(ContrastOnWhite(form.Plot()->graph(i)->pen().color()), 2.0) << i;
}

// A carpet's labels stand apart inside the frame, and the status counts each
// point drawn once, though it lies on two of the carpet's lines.
TEST_F(PlotReadableTest, ACarpetsLabelsStandApartAndItsPointsAreCountedOnce) {
  const QString path =
      Write("four.csv",
            {{"Vfi", Steps(2, 1, 2)}, {"DBi", Steps(25, 5, 3)}, {"WBi", Steps(17, 1, 4)}, {"tc", Steps(40, 2, 5)}});
  TPlotForm form;
  form.resize(720, 500);
  form.show();
  form.OpenFile(path);
  auto* carpet = form.findChild<QComboBox*>("CarpetBox");
  ASSERT_NE(carpet, nullptr);
  const int wbi = carpet->findText("WBi");
  ASSERT_GE(wbi, 0);
  carpet->setCurrentIndex(wbi);
  emit carpet->activated(wbi);
  ASSERT_TRUE(form.Data().IsCarpet());
  form.Plot()->replot();
  // X (tc, the innermost, 5 values) by WBi (4 values), Vfi and DBi held:
  // 20 points on 5 + 4 lines.
  EXPECT_EQ(form.StatusText(), "20 of 120 points in 9 series");
  EXPECT_EQ(form.View().LabelsShown().size(), 9u);
  ExpectApartAndInside(form.View());
  for (const int width : {480, 1000}) {
    form.resize(width, 420);
    QApplication::processEvents();
    form.Plot()->replot();
    SCOPED_TRACE(width);
    ExpectApartAndInside(form.View());
  }
}

// Six outputs of four units: the first two units get an axis each, titled by
// their outputs and unit so that the title fits; the others are refused, and
// no series draws them.
TEST_F(PlotReadableTest, OneAxisPerUnitAndTwoAtMost) {
  const QString path = Write("six.csv", {{"DBi", Steps(25, 5, 3)}, {"Vfi", Steps(2, 1, 4)}});
  TResultsFollower follower(path.toStdString());
  ASSERT_TRUE(follower.Poll());
  const TResultsTable& table = follower.Table();
  std::vector<int> ys;
  for (const char* column : {"Qt", "Qs", "DBo", "WBo", "ma", "Qai"}) ys.push_back(table.ColumnIndex(column));
  TPlotData data;
  data.SetYColumns(ys);
  QCustomPlot plot;
  plot.resize(720, 480);
  TPlotView view(&plot);
  view.Show(table, data, data.Rebuild(table));
  plot.replot();
  EXPECT_EQ(data.YColumns(), (std::vector<int>{ys[0], ys[1], ys[2], ys[3]}));
  EXPECT_EQ(data.RefusedColumns(), (std::vector<int>{ys[4], ys[5]}));
  EXPECT_EQ(plot.yAxis->label(), "Qt, Qs [kW]");
  EXPECT_EQ(plot.yAxis2->label(), "DBo, WBo [°C]");
  for (QCPAxis* axis : {plot.yAxis, plot.yAxis2})
    EXPECT_LE(QFontMetrics(axis->labelFont()).horizontalAdvance(axis->label()), plot.axisRect()->height())
        << "the title fits beside the axis";
  for (std::size_t i = 0; i < data.Series().size(); ++i)
    EXPECT_NE(data.Series()[i].Output, 4) << "no series of a refused output";
}

// The window's names for the inputs and the plot's are shown together.
TEST(PlotNamesTest, InputsGoByTheTablesNameAndTheFilesColumn) {
  EXPECT_EQ(AxisTitle("tc", TUnitSystem::usSI),
            "Discharge tc [\xB0"
            "C]");
  EXPECT_EQ(AxisTitle("Vfi", TUnitSystem::usSI), "Air Velocity Vfi [m/s]");
  EXPECT_EQ(AxisTitle("Qt", TUnitSystem::usSI), "Total cooling Qt [kW]");
  EXPECT_EQ(ColumnName("WBi"), "Wet Bulb On WBi");
  EXPECT_EQ(ColumnName("DBo"), "DBo");
}
