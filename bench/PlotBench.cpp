// The results plot of a 160,000-point file: from the click on the plot button
// to the first paint that shows the points, beside reading the file alone and
// reading it with the grouping into series; and one redraw while panning.
// Goals: drawn within 0.5 s of the click; a redraw while dragging within 30 ms
// (with the default slice: the inputs besides X and the series held at one value).
//
// Three shapes of the same 160,000 points: 1 = one swept input (one curve of
// 160,000 points), 2 = two inputs of 400 points (400 curves of 400), 4 = four
// inputs of 20 points (8,000 curves of 20).
#include <benchmark/benchmark.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <map>

#include "app/CtrlMain.h"
#include "numeric/QzFields.h"
#include "plot/PlotForm.h"
#include "plot/PlotSeries.h"
#include "plot/ResultsReader.h"
#include "ui_CtrlMain.h"

namespace {

std::map<int, QString> DataFileNames;  // shape -> name in the executable's folder

QString PathOf(int shape) {
  return QFileInfo(QCoreApplication::applicationDirPath() + "/" + DataFileNames.at(shape) + ".csv").absoluteFilePath();
}

// The file a sweep writes for 160,000 points of the given shape.
void WriteResultsFile(const QString& path, int shape) {
  const int counts = shape == 1 ? 160000 : shape == 2 ? 400 : 20;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  std::string text = "ma, Qai, Vfi, DBi, WBi, tc, Qt, Qs, DBo, WBo\r\n";
  for (int i = 0; i < 160000; ++i) {
    // the innermost input is the last of the shape's inputs and changes fastest
    int rest = i;
    double inputs[4] = {2.0, 27.0, 19.0, 7.0};
    for (int v = shape - 1; v >= 0; --v) {
      inputs[v] += (rest % counts) * (v == 0 ? 4.0 : 10.0) / counts;
      rest /= counts;
    }
    const double qt = inputs[0] * (inputs[1] - inputs[2] + 10) - inputs[3];
    text += Format("%0.3f, %0.3f, %0.2f, %0.2f, %0.2f, %0.2f, %0.3f, %0.3f, %0.2f, %0.2f\r\n", 1.2 * inputs[0],
                   0.9 * inputs[0], inputs[0], inputs[1], inputs[2], inputs[3], qt, 0.7 * qt, inputs[1] - 10,
                   inputs[2] - 5);
  }
  file.write(text.data(), static_cast<qint64>(text.size()));
}

void ReadFileAlone(benchmark::State& state) {
  const std::string path = QFile::encodeName(PathOf(static_cast<int>(state.range(0)))).toStdString();
  for (auto _ : state) {
    TResultsFollower follower(path);
    if (!follower.Poll()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(follower.Table().Values.data());
  }
}

void ReadAndGroup(benchmark::State& state) {
  const std::string path = QFile::encodeName(PathOf(static_cast<int>(state.range(0)))).toStdString();
  for (auto _ : state) {
    TResultsFollower follower(path);
    follower.Poll();
    TPlotData data;
    data.Update(follower.Table(), follower.Reader().TakeChanges());
    state.counters["series"] = static_cast<double>(data.Series().size());
  }
}

// Notes the first paint of a plot after it drew its points.
class TPaintWatch : public QObject {
public:
  bool Replotted = false;
  bool Painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && Replotted && qobject_cast<QCustomPlot*>(watched)) Painted = true;
    return false;
  }
};

void ClickToFirstPaint(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<TControlForm>();
    form->Form()->DataFileNameEd->setText(DataFileNames.at(shape));
    form->show();
    QCoreApplication::processEvents();
    TPaintWatch watch;
    qApp->installEventFilter(&watch);
    state.ResumeTiming();

    QTest::mouseClick(form->Form()->PlotBtn, Qt::LeftButton);
    TPlotForm* plot = form->PlotForm();
    if (!plot) {
      state.SkipWithError("no plot window");
      break;
    }
    QObject::connect(plot->Plot(), &QCustomPlot::afterReplot, &watch, [&] { watch.Replotted = true; });
    while (!watch.Painted) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);

    state.PauseTiming();
    state.counters["graphs"] = plot->Plot()->graphCount();
    qApp->removeEventFilter(&watch);
    form.reset();
    state.ResumeTiming();
  }
}

// One step of a drag with the mouse: the plot pans and redraws (without
// antialiasing while the button is held, as the window sets it).
void PanRedraw(benchmark::State& state) {
  TPlotForm form;
  form.resize(900, 650);
  form.OpenFile(PathOf(static_cast<int>(state.range(0))));
  form.show();
  QCoreApplication::processEvents();
  QCustomPlot* plot = form.Plot();
  const QPointF centre = plot->axisRect()->rect().center();
  QTest::mousePress(plot, Qt::LeftButton, {}, centre.toPoint());
  int n = 0;
  for (auto _ : state) {
    const QPointF to = centre + QPointF(n % 40 < 20 ? n % 20 : 20 - n % 20, 0) * 4.0;  // back and forth
    ++n;
    QMouseEvent move(QEvent::MouseMove, to, plot->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &move);
    QCoreApplication::processEvents();  // the queued redraw and its paint
  }
  state.counters["replot_ms"] = plot->replotTime(true);
  QTest::mouseRelease(plot, Qt::LeftButton, {}, centre.toPoint());
}

BENCHMARK(ReadFileAlone)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndGroup)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(ClickToFirstPaint)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PanRedraw)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir configHome;  // placement reads and writes stay out of the user's store
  ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  // The plot button opens the results file of the data file name in the
  // executable's folder.
  for (int shape : {1, 2, 4}) {
    DataFileNames[shape] = QString("PlotBench-%1-%2").arg(shape).arg(QCoreApplication::applicationPid());
    WriteResultsFile(PathOf(shape), shape);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int shape : {1, 2, 4}) QFile::remove(PathOf(shape));
  return 0;
}
