// The formats panel: the format picker and the ten parameter controls, filled from the
// profile and the picks, their key filters and checks, the picks each change writes, and the
// output folder with Brows and Open.
#include "ui/formats_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "formats/catalogue.h"
#include "formats/global.h"
#include "formats/format_picks.h"
#include "formats/inifile.h"
#include "formats/profile.h"
#include "formats/settings.h"
#include "ui/format_picker.h"
#include "ui/services.h"

namespace {

QComboBox *combo(QWidget *parent, const char *name, bool editable) {
  auto *c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(editable);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMaxVisibleItems(50); // every item shows in the drop-down
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

QPushButton *pushButton(QWidget *parent, const char *name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

// A box of labelled controls in two columns of label and control; a last control alone in
// its row takes the row's whole width, so that its texts are never cut.
void arrange(QGroupBox *box, const std::vector<std::pair<const char *, QWidget *>> &controls) {
  auto *grid = new QGridLayout(box);
  grid->setContentsMargins(6, 2, 6, 4);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(3);
  for (size_t i = 0; i < controls.size(); ++i) {
    const int row = static_cast<int>(i / 2), col = static_cast<int>(i % 2) * 2;
    const bool alone = col == 0 && i + 1 == controls.size();
    grid->addWidget(new QLabel(controls[i].first, box), row, col);
    if (alone) grid->addWidget(controls[i].second, row, col + 1, 1, 3, Qt::AlignLeft);
    else grid->addWidget(controls[i].second, row, col + 1);
  }
  grid->setColumnStretch(3, 1);
}

} // namespace

TFormatsPanel::TFormatsPanel(QWidget *parent, QWidget *overlay) : QWidget(parent), overlay_(overlay) {
  setObjectName("pnlFormats");
  buildControls();
  connectControls();
}

void TFormatsPanel::buildControls() {
  grpbxVideo = new QGroupBox("Video Options", this);
  grpbxVideo->setObjectName("grpbxVideo");
  cmbVideoSize = combo(grpbxVideo, "cmbVideoSize", true);
  cmbVideoEncoder = combo(grpbxVideo, "cmbVideoEncoder", false);
  cmbVideoBitRate = combo(grpbxVideo, "cmbVideoBitRate", true);
  cmbFrameRate = combo(grpbxVideo, "cmbFrameRate", false);
  cmbZoom = combo(grpbxVideo, "cmbZoom", false);
  arrange(grpbxVideo, {{"Frame Size:", cmbVideoSize},
                       {"Encoder:", cmbVideoEncoder},
                       {"BitRate (Kbps):", cmbVideoBitRate},
                       {"FrameRate (Fps):", cmbFrameRate},
                       {"Zoom:", cmbZoom}});

  grpbxAudio = new QGroupBox("Audio Options", this);
  grpbxAudio->setObjectName("grpbxAudio");
  cmbSamplerate = combo(grpbxAudio, "cmbSamplerate", true);
  cmbAudioEncoder = combo(grpbxAudio, "cmbAudioEncoder", false);
  cmbAudioBitRate = combo(grpbxAudio, "cmbAudioBitRate", true);
  cmbChannel = combo(grpbxAudio, "cmbChannel", false);
  cmbVolume = combo(grpbxAudio, "cmbVolume", false);
  combos_[pcVideoSize] = cmbVideoSize;
  combos_[pcVideoBitRate] = cmbVideoBitRate;
  combos_[pcFrameRate] = cmbFrameRate;
  combos_[pcVideoEncoder] = cmbVideoEncoder;
  combos_[pcZoom] = cmbZoom;
  combos_[pcSampleRate] = cmbSamplerate;
  combos_[pcAudioBitRate] = cmbAudioBitRate;
  combos_[pcAudioEncoder] = cmbAudioEncoder;
  combos_[pcChannel] = cmbChannel;
  combos_[pcVolume] = cmbVolume;
  arrange(grpbxAudio, {{"SampleRate (Hz):", cmbSamplerate},
                       {"Encoder:", cmbAudioEncoder},
                       {"BitRate (Kbps):", cmbAudioBitRate},
                       {"Channel:", cmbChannel},
                       {"Volume:", cmbVolume}});

  grpOutput = new QGroupBox(this);
  grpOutput->setObjectName("grpOutput");
  edt1 = new QLineEdit(grpOutput);
  edt1->setObjectName("edt1");
  edt1->setReadOnly(true);
  imgbtn1 = new QToolButton(grpOutput);
  imgbtn1->setObjectName("imgbtn1");
  imgbtn1->setArrowType(Qt::UpArrow);
  btnDefault = pushButton(grpOutput, "btnDefault", "Default");
  edDirectory = new QLineEdit(grpOutput);
  edDirectory->setObjectName("edDirectory");
  edDirectory->setToolTip("Type a folder and press Enter, or choose one with Brows");
  btnBrows = pushButton(grpOutput, "btnBrows", "Brows");
  btnOpen = pushButton(grpOutput, "btnOpen", "Open");
  SpeedButton1 = new QToolButton(grpOutput);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("&Start");
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  SpeedButton1->setIconSize(QSize(22, 22));
  SpeedButton1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  SpeedButton1->setMinimumSize(72, 54);
  auto *grid = new QGridLayout(grpOutput);
  grid->setContentsMargins(8, 6, 8, 6);
  grid->setVerticalSpacing(4);
  grid->addWidget(new QLabel("Output Format:", grpOutput), 0, 0);
  auto *format = new QHBoxLayout;
  format->setSpacing(0);
  format->addWidget(edt1, 1);
  format->addWidget(imgbtn1);
  grid->addLayout(format, 0, 1);
  grid->addWidget(btnDefault, 0, 2);
  grid->addWidget(new QLabel("Output Directory:", grpOutput), 1, 0);
  grid->addWidget(edDirectory, 1, 1);
  auto *folderButtons = new QHBoxLayout;
  folderButtons->addWidget(btnBrows);
  folderButtons->addWidget(btnOpen);
  grid->addLayout(folderButtons, 1, 2);
  grid->addWidget(SpeedButton1, 0, 3, 2, 1);
  grid->setColumnStretch(1, 1);

  QPalette light = edt1->palette();
  light.setColor(QPalette::Base, PickerBackground);
  edt1->setPalette(light);
  edDirectory->setPalette(light);

  lst1 = new TFormatPicker(overlay_);
  lst1->setFixedWidth(PickerWidth);
  lst1->hide();

  auto *boxes = new QHBoxLayout;
  boxes->setSpacing(6);
  boxes->addWidget(grpbxVideo, 1);
  boxes->addWidget(grpbxAudio, 1);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(boxes);
  column->addWidget(grpOutput);
}

void TFormatsPanel::LoadSettings() {
  TAppSettings settings;
  filling_ = true;
  edDirectory->setText(QString::fromStdString(settings.OutPutDir()));
  filling_ = false;
  // The code drives the controls and the output: the name shown is always the code's own.
  const int code = settings.FormatCode();
  const std::string name = FormatDisplayName(code);
  CurrentFormatCode = std::to_string(code);
  CurrentFormatName = name.empty() ? settings.FormatName() : name;
  FillFormatCatalogue();
}

void TFormatsPanel::message(const QString &text, const QString &caption, int icon) {
  UiServices().Message(this, text, caption, static_cast<TMsgIcon>(icon), QMessageBox::Ok);
}

namespace {

constexpr const char *groupStatesSection = "lstformat";

int formatCodeOf(const std::string &text) { return std::atoi(text.c_str()); }

QString appTitle() { return QString::fromStdString(GlobalObject().AppTitle()); }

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

std::string TFormatsPanel::ReadPick(const std::string &key, const std::string &def) const {
  return picks_.Loaded() ? picks_.Pick(key, def) : def;
}

void TFormatsPanel::FillFormatCatalogue() {
  FillFormatNames();
  lst1->hide();
  lst1->ClearRows();
  const TIniFile settings(GlobalObject().SettingsFile());
  for (const TFormatGroup &group : FormatGroups()) {
    const bool collapsed =
        settings.ReadBool(groupStatesSection, std::to_string(group.Number), true);
    lst1->AppendGroup(group.Number, group.Header, true);
    if (!collapsed) lst1->ExpandGroup(lst1->count() - 1, 30);
  }
  const QString name = QString::fromStdString(CurrentFormatName);
  if (edt1->text() != name) edt1->setText(name); // runs edt1Change
  else edt1Change();
  lst1->setCurrentRow(lst1->RowOfName(name));
}

int TFormatsPanel::selectChosenRow() {
  // The picker always opens on the chosen format: its group opens when it was collapsed.
  const QString name = QString::fromStdString(CurrentFormatName);
  int row = lst1->RowOfName(name);
  if (row < 0) {
    const int group = FormatGroupOf(std::atoi(CurrentFormatCode.c_str()));
    for (int i = 0; i < lst1->count(); ++i) {
      const TItemInfo info = lst1->Info(i);
      if (info.IsGroupRow && info.Code == group && info.Collapsed) {
        lst1->ExpandGroup(i, 30);
        break;
      }
    }
    row = lst1->RowOfName(name);
  }
  lst1->setCurrentRow(row);
  return row;
}

void TFormatsPanel::SaveGroupStates() {
  TIniFile settings(GlobalObject().SettingsFile());
  for (int i = 0; i < lst1->count(); ++i) {
    const TItemInfo info = lst1->Info(i);
    if (info.IsGroupRow)
      settings.WriteBool(groupStatesSection, std::to_string(info.Code), info.Collapsed);
  }
}

void TFormatsPanel::ShowPicker(bool putName, bool movePointer) {
  const QString name = QString::fromStdString(CurrentFormatName);
  if (putName && edt1->text() != name) edt1->setText(name);
  const int row = selectChosenRow();
  const QPoint edtTop = edt1->mapTo(overlay_, QPoint(0, 0));
  const int height = lst1->FittingHeight();
  lst1->setGeometry(edtTop.x(), edtTop.y() - height, PickerWidth, height);
  lst1->show();
  lst1->raise();
  if (row >= 0) lst1->scrollToItem(lst1->item(row));
  if (movePointer && row >= 0)
    QCursor::setPos(lst1->viewport()->mapToGlobal(lst1->visualItemRect(lst1->item(row)).center()));
  lst1->setFocus();
}

void TFormatsPanel::HidePicker() { lst1->hide(); }

void TFormatsPanel::ChooseFormat(int pickerRow) {
  const TItemInfo info = lst1->Info(pickerRow);
  if (!info.IsFormatRow) return;
  const QString name = lst1->item(pickerRow)->text();
  TAppSettings settings;
  settings.SetFormatName(name.toStdString());
  settings.SetFormatCode(info.Code);
  CurrentFormatName = name.toStdString();
  CurrentFormatCode = std::to_string(info.Code);
  if (edt1->text() != name) edt1->setText(name);
  else edt1Change(); // the same format chosen again refills the controls
  HidePicker();
  emit FormatChanged();
}

void TFormatsPanel::render() {
  filling_ = true;
  for (int c = 0; c < PickControlCount; ++c) {
    const TPickControlState &state = picks_.Control(TPickControl(c));
    QComboBox *combo = combos_[c];
    combo->clear();
    for (const std::string &item : state.Items) combo->addItem(QString::fromStdString(item));
    combo->setCurrentIndex(state.Selected);
    if (state.Selected < 0 && combo->isEditable()) combo->setEditText(QString::fromStdString(state.Text));
    combo->setEnabled(state.Enabled);
    // As wide as its longest item, so that no text is cut ("MPEG2VID", "stereo 2 channels").
    combo->setMinimumWidth(std::max(64, combo->sizeHint().width()));
  }
  // A group that is off shows its texts in the system's grey.
  for (int c = 0; c < PickControlCount; ++c) {
    QComboBox *combo = combos_[c];
    QPalette pal = combo->palette();
    pal.setColor(QPalette::Text, combo->isEnabled() ? QColor(Qt::black)
                                                    : palette().color(QPalette::Disabled, QPalette::Text));
    combo->setPalette(pal);
  }
  filling_ = false;
}

void TFormatsPanel::show(TPickControl control, const TPickResult &result) {
  if (result.Message)
    message(QString::fromStdString(result.Message->Text), QString::fromStdString(result.Message->Caption),
            int(iconOf(result.Message->Icon)));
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

void TFormatsPanel::edt1Change() {
  picks_.Load(formatCodeOf(CurrentFormatCode));
  render();
}

bool TFormatsPanel::eventFilter(QObject *watched, QEvent *event) {
  // The picker closes on a press anywhere but on itself, its arrow and the format field.
  if (event->type() == QEvent::MouseButtonPress && lst1->isVisible()) {
    auto *w = qobject_cast<QWidget *>(watched);
    const auto *me = static_cast<QMouseEvent *>(event);
    if (w && me->button() == Qt::LeftButton && w->window() == window() && w != imgbtn1 && w != edt1 &&
        w != lst1 && !lst1->isAncestorOf(w))
      HidePicker();
  }
  if (watched == edt1 && event->type() == QEvent::MouseButtonPress) {
    if (lst1->isVisible()) HidePicker();
    else ShowPicker(false, true);
    return true;
  }
  if (watched == edt1 && event->type() == QEvent::MouseButtonDblClick) {
    if (lst1->isVisible()) HidePicker();
    else ShowPicker(true, false);
    return true;
  }
  if (watched == cmbVideoSize && event->type() == QEvent::FocusOut) {
    const auto *fe = static_cast<QFocusEvent *>(event);
    if (fe->reason() != Qt::PopupFocusReason) cmbVideoSizeExit();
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
        message(QString::fromStdString(check.Message->Text), appTitle(), int(iconOf(check.Message->Icon)));
      UiServices().Beep();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFormatsPanel::cmbVideoSizeExit() {
  // A format without video offers no frame size: there is nothing to check or store.
  if (!cmbVideoSize->isEnabled() || !picks_.Loaded()) return;
  show(pcVideoSize, picks_.LeaveFrameSize(cmbVideoSize->currentText().toStdString()));
}

void TFormatsPanel::picked(TPickControl control, int index) {
  if (filling_ || index < 0 || !picks_.Loaded()) return;
  show(control, picks_.PickItem(control, index));
}

void TFormatsPanel::edited(TPickControl control) {
  if (filling_ || !picks_.Loaded()) return;
  show(control, picks_.EditNumber(control, combos_[control]->currentText().toStdString()));
}

void TFormatsPanel::btnDefaultClick() {
  const std::vector<TPickMessage> messages = picks_.Default();
  render();
  for (const TPickMessage &m : messages)
    message(QString::fromStdString(m.Text), QString::fromStdString(m.Caption), int(iconOf(m.Icon)));
}

void TFormatsPanel::btnBrowsClick() {
  const QString chosen =
      UiServices().GetExistingDirectory(this, "Output Directory", edDirectory->text());
  if (chosen.isEmpty() || chosen == edDirectory->text()) return;
  TAppSettings().SetOutPutDir(chosen.toStdString());
  filling_ = true;
  edDirectory->setText(chosen);
  filling_ = false;
  emit OutputFolderChanged();
}

void TFormatsPanel::btnOpenClick() {
  if (edDirectory->text().size() <= 2) return;
  UiServices().OpenFolder(QString::fromStdString(TAppSettings().OutPutDir()));
}

void TFormatsPanel::connectControls() {
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { emit StartClicked(); });

  connect(edt1, &QLineEdit::textChanged, this, [this] { edt1Change(); });
  connect(imgbtn1, &QToolButton::clicked, this, [this] {
    if (lst1->isVisible()) HidePicker();
    else ShowPicker(true, false);
  });
  connect(lst1, &TFormatPicker::FormatChosen, this, [this](int row) { ChooseFormat(row); });
  connect(lst1, &TFormatPicker::Clicked, this, [this] {
    const QPoint edtTop = edt1->mapTo(overlay_, QPoint(0, 0));
    const int height = lst1->FittingHeight();
    lst1->setGeometry(edtTop.x(), edtTop.y() - height, PickerWidth, height);
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) HidePicker();
  });
  // One application-wide filter serves the picker, the format field and the key filters.
  qApp->installEventFilter(this);

  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnBrows, &QPushButton::clicked, this, [this] { btnBrowsClick(); });
  connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  // A typed folder counts once the user confirms it; one that cannot be made is refused
  // with its reason and the field shows the stored folder again.
  connect(edDirectory, &QLineEdit::editingFinished, this, [this] {
    if (filling_) return;
    const QString typed = QDir::cleanPath(edDirectory->text().trimmed());
    const QString stored = QString::fromStdString(TAppSettings().OutPutDir());
    if (typed == QDir::cleanPath(stored)) return;
    if (typed.isEmpty() || !QDir().mkpath(typed) || !QFileInfo(typed).isWritable()) {
      message("Cannot use the output folder " + typed +
                  ": it cannot be made, or you may not write to it.",
              "Warning", int(TMsgIcon::Warning));
      filling_ = true;
      edDirectory->setText(stored);
      filling_ = false;
      return;
    }
    const QString absolute = QFileInfo(typed).absoluteFilePath();
    TAppSettings().SetOutPutDir(absolute.toStdString());
    filling_ = true;
    edDirectory->setText(absolute);
    filling_ = false;
    emit OutputFolderChanged();
  });

  // Picking an item of a list and typing into a number field write at once; the frame size
  // typed is checked when the field is left.
  connect(cmbVideoSize, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { picked(pcVideoSize, i); });
  for (TPickControl c : {pcVideoBitRate, pcSampleRate, pcAudioBitRate})
    connect(combos_[c], &QComboBox::editTextChanged, this, [this, c] { edited(c); });
  for (TPickControl c : {pcFrameRate, pcVideoEncoder, pcZoom, pcAudioEncoder, pcChannel, pcVolume})
    connect(combos_[c], &QComboBox::currentIndexChanged, this, [this, c](int i) { picked(c, i); });
}
