// The profile settings dialog: the format field with its picker opening below it, the two
// parameter boxes on a picks model that writes nothing before Ok, Default, Ok and Cancel.
#include "ui/frm_settings.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "formats/catalogue.h"
#include "formats/global.h"
#include "formats/settings.h"
#include "ui/controls.h"
#include "ui/format_picker.h"
#include "ui/pick_boxes.h"

namespace {

} // namespace

// Builds the controls and wires them once, loading nothing: FormShow fills them at each opening
// the program makes. CurrentFormatName and CurrentFormatCode hold the choice, picks_ holds the
// parameters, and the picker and the boxes only show and change these. Edits stay in the dialog
// until btnOkClick commits the picks and then stores the settings.
TfrmSettings::TfrmSettings(QWidget *parent) : QDialog(parent) {
  setObjectName("frmSettings");
  setWindowTitle("Settings");
  resize(475, 370);
  // Set before the boxes get the model, so that no edit made through them can be written early.
  picks_.HoldWrites(true);

  edt1 = new QLineEdit(this);
  edt1->setObjectName("edt1");
  edt1->setReadOnly(true);
  edt1->setCursor(Qt::ArrowCursor); // a field to click, not to type into
  QPalette light = edt1->palette();
  light.setColor(QPalette::Base, PickerBackground);
  edt1->setPalette(light);
  imgbtn1 = new QToolButton(this);
  imgbtn1->setObjectName("imgbtn1");
  imgbtn1->setArrowType(Qt::DownArrow);
  auto *format = new QHBoxLayout;
  format->setSpacing(0);
  format->addWidget(new QLabel("Output Format:", this));
  format->addSpacing(6);
  format->addWidget(edt1, 1);
  format->addWidget(imgbtn1);

  Boxes = new TPickBoxes(this, picks_, TPickBoxes::ncOnLeave);

  btnDefault = NamedButton(this, "btnDefault", "&Default");
  btnOk = NamedButton(this, "btnOk", "&Ok");
  btnCancel = NamedButton(this, "btnCancel", "&Cancel");
  QHBoxLayout *buttons = DialogButtons(btnDefault, btnOk, btnCancel);

  auto *column = new QVBoxLayout(this);
  column->addLayout(format);
  column->addWidget(Boxes->grpbxVideo);
  column->addWidget(Boxes->grpbxAudio);
  column->addStretch();
  column->addLayout(buttons);

  // Made last, so that it lies above every other control when it opens.
  lst1 = new TFormatPicker(this);
  lst1->setFixedWidth(PickerWidth);
  lst1->hide();

  // A QLineEdit has no clicked signal, so presses on the field are caught in eventFilter.
  edt1->installEventFilter(this);
  connect(imgbtn1, &QToolButton::clicked, this, [this] {
    if (lst1->isVisible()) HidePicker();
    else ShowPicker();
  });
  connect(lst1, &TFormatPicker::FormatChosen, this, [this](int row) { ChooseFormat(row); });
  connect(lst1, &TFormatPicker::Clicked, this,
          [this] { lst1->PlaceAt(edt1, this, false, SettingsPickerMaxHeight); });
  // Any state but active closes the list; becoming active again does not reopen it.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) HidePicker();
  });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  // Cancel has nothing to undo: the picks are still held and the next opening reloads them.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSettings::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, for example when a minimized window is
  // restored. Reloading then would throw away the edits in progress.
  if (event->spontaneous()) return;
  // A press anywhere else in the dialog closes the picker.
  qApp->installEventFilter(this);
  FormShow();
}

void TfrmSettings::hideEvent(QHideEvent *event) {
  qApp->removeEventFilter(this);
  HidePicker();
  QDialog::hideEvent(event);
}

void TfrmSettings::FormShow() {
  HidePicker();
  const TAppSettings settings;
  // The groups start as stored; folding done in the list goes back to the settings only in
  // btnOkClick.
  lst1->FillCatalogue([&settings](int group) { return settings.GroupCollapsed(group); });
  // The code decides what is edited: the name shown is always the code's own.
  const int code = settings.FormatCode();
  const std::string name = FormatDisplayName(code);
  // The code is kept as text made by to_string, so the atoi calls elsewhere give back the same
  // number.
  CurrentFormatCode = std::to_string(code);
  // An empty display name means the code yields none; the stored name then stands in for it.
  CurrentFormatName = name.empty() ? settings.FormatName() : name;
  edt1->setText(QString::fromStdString(CurrentFormatName));
  loadPicks();
}

// Holds writes, loads the picks of CurrentFormatCode, then renders. Render comes last because the
// boxes show what the model holds, so CurrentFormatCode must be set before this is called.
void TfrmSettings::loadPicks() {
  picks_.HoldWrites(true);
  picks_.Load(std::atoi(CurrentFormatCode.c_str()));
  Boxes->Render();
}

// Selects the dialog's current format each time, so a list left on another row opens on the right
// one. Scrolling waits until the list has its size and is shown, and is skipped when no row is
// current.
void TfrmSettings::ShowPicker() {
  lst1->SelectFormat(QString::fromStdString(CurrentFormatName),
                     std::atoi(CurrentFormatCode.c_str()));
  lst1->PlaceAt(edt1, this, false, SettingsPickerMaxHeight);
  lst1->show();
  lst1->raise();
  if (lst1->currentItem()) lst1->scrollToItem(lst1->currentItem());
  lst1->setFocus();
}

void TfrmSettings::HidePicker() { lst1->hide(); }

void TfrmSettings::ChooseFormat(int pickerRow) {
  const TItemInfo info = lst1->Info(pickerRow);
  // A row that is no format, such as a group's, changes nothing and leaves the list open.
  if (!info.IsFormatRow) return;
  CurrentFormatName = lst1->item(pickerRow)->text().toStdString();
  CurrentFormatCode = std::to_string(info.Code);
  edt1->setText(QString::fromStdString(CurrentFormatName));
  HidePicker();
  loadPicks();
}

bool TfrmSettings::eventFilter(QObject *watched, QEvent *event) {
  // The button and the field toggle the list themselves. If a press on them closed it here as
  // well, the toggle would find it hidden and open it again.
  if (lst1->PressClosesList(watched, event, {imgbtn1, edt1})) HidePicker();
  if (watched == edt1 && event->type() == QEvent::MouseButtonPress) {
    if (lst1->isVisible()) HidePicker();
    else ShowPicker();
    // True ends the press here. While the application filter is installed it sees the press first,
    // and passing it on would let the field's own filter toggle the list a second time.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmSettings::btnDefaultClick() {
  picks_.SelectDefaults();
  Boxes->Render();
}

void TfrmSettings::btnOkClick() {
  // Typed values reach the picks when their field is left; Enter on Ok leaves none.
  if (!Boxes->CheckTyped()) return;
  // Whatever messages Commit returns are shown, and the dialog still goes on to store the format
  // and close.
  Boxes->ShowMessages(picks_.Commit(CurrentFormatName));
  picks_.HoldWrites(true);
  TAppSettings settings;
  for (const auto &[group, collapsed] : lst1->GroupStates())
    settings.SetGroupCollapsed(group, collapsed);
  settings.SetFormatName(CurrentFormatName);
  settings.SetFormatCode(std::atoi(CurrentFormatCode.c_str()));
  accept();
}
