/*
 * Runs the command-line plot export through RunPlotCommand and checks its exit status and the
 * files it leaves: PNG size and ink, PDF page size, SVG viewBox, the effect of chosen columns, the
 * status of each bad request and comparison with a second file. Before each test the fixture
 * writes Results.csv into a fresh temporary folder, and Path puts every other name in that same
 * folder, so files from one test never reach another. PDF output is judged by rendering it with
 * pdftoppm and reading pdfinfo, both looked up on PATH. One test starts the built program as its
 * own process, with no display in its environment.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "plot/PlotCommand.h"
#include "tests/common/TestSupport.h"
#include "tests/plot/PlotTestFiles.h"

using PlotTestFiles::Steps;

namespace {

// Each test gets its own temporary folder, removed with the fixture, holding Results.csv: 4 Vfi
// values times 5 DBi values, 20 points.
class PlotCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    QFile f(Path("Results.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Steps takes a start, a step and a count: Vfi runs 2 to 5 by 1 and DBi 25 to 35 by 2.5; the
    // --slice cases below rely on 27.5 being in the file and 99 not.
    const std::string text = PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}});
    // Raw bytes keep SweepText's line ends as they are; the QFile closes when SetUp returns, so
    // the file is complete before the test body reads it.
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }

  QTemporaryDir FDir;
};

// The share of the picture that is not background: a plot with axes, labels
// and curves inks a good part of it.
double InkedShare(const QImage& image) {
  // Pure white is the background and any other colour counts as ink. At 500x320 the 0.01 threshold
  // used below means more than 1600 of 160000 pixels.
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != Qt::white) ++inked;
  return static_cast<double>(inked) / (image.width() * image.height());
}

}  // namespace

TEST_F(PlotCommandTest, WritesAPngOfTheRequestedSize) {
  struct TCase {
    QStringList Size;
    QSize Expected;
  };
  for (const TCase& c : {TCase{{}, DefaultPlotExportSize}, TCase{{"--size", "500x320"}, QSize(500, 320)}}) {
    SCOPED_TRACE(c.Expected.width());
    // Removing the PNG first makes sure the picture checked is this run's and not the previous
    // case's.
    QFile::remove(Path("out.png"));
    // For the default case c.Size is empty and adds nothing after --export.
    EXPECT_EQ(RunPlotCommand(QStringList{"--plot", Path("Results.csv"), "--export", Path("out.png")} + c.Size), 0);
    const QImage image(Path("out.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.Expected);
    EXPECT_GT(InkedShare(image), 0.01);
  }
}

// The Y name is given in lower case as "qs"; both runs must succeed and their pixels must differ.
TEST_F(PlotCommandTest, ChosenColumnsChangeThePicture) {
  ASSERT_EQ(RunPlotCommand({"--plot", Path("Results.csv"), "--export", Path("a.png")}), 0);
  ASSERT_EQ(RunPlotCommand({"--plot", Path("Results.csv"), "--x", "Vfi", "--y", "qs", "--export", Path("b.png")}), 0);
  EXPECT_NE(QImage(Path("a.png")), QImage(Path("b.png")));
}

// pdftoppm at -r 72 gives one pixel per PDF point, and landscape A4 is 842 by 595 points, so the
// page checked is the paper and not the 600x400 asked for.
TEST_F(PlotCommandTest, WritesAPdfThatOpens) {
  ASSERT_EQ(RunPlotCommand({"--plot", Path("Results.csv"), "--export", Path("out.pdf"), "--size", "600x400"}), 0);
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  ASSERT_FALSE(pdftoppm.isEmpty()) << "pdftoppm (poppler-utils) is installed by scripts/setup.sh --test";
  QProcess render;
  // -singlefile writes page.png with no page-number suffix, which is the name read back below.
  render.start(pdftoppm, {"-png", "-r", "72", "-singlefile", Path("out.pdf"), Path("page")});
  ASSERT_TRUE(render.waitForFinished(30000));
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  const QImage page(Path("page.png"));
  ASSERT_FALSE(page.isNull());
  EXPECT_GT(InkedShare(page), 0.01);
  // A page of paper, landscape: A4 in this locale (Letter where it measures in US units).
  EXPECT_EQ(page.size(), QSize(842, 595));
  const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
  ASSERT_FALSE(pdfinfo.isEmpty());
  QProcess info;
  info.start(pdfinfo, {Path("out.pdf")});
  ASSERT_TRUE(info.waitForFinished(30000));
  EXPECT_TRUE(info.readAllStandardOutput().contains("(A4)"));
}

// SVG for reports that scale: a picture of the size asked, with the curves as vectors.
TEST_F(PlotCommandTest, WritesAnSvgOfTheRequestedSize) {
  // The .svg suffix of the export name picks the format, and --y may be repeated.
  ASSERT_EQ(RunPlotCommand({"--plot", Path("Results.csv"), "--y", "Qt", "--y", "Qs", "--export", Path("out.svg"),
                            "--size", "640x400"}),
            0);
  QFile svg(Path("out.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QByteArray text = svg.readAll();
  EXPECT_TRUE(text.contains("<svg")) << text.left(200).toStdString();
  EXPECT_TRUE(text.contains("viewBox=\"0 0 640 400\"")) << text.left(400).toStdString();
  EXPECT_TRUE(text.contains("<polyline") || text.contains("<path")) << "the curves are vectors";
}

TEST_F(PlotCommandTest, BadRequestsEndWithTheirStatusAndWriteNothing) {
  const QString csv = Path("Results.csv"), out = Path("out.png");
  // Four files with nothing to draw are written: empty, header only, text rows, and raw bytes; the
  // nul-terminated write makes the empty text a zero-length file.
  for (const auto& [name, text] : {std::pair{"empty.csv", ""},
                                   {"header.csv", "ma, Qai, Vfi\r\n"},
                                   {"words.csv", "ma, Qai\r\nnot, numbers\r\nnor, these\r\n"},
                                   {"bytes.csv", "\x8f\x01q\xfe, \x7f\r\n1, 2\r\n3, 4\r\n"}}) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  const struct {
    QStringList Arguments;
    int Status;  // 1 nothing to draw, 2 usage, 3 a file that cannot be read or written
  } cases[] = {
      {{"--plot", Path("missing.csv"), "--export", out}, 3},
      {{"--plot", csv, "--x", "Capacity", "--export", out}, 2},
      {{"--plot", csv, "--y", "", "--export", out}, 2},
      {{"--plot", csv, "--export", Path("out.gif")}, 2},
      {{"--plot", csv}, 2},
      {{"--plot", csv, "--export", out, "--size", "800"}, 2},
      {{"--plot", csv, "--export", out, "--size", "0x600"}, 2},
      {{"--plot", csv, "--export", out, "--colour", "red"}, 2},
      {{"--plot", csv, "--export"}, 2},
      {{"--plot", csv, "--export", out, "--units", "cgs"}, 2},
      {{"--plot", csv, "--export", Path("no-such-folder/out.png")}, 3},
      {{"--plot", Path("empty.csv"), "--export", out}, 1},
      {{"--plot", Path("header.csv"), "--export", out}, 1},
      {{"--plot", Path("words.csv"), "--export", out}, 1},
      // What the file cannot show is said, never drawn as empty axes.
      {{"--plot", Path("bytes.csv"), "--export", out}, 3},
      {{"--plot", csv, "--slice", "Vfi=99", "--export", out}, 1},
      {{"--plot", csv, "--slice", "Qt=5", "--export", out}, 2},
      {{"--plot", csv, "--slice", "WBi=19", "--export", out}, 2},
      {{"--plot", csv, "--carpet", "DBi", "--export", out}, 2},  // the X axis
      {{"--plot", csv, "--slice", "DBi=25", "--export", out}, 2},
      {{"--plot", csv, "--carpet", "Qt", "--export", out}, 2},
  };
  // Status 2 is for requests refused as given: an unknown column or an empty --y, a .gif export,
  // no --export or no value after it, a --size without height or with zero width, unknown --colour
  // and --units values, and --slice or --carpet on Qt or WBi, which this file does not sweep, or
  // on DBi, the default X axis. Vfi=99 holds a swept input at a value the file lacks, so status 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    EXPECT_EQ(RunPlotCommand(c.Arguments), c.Status);
    // out is never removed inside the loop, so one stray write fails every later case too.
    EXPECT_FALSE(QFile::exists(out));
  }
  // --option=value as well; a slice at a value the file holds draws.
  EXPECT_EQ(RunPlotCommand({"--plot=" + csv, "--x=Vfi", "--units=ip", "--slice=DBi=27.5", "--export=" + out}), 0);
  EXPECT_TRUE(QFile::exists(out));
}

// The program itself, as a script runs it: no window, no display.
TEST_F(PlotCommandTest, TheProgramExportsWithoutAWindow) {
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Without DISPLAY or QT_QPA_PLATFORM the run can only succeed if the program picks a platform
  // that needs no display.
  environment.remove("DISPLAY");
  environment.remove("QT_QPA_PLATFORM");  // the command picks the offscreen platform itself
  program.setProcessEnvironment(environment);

  program.start(KELT_CONTROL, {"--plot", Path("Results.csv"), "--export", Path("out.png"), "--size", "400x300"});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(QImage(Path("out.png")).size(), QSize(400, 300));

  // The finished QProcess is started again: an unknown Y column must exit with 2, name the column
  // on standard error and write nothing.
  program.start(KELT_CONTROL, {"--plot", Path("Results.csv"), "--y", "Capacity", "--export", Path("bad.png")});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 2);
  EXPECT_TRUE(program.readAllStandardError().contains("no column \"Capacity\""));
  EXPECT_FALSE(QFile::exists(Path("bad.png")));

  // --help and --version answer without a display and open no window.
  for (const auto& [option, says] : {std::pair{"--help", "Usage: KeltControl"},
                                     {"-h", "Usage: KeltControl"},
                                     {"--version", "KeltControl 1.2.2.0"},
                                     {"-V", "KeltControl 1.2.2.0"}}) {
    SCOPED_TRACE(option);
    program.start(KELT_CONTROL, {option});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().contains(says));
  }
}

// B drawn dashed over A, or B - A as its own picture; what cannot be compared is said.
TEST_F(PlotCommandTest, ComparesWithASecondFile) {
  {
    QFile f(Path("B.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    std::string text = PlotTestFiles::SweepText({{"Vfi", Steps(2, 1, 4)}, {"DBi", Steps(25, 2.5, 5)}});
    // find stops at the header's CRLF, and + 2 lands on the first data line's first column, ma,
    // whose first 5 characters become 9.999.
    text.replace(text.find("\r\n") + 2, 5, "9.999");  // the first point's ma differs
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  ASSERT_EQ(RunPlotCommand({"--plot", Path("Results.csv"), "--export", Path("a.png")}), 0);
  ASSERT_EQ(RunPlotCommand({"--plot", Path("Results.csv"), "--compare", Path("B.csv"), "--export", Path("ab.png")}), 0);
  ASSERT_EQ(RunPlotCommand({"--plot", Path("Results.csv"), "--compare", Path("B.csv"), "--difference", "abs", "--y",
                            "ma", "--export", Path("d.png")}),
            0);
  const QImage a(Path("a.png")), ab(Path("ab.png")), d(Path("d.png"));
  EXPECT_NE(a, ab);
  EXPECT_NE(ab, d);
  EXPECT_GT(InkedShare(d), 0.02);
  const struct {
    QStringList Arguments;
    int Status;
  } cases[] = {
      {{"--plot", Path("Results.csv"), "--difference", "abs", "--export", Path("x.png")}, 2},
      {{"--plot", Path("Results.csv"), "--compare", Path("B.csv"), "--difference", "ratio", "--export", Path("x.png")},
       2},
      {{"--plot", Path("Results.csv"), "--compare", Path("B.csv"), "--carpet", "DBi", "--export", Path("x.png")}, 2},
      {{"--plot", Path("Results.csv"), "--compare", Path("none.csv"), "--export", Path("x.png")}, 3},
  };
  // --difference without --compare, an unknown difference mode and --compare with --carpet are
  // usage errors, while a missing compare file is status 3; none may write x.png.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    EXPECT_EQ(RunPlotCommand(c.Arguments), c.Status);
    EXPECT_FALSE(QFile::exists(Path("x.png")));
  }
}
