// The preferences dialog: the snapshot folder, sizes, formats and JPEG quality, and the work
// priority of conversions. Edits the settings file's section "settings" on Ok; the snapshot
// and the run read them there each time they need them.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

class TfrmPreference : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPreference(QWidget *parent = nullptr);

  QLineEdit *edtSnapDirectory;
  QPushButton *btnOpen, *btnBrows;
  QCheckBox *ckFullSize, *ckSmallSize, *ckBmp, *ckJpg;
  QSlider *trcCmp;
  QSpinBox *spedCmp;
  QRadioButton *rdPriority[4]; // "Idle", "Normal", "Lower", "Lowest": the "priority" values
  QPushButton *btnDefault, *btnOk, *btnCancel;

  // Every showing reloads all controls from the settings file.
  void FormShow();
  int Priority() const;
  void btnBrowsClick();
  void btnOpenClick();
  void btnDefaultClick();
  void btnOkClick();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void keepOneChecked(QCheckBox *changed, QCheckBox *other);
  void setPriority(int index);
};
