// The window's loop table: the list and its "Current" group, the settings
// store that keeps the table, jobs and policy between sessions, and opening a
// recorded study into the table.
#include "app/CtrlMain.h"

#include <QFileDialog>

#include <charconv>

#include "platform/registry/Registry.h"
#include "support/QzIniPad.h"
#include "support/QzRegistry.h"
#include "support/ResultsFolder.h"
#include "ui_CtrlMain.h"

namespace {

// What the window keeps between sessions besides its placement: the loop
// table (one value per variable: "start;end;count;order", the numbers as
// they read back exactly), the data file name, the jobs and the failure policy.
std::string RunSettingsKey() { return AppRegistryKey() + "\\Sweep"; }

// The failure policies the window offers, in the box's order.
const TErrorPolicy OnErrorChoices[] = {{0, false}, {0, true}, {2, false}};

std::string LoopVarText(const TLoopVar& v) {
  return ValueText(v.Start) + ";" + ValueText(v.End) + ";" + std::to_string(v.Count) + ";" + std::to_string(v.Order);
}

// A stored variable, read strictly: false when the text is not four numbers.
bool ReadLoopVar(const std::string& text, TLoopVar& v) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto field = [&](auto& value, bool last) {
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || next == p) return false;
    p = next;
    if (last) return p == end;
    if (p == end || *p != ';') return false;
    ++p;
    return true;
  };
  return field(v.Start, false) && field(v.End, false) && field(v.Count, false) && field(v.Order, true);
}

// A stored table as the tick rule keeps one: the ticked variables ordered 1..k.
bool OrdersValid(const TLoopVars& vars) {
  int ticked = 0;
  for (const TLoopVar& v : vars)
    if (v.Order < 0 || v.Order > LoopVarCount)
      return false;
    else if (v.Order > 0)
      ++ticked;
  for (int order = 1; order <= ticked; ++order)
    if (std::count_if(vars.begin(), vars.end(), [&](const TLoopVar& v) { return v.Order == order; }) != 1) return false;
  return true;
}

}  // namespace

void TControlForm::RestoreRunSettings() {
  // Anything unreadable leaves the defaults: a damaged store costs the table, never the start.
  try {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(RunSettingsKey())) return;
    const auto text = [&](const std::string& name) {
      return reg.GetDataType(name) == TRegDataType::rdString ? reg.ReadString(name) : std::string();
    };
    const auto integer = [&](const std::string& name, int fallback) {
      return reg.GetDataType(name) == TRegDataType::rdInteger ? reg.ReadInteger(name) : fallback;
    };
    TLoopVars vars = FLoopVars;
    bool whole = true;
    for (TLoopVar& v : vars) whole = whole && ReadLoopVar(text(v.Name), v);
    if (whole && OrdersValid(vars)) {
      for (TLoopVar& v : vars) v.Checked = v.Order > 0;
      FLoopVars = vars;
    }
    if (const std::string name = text("DataFileName"); !name.empty())
      FUi->DataFileNameEd->setText(QStringFromWindows1252(name));
    FUi->JobsEd->setValue(integer("Jobs", 1));
    const int policy = integer("OnError", 0);
    if (policy >= 0 && policy < FUi->OnErrorBox->count()) FUi->OnErrorBox->setCurrentIndex(policy);
  } catch (const Exception&) {
  }
}

void TControlForm::SaveRunSettings() {
  TRegistry reg;
  reg.OpenKey(RunSettingsKey(), true);
  for (const TLoopVar& v : FLoopVars) reg.WriteString(v.Name, LoopVarText(v));
  reg.WriteString("DataFileName", QStringToWindows1252(FUi->DataFileNameEd->text()));
  reg.WriteInteger("Jobs", FUi->JobsEd->value());
  reg.WriteInteger("OnError", FUi->OnErrorBox->currentIndex());
  reg.CloseKey();  // reports a failed write
}

int TControlForm::Jobs() const { return FUi->JobsEd->value(); }

TErrorPolicy TControlForm::OnError() const {
  const int choice = std::clamp(FUi->OnErrorBox->currentIndex(), 0, static_cast<int>(std::size(OnErrorChoices)) - 1);
  return OnErrorChoices[choice];
}

// ---- loop list and the "Current" group ---------------------------------------

void TControlForm::FillLoopList() {
  QListWidget* list = FUi->LoopList;
  const QSignalBlocker block(list);
  list->clear();
  for (const TLoopVar& v : FLoopVars) {
    auto* item = new QListWidgetItem(QStringFromWindows1252(v.Name), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(v.Checked ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, v.Checked);
  }
  list->setCurrentRow(0);
}

void TControlForm::SetLoopVars(const TLoopVars& vars) {
  FLoopVars = vars;
  const int row = CurrentLoopIndex();
  FillLoopList();
  if (row > 0) FUi->LoopList->setCurrentRow(row);
  LoopListClick();
}

int TControlForm::CurrentLoopIndex() const { return FUi->LoopList->currentRow(); }

void TControlForm::ShowCurrentLoop() {
  const int index = CurrentLoopIndex();
  if (index < 0 || index >= LoopVarCount) return;
  const TLoopVar& v = FLoopVars[index];
  FUi->StartEd->SetValue(v.Start);
  FUi->EndEd->SetValue(v.End);
  FUi->CountEd->SetValue(v.Count);
  FUi->OrderEd->SetValue(v.Order);
}

void TControlForm::LoopListClick() {
  if (QListWidgetItem* item = FUi->LoopList->currentItem()) FUi->GroupBox1->setTitle(item->text());
  ShowCurrentLoop();
}

void TControlForm::OpenStudyExecute() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Open Study of Results"),
                                   QFile::decodeName(QByteArray::fromStdString(ResultsFolder(FExeDir))),
                                   QStringLiteral("Results (*.csv);;All files (*)"));
  if (path.isEmpty()) return;
  OpenStudy(QFile::encodeName(path).toStdString());
}

void TControlForm::OpenStudy(const std::string& resultsPath) {
  const TRecordedRun recorded = ReadRunRecord(resultsPath);
  TStudyPlan study;
  try {
    study = StudyPlanOf(recorded.Study);
  } catch (const EJsonError& e) {
    throw Exception("The study of " + resultsPath + " cannot be opened: " + e.what());
  }
  if (study.DecimalSeparator != '.' && study.DecimalSeparator != ',')
    throw Exception("The study's decimal separator (\"" + std::string(1, study.DecimalSeparator) +
                    "\") is not that of a results file.");
  // The swept rows as recorded; the others keep what the table holds.
  TLoopVars vars = FLoopVars;
  for (size_t row = 0; row < vars.size(); ++row)
    if (study.Vars[row].Order > 0)
      vars[row] = study.Vars[row];
    else
      vars[row].Order = 0, vars[row].Checked = false;
  const TSweepDesign& design = study.Design;
  const std::vector<std::string>& setup = study.Setup;
  SetLoopVars(vars);
  FDesign = design;
  FStudySetup = setup;
  FStudyDecimal = study.DecimalSeparator;
  FStudyFields = study.FieldSeparator;
  const bool designed = !design.Where.empty() || std::any_of(design.Values.begin(), design.Values.end(),
                                                             [](const auto& v) { return !v.empty(); });
  // The status line is narrow: the file's name there, what it means in the hint.
  const std::string name = resultsPath.substr(resultsPath.find_last_of('/') + 1);
  SetStatusText(QStringFromWindows1252("Study of " + name + (designed ? " (designed)..." : "...")));
  FStatusLabel->setToolTip(QStringFromWindows1252(
      designed ? "Its lists, pairs or condition, which the table cannot show, are run as recorded (the table shows "
                 "their ranges) until the table is changed"
               : std::string(setup.empty() ? "" : "Its model and inputs are put into the server at Loop")));
}

void TControlForm::TableEdited() {
  FDesign = {};
  FStudySetup.clear();
  FStudyDecimal.reset();
  FStudyFields = ", ";
  FStatusLabel->setToolTip(QString());
}

void TControlForm::LoopListClickCheck() {
  const int index = CurrentLoopIndex();
  if (index < 0 || index >= LoopVarCount) return;
  TableEdited();
  ApplyTickRule(FLoopVars, index, FUi->LoopList->item(index)->checkState() == Qt::Checked);
  ShowCurrentLoop();
  SetStatusText(QStringLiteral("Modified..."));
}

void TControlForm::StoreExitValue(double TLoopVar::*field, TFmtEdit* edit) {
  const int index = CurrentLoopIndex();
  const double value = edit->GetValue().AsDouble();  // a text that is no number raises here
  if (index < 0 || index >= LoopVarCount) return;
  if (FLoopVars[index].*field != value) TableEdited();
  FLoopVars[index].*field = value;
  SetStatusText(QStringLiteral("Modified..."));
}

void TControlForm::StartEdExit() { StoreExitValue(&TLoopVar::Start, FUi->StartEd); }

void TControlForm::EndEdExit() { StoreExitValue(&TLoopVar::End, FUi->EndEd); }

void TControlForm::CountEdExit() {
  const int index = CurrentLoopIndex();
  const int32_t count = RoundToInt32(FUi->CountEd->GetValue().AsDouble());  // halves to even
  if (index < 0 || index >= LoopVarCount) return;
  if (FLoopVars[index].Count != count) TableEdited();
  FLoopVars[index].Count = count;
  SetStatusText(QStringLiteral("Modified..."));
}
