/*
 * Turns what the user chose into the sweep's settings, and turns the study's setup steps into
 * text, back from text, and into the server. SweepSettingsOf moves the choice into TSweepSettings.
 * It takes the locale's decimal separator when none was given, and fills the provenance from the
 * server's file. SetupStepText and SetupStepOf are inverses over the "--model=" and "--set="
 * forms. ApplySetup puts the steps into a coil in order and turns E_INVALIDARG into a usage error.
 */
#include "sweep/RunSetup.h"

#include <QLocale>

#include <charconv>

#include "support/QzVerInfo.h"

// The locale's decimal point is used only when it is one ASCII character, since the result is a
// single char; a longer or non-ASCII point falls back to '.'.
char RegionalDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  if (point.size() == 1 && point[0].unicode() < 0x80) return static_cast<char>(point[0].unicode());
  return '.';
}

// The choice is taken by value so its strings and vectors can be moved out rather than copied.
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
  // The server's file is looked up from the class and context first, because its version is then
  // read from that file.
  settings.Provenance.ServerFile = CoServerFileOf(choice.Class, choice.Context);
  settings.Provenance.ServerFileVersion = FileVersionOf(settings.Provenance.ServerFile);
  settings.OnError = choice.OnError;
  settings.Resume = choice.Resume;
  return settings;
}

std::string SetupStepText(const TSetupStep& step) {
  return step.Kind == TSetupStep::TKind::skModel
             ? "--model=" + step.Model
             : "--set=" + std::string(LoopInputs[step.Input].Name) + "=" + ValueText(step.Value);
}

TSetupStep SetupStepOf(const std::string& text) {
  // A model step is everything after the 8 characters of "--model=", so "--model=KC-1" gives the
  // model "KC-1".
  if (text.rfind("--model=", 0) == 0) return {TSetupStep::TKind::skModel, text.substr(8)};
  // After "--set=" (6 characters) the name runs to the next '='. The value must be non-empty and
  // parse completely with from_chars, so "--set=Dry Bulb On=27" is read, while "=27x" or a
  // trailing "=" reaches the throw.
  if (text.rfind("--set=", 0) == 0) {
    const size_t eq = text.find('=', 6);
    const int input = eq == std::string::npos ? -1 : FindLoopInput(text.substr(6, eq - 6));
    double value = 0;
    if (input >= 0) {
      const char* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data() + eq + 1, end, value);
      if (ec == std::errc() && ptr == end && eq + 1 < text.size())
        return {TSetupStep::TKind::skInput, {}, input, value};
    }
  }
  throw ESweepUsage("The study's step \"" + text + "\" cannot be set.");
}

void ApplySetup(IKeltCoil& coil, const std::vector<TSetupStep>& setup) {
  for (const TSetupStep& step : setup) {
    if (step.Kind == TSetupStep::TKind::skModel) {
      TBStr model(step.Model);
      const HRESULT hr = coil.put_CoilModel(model.Get());
      // E_INVALIDARG is taken as the server refusing the user's own input and reported as a usage
      // error; any other failing HRESULT goes to OleCheck.
      if (hr == E_INVALIDARG)
        throw ESweepUsage("--model: the coil server does not know the model \"" + step.Model +
                          "\": " + SysErrorMessage(hr));
      OleCheck(hr);
    } else {
      // The setter is called through the member pointer that LoopInputs records for this input's
      // index.
      const HRESULT hr = (coil.*LoopInputs[step.Input].Put)(step.Value);
      if (hr == E_INVALIDARG)
        throw ESweepUsage("--set: " + std::string(LoopInputs[step.Input].Name) + " = " + ValueText(step.Value) +
                          " refused by the coil server: " + SysErrorMessage(hr));
      OleCheck(hr);
    }
  }
}
