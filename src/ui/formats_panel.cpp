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
#include "ui/pick_boxes.h"
#include "ui/services.h"

namespace {

// Ties the picker, the parameter boxes and the stored settings to one chosen format, held in
// CurrentFormatName and CurrentFormatCode. A choice in the picker reaches ChooseFormat, which
// stores it and updates those two members; the format field's text change then runs edt1Change,
// which loads the picks and renders the boxes. The constructor only builds and connects, so
// LoadSettings has to run before the controls show a format. The output folder takes a separate
// path: Brows and the typed field each store the folder first and then emit OutputFolderChanged.
QPushButton *pushButton(QWidget *parent, const char *name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

} // namespace

// The order matters: the picker is created as a child of overlay_, and connectControls needs the
// widgets buildControls makes.
TFormatsPanel::TFormatsPanel(QWidget *parent, QWidget *overlay) : QWidget(parent), overlay_(overlay) {
  setObjectName("pnlFormats");
  buildControls();
  connectControls();
}

void TFormatsPanel::buildControls() {
  // The parameter combos are made by boxes_; the members assigned below only point at them.
  boxes_ = new TPickBoxes(this, picks_, TPickBoxes::ncOnChange);
  grpbxVideo = boxes_->grpbxVideo;
  grpbxAudio = boxes_->grpbxAudio;
  cmbVideoSize = boxes_->Combo(pcVideoSize);
  cmbVideoEncoder = boxes_->Combo(pcVideoEncoder);
  cmbVideoBitRate = boxes_->Combo(pcVideoBitRate);
  cmbFrameRate = boxes_->Combo(pcFrameRate);
  cmbZoom = boxes_->Combo(pcZoom);
  cmbSamplerate = boxes_->Combo(pcSampleRate);
  cmbAudioEncoder = boxes_->Combo(pcAudioEncoder);
  cmbAudioBitRate = boxes_->Combo(pcAudioBitRate);
  cmbChannel = boxes_->Combo(pcChannel);
  cmbVolume = boxes_->Combo(pcVolume);

  grpOutput = new QGroupBox(this);
  grpOutput->setObjectName("grpOutput");
  edt1 = new QLineEdit(grpOutput);
  edt1->setObjectName("edt1");
  // The user cannot type here, so a text change means that code has put another format name in.
  // That is what lets textChanged drive the reload of the picks.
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
  // Start spans both rows of the grid, beside the format and the folder.
  grid->addWidget(SpeedButton1, 0, 3, 2, 1);
  grid->setColumnStretch(1, 1);

  QPalette light = edt1->palette();
  light.setColor(QPalette::Base, PickerBackground);
  edt1->setPalette(light);
  edDirectory->setPalette(light);

  // A child of the panel would be clipped to the panel's area; as a child of the overlay the list
  // can extend above it.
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
  // A code without a display name falls back to the stored name. Both members must be set before
  // FillFormatCatalogue, which reads them.
  CurrentFormatName = name.empty() ? settings.FormatName() : name;
  FillFormatCatalogue();
}

void TFormatsPanel::message(const QString &text, const QString &caption, int icon) {
  UiServices().Message(this, text, caption, static_cast<TMsgIcon>(icon), QMessageBox::Ok);
}

namespace {

constexpr const char *groupStatesSection = "lstformat";

// Empty or non-numeric text gives 0.
int formatCodeOf(const std::string &text) { return std::atoi(text.c_str()); }

} // namespace

// Until a format's picks have been loaded, the caller's default is the answer.
std::string TFormatsPanel::ReadPick(const std::string &key, const std::string &def) const {
  return picks_.Loaded() ? picks_.Pick(key, def) : def;
}

// Rebuilds the rows from the catalogue and the saved group states, then refreshes the boxes for
// the current format.
void TFormatsPanel::FillFormatCatalogue() {
  lst1->hide();
  const TIniFile settings(GlobalObject().SettingsFile());
  lst1->FillCatalogue([&settings](int group) {
    // A group with no saved state starts collapsed.
    return settings.ReadBool(groupStatesSection, std::to_string(group), true);
  });
  const QString name = QString::fromStdString(CurrentFormatName);
  // Setting an equal text emits no signal, so that case calls the handler directly. Either way the
  // picks are loaded once.
  if (edt1->text() != name) edt1->setText(name); // runs edt1Change
  else edt1Change();
  // Unlike selectChosenRow, this opens no group: when the format's group is collapsed the row is
  // -1 and nothing is current.
  lst1->setCurrentRow(lst1->RowOfName(name));
}

int TFormatsPanel::selectChosenRow() {
  // The picker always opens on the chosen format: its group opens when it was collapsed.
  return lst1->SelectFormat(QString::fromStdString(CurrentFormatName),
                            std::atoi(CurrentFormatCode.c_str()));
}

// States are read from the header rows, so the list must be filled; an empty list writes nothing.
// A group opened just to show the chosen format is saved as open.
void TFormatsPanel::SaveGroupStates() {
  TIniFile settings(GlobalObject().SettingsFile());
  for (const auto &[group, collapsed] : lst1->GroupStates())
    settings.WriteBool(groupStatesSection, std::to_string(group), collapsed);
}

void TFormatsPanel::ShowPicker(bool putName, bool movePointer) {
  const QString name = QString::fromStdString(CurrentFormatName);
  if (putName && edt1->text() != name) edt1->setText(name);
  // Selecting may open a group and add rows, so it comes before PlaceAt, which derives the height
  // from the row count.
  const int row = selectChosenRow();
  lst1->PlaceAt(edt1, overlay_, true, PickerMaxHeight);
  lst1->show();
  lst1->raise();
  // Scrolling precedes the pointer move, because the row's rectangle depends on the scroll
  // position.
  if (row >= 0) lst1->scrollToItem(lst1->item(row));
  if (movePointer && row >= 0)
    QCursor::setPos(lst1->viewport()->mapToGlobal(lst1->visualItemRect(lst1->item(row)).center()));
  lst1->setFocus();
}

void TFormatsPanel::HidePicker() { lst1->hide(); }

// Header rows and rows outside the list are ignored, so neither can become the stored format.
void TFormatsPanel::ChooseFormat(int pickerRow) {
  const TItemInfo info = lst1->Info(pickerRow);
  if (!info.IsFormatRow) return;
  const QString name = lst1->item(pickerRow)->text();
  TAppSettings settings;
  settings.SetFormatName(name.toStdString());
  settings.SetFormatCode(info.Code);
  // Both members must change before the field does: setText runs edt1Change synchronously, and
  // that loads the picks for CurrentFormatCode.
  CurrentFormatName = name.toStdString();
  CurrentFormatCode = std::to_string(info.Code);
  if (edt1->text() != name) edt1->setText(name);
  else edt1Change(); // the same format chosen again refills the controls
  HidePicker();
  // Emitted last, so listeners already find the new format's picks loaded and its settings stored.
  emit FormatChanged();
}

// Takes the format from CurrentFormatCode, not from the field's text, and loads before rendering
// so that the boxes show the new picks.
void TFormatsPanel::edt1Change() {
  picks_.Load(formatCodeOf(CurrentFormatCode));
  boxes_->Render();
}

bool TFormatsPanel::eventFilter(QObject *watched, QEvent *event) {
  // The picker closes on a press anywhere but on itself, its arrow and the format field.
  if (lst1->PressClosesList(watched, event, {imgbtn1, edt1})) HidePicker();
  // The field is exempt from the closing test above, so a press on an open list's field closes it
  // here. Were it not exempt, the list would already be hidden and this branch would open it
  // again.
  if (watched == edt1 && event->type() == QEvent::MouseButtonPress) {
    if (lst1->isVisible()) HidePicker();
    else ShowPicker(false, true);
    // The press is consumed and does not reach the line edit.
    return true;
  }
  if (watched == edt1 && event->type() == QEvent::MouseButtonDblClick) {
    if (lst1->isVisible()) HidePicker();
    else ShowPicker(true, false);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormatsPanel::cmbVideoSizeExit() { boxes_->LeaveFrameSize(); }

void TFormatsPanel::btnDefaultClick() {
  const std::vector<TPickMessage> messages = picks_.Default();
  // The boxes are redrawn first, so they already show the defaults when the messages appear.
  boxes_->Render();
  boxes_->ShowMessages(messages);
}

void TFormatsPanel::btnBrowsClick() {
  const QString chosen =
      UiServices().GetExistingDirectory(this, "Output Directory", edDirectory->text());
  // An empty answer means no folder was chosen. Choosing the folder already shown writes nothing
  // and emits nothing.
  if (chosen.isEmpty() || chosen == edDirectory->text()) return;
  TAppSettings().SetOutPutDir(chosen.toStdString());
  filling_ = true;
  edDirectory->setText(chosen);
  filling_ = false;
  emit OutputFolderChanged();
}

void TFormatsPanel::btnOpenClick() {
  // A text of two characters or fewer, such as "/" or "C:", opens nothing. Otherwise the stored
  // folder is opened, not text typed but not yet confirmed.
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
  connect(lst1, &TFormatPicker::Clicked, this,
          [this] { lst1->PlaceAt(edt1, overlay_, true, PickerMaxHeight); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    // Closes the list when the user switches to another application.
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
    // Both sides are cleaned, so "/out/" against a stored "/out" counts as unchanged and ends
    // here, before any folder is created.
    if (typed == QDir::cleanPath(stored)) return;
    // The tests run in this order: an empty text never reaches mkpath, which creates missing
    // parents and accepts an existing folder, and writability is asked only once the folder
    // exists.
    if (typed.isEmpty() || !QDir().mkpath(typed) || !QFileInfo(typed).isWritable()) {
      message("Cannot use the output folder " + typed +
                  ": it cannot be made, or you may not write to it.",
              "Warning", int(TMsgIcon::Warning));
      filling_ = true;
      edDirectory->setText(stored);
      filling_ = false;
      return;
    }
    // A relative path is resolved now, so a later change of the working directory cannot move the
    // output folder.
    const QString absolute = QFileInfo(typed).absoluteFilePath();
    TAppSettings().SetOutPutDir(absolute.toStdString());
    filling_ = true;
    edDirectory->setText(absolute);
    filling_ = false;
    emit OutputFolderChanged();
  });
}
