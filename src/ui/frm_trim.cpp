// The trim dialog's controls and handlers: loading the record's trim, setting start and end
// from the play position, Reset, and storing the choice.
#include "ui/frm_trim.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "formats/edit_rules.h"
#include "formats/file_list_model.h"
#include "media/ffutils.h"
#include "ui/controls.h"
#include "ui/edit_preview.h"
#include "ui/frm_main.h"

namespace {

// Turns microseconds, the unit of the times in this dialog, into the text of its labels and
// fields.
QString playTime(int64_t us) { return QString::fromStdString(FormatPlayTime(us)); }

// The fields are disabled because they only show times: nothing reads their text back, and the
// values live in StartPos and EndPos.
QLineEdit *timeEdit(QWidget *parent, const char *name) {
  auto *e = new QLineEdit("00:00:00", parent);
  e->setObjectName(name);
  e->setEnabled(false);
  e->setMinimumWidth(110);
  return e;
}

} // namespace

// Builds and wires the controls; the row given by SetRow is read only when the dialog is shown.
// StartPos, EndPos and FileDuration are the state: the buttons change them, showTimes and
// showSelection display them, and btnOkClick passes them through TrimOfChoice into the record.
TfrmTrim::TfrmTrim(QWidget *parent, TFileListModel &files) : QDialog(parent), files_(files) {
  setObjectName("frmTrim");
  setWindowTitle("Trim");
  Preview = new TEditPreview(this);
  Preview->SetTimeTexts([](int64_t us) { return "Time:    " + playTime(us); },
                        [](int64_t us) { return "Duration:    " + playTime(us); });
  lblPTS = Preview->lblPTS;
  lblLength = Preview->lblLength;
  lblSourceName = new QLabel(this);
  lblSourceName->setObjectName("lblSourceName");
  lblError = ErrorLabel(this);

  edtStart = timeEdit(this, "edtStart");
  edtEnd = timeEdit(this, "edtEnd");
  edtTrimLength = timeEdit(this, "edtTrimLength");
  // The length is the result: it reads as a value, not as a switched-off field.
  edtTrimLength->setStyleSheet("QLineEdit { background: #f0f0f0; color: black; }");
  btnOk1 = NamedButton(this, "btnOk1", "&Ok");
  btnOk2 = NamedButton(this, "btnOk2", "&Ok");
  btnReset = NamedButton(this, "btnReset", "&Reset");
  btnDefault = NamedButton(this, "btnDefault", "&Default");
  btnOk = NamedButton(this, "btnOk", "Ok");
  btnCancel = NamedButton(this, "btnCancel", "Cancel");
  // No button becomes the default by having the focus: Enter always means Ok.
  for (QPushButton *b : {btnOk1, btnOk2, btnReset, btnDefault, btnOk, btnCancel}) b->setAutoDefault(false);

  auto *times = new QGroupBox(this);
  times->setObjectName("grpTimes");
  auto *grid = new QGridLayout(times);
  int row = 0;
  // Each call uses two grid rows, the caption above the field and its button. Starting at 0, the
  // first caption is in row 0 and its field in row 1; after three calls row is 6, where the reset
  // buttons go.
  auto addTime = [&](const char *caption, QLineEdit *edit, QPushButton *set) {
    grid->addWidget(new QLabel(caption, times), row++, 0, 1, 2);
    grid->addWidget(edit, row, 0);
    if (set) grid->addWidget(set, row, 1);
    ++row;
  };
  addTime("Set Start Time:  (HH:MM:SS)", edtStart, btnOk1);
  addTime("Set End Time:  (HH:MM:SS)", edtEnd, btnOk2);
  addTime("Trim Length:  (HH:MM:SS)", edtTrimLength, nullptr);
  auto *resets = new QHBoxLayout;
  resets->addWidget(btnReset);
  resets->addWidget(btnDefault);
  grid->addLayout(resets, row++, 0, 1, 2);
  // The empty row below the buttons takes the spare height, so the fields stay together at the
  // top.
  grid->setRowStretch(row, 1);

  auto *middle = new QHBoxLayout;
  middle->addLayout(PreviewColumn(this, lblSourceName, Preview, lblError), 1);
  middle->addWidget(times);
  auto *column = new QVBoxLayout(this);
  column->addLayout(middle, 1);
  column->addLayout(DialogButtons(nullptr, btnOk, btnCancel));

  connect(Preview, &TEditPreview::FileOpened, this,
          [this](qint64 d, int, int) { FFPlayerFileOpen(d); });
  connect(btnOk1, &QPushButton::clicked, this, [this] { btnOk1Click(); });
  connect(btnOk2, &QPushButton::clicked, this, [this] { btnOk2Click(); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  // Default does the same as Reset: both choose the whole file.
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmTrim::~TfrmTrim() = default;

void TfrmTrim::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A show by the window system, such as a restore, must not reload the record over times already
  // chosen.
  if (event->spontaneous()) return;
  // Tells done that FormShow is still running, so that a close asked for meanwhile can be queued.
  showing_ = true;
  FormShow();
  showing_ = false;
}

void TfrmTrim::done(int result) {
  if (QueueDoneWhileShowing(this, showing_, result)) return;
  // accept and reject both end in done, so this one call releases the file for either.
  Preview->Close();
  QDialog::done(result);
}

void TfrmTrim::FormShow() {
  // Never smaller than its controls need with the font in force; 615 x 435 where that fits.
  setMinimumSize(minimumSizeHint());
  resize(std::max(615, minimumSizeHint().width()), std::max(435, minimumSizeHint().height()));
  // Nothing of an earlier opening stays: a file that fails to open must not show (or store)
  // another file's times.
  opened_ = false;
  StartPos = EndPos = FileDuration = 0;
  lblSourceName->clear();
  lblPTS->clear();
  lblLength->clear();
  lblError->hide();
  showTimes();
  // Set directly, because showSelection returns early while FileDuration is 0 and would leave the
  // old marks.
  Preview->trcPreview->SetSelection(0, 0);
  // Without a valid row opened_ stays false, so the times read zero and Ok stores nothing.
  if (row_ < 0 || row_ >= files_.Count()) return;
  const TlvFilesRecord &rec = files_.At(row_).Record;
  Preview->SetRenderJob(RenderJobOf(rec));
  // The lines below rely on FileOpened having been handled when Open returns: FFPlayerFileOpen
  // sets FileDuration and zeroes both times, and the record's trim is then laid over them.
  // Applying the trim before Open would lose it.
  if (!Preview->Open(rec.SourceFile)) {
    lblError->setText(Preview->LastError());
    lblError->show();
    return;
  }
  opened_ = true;
  const std::string shown = ProgressFileText(rec.SourceFile);
  // The tooltip carries the whole path, even where the label shows another text for it.
  lblSourceName->setText(QString::fromStdString(shown == rec.SourceFile ? shown : shown + "  "));
  lblSourceName->setToolTip(QString::fromStdString(rec.SourceFile));
  if (rec.TrimStart >= 0) StartPos = rec.TrimStart;
  // The record stores a length, the dialog an end: a start of 10 s and a length of 30 s give an
  // EndPos of 40000000. A length of 0 or less means up to the end of the file.
  EndPos = rec.TrimLength > 0 ? rec.TrimStart + rec.TrimLength : FileDuration;
  showTimes();
  showSelection();
}

// Runs from within Open, while opened_ is still false, so showTimes writes zeros here; FormShow
// shows the real times afterwards.
void TfrmTrim::FFPlayerFileOpen(int64_t ADuration) {
  FileDuration = ADuration;
  StartPos = EndPos = 0;
  showTimes();
}

void TfrmTrim::showTimes() {
  if (!opened_) {
    for (QLineEdit *e : {edtStart, edtEnd, edtTrimLength}) e->setText("00:00:00");
    return;
  }
  edtStart->setText(playTime(StartPos));
  edtEnd->setText(playTime(EndPos));
  // The length Ok would convert, fallbacks included, so that the field never promises a
  // range that will not be kept.
  const TTrimChoice trim = TrimOfChoice(StartPos, EndPos, FileDuration);
  // A TrimLength of 0 or less stands for the rest of the file: with 60 s of duration, a TrimStart
  // of 20 s and no length, the field shows 40 s. The lower bound of 0 covers a start beyond the
  // duration.
  const int64_t length =
      trim.TrimLength > 0 ? trim.TrimLength : std::max<int64_t>(FileDuration - trim.TrimStart, 0);
  edtTrimLength->setText(playTime(length));
}

void TfrmTrim::showSelection() {
  // The marks stand at the chosen times, not where the bar's handle happened to be.
  if (FileDuration <= 0) return;
  const int64_t max = Preview->trcPreview->maximum();
  // Scales a time to the bar in 64 bits, multiplying before dividing: with a maximum of 1000 and
  // 60 s of duration, 15 s lands at 250. The clamp keeps a time past the end on the bar.
  auto at = [&](int64_t t) { return int(max * std::clamp<int64_t>(t, 0, FileDuration) / FileDuration); };
  Preview->trcPreview->SetSelection(at(StartPos), at(EndPos));
}

void TfrmTrim::btnOk1Click() {
  const int64_t p = Preview->Position();
  // A position of 0 or less changes nothing; Reset is the way back to a start of 0. The order of
  // start and end is not checked here, since showTimes displays what TrimOfChoice makes of the
  // pair.
  if (p <= 0) return;
  StartPos = p;
  showTimes();
  showSelection();
}

void TfrmTrim::btnOk2Click() {
  const int64_t p = Preview->Position();
  // Ignoring 0 keeps the earlier end instead of making an empty range.
  if (p <= 0) return;
  EndPos = p;
  showTimes();
  showSelection();
}

// Chooses the whole file in the dialog only; the record changes when Ok is pressed.
void TfrmTrim::btnResetClick() {
  StartPos = 0;
  EndPos = FileDuration;
  showTimes();
  showSelection();
}

void TfrmTrim::btnOkClick() {
  // A file that did not open, or a row no longer in the list, leaves the record as it was; the
  // dialog still closes as accepted.
  if (opened_ && row_ >= 0 && row_ < files_.Count()) {
    const TTrimChoice trim = TrimOfChoice(StartPos, EndPos, FileDuration);
    TlvFilesRecord &rec = files_.Record(row_);
    rec.TrimStart = trim.TrimStart;
    rec.TrimLength = trim.TrimLength;
    // The model is told once, after both fields are written, so its listeners never see a new
    // start with an old length.
    files_.RecordChanged(row_);
  }
  accept();
}
