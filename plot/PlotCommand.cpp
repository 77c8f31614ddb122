#include "PlotCommand.h"

#include "RunRecord.h"

#include <qcustomplot.h>
#include <QFileInfo>

#include <cstring>
#include <iostream>
#include <optional>

#include "PlotSeries.h"
#include "PlotView.h"
#include "ResultsReader.h"
#include "Windows1252Qt.h"

namespace {

const char* const Usage =
    "usage: KeltControl --plot FILE.csv [--x COL] [--y COL] [--units si|ip] --export OUT.png|OUT.pdf [--size WxH]";

struct TPlotCommand {
  QString File, Output;
  std::optional<QString> XColumn, YColumn;
  QSize Size = DefaultPlotExportSize;
  TUnitSystem Units = TUnitSystem::usSI;
};

// A malformed command line: the message comes with the usage.
class EUsageError : public EPlotError {
public:
  using EPlotError::EPlotError;
};

[[noreturn]] void Fail(const std::string& message) { throw EPlotError(message); }
[[noreturn]] void FailUsage(const std::string& message) { throw EUsageError(message); }

QSize ParseSize(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('x'));
  bool okW = false, okH = false;
  const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
  const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
  if (!okW || !okH || w < 16 || h < 16 || w > 16384 || h > 16384)
    FailUsage("The size \"" + QStringToWindows1252(text) + "\" is not WIDTHxHEIGHT in pixels (16 to 16384).");
  return {w, h};
}

TPlotCommand ParseArguments(const QStringList& arguments) {
  TPlotCommand command;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    auto value = [&]() -> QString {
      if (i + 1 >= arguments.size()) FailUsage("The option " + QStringToWindows1252(option) + " needs a value.");
      return arguments[++i];
    };
    if (option == QLatin1String("--plot"))
      command.File = value();
    else if (option == QLatin1String("--x"))
      command.XColumn = value();
    else if (option == QLatin1String("--y"))
      command.YColumn = value();
    else if (option == QLatin1String("--export"))
      command.Output = value();
    else if (option == QLatin1String("--size"))
      command.Size = ParseSize(value());
    else if (option == QLatin1String("--units")) {
      const QString units = value().toLower();
      if (units != QLatin1String("si") && units != QLatin1String("ip"))
        FailUsage("The units \"" + QStringToWindows1252(units) + "\" are not si or ip.");
      command.Units = units == QLatin1String("ip") ? TUnitSystem::usInchPound : TUnitSystem::usSI;
    } else
      FailUsage("Unknown argument \"" + QStringToWindows1252(option) + "\".");
  }
  if (command.File.isEmpty()) FailUsage("No results file given (--plot FILE.csv).");
  if (command.Output.isEmpty()) FailUsage("No output given (--export OUT.png or OUT.pdf).");
  const QString suffix = QFileInfo(command.Output).suffix().toLower();
  if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf"))
    FailUsage("The output \"" + QStringToWindows1252(command.Output) + "\" must end in .png or .pdf.");
  return command;
}

int ColumnOf(const TResultsTable& table, const QString& name) {
  const int column = table.ColumnIndex(QStringToWindows1252(name));
  if (column < 0) {
    std::string columns;
    for (const std::string& c : table.Columns) columns += (columns.empty() ? "" : ", ") + c;
    Fail("The file has no column \"" + QStringToWindows1252(name) + "\" (its columns: " + columns + ").");
  }
  return column;
}

void Export(const TPlotCommand& command) {
  TResultsFollower follower(QFile::encodeName(command.File).toStdString());
  if (!follower.Poll()) Fail("File not found: " + QStringToWindows1252(command.File));
  const TResultsTable& table = follower.Table();
  TPlotData data;
  data.SetUnitSystem(command.Units);
  data.SetListed(ReadListedPoints(follower.Path()));
  if (command.XColumn) data.SetXColumn(ColumnOf(table, *command.XColumn));
  if (command.YColumn) data.SetYColumn(ColumnOf(table, *command.YColumn));

  QCustomPlot plot;
  plot.resize(command.Size);
  TPlotView view(&plot);
  try {
    view.SetCaption(QStringFromWindows1252(PlotCaption(ReadRunRecord(follower.Path()).Study, command.Units)));
  } catch (const Exception&) {
    // no record beside the file: no caption
  }
  view.Show(table, data, data.Rebuild(table));
  const int w = command.Size.width(), h = command.Size.height();
  const bool written =
      QFileInfo(command.Output).suffix().toLower() == QLatin1String("png")
          ? plot.savePng(command.Output, w, h)
          : plot.savePdf(command.Output, w, h, QCP::epAllowCosmetic, QStringLiteral("KeltControl"), command.File);
  if (!written) Fail("Cannot write \"" + QStringToWindows1252(command.Output) + "\".");
}

}  // namespace

bool PreparePlotCommand(int argc, char** argv) {
  bool plot = false;
  for (int i = 1; i < argc && !plot; ++i) plot = std::strcmp(argv[i], "--plot") == 0;
  if (plot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return plot;
}

int RunPlotCommand(const QStringList& arguments) {
  try {
    Export(ParseArguments(arguments));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "KeltControl: " << QStringFromWindows1252(error.what()).toLocal8Bit().constData() << '\n';
    if (dynamic_cast<const EUsageError*>(&error)) std::cerr << Usage << '\n';
    return 2;
  }
}
