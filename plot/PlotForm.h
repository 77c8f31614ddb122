#pragma once
// The results plot window: the curves of a results file, following the file
// while a sweep appends to it. Modeless; its placement is kept in the store
// under "PlotForm".
#include <QDateTime>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>

#include "plot/PlotSeries.h"
#include "plot/PlotView.h"
#include "plot/ResultsReader.h"

namespace Ui {
class TPlotForm;
}
class QCustomPlot;
class QLabel;
class QTimer;

class TPlotForm : public QMainWindow {
  Q_OBJECT
public:
  // The read-out of the point under the cursor; empty when none is near.
  QString ReadOutText() const;
  // How often the open file is looked at for appended lines, in milliseconds.
  static constexpr int FollowInterval = 100;

  // exeName gives the caption (its version block) that follows the path in the title.
  explicit TPlotForm(QWidget* parent = nullptr, const QString& exeName = QString());
  ~TPlotForm() override;

  // Shows the file's points and follows the file while the window is shown.
  // A missing file shows an empty plot.
  void OpenFile(const QString& path);
  QString FileName() const { return FFileName; }
  // Draws a second results file's curves dashed over the file's, at the same
  // slices; an empty path ends the comparison. Raises EPlotError for a file
  // that cannot be read.
  void CompareWith(const QString& path);
  QString ComparedFileName() const { return FCompared ? QString::fromStdString(FCompared->Path()) : QString(); }
  const TPlotData& ComparedData() const { return FComparedData; }
  // Reads what the file gained; the follow timer calls it.
  void Refresh();

  // Chooses an axis column by name; raises EPlotError for a name the file does not have.
  void SetXColumn(const QString& name);
  void SetYColumn(const QString& name);
  // Shows SI or inch-pound units, converting the values through the unit catalogue.
  void SetUnitSystem(TUnitSystem system);

  // Handlers.
  void SaveAsPng();
  void SaveAsPdf();
  void CopyPicture();
  void FitToData();
  void XColumnBoxChange();
  void YColumnBoxChange();

  // Writes the plot; width and height 0 take the plot's size on screen.
  // Raise EPlotError when the file cannot be written.
  void SavePng(const QString& path, int width = 0, int height = 0);
  void SavePdf(const QString& path, int width = 0, int height = 0);

  QCustomPlot* Plot() const;
  const TPlotView& View() const { return *FView; }
  const TPlotData& Data() const { return FData; }
  // The file's table; empty before a file was opened.
  const TResultsTable& Table() const {
    static const TResultsTable noTable;
    return FFollower ? FFollower->Table() : noTable;
  }
  uint64_t BytesRead() const { return FFollower ? FFollower->BytesRead() : 0; }
  Ui::TPlotForm* Form() const { return FUi.get(); }
  QString StatusText() const;
  QString SkippedText() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // The save dialog, thin so that tests can stand in for it; false when cancelled.
  virtual bool ExecuteSaveDialog(const QString& filter, const QString& suffix, QString& path);

private:
  // PlotForm.cpp: the window, the file it follows and the file compared with.
  void FormCreate();
  void SetTitle();
  void OpenExecute();
  void CompareExecute();
  QString AskResultsFile(const QString& title);
  // The swept variables of the run in the file, from its record ("" when none):
  // the file's shape, which the choices of axes and slices were made for.
  std::string RecordedShape() const;

  // PlotFormChoices.cpp: the choice boxes, and Apply, which shows the data as chosen.
  void CreateChoiceBoxes();
  void Apply(TPlotData::TUpdate update);
  // Builds the series anew after a choice and fits the axes to them.
  void RebuildFitted();
  // The column of that name; raises EPlotError for a name the file does not have.
  int ColumnOf(const QString& name) const;
  void FillColumnBoxes();
  void FillSliceBoxes();
  void ShowCaption();
  void ShowCompared();
  void ShowStatus();

  // PlotFormReadOut.cpp
  void CreateReadOut();
  void ShowReadOut(const QPoint& at);
  void SetReadOut(const QString& text);

  // PlotFormExport.cpp
  void CreateExportActions();
  void SaveAsSvg();
  QString DefaultExportName(const QString& suffix) const;
  // A path in quotes, as messages name it.
  static std::string QuotedPath(const QString& path);

  std::unique_ptr<Ui::TPlotForm> FUi;
  std::unique_ptr<TPlotView> FView;
  std::unique_ptr<TResultsFollower> FFollower;
  TPlotData FData;
  std::unique_ptr<TResultsFollower> FCompared;  // the file compared with, read once
  TPlotData FComparedData;
  class QComboBox* FUnitsBox = nullptr;
  class QComboBox* FAlsoBox = nullptr;    // a second output, or none
  class QComboBox* FCarpetBox = nullptr;  // the second input of a carpet, or none
  class QHBoxLayout* FSliceLayout = nullptr;
  std::vector<class QComboBox*> FSliceBoxes;
  QLabel* FReadOutLabel = nullptr;
  QString FReadOut;                                 // the read-out's whole text; the label shows what fits
  std::string FShape;                               // RecordedShape() of the file the choices were made for
  std::pair<qint64, QDateTime> FListState{-2, {}};  // size and time of the list of failed points last read
  QString FFileName;
  QString FExeName;
  QString FCaption;
  QLabel* FStatusLabel = nullptr;
  QLabel* FSkippedLabel = nullptr;
  QTimer* FFollowTimer = nullptr;
};
