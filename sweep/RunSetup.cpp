#include "sweep/RunSetup.h"

#include <QLocale>

#include "support/QzVerInfo.h"

char RegionalDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 0x80) return static_cast<char>(point[0].unicode());
  return '.';
}

TSweepSettings SweepSettingsOf(TRunChoice choice) {
  TSweepSettings settings;
  settings.Vars = choice.Vars;
  settings.Design = std::move(choice.Design);
  settings.Path = std::move(choice.Path);
  settings.DecimalSeparator = choice.DecimalSeparator.value_or(RegionalDecimalSeparator());
  settings.NewCoil = std::move(choice.NewCoil);
  settings.Jobs = choice.Jobs;
  settings.BlockPoints = choice.BlockPoints;
  settings.Study.ServerClass = GUIDToString(choice.Class);
  settings.Study.Setup = std::move(choice.Setup);
  settings.Study.FieldSeparator = std::move(choice.FieldSeparator);
  settings.Provenance.Program = std::move(choice.Program);
  settings.Provenance.ServerFile = CoServerFileOf(choice.Class, choice.Context);
  settings.Provenance.ServerFileVersion = FileVersionOf(settings.Provenance.ServerFile);
  settings.OnError = choice.OnError;
  settings.Resume = choice.Resume;
  return settings;
}
