// The parameter boxes: the ten lists laid out in two boxes, filled from the picks model,
// their key filters, the checks when a field is left, and the messages of each change.
#include "ui/pick_boxes.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "formats/global.h"
#include "ui/services.h"

void DrawEntriesAsItemView(QComboBox *list) { list->setItemDelegate(new QStyledItemDelegate(list)); }

namespace {

QComboBox *combo(QWidget *parent, const char *name, bool editable) {
  auto *c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(editable);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMaxVisibleItems(50); // every item shows in the drop-down
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  DrawEntriesAsItemView(c);
  return c;
}

struct TBoxEntry {
  TPickControl Control;
  const char *Name, *Label;
};

constexpr TBoxEntry videoEntries[] = {{pcVideoSize, "cmbVideoSize", "Frame Size:"},
                                      {pcVideoEncoder, "cmbVideoEncoder", "Encoder:"},
                                      {pcVideoBitRate, "cmbVideoBitRate", "BitRate (Kbps):"},
                                      {pcFrameRate, "cmbFrameRate", "FrameRate (Fps):"},
                                      {pcZoom, "cmbZoom", "Zoom:"}};
constexpr TBoxEntry audioEntries[] = {{pcSampleRate, "cmbSamplerate", "SampleRate (Hz):"},
                                      {pcAudioEncoder, "cmbAudioEncoder", "Encoder:"},
                                      {pcAudioBitRate, "cmbAudioBitRate", "BitRate (Kbps):"},
                                      {pcChannel, "cmbChannel", "Channel:"},
                                      {pcVolume, "cmbVolume", "Volume:"}};

TMsgIcon iconOf(TPickIcon icon) {
  switch (icon) {
  case piInformation:
    return TMsgIcon::Information;
  case piError:
    return TMsgIcon::Error;
  case piWarning:
    break;
  }
  return TMsgIcon::Warning;
}

} // namespace

TPickBoxes::TPickBoxes(QWidget *parent, TFormatPicks &picks, TNumberCheck numbers)
    : QObject(parent), parent_(parent), picks_(picks), numbers_(numbers) {
  // A box of labelled lists in two columns of label and list; a last list alone in its row
  // takes the row's whole width, so that its texts are never cut.
  auto build = [this, parent](const char *name, const char *title, const auto &entries) {
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    const int n = static_cast<int>(std::size(entries));
    for (int i = 0; i < n; ++i) {
      const TBoxEntry &e = entries[i];
      QComboBox *c = combo(box, e.Name, picks_.Control(e.Control).Editable);
      combos_[e.Control] = c;
      const int row = i / 2, col = (i % 2) * 2;
      grid->addWidget(new QLabel(e.Label, box), row, col);
      if (col == 0 && i + 1 == n) grid->addWidget(c, row, col + 1, 1, 3, Qt::AlignLeft);
      else grid->addWidget(c, row, col + 1);
    }
    grid->setColumnStretch(3, 1);
    return box;
  };
  grpbxVideo = build("grpbxVideo", "Video Options", videoEntries);
  grpbxAudio = build("grpbxAudio", "Audio Options", audioEntries);

  for (QComboBox *c : combos_)
    if (c->isEditable()) c->lineEdit()->installEventFilter(this);
  combos_[pcVideoSize]->installEventFilter(this);
  if (numbers_ == ncOnLeave)
    for (TPickControl c : {pcVideoBitRate, pcSampleRate, pcAudioBitRate})
      combos_[c]->installEventFilter(this);

  // Picking an item of a list passes it on at once; the frame size typed is checked when
  // the field is left, the numbers typed as the owner chose.
  connect(combos_[pcVideoSize], qOverload<int>(&QComboBox::activated), this,
          [this](int i) { picked(pcVideoSize, i); });
  for (TPickControl c : {pcVideoBitRate, pcSampleRate, pcAudioBitRate}) {
    if (numbers_ == ncOnChange)
      connect(combos_[c], &QComboBox::editTextChanged, this, [this, c] { edited(c); });
    else
      connect(combos_[c], qOverload<int>(&QComboBox::activated), this, [this, c] { edited(c); });
  }
  for (TPickControl c : {pcFrameRate, pcVideoEncoder, pcZoom, pcAudioEncoder, pcChannel, pcVolume})
    connect(combos_[c], &QComboBox::currentIndexChanged, this, [this, c](int i) { picked(c, i); });
}

void TPickBoxes::Render() {
  filling_ = true;
  for (int c = 0; c < PickControlCount; ++c) {
    const TPickControlState &state = picks_.Control(TPickControl(c));
    QComboBox *combo = combos_[c];
    combo->clear();
    for (const std::string &item : state.Items) combo->addItem(QString::fromStdString(item));
    combo->setCurrentIndex(state.Selected);
    if (state.Selected < 0 && combo->isEditable())
      combo->setEditText(QString::fromStdString(state.Text));
    combo->setEnabled(state.Enabled);
    // As wide as its longest item, so that no text is cut ("MPEG2VID", "stereo 2 channels").
    combo->setMinimumWidth(std::max(64, combo->sizeHint().width()));
    // A group that is off shows its texts in the system's grey.
    QPalette pal = combo->palette();
    pal.setColor(QPalette::Text, combo->isEnabled()
                                     ? QColor(Qt::black)
                                     : parent_->palette().color(QPalette::Disabled, QPalette::Text));
    combo->setPalette(pal);
  }
  filling_ = false;
}

void TPickBoxes::showMessage(const TPickMessage &m) {
  UiServices().Message(parent_, QString::fromStdString(m.Text), QString::fromStdString(m.Caption),
                       iconOf(m.Icon), QMessageBox::Ok);
}

void TPickBoxes::ShowMessages(const std::vector<TPickMessage> &messages) {
  for (const TPickMessage &m : messages) showMessage(m);
}

void TPickBoxes::show(TPickControl control, const TPickResult &result) {
  if (result.Message) showMessage(*result.Message);
  QComboBox *combo = combos_[control];
  filling_ = true;
  if (result.SelectIndex) combo->setCurrentIndex(*result.SelectIndex);
  if (result.ShowText) {
    const int i = combo->findText(QString::fromStdString(*result.ShowText), Qt::MatchFixedString);
    if (i >= 0) combo->setCurrentIndex(i);
    else combo->setEditText(QString::fromStdString(*result.ShowText));
  }
  filling_ = false;
}

void TPickBoxes::LeaveFrameSize() {
  // A format without video offers no frame size: there is nothing to check or store.
  QComboBox *size = combos_[pcVideoSize];
  if (!size->isEnabled() || !picks_.Loaded()) return;
  const TPickResult r = picks_.LeaveFrameSize(size->currentText().toStdString());
  show(pcVideoSize, r);
  if (r.Message && numbers_ == ncOnLeave) size->setFocus(Qt::OtherFocusReason);
}

bool TPickBoxes::CheckTyped() {
  if (!picks_.Loaded()) return true;
  bool valid = true;
  QComboBox *size = combos_[pcVideoSize];
  if (size->isEnabled()) {
    const TPickResult r = picks_.LeaveFrameSize(size->currentText().toStdString());
    show(pcVideoSize, r);
    valid = valid && !r.Message;
  }
  for (TPickControl c : {pcVideoBitRate, pcAudioBitRate, pcSampleRate}) {
    if (!combos_[c]->isEnabled()) continue;
    const TPickResult r = picks_.EditNumber(c, combos_[c]->currentText().toStdString());
    show(c, r);
    valid = valid && !r.Message;
  }
  return valid;
}

void TPickBoxes::picked(TPickControl control, int index) {
  if (filling_ || index < 0 || !picks_.Loaded()) return;
  show(control, picks_.PickItem(control, index));
}

void TPickBoxes::edited(TPickControl control) {
  if (filling_ || !picks_.Loaded()) return;
  show(control, picks_.EditNumber(control, combos_[control]->currentText().toStdString()));
}

bool TPickBoxes::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::FocusOut) {
    // Opening the list's own drop-down is no leaving.
    const auto *fe = static_cast<QFocusEvent *>(event);
    if (fe->reason() != Qt::PopupFocusReason) {
      QComboBox *left = nullptr;
      for (QComboBox *c : combos_)
        if (watched == c) left = c;
      if (left == combos_[pcVideoSize]) {
        LeaveFrameSize();
      } else if (left && left->isEnabled() && picks_.Loaded() &&
                 fe->reason() != Qt::ActiveWindowFocusReason) {
        // Switching to another window is no leaving of the field either.
        for (TPickControl c : {pcVideoBitRate, pcSampleRate, pcAudioBitRate}) {
          if (left != combos_[c]) continue;
          const TPickResult r = picks_.EditNumber(c, left->currentText().toStdString());
          show(c, r);
          // The user stays in the list until its value is valid.
          if (r.Message) left->setFocus(Qt::OtherFocusReason);
        }
      }
    }
  }
  if (event->type() == QEvent::KeyPress) {
    const auto *ke = static_cast<QKeyEvent *>(event);
    const QString typed = ke->text();
    // Only characters are filtered; cursor keys, Delete and Tab work as usual.
    for (int c = 0; c < PickControlCount && typed.size() == 1; ++c) {
      if (!combos_[c]->isEditable() || watched != combos_[c]->lineEdit()) continue;
      const char32_t key = ke->key() == Qt::Key_Backspace ? U'\b' : typed[0].unicode();
      const TKeyCheck check =
          picks_.AcceptKey(TPickControl(c), combos_[c]->currentText().toStdString(), key);
      if (check.Accepted) break;
      if (check.Message)
        UiServices().Message(parent_, QString::fromStdString(check.Message->Text),
                             QString::fromStdString(GlobalObject().AppTitle()),
                             iconOf(check.Message->Icon), QMessageBox::Ok);
      UiServices().Beep();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}
