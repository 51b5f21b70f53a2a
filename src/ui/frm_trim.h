// The trim dialog: the part of one row's source that is converted, a start and an end picked
// while the file plays in the editing preview. Writes the row's TrimStart and TrimLength on
// Ok and nothing else; the rule for what is stored is TrimOfChoice's.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class TEditPreview;
class TFileListModel;

class TfrmTrim : public QDialog {
  Q_OBJECT
public:
  TfrmTrim(QWidget *parent, TFileListModel &files);
  ~TfrmTrim() override;

  // The row the next showing edits; -1 edits nothing.
  void SetRow(int row) { row_ = row; }
  int Row() const { return row_; }

  TEditPreview *Preview;
  QLabel *lblSourceName, *lblPTS, *lblLength, *lblError;
  QLineEdit *edtStart, *edtEnd, *edtTrimLength;
  QPushButton *btnOk1, *btnOk2, *btnReset, *btnDefault, *btnOk, *btnCancel;

  // Dialog state, microseconds.
  int64_t StartPos = 0, EndPos = 0, FileDuration = 0;

  // Reloads everything from the row's record and opens its file (at every showing).
  void FormShow();
  void btnOk1Click(); // the play position becomes the start
  void btnOk2Click(); // the play position becomes the end
  void btnResetClick();
  void btnOkClick();

protected:
  void showEvent(QShowEvent *event) override;
  // Every way of closing lets the file go.
  void done(int result) override;
  bool showing_ = false; // inside the showing, before the dialog's event loop runs

private:
  void FFPlayerFileOpen(int64_t ADuration);
  void showTimes();
  void showSelection();

  TFileListModel &files_;
  int row_ = -1;
  bool opened_ = false; // the row's file plays: the times are its own
};
