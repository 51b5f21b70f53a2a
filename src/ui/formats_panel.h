// The lower part of the main window: the video and audio parameter boxes and the output box
// with the format field, its picker, Default, the output folder, Brows, Open and Start.
// The rules of the picks live in their model; this panel shows them and passes changes on.
#pragma once

#include <QWidget>

#include <string>

#include "formats/format_picks.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TFormatPicker;
class TPickBoxes;

class TFormatsPanel : public QWidget {
  Q_OBJECT
public:
  // The picker opens over `overlay` (the window's client area), above the format field.
  TFormatsPanel(QWidget *parent, QWidget *overlay);

  QGroupBox *grpbxVideo, *grpbxAudio, *grpOutput;
  QComboBox *cmbVideoSize, *cmbVideoEncoder, *cmbVideoBitRate, *cmbFrameRate, *cmbZoom;
  QComboBox *cmbSamplerate, *cmbAudioEncoder, *cmbAudioBitRate, *cmbChannel, *cmbVolume;
  QLineEdit *edt1, *edDirectory;
  QToolButton *imgbtn1;
  QPushButton *btnDefault, *btnBrows, *btnOpen;
  QToolButton *SpeedButton1;
  TFormatPicker *lst1;

  std::string CurrentFormatName, CurrentFormatCode;

  // Reads the output folder and the chosen format from the settings and fills everything.
  void LoadSettings();
  void FillFormatCatalogue();
  void SaveGroupStates();
  void edt1Change();
  void ChooseFormat(int pickerRow);
  void ShowPicker(bool putName, bool movePointer);
  void HidePicker();
  void cmbVideoSizeExit();
  void btnDefaultClick();
  void btnBrowsClick();
  void btnOpenClick();
  // The chosen format's picks, as read when it was chosen.
  const TFormatPicks &Picks() const { return picks_; }
  // The stored pick of the chosen format.
  std::string ReadPick(const std::string &key, const std::string &def) const;

signals:
  // The chosen format or the output folder changed: destinations change with them.
  void FormatChanged();
  void OutputFolderChanged();
  void StartClicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildControls();
  void connectControls();
  int selectChosenRow();
  void message(const QString &text, const QString &caption, int icon);

  QWidget *overlay_;
  TFormatPicks picks_;
  TPickBoxes *boxes_ = nullptr;
  bool filling_ = false; // the folder field is being filled: its handler writes nothing
};
