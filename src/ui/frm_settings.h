// The profile settings dialog: a format chosen in the same picker as the main window's and
// its parameters edited in the same boxes, on the same picks model, which holds every write
// until Ok. Ok stores the picks and makes the format the main window's.
#pragma once

#include <QDialog>

#include <string>

#include "formats/format_picks.h"

class QLineEdit;
class QPushButton;
class QToolButton;
class TFormatPicker;
class TPickBoxes;

inline constexpr int SettingsPickerMaxHeight = 247;

class TfrmSettings : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSettings(QWidget *parent = nullptr);

  QLineEdit *edt1;
  QToolButton *imgbtn1;
  TFormatPicker *lst1;
  TPickBoxes *Boxes;
  QPushButton *btnDefault, *btnOk, *btnCancel;

  // The dialog's own copies while it is open.
  std::string CurrentFormatName, CurrentFormatCode;

  // Every opening reloads the picker's groups, the chosen format and its picks from the
  // files, so that Cancel discards all edits.
  void FormShow();
  // The format of that picker row becomes the dialog's; its picks are shown.
  void ChooseFormat(int pickerRow);
  void ShowPicker();
  void HidePicker();
  const TFormatPicks &Picks() const { return picks_; }
  void btnDefaultClick();
  // Checks the typed values (an invalid one keeps the dialog open with its message), then
  // stores every pick, the picker's group states and the chosen format, and closes.
  void btnOkClick();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void loadPicks();

  TFormatPicks picks_;
};
