// The file information window: what the probe knows of one file (name, duration, container,
// the first video stream's and the first audio stream's details). Reads the file itself;
// the texts are made by functions that tests call without a window.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Every text the window shows for one file; empty fields for what the file lacks.
struct TFileInfoTexts {
  std::string SourceName, FileLength, Format;
  std::string Resolution, BitRate, FrameRate, TotalFrame;
  std::string AudioFormat, SampleRate, Channel, AudioBitRate;
  std::string Error; // why the file could not be read; empty when it could
};

// The path when shorter than 46 characters; else its first 40 characters, "..", its
// extension with the dot and two blanks.
std::string FileInfoSourceName(const std::string &path);
// The codec name of the first audio line of the probe's report: the text after "Audio: "
// up to the next comma, the line's end or a bracketed profile or tag, whichever comes first.
std::string AudioFormatOf(const std::string &infoText);
// Probes the file and makes the window's texts. Audio-only files show their name,
// duration, container and audio details with the video fields empty.
TFileInfoTexts ReadFileInfo(const std::string &path);

class TfrmFileInfo : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFileInfo(QWidget *parent = nullptr);

  QLabel *lblSourceName, *lblFileLength, *lblError;
  QLineEdit *edtFormat, *edtResloution, *edtBitRate, *edtFrameRate, *edtTotalFrame;
  QLineEdit *edtAudioForamt, *edtSampleRate, *edtChannel, *edtAudioBitRate;
  QPushButton *btn1;

  // Probes the file again and shows what it holds; every field of an earlier file goes.
  void FormShow(const std::string &sourceFile);
  void Show(const TFileInfoTexts &texts);
};
