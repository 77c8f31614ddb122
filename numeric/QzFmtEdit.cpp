#include "numeric/QzFmtEdit.h"

#include <QFocusEvent>

#include "platform/sysutils/Windows1252Qt.h"
#include "platform/ui/Dialogs.h"

namespace {

// Whether the single-byte core holds the text without a "?".
bool IsCoreText(const QString& text) { return QStringFromWindows1252(QStringToWindows1252(text)) == text; }

}  // namespace

// ---------------------------------------------------------------------------
// QzCustomEdit
// ---------------------------------------------------------------------------

QzCustomEdit::QzCustomEdit(QWidget* parent) : QLineEdit(parent) { SetText(QStringLiteral("0.0")); }

QzCustomEdit::~QzCustomEdit() { FUnitsLabel = nullptr; }

void QzCustomEdit::SetText(const QString& text) {
  QLineEdit::setText(text);
  if (!text.isEmpty()) DesignApply(false);
}

void QzCustomEdit::DesignApply(bool withUnits) {
  if (!FDesignMode || FLoading) return;
  if (withUnits && UnitsType() != utNone) UpdateUnits();
  ApplyText(text());
}

void QzCustomEdit::SetFormatStr(const std::string& formatStr) {
  FPolicy.SetFormatStr(formatStr);
  if (formatStr == "%S" && text() == QLatin1String("0.0")) QLineEdit::setText(QString());
  if (!formatStr.empty()) DesignApply(true);
}

void QzCustomEdit::SetFormatType(TFormatType formatType) {
  FPolicy.SetFormatType(formatType);
  DesignApply(true);
}

void QzCustomEdit::SetSigDigs(int32_t sigDigs) {
  FPolicy.SetSigDigs(sigDigs);
  DesignApply(true);
}

void QzCustomEdit::SetUnitsType(TUnitsType unitsType) {
  FPolicy.SetUnitsType(unitsType);
  UpdateUnits();
}

void QzCustomEdit::SetUnitsBase(int32_t index) {
  FPolicy.SetUnitsBase(index);
  UpdateUnits();
}

void QzCustomEdit::SetUnitsValue(int32_t index) {
  FPolicy.SetUnitsValue(index);
  UpdateUnits();
}

void QzCustomEdit::SetUnitsLabel(QLabel* label) {
  // A unit goes with a number: a text format would never show it.
  if (IsTextFormat(FormatStr())) FPolicy.SetFormatStr("%0.1f");
  FUnitsLabel = label;
}

void QzCustomEdit::UpdateUnits() {
  const std::optional<TUnitsShown> shown = FPolicy.UpdateUnits(QStringToWindows1252(text()));
  if (!shown) return;
  if (FUnitsLabel) FUnitsLabel->setText(QStringFromWindows1252(shown->UnitsText));
  QLineEdit::setText(QStringFromWindows1252(shown->Shown));
}

FieldValue QzCustomEdit::GetValue() const { return FPolicy.GetValue(QStringToWindows1252(text())); }

void QzCustomEdit::SetValue(const FieldValue& value) {
  QLineEdit::setText(QStringFromWindows1252(FPolicy.ShownText(value)));
}

bool QzCustomEdit::ApplyText(const QString& text) {
  const TAppliedText applied = FPolicy.ApplyText(QStringToWindows1252(text));
  // A character the single-byte core cannot hold stays as typed rather than
  // turning into "?".
  if (applied.Shown && IsCoreText(text)) ShowText(QStringFromWindows1252(*applied.Shown));
  if (applied.Modified) SetModified(true);
  return applied.InRange;
}

void QzCustomEdit::ShowText(const QString& text) {
  if (text != this->text()) QLineEdit::setText(text);
}

void QzCustomEdit::CommitEdit() {
  if (!Modified() || ApplyText(text())) return;
  if (!FDesignMode) {
    TakeFocusBack();
    SetModified(true);
  }
  SignalInvalid();
}

void QzCustomEdit::TakeFocusBack() {
  if (FInFocusOut)
    FRetakeFocus = true;  // after QLineEdit has seen the focus go
  else if (!hasFocus())
    setFocus(Qt::OtherFocusReason);
}

void QzCustomEdit::RevertEdit() {
  if (!Modified()) return;
  ShowText(FSavedText);
  SetModified(false);
}

void QzCustomEdit::SignalInvalid() { Dialogs::Beep(); }

void QzCustomEdit::Assign(const QzCustomEdit& source) {
  if (&source == this) return;
  FPolicy.AssignFormat(source.FPolicy);
  SetText(source.text());
}

void QzCustomEdit::focusInEvent(QFocusEvent* e) {
  // Back from another window or a popup, or taking the focus back after a
  // failed commit: still the same visit, with its SavedText and Modified.
  if (FEntered) {
    QLineEdit::focusInEvent(e);
    return;
  }
  FSavedText = text();
  QLineEdit::focusInEvent(e);
  SetModified(false);
  FSavedText = text();
  FEntered = true;
}

void QzCustomEdit::focusOutEvent(QFocusEvent* e) {
  const Qt::FocusReason reason = e->reason();
  // Another window, a popup (the context menu) or the menu bar taking the
  // focus is no leaving; nor is a focus-out without a visit.
  if (!FEntered || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
      reason == Qt::MenuBarFocusReason) {
    QLineEdit::focusOutEvent(e);
    return;
  }
  FInFocusOut = true;
  FRetakeFocus = false;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FInFocusOut};
  CommitEdit();
  FInFocusOut = false;
  QLineEdit::focusOutEvent(e);
  FEntered = false;
  if (FRetakeFocus) {
    FRetakeFocus = false;
    FEntered = true;  // so that focusInEvent keeps SavedText and Modified
    if (isVisible() && isEnabled()) setFocus(Qt::OtherFocusReason);
    FEntered = hasFocus();
    if (FEntered) {
      selectAll();
      SetModified(true);
    }
  }
  emit Exit();
}

// ---------------------------------------------------------------------------
// TFmtEdit
// ---------------------------------------------------------------------------

QString TFmtEdit::formatStr() const { return QStringFromWindows1252(FormatStr()); }

void TFmtEdit::setFormatStr(const QString& formatStr) { SetFormatStr(QStringToWindows1252(formatStr)); }
