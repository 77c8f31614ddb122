// The plot window's choices of what it draws (the boxes of X, Y, a second
// output, the units, a carpet and the slices) and Apply, which shows the data
// as chosen: the plot, its caption and status line, and the boxes themselves.
#include "plot/PlotForm.h"

#include <qcustomplot.h>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "numeric/QzFields.h"
#include "platform/sysutils/Windows1252Qt.h"
#include "platform/ui/Dialogs.h"
#include "plot/PlotCompare.h"
#include "ui_PlotForm.h"

namespace {

// A labelled box in the row of the axis boxes, at `at` after a space of `space` pixels.
QComboBox* InsertChoiceBox(QWidget* parent, QBoxLayout* row, int at, int space, const QString& label,
                           const QString& name, const QString& toolTip, const QString& accessibleName) {
  auto* caption = new QLabel(label, parent);
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setToolTip(toolTip);
  box->setAccessibleName(accessibleName);
  caption->setBuddy(box);
  row->insertSpacing(at, space);
  row->insertWidget(at + 1, caption);
  row->insertWidget(at + 2, box);
  return box;
}

// Sets a box's items, unless it shows them already (which would lose its choice).
void ShowItems(QComboBox* box, const QStringList& items) {
  QStringList shown;
  for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
  if (shown != items) {
    box->clear();
    box->addItems(items);
  }
}

}  // namespace

void TPlotForm::CreateChoiceBoxes() {
  // The units shown: the server's own (SI) or inch-pound, beside the column boxes.
  FUnitsBox = InsertChoiceBox(FUi->ClientPanel, FUi->AxisLayout, FUi->AxisLayout->count() - 1, 16,
                              QStringLiteral("&Units:"), QStringLiteral("UnitsBox"),
                              QStringLiteral("Units of the axes, the legend and the caption"), QStringLiteral("Units"));
  FUnitsBox->addItems({QStringLiteral("SI"), QStringLiteral("Inch-pound")});
  connect(FUnitsBox, &QComboBox::activated, this, Dialogs::Guard([this] {
            SetUnitSystem(FUnitsBox->currentIndex() == 1 ? TUnitSystem::usInchPound : TUnitSystem::usSI);
          }));

  // A second output beside Y, drawn with its own line style.
  FAlsoBox =
      InsertChoiceBox(FUi->ClientPanel, FUi->AxisLayout, FUi->AxisLayout->indexOf(FUi->YColumnBox) + 1, 8,
                      QStringLiteral("&And:"), QStringLiteral("AlsoBox"),
                      QStringLiteral("A second output on the vertical axis (its own axis when its unit differs)"),
                      QStringLiteral("Second Y column"));
  connect(FAlsoBox, &QComboBox::activated, this, Dialogs::Guard([this] { YColumnBoxChange(); }));
  // A carpet: the first output over X and a second swept input.
  FCarpetBox =
      InsertChoiceBox(FUi->ClientPanel, FUi->AxisLayout, FUi->AxisLayout->indexOf(FAlsoBox) + 1, 8,
                      QStringLiteral("&Carpet:"), QStringLiteral("CarpetBox"),
                      QStringLiteral("Both families of lines of X and this input, each labelled with its value"),
                      QStringLiteral("Carpet input"));
  connect(FCarpetBox, &QComboBox::activated, this, Dialogs::Guard([this] {
            const QVariant column = FCarpetBox->currentData();
            FData.SetCarpet(column.isValid() ? column.toInt() : -1);
            RebuildFitted();
          }));
  // The inputs held at one value: a box each, below the axes.
  FSliceLayout = new QHBoxLayout;
  FSliceLayout->setSpacing(6);
  FUi->ClientLayout->insertLayout(1, FSliceLayout);
}

void TPlotForm::Apply(TPlotData::TUpdate update) {
  // A read-out of a point drawn no more, or in other units, would mislead.
  if (update == TPlotData::TUpdate::upRebuilt) ShowCaption(), SetReadOut(QString());
  FView->Show(Table(), FData, update);
  if (update == TPlotData::TUpdate::upRebuilt) ShowCompared();
  if (update == TPlotData::TUpdate::upRebuilt) {
    FillColumnBoxes();
    FillSliceBoxes();
  }
  ShowStatus();
}

void TPlotForm::ShowCompared() {
  if (FCompared) FComparedData = DrawComparedOver(*FUi->Plot, FData, Table(), *FCompared);
}

void TPlotForm::ShowCaption() {
  // Without a file there is no table, so nothing is held: no caption.
  FView->SetCaption(FFollower
                        ? QStringFromWindows1252(PlotHeading(FFollower->Path(), Table(), FData,
                                                             FCompared ? FCompared->Path() : std::string(), false))
                        : QString());
}

void TPlotForm::ShowStatus() {
  const std::size_t points = FData.PointCount();
  const std::size_t series = FData.Series().size();
  QString text;
  if (!FFollower || Table().Columns.empty())
    text = FView->Message();
  else {
    // A slice draws some of the points: both counts are said. A point on
    // several curves (outputs, a carpet's two families) is one point.
    std::vector<bool> seen(points, false);
    std::size_t drawn = 0;
    for (const TPlotSeries& s : FData.Series())
      for (const std::size_t row : s.Rows)
        if (row < seen.size() && !seen[row]) seen[row] = true, ++drawn;
    const std::string count = drawn < points
                                  ? Format("%d of %d points", static_cast<int64_t>(drawn), static_cast<int64_t>(points))
                                  : Format("%d points", static_cast<int64_t>(points));
    text = QStringFromWindows1252(series <= 1 ? count : count + Format(" in %d series", static_cast<int64_t>(series)));
  }
  // An output of a third unit would need a third axis: it is left out, and said so.
  if (!FData.RefusedColumns().empty() && FFollower) {
    std::string refused;
    for (const int y : FData.RefusedColumns()) refused += (refused.empty() ? "" : ", ") + Table().Columns[y];
    text += QStringFromWindows1252("; " + refused + " not drawn: two units at most, one per axis");
  }
  FStatusLabel->setText(text);

  const int64_t skipped = FFollower ? Table().SkippedLines : 0;
  FSkippedLabel->setText(skipped == 0   ? QString()
                         : skipped == 1 ? QStringLiteral("1 line skipped")
                                        : QStringFromWindows1252(Format("%d lines skipped", skipped)));
}

void TPlotForm::RebuildFitted() {
  FView->AutoFit = true;
  Apply(FData.Rebuild(Table()));
}

void TPlotForm::FillColumnBoxes() {
  QStringList names;
  for (const std::string& column : Table().Columns) names << QStringFromWindows1252(column);
  for (QComboBox* box : {FUi->XColumnBox, FUi->YColumnBox}) {
    const QSignalBlocker block(box);
    ShowItems(box, names);
  }
  {
    const QSignalBlocker block(FAlsoBox);
    ShowItems(FAlsoBox, QStringList{QStringLiteral("(none)")} + names);
    FAlsoBox->setCurrentIndex(FData.YColumns().size() > 1 ? FData.YColumns()[1] + 1 : 0);
  }
  {
    // The swept inputs besides X can make a carpet with it.
    const QSignalBlocker block(FCarpetBox);
    FCarpetBox->clear();
    FCarpetBox->addItem(QStringLiteral("(none)"));
    for (const int column : FData.SweptInputs())
      if (column != FData.XColumn()) FCarpetBox->addItem(names.value(column), column);
    FCarpetBox->setCurrentIndex(std::max(0, FCarpetBox->findData(FData.Carpet())));
  }
  const QSignalBlocker blockX(FUi->XColumnBox);
  const QSignalBlocker blockY(FUi->YColumnBox);
  FUi->XColumnBox->setCurrentIndex(FData.XColumn());
  FUi->YColumnBox->setCurrentIndex(FData.YColumn());
}

void TPlotForm::FillSliceBoxes() {
  // One box per swept input that is neither X nor the curve's own: its values,
  // and "all" (each value a series).
  while (QLayoutItem* item = FSliceLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  FSliceBoxes.clear();
  const TResultsTable& table = Table();
  std::vector<int> inputs;
  for (const auto& [column, value] : FData.Held()) inputs.push_back(column);
  for (const int column : FData.GroupColumns()) inputs.push_back(column);
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty() || FData.SweptInputs().size() < 3) return;
  for (const int column : inputs) {
    const std::string& name = table.Columns[static_cast<std::size_t>(column)];
    const TColumnUnits units = ColumnUnits(name, FData.UnitSystem());
    auto* label = new QLabel(QStringFromWindows1252(name + ":"), FUi->ClientPanel);
    auto* box = new QComboBox(FUi->ClientPanel);
    box->setObjectName(QStringFromWindows1252("Slice" + name));
    box->setAccessibleName(QStringFromWindows1252("Slice of " + name));
    box->setToolTip(QStringLiteral("Hold this input at one value, or show all of its values as curves"));
    box->addItem(QStringLiteral("all"));
    for (const double value : FData.InputValues(column))
      box->addItem(QStringFromWindows1252(units.ShowText(value)), value);
    const auto held =
        std::find_if(FData.Held().begin(), FData.Held().end(), [&](const auto& h) { return h.first == column; });
    box->setCurrentIndex(held == FData.Held().end() ? 0 : std::max(0, box->findData(held->second)));
    label->setBuddy(box);
    FSliceLayout->addWidget(label);
    FSliceLayout->addWidget(box);
    FSliceBoxes.push_back(box);
    connect(box, &QComboBox::activated, this, Dialogs::Guard([this, box, column] {
              const QVariant value = box->currentData();
              FData.SetSlice(column, value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt);
              RebuildFitted();
            }));
  }
  FSliceLayout->addStretch(1);
}

void TPlotForm::SetUnitSystem(TUnitSystem system) {
  FData.SetUnitSystem(system);
  {
    const QSignalBlocker block(FUnitsBox);
    FUnitsBox->setCurrentIndex(system == TUnitSystem::usInchPound ? 1 : 0);
  }
  RebuildFitted();
}

int TPlotForm::ColumnOf(const QString& name) const {
  const int column = Table().ColumnIndex(QStringToWindows1252(name));
  if (column < 0) throw EPlotError("The file has no column \"" + QStringToWindows1252(name) + "\".");
  return column;
}

void TPlotForm::SetXColumn(const QString& name) {
  FData.SetXColumn(ColumnOf(name));
  RebuildFitted();
}

void TPlotForm::SetYColumn(const QString& name) {
  FData.SetYColumn(ColumnOf(name));
  RebuildFitted();
}

void TPlotForm::XColumnBoxChange() {
  if (!FFollower || FUi->XColumnBox->currentIndex() < 0) return;
  FData.SetXColumn(FUi->XColumnBox->currentIndex());
  RebuildFitted();
}

void TPlotForm::YColumnBoxChange() {
  if (!FFollower || FUi->YColumnBox->currentIndex() < 0) return;
  std::vector<int> ys = {FUi->YColumnBox->currentIndex()};
  if (FAlsoBox->currentIndex() > 0 && FAlsoBox->currentIndex() - 1 != ys.front())
    ys.push_back(FAlsoBox->currentIndex() - 1);
  FData.SetYColumns(ys);
  RebuildFitted();
}

void TPlotForm::FitToData() { FView->Fit(); }
