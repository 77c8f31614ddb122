/*
 * Drives the plot window TPlotForm on CSV files written into a temporary folder and checks what it
 * shows: combo items, axis labels, legend names, graph counts, status and message texts, and the
 * pictures it saves or copies. The tests cover column choice, empty and partly bad files, comma
 * decimals, following a file while a run appends to it, wheel and drag on the axes, stored window
 * placement, units and caption from a run record, slices, carpets and comparison with a second
 * file. The fixture clears settings before each test, and FDialogs collects the messages the
 * window would show, so a test can require none. Pixel counters judge whether curves were drawn.
 */
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "plot/PlotForm.h"
#include "support/QzRegistry.h"
#include "sweep/RunRecord.h"
#include "tests/common/TestSupport.h"
#include "tests/plot/PlotTestFiles.h"
#include "ui_PlotForm.h"

using PlotTestFiles::Steps;

namespace {

// Every test starts from cleared settings and a fresh folder; the placement test below depends on
// the first for its design position.
class PlotFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestSupport::ClearSettings();
    ASSERT_TRUE(FDir.isValid());
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  // Append keeps the bytes already there, which the follow test uses to grow a file; otherwise the
  // file is truncated. A failed ASSERT in here returns only from this helper, not from the calling
  // test.
  static void WriteBytes(const QString& path, const std::string& text, bool append = false) {
    QFile f(path);
    // | binds tighter than ?:, so the other branch is WriteOnly and Truncate together.
    ASSERT_TRUE(f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  static QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
  // Only legend items for plottables are named; qobject_cast gives null for other kinds, which are
  // skipped. Graphs kept out of the legend, as the dashed comparison graphs are, never appear
  // here.
  static QStringList LegendNames(QCustomPlot* plot) {
    QStringList names;
    for (int i = 0; i < plot->legend->itemCount(); ++i)
      if (auto* item = qobject_cast<QCPPlottableLegendItem*>(plot->legend->item(i))) names << item->plottable()->name();
    return names;
  }

  TestSupport::TRecordingDialogs FDialogs;
  QTemporaryDir FDir;
};

// Pixels of the picture that are neither white nor transparent.
int InkedPixels(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Fully transparent pixels are skipped as well as white ones, so an unpainted area adds
      // nothing.
      if (c.alpha() > 0 && c != Qt::white) ++inked;
    }
  return inked;
}

// Pixels in a curve's colour, far from the greys of axes, grid and text.
int ColouredPixels(const QImage& image) {
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A pixel counts when its channels spread more than 60: grey (128,128,128) spreads 0 and
      // never counts, while (200,60,60) spreads 140 and does.
      if (c.alpha() > 0 && std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
        ++coloured;
    }
  return coloured;
}

}  // namespace

// The 4 Vfi values are the outer loop, each a graph of 5 DBi points along X, giving 20 points in 4
// series; DBi on X and Qt on Y are the default columns.
TEST_F(PlotFormTest, TwoVariableSweepShowsOneCurvePerOuterValue) {
  const QString path = Path("Results.csv");
  WriteBytes(path, PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}}));
  TPlotForm form;
  form.OpenFile(path);

  // The title shows the path with the platform's own separators.
  EXPECT_EQ(form.windowTitle(), QDir::toNativeSeparators(path) + " - KeltControl 1.2.2.0");
  // Both column boxes list the header's names in file order, split on ", ".
  const QStringList columns = QString(PlotTestFiles::Header).split(", ");
  EXPECT_EQ(Items(form.Form()->XColumnBox), columns);
  EXPECT_EQ(Items(form.Form()->YColumnBox), columns);
  EXPECT_EQ(form.Form()->XColumnBox->currentText(), "DBi");
  EXPECT_EQ(form.Form()->YColumnBox->currentText(), "Qt");
  EXPECT_EQ(form.Plot()->xAxis->label(), "Dry Bulb On DBi [°C]");
  EXPECT_EQ(form.Plot()->yAxis->label(), "Total cooling Qt [kW]");
  EXPECT_EQ(form.Plot()->graphCount(), 4);
  // Legend values keep two decimals and carry the unit.
  EXPECT_EQ(LegendNames(form.Plot()), (QStringList{"Vfi 2.00 m/s", "Vfi 3.00 m/s", "Vfi 4.00 m/s", "Vfi 5.00 m/s"}));
  EXPECT_TRUE(form.Plot()->legend->visible());
  EXPECT_EQ(form.Plot()->graph(3)->dataCount(), 5);
  EXPECT_EQ(form.StatusText(), "20 points in 4 series");
  EXPECT_EQ(form.SkippedText(), "");
  EXPECT_EQ(form.View().Message(), "");
  // the axes show every point
  EXPECT_TRUE(form.Plot()->xAxis->range().contains(25) && form.Plot()->xAxis->range().contains(35));
  EXPECT_TRUE(FDialogs.Messages.isEmpty()) << FDialogs.Messages.join("\n").toStdString();
}

TEST_F(PlotFormTest, ChoosingColumnsRegroupsAndRelabels) {
  const QString path = Path("Results.csv");
  WriteBytes(path, PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}}));
  TPlotForm form;
  form.OpenFile(path);
  form.show();

  QComboBox* x = form.Form()->XColumnBox;
  x->setCurrentIndex(x->findText("Vfi"));
  // setCurrentIndex alone never emits activated, so it is emitted here by hand, as a user's pick
  // would emit it.
  emit x->activated(x->currentIndex());
  EXPECT_EQ(form.Plot()->xAxis->label(), "Air Velocity Vfi [m/s]");
  // With Vfi on X, the 5 DBi values become the series.
  EXPECT_EQ(form.Plot()->graphCount(), 5);
  EXPECT_EQ(LegendNames(form.Plot()).front(), "DBi 25.0 °C");

  form.SetYColumn("qs");  // without regard to case
  EXPECT_EQ(form.Form()->YColumnBox->currentText(), "Qs");
  EXPECT_EQ(form.Plot()->yAxis->label(), "Sensible cooling Qs [kW]");
  // An unknown column name throws EPlotError rather than changing the axes.
  EXPECT_THROW(form.SetXColumn("Capacity"), EPlotError);
  EXPECT_EQ(form.Plot()->xAxis->label(), "Air Velocity Vfi [m/s]");
}

TEST_F(PlotFormTest, EmptyAndHeaderOnlyFilesShowAMessageNotAnError) {
  struct TCase {
    const char* Text;
    const char* Message;
  };
  // The empty file and the header-only file each get their own message, drawn in the plot with no
  // graphs, and neither counts as skipped lines or opens a dialog.
  for (const TCase& c : {TCase{"", "The file is empty"},
                         TCase{"ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo\r\n", "No points in the file"}}) {
    SCOPED_TRACE(c.Text);
    const QString path = Path("Empty.csv");
    WriteBytes(path, c.Text);
    TPlotForm form;
    form.OpenFile(path);
    form.show();
    // Events queued by show are handled before the message is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.View().Message(), c.Message);
    EXPECT_EQ(form.Plot()->graphCount(), 0);
    EXPECT_EQ(form.SkippedText(), "");
    // toPixmap renders at 400 by 300 whatever the window size; the bar is 200 of 120000 pixels.
    const QImage image = form.Plot()->toPixmap(400, 300).toImage();
    EXPECT_GT(InkedPixels(image), 200) << "the frame and the message are drawn";
  }
  EXPECT_TRUE(FDialogs.Messages.isEmpty()) << FDialogs.Messages.join("\n").toStdString();
}

TEST_F(PlotFormTest, SkippedLinesAreCountedInTheStatusLine) {
  struct TCase {
    std::string Extra;
    const char* Skipped;
    int Points;
  };
  const std::string good = PlotTestFiles::PointLine(2, 27, 19, 7) + "\r\n";
  // In the third case three lines are added but the empty one is not counted, so 2 are skipped;
  // the four good lines give 4 points in every case.
  for (const TCase& c : {TCase{"", "", 4}, TCase{"2.00, oops\r\n", "1 line skipped", 4},
                         TCase{"2.00, oops\r\n\r\nnot, a, point\r\n", "2 lines skipped", 4}}) {
    SCOPED_TRACE(c.Extra);
    const QString path = Path("Skips.csv");
    // The extra lines sit between the second and third good line, so reading must go on past them.
    WriteBytes(path, std::string(PlotTestFiles::Header) + "\r\n" + good + good + c.Extra + good + good);
    TPlotForm form;
    form.OpenFile(path);
    EXPECT_EQ(form.SkippedText(), c.Skipped);
    EXPECT_EQ(static_cast<int>(form.Data().PointCount()), c.Points);
  }
}

TEST_F(PlotFormTest, CommaDecimalFilePlotsLikeThePointFile) {
  const std::vector<PlotTestFiles::TSweptVar> sweep = {{"DBi", Steps(25, 2.5, 3)}, {"Vfi", Steps(2, 1, 4)}};
  // The last argument is the decimal character; both files hold 3 DBi times 4 Vfi values, and the
  // comma file's legend must still show points.
  WriteBytes(Path("point.csv"), PlotTestFiles::SweepText(sweep, '.'));
  WriteBytes(Path("comma.csv"), PlotTestFiles::SweepText(sweep, ','));
  TPlotForm point, comma;
  point.OpenFile(Path("point.csv"));
  comma.OpenFile(Path("comma.csv"));
  EXPECT_EQ(comma.SkippedText(), "");
  EXPECT_EQ(LegendNames(comma.Plot()), (QStringList{"DBi 25.0 °C", "DBi 27.5 °C", "DBi 30.0 °C"}));
  EXPECT_EQ(comma.Plot()->xAxis->range(), point.Plot()->xAxis->range());
  EXPECT_EQ(comma.Plot()->yAxis->range(), point.Plot()->yAxis->range());
}

// While a run writes the file, the shown window takes the appended lines on its
// own, reading only the bytes that are new.
TEST_F(PlotFormTest, FollowsLinesAppendedWhileShown) {
  const QString path = Path("Live.csv");
  const std::vector<PlotTestFiles::TSweptVar> sweep = {{"Vfi", Steps(2, 1, 3)}, {"DBi", Steps(25, 5, 4)}};
  // SweepLines gives the data lines without line ends: 3 Vfi times 4 DBi values (25, 30, 35, 40),
  // 12 lines.
  const std::vector<std::string> lines = PlotTestFiles::SweepLines(sweep);
  WriteBytes(path, std::string(PlotTestFiles::Header) + "\r\n");
  TPlotForm form;
  form.OpenFile(path);
  form.show();
  EXPECT_EQ(form.View().Message(), "No points in the file");

  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The 7th line arrives in two pieces, three follow intervals apart; the half line must count
    // neither as a point nor as a skipped line, so the count reaches exactly 7 once the rest is
    // written and SkippedText stays empty.
    if (i == 6) {
      // a writer that stops in the middle of a line
      WriteBytes(path, lines[i].substr(0, 9), true);
      QTest::qWait(3 * TPlotForm::FollowInterval);
      WriteBytes(path, lines[i].substr(9) + "\r\n", true);
    } else {
      WriteBytes(path, lines[i] + "\r\n", true);
    }
    // QTRY_COMPARE_WITH_TIMEOUT polls for up to 5 s while processing events, so the form's timer
    // can run between checks.
    QTRY_COMPARE_WITH_TIMEOUT(form.Data().PointCount(), i + 1, 5000);
  }
  // Every byte has been read, the last CRLF included.
  EXPECT_EQ(form.BytesRead(), static_cast<uint64_t>(QFileInfo(path).size()));
  EXPECT_EQ(form.SkippedText(), "");
  EXPECT_EQ(LegendNames(form.Plot()), (QStringList{"Vfi 2.00 m/s", "Vfi 3.00 m/s", "Vfi 4.00 m/s"}));
  for (int g = 0; g < 3; ++g) EXPECT_EQ(form.Plot()->graph(g)->dataCount(), 4);
  EXPECT_TRUE(form.Plot()->xAxis->range().contains(40));  // still fitted to the data

  // A new run writes the file anew.
  WriteBytes(path, std::string(PlotTestFiles::Header) + "\r\n" + lines[0] + "\r\n");
  // The rewritten file, header plus one line, is shorter than what was read, and the form must
  // start over from it.
  QTRY_COMPARE_WITH_TIMEOUT(form.Data().PointCount(), std::size_t{1}, 5000);

  // Hidden, it reads nothing.
  form.hide();
  WriteBytes(path, lines[1] + "\r\n", true);
  // Three follow intervals give a shown window ample time to read; hidden, the count must stay at
  // 1.
  QTest::qWait(3 * TPlotForm::FollowInterval);
  EXPECT_EQ(form.Data().PointCount(), 1u);
}

TEST_F(PlotFormTest, WheelZoomsDragPansDoubleClickFits) {
  const QString path = Path("Results.csv");
  WriteBytes(path, PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}}));
  TPlotForm form;
  form.OpenFile(path);
  form.resize(700, 500);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCustomPlot* plot = form.Plot();
  // A replot lays out the axis rect, so its centre is valid before events are sent.
  plot->replot();
  const QCPRange fitted = plot->xAxis->range();
  const QPointF centre = plot->axisRect()->rect().center();

  // An angle delta of 120 is one wheel notch forward; it must zoom in and end AutoFit.
  QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(plot, &wheel);
  EXPECT_LT(plot->xAxis->range().size(), fitted.size());
  EXPECT_FALSE(form.View().AutoFit);

  const QCPRange zoomed = plot->xAxis->range();
  QTest::mousePress(plot, Qt::LeftButton, {}, centre.toPoint());
  // The move is built by hand so that it carries the held left button; dragging 80 pixels right
  // must lower the range with its size unchanged.
  QMouseEvent move(QEvent::MouseMove, centre + QPointF(80, 0), plot->mapToGlobal(centre + QPointF(80, 0)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(plot, &move);
  QTest::mouseRelease(plot, Qt::LeftButton, {}, (centre + QPointF(80, 0)).toPoint());
  EXPECT_LT(plot->xAxis->range().lower, zoomed.lower);
  EXPECT_NEAR(plot->xAxis->range().size(), zoomed.size(), 1e-9);

  QTest::mouseDClick(plot, Qt::LeftButton, {}, centre.toPoint());
  EXPECT_EQ(plot->xAxis->range(), fitted);
  EXPECT_TRUE(form.View().AutoFit);
}

TEST_F(PlotFormTest, PlacementIsKeptUnderPlotForm) {
  QRect left;
  {
    TPlotForm form;
    EXPECT_EQ(form.objectName(), "PlotForm");
    EXPECT_EQ(form.pos(), QPoint(320, 230));  // design position at first start
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The geometry is changed and recorded, then the form closes and is destroyed at the brace;
    // the next form must come back with the same frame.
    form.setGeometry(150, 140, 610, 430);
    left = form.frameGeometry();
    form.close();
  }
  TPlotForm again;
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.frameGeometry(), left);
  EXPECT_TRUE(FDialogs.Messages.isEmpty()) << FDialogs.Messages.join("\n").toStdString();
}

TEST_F(PlotFormTest, SavesPngAndPdfOfTheRequestedSize) {
  const QString path = Path("Results.csv");
  WriteBytes(path, PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}}));
  TPlotForm form;
  form.OpenFile(path);

  // The size is in pixels; 1000 coloured pixels show that curves, not only axes, were drawn.
  form.SavePng(Path("plot.png"), 640, 480);
  const QImage png(Path("plot.png"));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(640, 480));
  EXPECT_GT(ColouredPixels(png), 1000) << "the curves are drawn";

  // The PDF is judged by rendering its page with pdftoppm, as the command's PDFs are.
  form.SavePdf(Path("plot.pdf"), 640, 480);
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  ASSERT_FALSE(pdftoppm.isEmpty()) << "pdftoppm (poppler-utils) is installed by scripts/setup.sh --test";
  QProcess render;
  render.start(pdftoppm, {"-png", "-r", "72", "-singlefile", Path("plot.pdf"), Path("page")});
  ASSERT_TRUE(render.waitForFinished(30000));
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  const QImage page(Path("page.png"));
  ASSERT_FALSE(page.isNull());
  EXPECT_GT(ColouredPixels(page), 500);

  // A folder that does not exist makes SavePng throw EPlotError.
  EXPECT_THROW(form.SavePng(Path("no-such-folder/plot.png"), 640, 480), EPlotError);
}

namespace {

// The save dialog answered by the test: the path it was offered, and the path
// it answers with (empty: cancelled).
class TAnsweredPlotForm : public TPlotForm {
public:
  // Offered and Filter record what the dialog was given; Answer is the path it returns, empty
  // meaning cancel.
  QString Offered, Filter, Answer;

protected:
  // path comes in holding the offered name and goes out holding the answer; returning false stands
  // for a cancelled dialog.
  bool ExecuteSaveDialog(const QString& filter, const QString&, QString& path) override {
    Offered = path;
    Filter = filter;
    if (Answer.isEmpty()) return false;
    path = Answer;
    return true;
  }
};

}  // namespace

TEST_F(PlotFormTest, SaveAsOffersTheResultsNameAndCopyPutsThePictureOnTheClipboard) {
  const QString path = Path("Results.csv");
  WriteBytes(path, PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}}));
  TAnsweredPlotForm form;
  form.OpenFile(path);
  form.resize(640, 480);
  form.show();

  // Cancelling writes nothing, yet the offered name is still the results file's name with .png.
  form.Form()->SavePngAction->trigger();  // cancelled
  EXPECT_EQ(form.Offered, Path("Results.png"));
  EXPECT_EQ(form.Filter, "PNG Pictures (*.png)");
  EXPECT_FALSE(QFile::exists(Path("Results.png")));

  // The answer differs from the offered Results.pdf, and the file must be written where the answer
  // says.
  form.Answer = Path("chosen.pdf");
  form.Form()->SavePdfAction->trigger();
  EXPECT_EQ(form.Offered, Path("Results.pdf"));
  EXPECT_GT(QFileInfo(form.Answer).size(), 1000);

  // A file that cannot be written is reported, and the window goes on.
  form.Answer = Path("no-such-folder/plot.png");
  form.Form()->SavePngAction->trigger();
  // Exactly one message is shown, and it must name the missing folder.
  ASSERT_EQ(FDialogs.Messages.size(), 1);
  EXPECT_TRUE(FDialogs.Messages[0].contains("no-such-folder")) << FDialogs.Messages[0].toStdString();

  // The clipboard is cleared first, so an image left from before cannot pass.
  QApplication::clipboard()->clear();
  form.Form()->CopyAction->trigger();
  const QImage copied = QApplication::clipboard()->image();
  // The copy is taken at the plot widget's own size.
  EXPECT_EQ(copied.size(), form.Plot()->size());
  EXPECT_GT(ColouredPixels(copied), 100);
}

// With the package beside the file the plot says which coil and which inputs
// were held; the units box shows them, the axes and the legend in inch-pound.
TEST_F(PlotFormTest, CaptionAndUnitsFollowThePackage) {
  const QString path = Path("captioned.csv");
  WriteBytes(path, PlotTestFiles::SweepText({{"DBi", Steps(25, 5, 2)}, {"Vfi", Steps(2, 1, 3)}}));
  TLoopVars vars = DefaultLoopVars();
  // One loop variable is checked, placed second in order, with 2 values from 25 to 30.
  vars[1].Checked = true, vars[1].Order = 2, vars[1].Start = 25, vars[1].End = 30, vars[1].Count = 2;
  const TStudy study = TStudy::Of(vars, TSweepGrid(vars), {}, "KC-TEST", {2.5, 27, 19, 48}, '.');
  WriteRunRecord(path.toStdString(), study, TRunState{}, false);

  TPlotForm form;
  form.OpenFile(path);
  EXPECT_EQ(form.View().Caption(), "KC-TEST; Wet Bulb On WBi 19.0 °C, Discharge tc 48.0 °C");
  EXPECT_EQ(form.Plot()->xAxis->label(), "Air Velocity Vfi [m/s]");
  auto* units = form.findChild<QComboBox*>("UnitsBox");
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(Items(units), (QStringList{"SI", "Inch-pound"}));
  units->setCurrentIndex(1);
  emit units->activated(1);
  // Inch-pound converts the held values: 19 °C is 19 × 9/5 + 32 = 66.2 °F and 48 °C is 118.4 °F.
  EXPECT_EQ(form.View().Caption(), "KC-TEST; Wet Bulb On WBi 66.2 °F, Discharge tc 118.4 °F");
  EXPECT_EQ(form.Plot()->xAxis->label(), "Air Velocity Vfi [fpm]");
  // 25 and 30 °C become 77 and 86 °F.
  EXPECT_EQ(LegendNames(form.Plot()), (QStringList{"DBi 77.0 °F", "DBi 86.0 °F"}));
  // Keys are converted too: 2 m/s divided by 0.00508, the metres per second in one fpm, is about
  // 393.7 fpm.
  EXPECT_NEAR(form.Plot()->graph(0)->data()->at(0)->key, 2 / 0.00508, 1e-9);
}

// A four-input file: a box per held input, the point under the cursor read
// out with its units, a carpet chosen in its box; a file written anew by a
// run of another shape puts the choices back to their defaults.
TEST_F(PlotFormTest, SlicesReadOutCarpetAndTheResetRule) {
  const QString path = Path("four.csv");
  // 2 Vfi, 3 DBi, 4 WBi and 5 tc values.
  WriteBytes(
      path,
      PlotTestFiles::SweepText(
          {{"Vfi", Steps(2, 1, 2)}, {"DBi", Steps(25, 5, 3)}, {"WBi", Steps(17, 1, 4)}, {"tc", Steps(40, 2, 5)}}));
  TLoopVars vars = DefaultLoopVars();
  const TStudy study = TStudy::Of(vars, TSweepGrid(vars), {}, "KC-TEST", {2.5, 27, 19, 48}, '.');
  WriteRunRecord(path.toStdString(), study, TRunState{}, false);
  TPlotForm form;
  form.resize(900, 600);
  form.show();
  form.OpenFile(path);
  // 24 combinations: WBi makes the series, Vfi and DBi are held, each with a box.
  auto* dbi = form.findChild<QComboBox*>("SliceDBi");
  ASSERT_NE(dbi, nullptr);
  // "all" comes first, yet the box starts on the first value.
  EXPECT_EQ(Items(dbi), (QStringList{"all", "25.0 °C", "30.0 °C", "35.0 °C"}));
  EXPECT_EQ(dbi->currentText(), "25.0 °C");
  EXPECT_NE(form.findChild<QComboBox*>("SliceVfi"), nullptr);
  EXPECT_TRUE(form.View().Caption().contains("at Air Velocity Vfi 2.00 m/s, Dry Bulb On DBi 25.0 °C"))
      << form.View().Caption().toStdString();
  EXPECT_EQ(form.Data().Series().size(), 4u);
  // Every control is reached with Tab.
  QApplication::processEvents();  // the boxes show once their layout has them
  QStringList chain;
  QWidget* widget = form.findChild<QComboBox*>("XColumnBox");
  // The focus chain loops back on itself, so the walk stops after 40 widgets; only widgets that
  // take Tab focus and are visible count.
  for (int i = 0; i < 40 && widget; ++i, widget = widget->nextInFocusChain())
    if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&form)) chain << widget->objectName();
  for (const char* name : {"XColumnBox", "YColumnBox", "AlsoBox", "CarpetBox", "UnitsBox", "SliceVfi", "SliceDBi"})
    EXPECT_TRUE(chain.contains(name)) << name << " not in " << chain.join(' ').toStdString();
  // Index 2 is "30.0 °C", since index 0 is "all".
  dbi->setCurrentIndex(2);
  emit dbi->activated(2);
  EXPECT_TRUE(form.View().Caption().contains("Dry Bulb On DBi 30.0 °C")) << form.View().Caption().toStdString();

  // The read-out of the first point of the first curve.
  QCustomPlot* plot = form.Plot();
  plot->replot();
  const TPlotSeries& first = form.Data().Series().front();
  // The pixel of the first point of the first curve, once the replot above has fixed the axes.
  const QPoint at(static_cast<int>(plot->xAxis->coordToPixel(first.X.front())),
                  static_cast<int>(plot->yAxis->coordToPixel(first.Y.front())));
  // A move with no button held asks for the read-out, which must start with the point's row from
  // first.Rows.
  QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(plot, &move);
  EXPECT_TRUE(form.ReadOutText().startsWith(QString("Point %1: ").arg(first.Rows.front())))
      << form.ReadOutText().toStdString();
  EXPECT_TRUE(form.ReadOutText().contains("DBi 30.0 °C")) << form.ReadOutText().toStdString();

  auto* carpet = form.findChild<QComboBox*>("CarpetBox");
  ASSERT_NE(carpet, nullptr);
  const int wbi = carpet->findText("WBi");
  ASSERT_GE(wbi, 0);
  carpet->setCurrentIndex(wbi);
  emit carpet->activated(wbi);
  EXPECT_TRUE(form.Data().IsCarpet());
  // A carpet on WBi gives 9 series, written as 4 + 5, the counts of WBi and tc values.
  EXPECT_EQ(form.Data().Series().size(), 4u + 5u);

  // Another run of another shape writes the file anew: the choices go.
  TLoopVars other = DefaultLoopVars();
  // The new record is written first, then the CSV is rewritten with a two-variable sweep, and only
  // then does Refresh run.
  other[1].Order = 2, other[1].Checked = true;
  WriteRunRecord(path.toStdString(), TStudy::Of(other, TSweepGrid(other), {}, "KC-TEST", {2.5, 27, 19, 48}, '.'),
                 TRunState{}, false);
  WriteBytes(path, PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 3)}, {"DBi", Steps(25, 5, 2)}}));
  form.Refresh();
  EXPECT_FALSE(form.Data().IsCarpet());
  EXPECT_EQ(form.Data().Held().size(), 0u);
  EXPECT_EQ(form.findChild<QComboBox*>("SliceDBi"), nullptr);
}

// File > Compare with...: the other file's curves dashed over these, in the
// same colours and at the same slices; a slice chosen moves both.
TEST_F(PlotFormTest, ComparesWithAnotherFileAtTheSameSlices) {
  // With shift nonzero, the first character of the first data line, just after the header's CRLF,
  // becomes 9; tc takes the values 5 and 7 rather than Steps.
  const auto sweep = [](double shift) {
    std::string text = PlotTestFiles::SweepText({{"tc", {5, 7}}, {"Vfi", Steps(2, 1, 3)}, {"DBi", Steps(25, 1, 4)}});
    if (shift != 0) text.replace(text.find("\r\n") + 2, 1, "9");  // one value of B differs
    return text;
  };
  WriteBytes(Path("A.csv"), sweep(0));
  WriteBytes(Path("B.csv"), sweep(1));
  TPlotForm form;
  form.OpenFile(Path("A.csv"));
  form.show();
  ASSERT_TRUE(form.findChild<QAction*>(QStringLiteral("FileCompare")));
  // Comparison graphs are told apart by the " (B)" ending of their name; each bool adds 0 or 1.
  const auto dashed = [&] {
    std::size_t count = 0;
    for (int i = 0; i < form.Plot()->graphCount(); ++i)
      count += form.Plot()->graph(i)->name().endsWith(QStringLiteral(" (B)"));
    return count;
  };
  EXPECT_EQ(dashed(), 0u);
  form.CompareWith(Path("B.csv"));
  EXPECT_EQ(form.ComparedData().Series().size(), form.Data().Series().size());
  EXPECT_EQ(form.ComparedData().Held(), form.Data().Held());
  ASSERT_EQ(dashed(), form.Data().Series().size());
  // The last graph is a B graph; chopped(4) drops " (B)" to find the A graph of the same name,
  // whose pen colour it must share.
  const QCPGraph* over = form.Plot()->graph(form.Plot()->graphCount() - 1);
  EXPECT_EQ(over->pen().style(), Qt::DashLine);
  const QString name = over->name().chopped(4);
  for (int i = 0; i < form.Plot()->graphCount(); ++i)
    if (form.Plot()->graph(i)->name() == name) {
      EXPECT_EQ(over->pen().color(), form.Plot()->graph(i)->pen().color());
    }
  EXPECT_FALSE(LegendNames(form.Plot()).contains(over->name()));
  EXPECT_TRUE(form.View().Caption().contains(QStringLiteral("dashed B B.csv"))) << form.View().Caption().toStdString();
  // another slice: B follows
  auto* slice = form.findChild<QComboBox*>(QStringLiteral("Slicetc"));
  ASSERT_TRUE(slice);
  // MatchStartsWith finds the tc item that starts "5.0" and goes on with its unit, so the unit
  // need not be spelled.
  slice->setCurrentIndex(slice->findText(QStringLiteral("5.0"), Qt::MatchStartsWith));
  emit slice->activated(slice->currentIndex());
  EXPECT_EQ(form.ComparedData().Held(), form.Data().Held());
  EXPECT_EQ(dashed(), form.Data().Series().size());
  // a file that is not there is said, and the comparison stays as it was
  EXPECT_THROW(form.CompareWith(Path("none.csv")), EPlotError);
  EXPECT_EQ(form.ComparedFileName().toStdString(), QFileInfo(Path("B.csv")).absoluteFilePath().toStdString());
  // An empty name ends the comparison: no B graphs remain, and the caption no longer names B.
  form.CompareWith(QString());
  EXPECT_EQ(dashed(), 0u);
  EXPECT_FALSE(form.View().Caption().contains(QStringLiteral("dashed B")));
}
