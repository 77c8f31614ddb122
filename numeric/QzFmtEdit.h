#pragma once
// The formatted numeric edit control: a one-line field for a number, a pair
// of numbers "a/b" or a plain text, shown in a format, a range and a unit of
// measure. What the text means (format, range, units, the value, the
// character filter) is TFieldPolicy's (QzFieldPolicy.h); QzCustomEdit adds
// the keys, the focus and input methods around it (its keys and input methods
// in QzFmtEditKeys.cpp); TFmtEdit publishes the settings as Qt properties so
// that a Designer .ui form can set them.
//
// Typical use (the main window's Start field):
//   StartEd->SetFormatStr("%0.1f"); StartEd->SetRangeLo(0.01); StartEd->SetRangeHi(100);
//   connect(StartEd, &QzCustomEdit::Exit, this, &TControlForm::StartEdExit);
//   StartEd->SetValue(1.0);                      // shows "1.0"
//   double start = StartEd->GetValue().AsDouble(); // in StartEdExit, after the commit
//
// The value is the shown text: GetValue reads it back every time. Values that
// programs give and take are in the base unit (UnitsBase); the user sees and
// types them in the display unit (UnitsValue).
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>

#include "numeric/QzFieldPolicy.h"

class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;

class QzCustomEdit : public QLineEdit {
  Q_OBJECT

public:
  explicit QzCustomEdit(QWidget* parent = nullptr);
  ~QzCustomEdit() override;

  // Value transfer, in the base unit. GetValue never fails: a text that cannot
  // be read comes back as that text. SetValue shows the value in the field's
  // format (an unconvertible value empties the field); it does not range-check
  // and clears Modified.
  FieldValue GetValue() const;
  void SetValue(const FieldValue& value);

  // Re-formats and range-checks the shown text when it was modified; a value
  // out of range is pulled to its bound, beeps, and (unless in design mode)
  // the field keeps or takes back the focus with Modified set.
  virtual void CommitEdit();
  // Formats text into the field; false when a value had to be pulled back
  // into range. Text that is not a number is left as it is.
  virtual bool ApplyText(const QString& text);
  // Back to the text the field had when it got the focus, when modified.
  virtual void RevertEdit();
  virtual bool CanEdit() const { return true; }
  // The program's beep (Dialogs::Beep).
  virtual void SignalInvalid();

  // Copies format, unit selection and conversion, then the shown text; not the
  // range, the units label or SavedText.
  void Assign(const QzCustomEdit& source);

  // Pulls a shown value (display unit) to the violated bound; false then. A
  // value within 0.5 % of a non-zero bound passes.
  bool CheckRange(double& value) const { return FPolicy.CheckRange(value); }
  // Sets Modified, then decides by the kind of FormatStr. One character may
  // take several code units (a surrogate pair, a composed character).
  bool IsValidChar(const QString& ch);
  // One typed character, or "\x1b" (Escape), "\b" (Backspace), "\r" (Enter).
  void DoInputChar(const QString& ch);
  void DeleteSelection();
  // Sets the shown text only when it differs.
  void ShowText(const QString& text);
  // Re-reads the unit catalogue and shows the value again in the display unit.
  void UpdateUnits();

  // The Text property: the shown text, and in design mode (not while Loading)
  // formatted at once. QLineEdit::setText only sets the text.
  void SetText(const QString& text);

  // Settings. At run time the format setters only store: the new format
  // shows at the next commit or SetValue.
  const std::string& FormatStr() const noexcept { return FPolicy.FormatStr(); }
  void SetFormatStr(const std::string& formatStr);  // "%S" empties a shown "0.0"
  TFormatType FormatType() const noexcept { return FPolicy.FormatType(); }
  void SetFormatType(TFormatType formatType);  // EConvertError for a value outside the type
  int32_t SigDigs() const noexcept { return FPolicy.SigDigs(); }
  void SetSigDigs(int32_t sigDigs);
  double RangeLo() const noexcept { return FPolicy.RangeLo(); }
  void SetRangeLo(double value) noexcept { FPolicy.SetRangeLo(value); }
  double RangeHi() const noexcept { return FPolicy.RangeHi(); }
  void SetRangeHi(double value) noexcept { FPolicy.SetRangeHi(value); }

  // Unit selection. Indices are bounded to the quantity's list.
  TUnitsType UnitsType() const noexcept { return FPolicy.UnitsType(); }
  void SetUnitsType(TUnitsType unitsType);  // EConvertError for a value outside the catalogue
  int32_t UnitsBase() const noexcept { return FPolicy.UnitsBase(); }
  void SetUnitsBase(int32_t index);
  int32_t UnitsValue() const noexcept { return FPolicy.UnitsValue(); }
  void SetUnitsValue(int32_t index);
  // A label the field does not own; its text shows the display unit from the
  // next UpdateUnits. Safe when the label is destroyed first.
  QLabel* UnitsLabel() const noexcept { return FUnitsLabel.data(); }
  void SetUnitsLabel(QLabel* label);

  double UnitsFactor() const noexcept { return FPolicy.UnitsFactor(); }
  double UnitsOffset() const noexcept { return FPolicy.UnitsOffset(); }
  int32_t FormatPrecision() const noexcept { return FPolicy.FormatPrecision(); }
  const QString& SavedText() const noexcept { return FSavedText; }

  // The user changed the text since the field got the focus (or since the
  // program last set the text).
  bool Modified() const { return isModified(); }
  void SetModified(bool modified) { setModified(modified); }

  // Design mode: the field is edited in a form designer. Setting Text,
  // FormatStr, FormatType or SigDigs then formats the shown text at once,
  // except while Loading (a stored form applying its properties).
  bool DesignMode() const noexcept { return FDesignMode; }
  void SetDesignMode(bool designMode) noexcept { FDesignMode = designMode; }
  bool Loading() const noexcept { return FLoading; }
  void SetLoading(bool loading) noexcept { FLoading = loading; }

signals:
  // The focus left the field for another control of its window, after the
  // commit; also when the commit failed and the field took the focus back.
  void Exit();

protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

private:
  // Backspace on key down: removes the whole character before the selection start.
  void BackspaceDown();
  void DesignApply(bool withUnits);
  void TakeFocusBack();

  TFieldPolicy FPolicy;
  QString FSavedText;
  QPointer<QLabel> FUnitsLabel;

  bool FDesignMode = false;
  bool FLoading = false;
  bool FEntered = false;      // between the focus entering and leaving (another window or a popup does not count)
  bool FInFocusOut = false;   // CommitEdit runs inside focusOutEvent
  bool FRetakeFocus = false;  // ... and asked for the focus back
};

// Publishes the settings as Qt properties, in the order in which a stored
// form applies them. In a .ui file keep FormatStr untranslatable (notr="true")
// so that it is set in file order; the text, set last, is shown as stored.
//   <property name="FormatType"><enum>TFmtEdit::ft_Fixed</enum></property>
//   <property name="UnitsType"><enum>TFmtEdit::utTemperature</enum></property>
class TFmtEdit : public QzCustomEdit {
  Q_OBJECT
  Q_PROPERTY(QString FormatStr READ formatStr WRITE setFormatStr)
  Q_PROPERTY(TFormatTypeProperty FormatType READ formatType WRITE setFormatType)
  Q_PROPERTY(int SigDigs READ SigDigs WRITE setSigDigs)
  Q_PROPERTY(TUnitsTypeProperty UnitsType READ unitsType WRITE setUnitsType)
  Q_PROPERTY(int UnitsBase READ UnitsBase WRITE setUnitsBase)
  Q_PROPERTY(int UnitsValue READ UnitsValue WRITE setUnitsValue)
  Q_PROPERTY(double RangeHi READ RangeHi WRITE setRangeHi)
  Q_PROPERTY(double RangeLo READ RangeLo WRITE setRangeLo)
  Q_PROPERTY(QString text READ text WRITE SetText USER true)

public:
  // The core enumerations again, with the same enumerators and values, for
  // the property system and .ui files (TFmtEdit::utTemperature); expanded
  // from the core's own lists. Programs use TFormatType and TUnitsType.
#define KELT_PROPERTY_ENUMERATOR(formatType) formatType = ::formatType,
  enum TFormatTypeProperty { KELT_FORMAT_TYPES(KELT_PROPERTY_ENUMERATOR) };
#undef KELT_PROPERTY_ENUMERATOR
  Q_ENUM(TFormatTypeProperty)

#define KELT_PROPERTY_ENUMERATOR(unitsType, name, list) unitsType = ::unitsType,
  enum TUnitsTypeProperty { KELT_UNITS_TYPES(KELT_PROPERTY_ENUMERATOR) };
#undef KELT_PROPERTY_ENUMERATOR
  Q_ENUM(TUnitsTypeProperty)

  explicit TFmtEdit(QWidget* parent = nullptr) : QzCustomEdit(parent) {}

  // For uic and the property system only, which call a setting's accessors by
  // its property name ("setSigDigs" for SigDigs); programs call the
  // QzCustomEdit accessors above (SetSigDigs, FormatType, ...).
  QString formatStr() const;
  void setFormatStr(const QString& formatStr);
  TFormatTypeProperty formatType() const { return static_cast<TFormatTypeProperty>(FormatType()); }
  void setFormatType(TFormatTypeProperty formatType) { SetFormatType(static_cast<TFormatType>(formatType)); }
  void setSigDigs(int sigDigs) { SetSigDigs(sigDigs); }
  TUnitsTypeProperty unitsType() const { return static_cast<TUnitsTypeProperty>(UnitsType()); }
  void setUnitsType(TUnitsTypeProperty unitsType) { SetUnitsType(static_cast<TUnitsType>(unitsType)); }
  void setUnitsBase(int index) { SetUnitsBase(index); }
  void setUnitsValue(int index) { SetUnitsValue(index); }
  void setRangeHi(double value) { SetRangeHi(value); }
  void setRangeLo(double value) { SetRangeLo(value); }
};
