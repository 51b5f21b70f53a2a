// The main window's secondary windows: the profile settings dialog, the preferences and the
// file information, each made on first use and kept.
#include "ui/frm_main.h"

#include "ui/file_list_panel.h"
#include "ui/formats_panel.h"
#include "ui/frm_file_info.h"
#include "ui/frm_preference.h"
#include "ui/frm_settings.h"

TfrmSettings *TfrmMain::frmSettings() {
  if (!settings_) settings_ = new TfrmSettings(this);
  return settings_;
}

TfrmPreference *TfrmMain::frmPreference() {
  if (!preference_) preference_ = new TfrmPreference(this);
  return preference_;
}

TfrmFileInfo *TfrmMain::frmFileInfo() {
  if (!fileInfo_) fileInfo_ = new TfrmFileInfo(this);
  return fileInfo_;
}

void TfrmMain::btnSettingsClick() {
  // The dialog's picker opens its groups as this window's picker shows them now.
  SaveGroupStates();
  if (frmSettings()->exec() != QDialog::Accepted) return;
  Formats->LoadSettings(); // the format chosen there, with the picks stored there
  RefreshDestinations();
}

void TfrmMain::mnuPreferenceClick() { frmPreference()->exec(); }

void TfrmMain::mnuVideoInfoClick() {
  const int row = lvFiles->SelectedRow();
  if (row < 0 || row >= files_.Count()) return;
  frmFileInfo()->FormShow(files_.At(row).Record.SourceFile);
  frmFileInfo()->exec();
}
