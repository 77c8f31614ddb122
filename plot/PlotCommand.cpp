/*
 * Implements the headless plot export. PreparePlotCommand spots --plot early and selects Qt's
 * offscreen platform. RunPlotCommand parses the arguments into a TPlotCommand, runs Export and
 * maps the exception thrown to an exit status. Export loads the results file (and a comparison
 * file), may build a difference table, and checks that the table has points and a results header.
 * It then validates slices and the carpet against the swept inputs and renders through TPlotView
 * into a QCustomPlot saved as PNG, SVG or PDF.
 */
#include "plot/PlotCommand.h"

#include "sweep/Sweep.h"

#include <qcustomplot.h>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>

#include "numeric/QzFields.h"
#include "platform/sysutils/Windows1252Qt.h"
#include "plot/PlotCompare.h"
#include "plot/PlotDifference.h"
#include "plot/PlotExport.h"
#include "plot/PlotSeries.h"
#include "plot/PlotView.h"
#include "plot/ResultsReader.h"

namespace {}  // namespace

// Printed after every usage error; the exit statuses it lists are the ones RunPlotCommand returns.
const char* const PlotUsage =
    "usage: KeltControl --plot FILE.csv [--x COL] [--y COL]... [--slice COL=VALUE|all]... [--carpet COL]\n"
    "                   [--units si|ip] [--compare B.csv [--difference abs|rel]]\n"
    "                   --export OUT.png|OUT.svg|OUT.pdf [--size WxH]\n"
    "(each option also as --option=VALUE); exit status 0 written, 1 no point to draw, 2 usage error,\n"
    "3 a file that cannot be read or written";

namespace {

const char* const Usage = PlotUsage;

struct TPlotCommand {
  QString File, Output;
  std::optional<QString> XColumn;
  QStringList YColumns;
  // Column name as typed, with its value; the column is resolved only in Export, once the file has
  // been read.
  std::vector<std::pair<QString, std::optional<double>>> Slices;  // all: nullopt
  std::optional<QString> Carpet;
  QString Compare;                        // B, drawn dashed over FILE's curves
  std::optional<TDifference> Difference;  // or B − FILE as a picture of its own
  QSize Size = DefaultPlotExportSize;
  TUnitSystem Units = TUnitSystem::usSI;
};

// A malformed command line: the message comes with the usage.
class EUsageError : public EPlotError {
public:
  using EPlotError::EPlotError;
};

// A file that cannot be read or written.
class EFileError : public EPlotError {
public:
  using EPlotError::EPlotError;
};

// A file with nothing to draw.
class ENothingToDraw : public EPlotError {
public:
  using EPlotError::EPlotError;
};

// Fail throws a plain EPlotError, which RunPlotCommand reports with status 2 but without the usage
// text; FailUsage adds the usage.
[[noreturn]] void Fail(const std::string& message) { throw EPlotError(message); }
[[noreturn]] void FailUsage(const std::string& message) { throw EUsageError(message); }

// Only a lower-case x separates: "800x600" gives 800 by 600, while "800X600", "800x" or "8x600"
// are usage errors.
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
    // --option=VALUE as well as --option VALUE
    QString option = arguments[i];
    std::optional<QString> inlineValue;
    // Only arguments starting with -- are split, and at their first '='. So "--slice=T=5" becomes
    // option --slice with value "T=5", and a plain value containing '=' is left whole.
    if (const qsizetype eq = option.indexOf(QLatin1Char('=')); option.startsWith(QLatin1String("--")) && eq > 0) {
      inlineValue = option.mid(eq + 1);
      option.truncate(eq);
    }
    // Takes the inline value, or else consumes the next argument by advancing i, so the loop does
    // not see it as an option.
    auto value = [&]() -> QString {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= arguments.size()) FailUsage("The option " + QStringToWindows1252(option) + " needs a value.");
      return arguments[++i];
    };
    // Later --x, --carpet, --export, --size and so on overwrite earlier ones; --y and --slice
    // accumulate.
    if (option == QLatin1String("--plot"))
      command.File = value();
    else if (option == QLatin1String("--x"))
      command.XColumn = value();
    else if (option == QLatin1String("--y"))
      command.YColumns << value();
    else if (option == QLatin1String("--carpet"))
      command.Carpet = value();
    else if (option == QLatin1String("--slice")) {
      const QString slice = value();
      const qsizetype eq = slice.indexOf(QLatin1Char('='));
      bool number = false;
      const double at = eq > 0 ? slice.mid(eq + 1).toDouble(&number) : 0;
      // Example: "T=2.5" gives column T at 2.5, "T=all" gives T with nullopt, and "T=" or "=2" are
      // refused.
      if (eq <= 0 || (!number && slice.mid(eq + 1) != QLatin1String("all")))
        FailUsage("The slice \"" + QStringToWindows1252(slice) + "\" is not COL=VALUE or COL=all.");
      command.Slices.emplace_back(slice.left(eq), number ? std::optional<double>(at) : std::nullopt);
    } else if (option == QLatin1String("--export"))
      command.Output = value();
    else if (option == QLatin1String("--compare"))
      command.Compare = value();
    else if (option == QLatin1String("--difference")) {
      const QString kind = value().toLower();
      if (kind != QLatin1String("abs") && kind != QLatin1String("rel"))
        FailUsage("The difference \"" + QStringToWindows1252(kind) + "\" is not abs or rel.");
      command.Difference = kind == QLatin1String("rel") ? TDifference::dfRelative : TDifference::dfAbsolute;
    } else if (option == QLatin1String("--size"))
      command.Size = ParseSize(value());
    else if (option == QLatin1String("--units")) {
      const QString units = value().toLower();
      if (units != QLatin1String("si") && units != QLatin1String("ip"))
        FailUsage("The units \"" + QStringToWindows1252(units) + "\" are not si or ip.");
      command.Units = units == QLatin1String("ip") ? TUnitSystem::usInchPound : TUnitSystem::usSI;
    } else
      FailUsage("Unknown argument \"" + QStringToWindows1252(option) + "\".");
  }
  // These checks need the whole line, so they run after the loop and option order does not matter.
  if (command.File.isEmpty()) FailUsage("No results file given (--plot FILE.csv).");
  if (command.Output.isEmpty()) FailUsage("No output given (--export OUT.png, OUT.svg or OUT.pdf).");
  if (command.Difference && command.Compare.isEmpty()) FailUsage("--difference needs --compare B.csv.");
  if (!command.Compare.isEmpty() && command.Carpet) FailUsage("--compare draws curves, not a carpet.");
  const QString suffix = QFileInfo(command.Output).suffix().toLower();
  if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf") && suffix != QLatin1String("svg"))
    FailUsage("The output \"" + QStringToWindows1252(command.Output) + "\" must end in .png, .svg or .pdf.");
  return command;
}

// Resolved through the Windows-1252 form of the name. An unknown name lists the file's columns and
// fails with status 2.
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
  if (!follower.Poll()) throw EFileError("File not found: " + QStringToWindows1252(command.File));
  std::optional<TResultsFollower> other;
  if (!command.Compare.isEmpty()) {
    other.emplace(QFile::encodeName(command.Compare).toStdString());
    if (!other->Poll()) throw EFileError("File not found: " + QStringToWindows1252(command.Compare));
  }
  TResultsTable difference;
  // Difference is set only together with Compare (ParseArguments requires it), so other exists
  // here.
  if (other && command.Difference) {
    std::size_t matched = 0;
    difference = DifferenceTable(follower.Table(), other->Table(), *command.Difference, command.Units, &matched);
    if (matched == 0)
      throw ENothingToDraw(QStringToWindows1252(command.File) + " and " + QStringToWindows1252(command.Compare) +
                           " have no point in common.");
  }
  const TResultsTable& table = command.Difference ? difference : follower.Table();
  // An empty picture would pass for a plot: a file without points is said.
  if (table.RowCount() == 0) {
    const std::string file = QStringToWindows1252(command.File);
    // Three cases are told apart: no columns at all, a header with no skipped lines, or lines that
    // were all skipped.
    if (table.Columns.empty()) throw ENothingToDraw(file + " holds no point to draw: it is empty.");
    if (table.SkippedLines == 0) throw ENothingToDraw(file + " holds no point to draw: it has its header only.");
    throw ENothingToDraw(file + " holds no point to draw: none of its " + std::to_string(table.SkippedLines) +
                         " lines is a point.");
  }
  // Lines of some other file can pass for points: only a results file's header is taken.
  const std::string file = QStringToWindows1252(command.File);
  const std::string& header = ResultsHeader;
  std::string found;
  // Each column name is cut to 40 characters before joining, and the message shows at most 200
  // characters of the result, which bounds the message for a file of unrelated text.
  for (const std::string& c : table.Columns) found += (found.empty() ? "" : ", ") + c.substr(0, 40);
  if (found != header)
    throw EFileError(file + " is not a results file: its header is not " + header + " (it reads " +
                     found.substr(0, 200) + ").");
  TPlotData data;
  data.SetUnitSystem(command.Units);
  data.SetListed(ReadListedPoints(follower.Path()));
  if (command.XColumn) data.SetXColumn(ColumnOf(table, *command.XColumn));
  std::vector<int> ys;
  for (const QString& y : command.YColumns) ys.push_back(ColumnOf(table, y));
  data.SetYColumns(ys);
  data.Rebuild(table);  // which inputs are swept, and X
  // A slice or carpet is of a swept input other than X, and a slice's value one the file holds.
  const std::vector<int> swept = data.SweptInputs();
  std::string sweptNames;
  for (const int column : swept) {
    // X is left out of the names offered in messages, since it can be neither a slice nor the
    // carpet.
    if (column == data.XColumn()) continue;
    sweptNames += (sweptNames.empty() ? "" : ", ") + table.Columns[static_cast<std::size_t>(column)];
  }
  const auto requireSwept = [&](const char* option, const QString& name) {
    const int column = ColumnOf(table, name);
    if (column == data.XColumn())
      FailUsage(std::string(option) + " " + QStringToWindows1252(name) + ": it is the X axis.");
    if (std::find(swept.begin(), swept.end(), column) == swept.end())
      FailUsage(std::string(option) + " " + QStringToWindows1252(name) + ": not a swept input of the file (" +
                (sweptNames.empty() ? std::string("none besides X") : sweptNames) + ").");
    return column;
  };
  for (const auto& [name, value] : command.Slices) {
    const int column = requireSwept("--slice", name);
    if (value) {
      const std::vector<double>& values = data.InputValues(column);
      const double at = *value;
      // Relative tolerance of 1e-9 times the larger of 1 and |v|: near 100 a slice value within
      // 1e-7 matches, near 0.001 one within 1e-9.
      const auto near = [at](double v) { return std::abs(v - at) <= 1e-9 * std::max(1.0, std::abs(v)); };
      if (std::none_of(values.begin(), values.end(), near)) {
        std::string list;
        for (std::size_t i = 0; i < values.size() && i < 12; ++i)
          list += (list.empty() ? "" : ", ") + Format("%0.4g", values[i]);
        if (values.size() > 12) list += ", ...";
        throw ENothingToDraw(file + " holds no point to draw at " + QStringToWindows1252(name) + " = " +
                             Format("%0.6g", *value) + " (its values: " + list + ").");
      }
    }
    // A matched value is passed on as typed, not as the stored value it matched.
    data.SetSlice(column, value);
  }
  if (command.Carpet) data.SetCarpet(requireSwept("--carpet", *command.Carpet));

  QCustomPlot plot;
  plot.resize(command.Size);
  TPlotView view(&plot);
  // The second Rebuild applies the slices and carpet set after the first one, and its update is
  // what the view draws.
  const TPlotData::TUpdate built = data.Rebuild(table);
  view.SetCaption(QStringFromWindows1252(PlotHeading(
      follower.Path(), table, data, other ? other->Path() : std::string(), command.Difference.has_value())));
  view.Show(table, data, built);
  if (other && !command.Difference) {
    DrawComparedOver(plot, data, table, *other);
    // Refits so that the axes also cover the compared curves drawn after Show.
    view.Fit();
  }
  if (command.Difference) {
    QStringList titles;
    for (const int y : data.YColumns())
      titles << QStringFromWindows1252(
          DifferenceTitle(table.Columns[static_cast<std::size_t>(y)], *command.Difference, command.Units));
    // In a difference picture the y label names each difference instead of the raw columns.
    plot.yAxis->setLabel(titles.join(QStringLiteral(", ")));
  }
  const int w = command.Size.width(), h = command.Size.height();
  const QString suffix = QFileInfo(command.Output).suffix().toLower();
  // SVG and PDF are written only into an existing folder, while PNG relies on savePng's own
  // result; any false result becomes status 3.
  const bool folder = QFileInfo(QFileInfo(command.Output).absolutePath()).isDir();
  const bool written = suffix == QLatin1String("png") ? plot.savePng(command.Output, w, h)
                       : suffix == QLatin1String("svg")
                           ? folder && SaveSvg(&plot, command.Output, w, h, command.File)
                           : folder && SavePdfPage(&plot, command.Output, w, h, command.File);
  if (!written) throw EFileError("Cannot write \"" + QStringToWindows1252(command.Output) + "\".");
}

}  // namespace

// The variable only takes effect if set before Qt chooses its platform plugin, hence the raw argv
// scan. An existing non-empty value is kept, and the result tells the caller whether this is a
// plot run.
bool PreparePlotCommand(int argc, char** argv) {
  bool plot = false;
  for (int i = 1; i < argc && !plot; ++i)
    plot = std::strcmp(argv[i], "--plot") == 0 || std::strncmp(argv[i], "--plot=", 7) == 0;
  if (plot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return plot;
}

// Error text is held in Windows-1252 and converted for the terminal's locale. Status: 0 written, 1
// for ENothingToDraw, 2 for EUsageError (with the usage) or any other exception, 3 for EFileError.
int RunPlotCommand(const QStringList& arguments) {
  try {
    Export(ParseArguments(arguments));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "KeltControl: " << QStringFromWindows1252(error.what()).toLocal8Bit().constData() << '\n';
    if (dynamic_cast<const EUsageError*>(&error)) {
      std::cerr << Usage << '\n';
      return 2;
    }
    if (dynamic_cast<const ENothingToDraw*>(&error)) return 1;
    if (dynamic_cast<const EFileError*>(&error)) return 3;
    return 2;
  }
}
