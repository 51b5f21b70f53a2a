// The preferences dialog: its controls, the rules that keep one size and one format chosen
// and the quality's two controls in step, Browse and Open for the folder, Default and Ok.
#include "ui/frm_preference.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "formats/global.h"
#include "formats/settings.h"
#include "ui/controls.h"
#include "ui/services.h"

namespace {

// Shows the stored preferences and writes them back on Ok. FormShow loads every control at each
// showing with the check boxes' signals blocked; after that the toggled and valueChanged
// connections keep the user's changes within the rules. The widgets are the only working copy, so
// Default takes effect only through Ok, and Cancel simply leaves the edits to be overwritten by
// the next load. The folder is the exception: btnBrowsClick stores it as soon as it is chosen.
constexpr const char *qualityHint =
    "Use Compression Quality to set the compression quality of the \r\n"
    "JPEG image when writing out a snapshot jpeg image. Higher compression \r\n"
    "results in a poorer picture quality, but a smaller file size. \r\n\r\n"
    " The higher the Compression Quality value (up to a maximum of 100), \r\n"
    "the better the image quality, but the larger the file size. \r\n"
    "The lower the Compression Quality value (to a minimum of 1),\r\n"
    " the smaller the resulting file size, but at the expense of picture quality.";

// The position in this array is the number stored as the priority, so reordering the names would
// change what existing settings mean.
constexpr const char *priorityNames[] = {"Idle", "Normal", "Lower", "Lowest"};
constexpr int defaultQuality = 20;

} // namespace

TfrmPreference::TfrmPreference(QWidget *parent) : QDialog(parent) {
  setObjectName("frmPreference");
  setWindowTitle("Preference");
  resize(480, 390);

  auto *snap = new QGroupBox("Snapshot", this);
  edtSnapDirectory = new QLineEdit(snap);
  edtSnapDirectory->setObjectName("edtSnapDirectory");
  // The path comes only from the settings, Browse or Default; nothing can be typed here.
  edtSnapDirectory->setReadOnly(true);
  QPalette face = edtSnapDirectory->palette();
  // Base is the colour behind the text; the darker shade shows that the field is not for typing.
  face.setColor(QPalette::Base, palette().color(QPalette::Midlight));
  edtSnapDirectory->setPalette(face);
  btnOpen = NamedButton(snap, "btnOpen", "&Open");
  btnBrows = NamedButton(snap, "btnBrows", "&Brows");
  ckFullSize = NamedCheckBox(snap, "ckFullSize", "Full Size");
  ckSmallSize = NamedCheckBox(snap, "ckSmallSize", "Small Size");
  ckBmp = NamedCheckBox(snap, "ckBmp", "BMP");
  ckJpg = NamedCheckBox(snap, "ckJpg", "JPG");
  trcCmp = new QSlider(Qt::Horizontal, snap);
  trcCmp->setObjectName("trcCmp");
  trcCmp->setRange(1, 100);
  trcCmp->setTickInterval(10);
  trcCmp->setTickPosition(QSlider::TicksBelow);
  spedCmp = new QSpinBox(snap);
  spedCmp->setObjectName("spedCmp");
  // The same range as the slider's. With different limits one control would clamp a value the
  // other accepts, and the two would no longer agree.
  spedCmp->setRange(1, 100);
  // Only the arrows change it; the slider is the other way in.
  if (auto *edit = spedCmp->findChild<QLineEdit *>()) edit->setReadOnly(true);
  spedCmp->setToolTip(qualityHint);
  trcCmp->setToolTip(qualityHint);

  auto *grid = new QGridLayout(snap);
  grid->addWidget(new QLabel("Snapshot folder:", snap), 0, 0);
  grid->addWidget(edtSnapDirectory, 0, 1, 1, 3);
  auto *folderButtons = new QHBoxLayout;
  folderButtons->addWidget(btnOpen);
  folderButtons->addWidget(btnBrows);
  grid->addLayout(folderButtons, 1, 1, 1, 3, Qt::AlignRight);
  grid->addWidget(new QLabel("Snapshot size:", snap), 2, 0);
  grid->addWidget(ckFullSize, 2, 1);
  grid->addWidget(ckSmallSize, 2, 2);
  grid->addWidget(new QLabel("Snapshot format:", snap), 3, 0);
  grid->addWidget(ckBmp, 3, 1);
  grid->addWidget(ckJpg, 3, 2);
  grid->addWidget(new QLabel("Jpg Compression Quality:", snap), 4, 0);
  grid->addWidget(trcCmp, 4, 1, 1, 2);
  grid->addWidget(spedCmp, 4, 3);
  auto *note = new QLabel("(The higher the value, the better the image quality.)", snap);
  grid->addWidget(note, 5, 1, 1, 3);
  grid->setColumnStretch(2, 1);

  auto *priority = new QGroupBox("Work priority", this);
  priority->setObjectName("rdGrpPriority");
  auto *row = new QHBoxLayout(priority);
  // A button group is exclusive by default, so checking one button clears the others; setPriority
  // relies on that and never unchecks anything.
  auto *group = new QButtonGroup(priority);
  for (int i = 0; i < 4; ++i) {
    rdPriority[i] = new QRadioButton(priorityNames[i], priority);
    rdPriority[i]->setObjectName(QString("rdPriority%1").arg(i));
    group->addButton(rdPriority[i], i);
    row->addWidget(rdPriority[i]);
  }

  btnDefault = NamedButton(this, "btnDefault", "&Default");
  btnOk = NamedButton(this, "btnOk", "&Ok");
  btnCancel = NamedButton(this, "btnCancel", "&Cancel");
  QHBoxLayout *buttons = DialogButtons(btnDefault, btnOk, btnCancel);

  auto *column = new QVBoxLayout(this);
  column->addWidget(snap);
  column->addWidget(priority);
  column->addStretch();
  column->addLayout(buttons);

  // In each of these connections the box that changed comes first and its partner second, because
  // the rule switches the first one back on.
  connect(ckFullSize, &QCheckBox::toggled, this, [this] { keepOneChecked(ckFullSize, ckSmallSize); });
  connect(ckSmallSize, &QCheckBox::toggled, this, [this] { keepOneChecked(ckSmallSize, ckFullSize); });
  connect(ckBmp, &QCheckBox::toggled, this, [this] { keepOneChecked(ckBmp, ckJpg); });
  connect(ckJpg, &QCheckBox::toggled, this, [this] {
    // The rule runs first: it may check JPG again, and the two lines after it must see the final
    // state.
    keepOneChecked(ckJpg, ckBmp);
    trcCmp->setEnabled(ckJpg->isChecked());
    spedCmp->setEnabled(ckJpg->isChecked());
  });
  // The two quality controls follow each other; both are bounded to 1..100.
  connect(trcCmp, &QSlider::valueChanged, spedCmp, &QSpinBox::setValue);
  // The circle ends by itself, since setValue with an unchanged value emits nothing: the slider at
  // 40 sets the spin box to 40, which asks the slider for 40 again, and there it stops. qOverload
  // picks the int signal where Qt also has a text one.
  connect(spedCmp, qOverload<int>(&QSpinBox::valueChanged), trcCmp, &QSlider::setValue);
  connect(btnBrows, &QPushButton::clicked, this, [this] { btnBrowsClick(); });
  connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPreference::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example on restoring a minimised window;
  // reloading then would throw away edits not yet confirmed.
  if (!event->spontaneous()) FormShow();
}

// Both boxes may be on, but not both off. With Full Size on and Small Size off, clearing Full Size
// checks it again at once; the toggled signal from that finds it checked and does nothing more.
void TfrmPreference::keepOneChecked(QCheckBox *changed, QCheckBox *other) {
  // At least one size and one format stay chosen: the last one cannot be cleared.
  if (!changed->isChecked() && !other->isChecked()) changed->setChecked(true);
}

void TfrmPreference::setPriority(int index) {
  // Anything outside the four buttons becomes 1, Normal, which also keeps the array index in
  // range.
  if (index < 0 || index > 3) index = 1;
  rdPriority[index]->setChecked(true);
}

int TfrmPreference::Priority() const {
  for (int i = 0; i < 4; ++i)
    if (rdPriority[i]->isChecked()) return i;
  // With no button checked the answer is Normal, the same fallback as in setPriority.
  return 1;
}

void TfrmPreference::FormShow() {
  const TAppSettings settings;
  edtSnapDirectory->setText(QString::fromStdString(settings.SnapOutPutDir()));
  // Set in an order the rules cannot undo: each pair's second box first, when it is on.
  auto load = [](QCheckBox *a, bool aOn, QCheckBox *b, bool bOn) {
    // With signals on, the rule would act on half-loaded pairs: going from only the first box on
    // to only the second, clearing the first would switch it straight back on, and both would end
    // up checked.
    const QSignalBlocker ba(a), bb(b);
    a->setChecked(aOn);
    b->setChecked(bOn);
  };
  load(ckFullSize, settings.SnapFullSize(), ckSmallSize, settings.SnapSmallSize());
  load(ckBmp, settings.SnapBmp(), ckJpg, settings.SnapJpg());
  // The blocked signals also kept the JPG handler from running, so the quality controls are
  // enabled or disabled by hand here.
  trcCmp->setEnabled(ckJpg->isChecked());
  spedCmp->setEnabled(ckJpg->isChecked());
  // The spin box clamps what the file holds, so a stored 250 becomes 100. The slider then takes
  // the clamped value explicitly, because an unchanged spin box sends no signal to carry it over.
  spedCmp->setValue(settings.JpgCmp());
  trcCmp->setValue(spedCmp->value());
  setPriority(settings.Priority());
}

void TfrmPreference::btnBrowsClick() {
  const QString chosen =
      UiServices().GetExistingDirectory(this, "Snapshot folder", edtSnapDirectory->text());
  // An empty answer means no folder was chosen; the same folder again needs no write.
  if (chosen.isEmpty() || chosen == edtSnapDirectory->text()) return;
  // Stored at once, as the main window's Brows does: Cancel keeps the folder chosen.
  TAppSettings().SetSnapOutPutDir(chosen.toStdString());
  edtSnapDirectory->setText(chosen);
}

void TfrmPreference::btnOpenClick() {
  // A text of two characters or fewer, such as "/" or "C:", is not opened. The text only decides
  // whether to open; the folder itself is read from the settings.
  if (edtSnapDirectory->text().size() <= 2) return;
  UiServices().OpenFolder(QString::fromStdString(TAppSettings().SnapOutPutDir()));
}

void TfrmPreference::btnDefaultClick() {
  edtSnapDirectory->setText(QString::fromStdString(DefaultOutputFolder()));
  // Switched on before the others go off, so that the rules leave them as set.
  ckBmp->setChecked(true);
  // With only JPG on, BMP is already checked by now, so JPG may go off. In the other order the
  // rule would put JPG back and leave both on. Clearing it also disables the quality controls.
  ckJpg->setChecked(false);
  ckFullSize->setChecked(true);
  ckSmallSize->setChecked(false);
  setPriority(1);
  // Setting the spin box is enough: its signal moves the slider, even while both are disabled.
  spedCmp->setValue(defaultQuality);
}

void TfrmPreference::btnOkClick() {
  TAppSettings settings;
  const QString folder = edtSnapDirectory->text();
  // An empty field stores the default folder, so an empty path is never saved from here.
  settings.SetSnapOutPutDir(folder.isEmpty() ? DefaultOutputFolder() : folder.toStdString());
  settings.SetSnapBmp(ckBmp->isChecked());
  settings.SetSnapJpg(ckJpg->isChecked());
  settings.SetSnapFullSize(ckFullSize->isChecked());
  settings.SetSnapSmallSize(ckSmallSize->isChecked());
  if (spedCmp->value() > 0) settings.SetJpgCmp(spedCmp->value());
  settings.SetPriority(Priority());
  accept();
}
