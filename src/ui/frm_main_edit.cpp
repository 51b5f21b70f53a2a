// The main window's openers of the editing dialogs: which row they edit and the preview they
// stop first. What the dialogs store is theirs.
#include "ui/file_list_panel.h"
#include "ui/frm_crop.h"
#include "ui/frm_main.h"
#include "ui/frm_trim.h"
#include "ui/frm_watermark.h"

void TfrmMain::OpenTrim() {
  const int row = rowToPlay();
  if (row < 0 || Running()) return;
  // The dialog plays the file with a player of its own.
  StopPreview();
  if (!trim_) trim_ = new TfrmTrim(this, files_);
  trim_->SetRow(row);
  trim_->exec();
}

void TfrmMain::OpenCrop() {
  const int row = rowToPlay();
  if (row < 0 || Running()) return;
  StopPreview();
  TfrmCrop crop(this, files_, row);
  crop_ = &crop;
  crop.exec();
  crop_ = nullptr;
}

void TfrmMain::VideoEffectClick() {
  const int row = rowToPlay();
  if (row < 0 || Running()) return;
  StopPreview();
  // Made anew at every opening, so that it reads the record afresh.
  TfrmWaterMark dialog(this, &files_.Record(row));
  if (dialog.exec() == QDialog::Accepted) files_.RecordChanged(row);
}
