// The main window's editing entries: each opens its dialog on the selected row's record,
// after the main preview has stopped. What the dialogs do is in their own files.
#include "ui/file_list_panel.h"
#include "ui/frm_main.h"
#include "ui/frm_watermark.h"

void TfrmMain::VideoEffectClick() {
  const int row = lvFiles->SelectedRow();
  if (files_.Count() == 0 || row < 0) return;
  // One player at a time plays a row: the dialog's own preview takes over.
  StopPreview();
  // Made anew at every opening, so that it reads the record afresh.
  TfrmWaterMark dialog(this, &files_.Record(row));
  if (dialog.exec() == QDialog::Accepted) files_.RecordChanged(row);
}
