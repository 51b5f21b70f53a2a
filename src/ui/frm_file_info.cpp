// The file information window and the texts it shows: one probe of the file, the first
// video and audio streams' details, the path shortened to fit.
#include "ui/frm_file_info.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "media/avprobe.h"
#include "media/ffutils.h"

namespace {

// A negative number stands for unknown and gives an empty text; 0 is shown as "0".
std::string number(int64_t v) { return v < 0 ? std::string() : std::to_string(v); }
// The libraries say 0 for a bit rate they do not know: shown as nothing, not as no bits.
std::string bitRate(int64_t v) { return v <= 0 ? std::string() : std::to_string(v); }

// The frame count the stream's length and rate give, when both are known.
int64_t frameCount(const TVideoStreamInfo &video, int64_t fileDurationUs) {
  // Returns -1 when the rate or the length is unknown, which number() turns into an empty field.
  if (video.FrameRateNum <= 0 || video.FrameRateDen <= 0) return -1;
  // The stream's own length comes first, the whole file's stands in when the stream has none.
  const int64_t us = video.DurationUS > 0 ? video.DurationUS : fileDurationUs;
  if (us <= 0) return -1;
  // The double avoids both integer overflow and a truncated rate. Ten seconds at 30000/1001 give
  // 299.7, which rounds to 300 frames.
  return std::llround(double(us) * video.FrameRateNum / video.FrameRateDen / 1e6);
}

// Read-only rather than disabled, so the text can still be selected and copied.
QLineEdit *field(QWidget *parent, const char *name) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  return e;
}

} // namespace

std::string FileInfoSourceName(const std::string &path) {
  if (path.size() < 46) return path;
  // The extension is taken from the full path, so the file's type stays visible although the end
  // is cut. For a long path ending in ".mp4" the result is 40 + 2 + 4 + 2 = 48 bytes.
  return path.substr(0, 40) + ".." + std::filesystem::path(path).extension().string() + "  ";
}

std::string AudioFormatOf(const std::string &infoText) {
  const size_t at = infoText.find("Audio:");
  if (at == std::string::npos) return {};
  // Skips the six characters of "Audio:" and the blank after them. The min matters when the text
  // ends there: substr throws for a start past the end.
  const size_t from = std::min(at + 7, infoText.size());
  // npos is the largest size_t, so the min below picks whichever end was found. In "Audio: mp3
  // (U[0]), 44100 Hz" the name starts at 7 and the bracket's blank is at 10, which leaves "mp3".
  size_t end = infoText.find_first_of(",\r\n", from);
  // The codec's name without what follows it in brackets (its profile and the container's
  // tag, "mp3 (U[0][0][0] / 0x0055)"): the field names the format, the tag is noise.
  end = std::min(end, infoText.find(" (", from));
  return infoText.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Fills the texts step by step and returns early with Error set; the name is there even then, the
// other fields stay empty.
TFileInfoTexts ReadFileInfo(const std::string &path) {
  TFileInfoTexts t;
  t.SourceName = FileInfoSourceName(path);
  TAVProbe probe;
  try {
    if (!probe.LoadFile(path)) {
      // Error must not stay empty on a failure, because Show takes an empty Error for success;
      // hence the text of our own when the probe gives none.
      t.Error = probe.LastErrMsg().empty() ? "The file cannot be read." : probe.LastErrMsg();
      return t;
    }
  } catch (const EAVProbeLibsNotLoaded &e) {
    t.Error = e.what();
    return t;
  }
  if (probe.VideoStreamCount() <= 0 && probe.AudioStreamCount() <= 0) {
    t.Error = "The file holds neither video nor audio.";
    return t;
  }
  TFileStreamInfo file;
  probe.GetFileStreamInfo(file);
  // A negative duration means unknown; zero is still formatted as a length.
  t.FileLength = file.Duration >= 0 ? FormatSeconds(file.Duration) + " Second" : "N/A";
  t.Format = probe.FormatName();

  TVideoStreamInfo video;
  // Without a video stream the block is skipped and its fields stay empty, which is how an
  // audio-only file is shown.
  if (probe.IsVideoStream(probe.FirstVideoStreamIndex()) &&
      probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), video)) {
    t.Resolution = std::to_string(video.Width) + "x" + std::to_string(video.Height);
    t.BitRate = bitRate(video.BitRate);
    // Rounded to a whole number, so 30000/1001 shows as 30, while the frame count below uses the
    // exact fraction.
    if (video.FrameRateNum > 0 && video.FrameRateDen > 0)
      t.FrameRate = std::to_string(std::llround(double(video.FrameRateNum) / video.FrameRateDen));
    t.TotalFrame = number(frameCount(video, file.Duration));
  }
  TAudioStreamInfo audio;
  if (probe.IsAudioStream(probe.FirstAudioStreamIndex()) &&
      probe.GetAudioStreamInfo(probe.FirstAudioStreamIndex(), audio)) {
    t.AudioBitRate = bitRate(audio.BitRate);
    t.SampleRate = number(audio.SampleRate);
    t.Channel = number(audio.Channels);
    // The format is cut out of the probe's text report, not read from the stream details, so it
    // depends on that report's wording.
    t.AudioFormat = AudioFormatOf(probe.GetInfoText());
  }
  return t;
}

// Lays out empty fields; FormShow or Show fills them, and may do so again for another file.
TfrmFileInfo::TfrmFileInfo(QWidget *parent) : QDialog(parent) {
  setObjectName("frmFileInfo");
  setWindowTitle("File infomation");
  resize(420, 460);

  lblSourceName = new QLabel(this);
  lblSourceName->setObjectName("lblSourceName");
  lblSourceName->setMinimumWidth(270);
  lblFileLength = new QLabel(this);
  lblFileLength->setObjectName("lblFileLength");
  lblError = new QLabel(this);
  lblError->setObjectName("lblError");
  lblError->setWordWrap(true);
  lblError->hide();
  auto *top = new QFormLayout;
  top->addRow("File Name:", lblSourceName);
  top->addRow("Duration:", lblFileLength);

  auto *video = new QGroupBox("Video ", this);
  edtFormat = field(video, "edtFormat");
  edtResloution = field(video, "edtResloution");
  edtBitRate = field(video, "edtBitRate");
  edtFrameRate = field(video, "edtFrameRate");
  edtTotalFrame = field(video, "edtTotalFrame");
  auto *videoForm = new QFormLayout(video);
  videoForm->addRow("Format:", edtFormat);
  videoForm->addRow("Resloution:", edtResloution);
  videoForm->addRow("Bit Rate:", edtBitRate);
  videoForm->addRow("Frame Rate:", edtFrameRate);
  videoForm->addRow("Total Frame:", edtTotalFrame);

  auto *audio = new QGroupBox("Audio", this);
  edtAudioForamt = field(audio, "edtAudioForamt");
  edtSampleRate = field(audio, "edtSampleRate");
  edtChannel = field(audio, "edtChannel");
  edtAudioBitRate = field(audio, "edtAudioBitRate");
  auto *audioForm = new QFormLayout(audio);
  audioForm->addRow("Format:", edtAudioForamt);
  audioForm->addRow("Sample Rate:", edtSampleRate);
  audioForm->addRow("Channel:", edtChannel);
  audioForm->addRow("Bit Rate:", edtAudioBitRate);

  btn1 = new QPushButton("&Ok", this);
  btn1->setObjectName("btn1");
  btn1->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn1);

  auto *column = new QVBoxLayout(this);
  column->addLayout(top);
  column->addWidget(lblError);
  column->addWidget(video);
  column->addWidget(audio);
  column->addStretch();
  column->addLayout(buttons);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmFileInfo::FormShow(const std::string &sourceFile) {
  Show(ReadFileInfo(sourceFile));
  // The label may hold the shortened name, so the whole path goes into the tool tip.
  lblSourceName->setToolTip(QString::fromStdString(sourceFile));
}

// Writes every field unconditionally: an empty text is what wipes an earlier file's value.
void TfrmFileInfo::Show(const TFileInfoTexts &t) {
  // Generic because it serves labels and line edits alike; both have setText.
  auto set = [](auto *w, const std::string &text) { w->setText(QString::fromStdString(text)); };
  set(lblSourceName, t.SourceName);
  set(lblFileLength, t.FileLength);
  set(edtFormat, t.Format);
  set(edtResloution, t.Resolution);
  set(edtBitRate, t.BitRate);
  set(edtFrameRate, t.FrameRate);
  set(edtTotalFrame, t.TotalFrame);
  set(edtAudioForamt, t.AudioFormat);
  set(edtSampleRate, t.SampleRate);
  set(edtChannel, t.Channel);
  set(edtAudioBitRate, t.AudioBitRate);
  // A file that cannot be read says why instead of showing an earlier file's details.
  set(lblError, t.Error.empty() ? std::string() : "Cannot read this file: " + t.Error);
  lblError->setVisible(!t.Error.empty());
}
