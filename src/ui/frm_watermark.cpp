// The effects and watermark dialog: its pages and their coupling rules, restoring from and
// storing into the row's record, and the live drawing of the preview with the dialog's values.
#include "ui/frm_watermark.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "media/ffutils.h"
#include "player/ffplayer.h"
#include "ui/controls.h"
#include "ui/edit_preview.h"
#include "ui/pick_boxes.h"
#include "ui/services.h"

// Colours are 0xRRGGBB without alpha, so Maroon, 0x800000, is red 128 with no green or blue. The
// table's order is the order in the colour box, which makes Black index 0, the entry chosen when
// there is no text to restore.
const TNamedColor MarkColors[16] = {
    {"Black", 0x000000},  {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},    {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF},
};

namespace {

// The role under which QComboBox::addItem stores its user data, so the values given there are
// found again through it.
constexpr int ColorRole = Qt::UserRole;
const char *const customText = "custom\u2026";

QSlider *slider(QWidget *parent, const char *name, int lo, int hi, int value) {
  auto *s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setValue(value);
  return s;
}

QLineEdit *valueEdit(QWidget *parent, const char *name, const QString &text) {
  auto *e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setMaximumWidth(48);
  return e;
}

QSpinBox *spinEdit(QWidget *parent, const char *name, int lo, int hi, int value) {
  auto *s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setValue(value);
  s->setMinimumWidth(64);
  return s;
}

// A slider with the edit that shows its value, on one row.
QHBoxLayout *pair(QWidget *a, QWidget *b) {
  auto *row = new QHBoxLayout;
  row->addWidget(a, 1);
  row->addWidget(b);
  return row;
}

// Names a colour that is not in the table by its hex form: 0x123456 becomes "#123456".
QString swatchName(uint32_t rgb) { return QColor::fromRgb(rgb).name(); }

} // namespace

// Paths of up to 55 characters are shown whole. Longer ones keep their first 50 characters, then
// ".." and the extension: a 60-character path ending in .mp4 shrinks to 50 + 2 + 4 = 56. Without
// an extension nothing follows the dots.
QString WaterMarkCaption(const std::string &sourceFile) {
  const QString path = QString::fromStdString(sourceFile);
  if (path.size() < 56) return "Water Mark  " + path;
  const QString suffix = QFileInfo(path).suffix();
  const QString ext = suffix.isEmpty() ? QString() : "." + suffix;
  return "Water Mark  " + path.left(50) + ".." + ext + "  ";
}

QString WaterMarkImageFilter() {
  return "Picture files (*.bmp *.png *.jpg *.jpeg);;Bitmap files (*.bmp);;PNG files (*.png);;"
         "JPEG files (*.jpg *.jpeg)";
}

// Controls feed params_, params_ feeds the preview, and only btnOkClick writes to the record.
// controlsChanged copies the control values into params_ under paramsLock_; renderPreview draws
// each frame from a copy and returns the frame size and drawn positions. FormShow restores the
// record once, at the first showing. The record may be null: the dialog then opens without a
// preview file and Ok stores nothing. It is used through the pointer, so it must outlive the
// dialog.
TfrmWaterMark::TfrmWaterMark(QWidget *parent, TlvFilesRecord *record)
    : QDialog(parent), record_(record) {
  setObjectName("frmWaterMark");
  setWindowTitle("Watermark");
  // Kept as a replaceable function; an invalid colour as its result means that the user cancelled.
  ChooseColor = [](QWidget *p, const QColor &initial) {
    return QColorDialog::getColor(initial, p, "Font Color");
  };
  buildControls();
  redraw_ = new QTimer(this);
  // start() restarts a running timer, so dragging a slider gives one redraw, 120 ms after the last
  // change, instead of one for each step.
  redraw_->setSingleShot(true);
  redraw_->setInterval(120);
  // Seeking to the current position makes the player deliver the held picture again. Nothing is
  // needed while it plays, since the next frame takes the new values anyway.
  connect(redraw_, &QTimer::timeout, this, [this] {
    // A held picture is drawn again only when the player shows it anew.
    if (Preview->Opened() && Preview->Paused() && !Preview->Stopped())
      Preview->FFPlayer().Seek(0, false, Preview->Position());
  });
  // Connected only after the controls have their starting values and redraw_ exists, because the
  // handlers use both. The call after it fills params_ once, as no signal has done so yet.
  connectControls();
  controlsChanged();
}

// Covers a dialog destroyed without passing through done: the renderer captures this and must not
// outlive it. After a normal close the call does nothing.
TfrmWaterMark::~TfrmWaterMark() { closePreview(); }

void TfrmWaterMark::buildControls() {
  pgcWaterMark = new QTabWidget(this);
  pgcWaterMark->setObjectName("pgcWaterMark");

  // "Add Text"
  auto *text = new QWidget;
  text->setObjectName("tsText");
  edtFont = new QLineEdit(text);
  edtFont->setObjectName("edtFont");
  suiFontCmb = new QFontComboBox(text);
  suiFontCmb->setObjectName("suiFontCmb");
  // Long family names would widen the page past the window's design width.
  suiFontCmb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  suiFontCmb->setMinimumContentsLength(14);
  suiFontSizeCmb = new QComboBox(text);
  suiFontSizeCmb->setObjectName("suiFontSizeCmb");
  suiFontSizeCmb->setEditable(false);
  DrawEntriesAsItemView(suiFontSizeCmb);
  suiColorBoxcmb = new QComboBox(text);
  suiColorBoxcmb->setObjectName("suiColorBoxcmb");
  DrawEntriesAsItemView(suiColorBoxcmb);
  for (const TNamedColor &c : MarkColors) {
    QPixmap swatch(14, 14);
    swatch.fill(QColor::fromRgb(c.Rgb));
    // The data is a uint32_t, the same type selectColor searches with.
    suiColorBoxcmb->addItem(QIcon(swatch), c.Name, QVariant::fromValue(c.Rgb));
  }
  // This entry carries no colour data and must stay last: colorChosen recognizes it by its
  // position, and selectColor inserts new colours just before it.
  suiColorBoxcmb->addItem(customText);
  suiChkBold = NamedCheckBox(text, "suiChkBold", "Bold");
  suiChkItalic = NamedCheckBox(text, "suiChkItalic", "Italic");
  suiChkUnderline = NamedCheckBox(text, "suiChkUnderline", "Underline");
  suiChkStrikeOut = NamedCheckBox(text, "suiChkStrikeOut", "StrikeOut");
  trcTextHoriz = slider(text, "trcTextHoriz", 0, 100, 0);
  trcTextVert = slider(text, "trcTextVert", 0, 100, 0);
  edtTextHoriz = valueEdit(text, "edtTextHoriz", "0");
  edtTextVert = valueEdit(text, "edtTextVert", "0");
  btnClearText = NamedButton(text, "btnClearText", "Clear Text");
  auto *styles = new QGridLayout;
  styles->addWidget(suiChkBold, 0, 0);
  styles->addWidget(suiChkItalic, 0, 1);
  styles->addWidget(suiChkUnderline, 1, 0);
  styles->addWidget(suiChkStrikeOut, 1, 1);
  auto *textForm = new QFormLayout(text);
  textForm->addRow("Text:", edtFont);
  textForm->addRow("Font:", suiFontCmb);
  textForm->addRow("Font Size:", suiFontSizeCmb);
  textForm->addRow("Font Color:", suiColorBoxcmb);
  textForm->addRow("Font Style:", styles);
  textForm->addRow("Horizontal Position:", pair(trcTextHoriz, edtTextHoriz));
  textForm->addRow("Vertical Position:", pair(trcTextVert, edtTextVert));
  textForm->addRow("", btnClearText);
  pgcWaterMark->addTab(text, "Add Text");

  // "Add Image"
  auto *image = new QWidget;
  image->setObjectName("tsImage");
  edtAddImage = new QLineEdit(image);
  edtAddImage->setObjectName("edtAddImage");
  edtAddImage->setReadOnly(true);
  btnBrows = NamedButton(image, "btnBrows", "&Brows");
  trcImageHoriz = slider(image, "trcImageHoriz", 0, 100, 0);
  trcImageVert = slider(image, "trcImageVert", 0, 100, 0);
  trcImageAlpha = slider(image, "trcImageAlpha", 0, 255, 0);
  edtImageHoriz = valueEdit(image, "edtImageHoriz", "0");
  edtImageVert = valueEdit(image, "edtImageVert", "0");
  edtImageAlpha = valueEdit(image, "edtImageAlpha", "0");
  rbTransparent1 = new QRadioButton("Transparent style 1", image);
  rbTransparent1->setObjectName("rbTransparent1");
  rbTransparent2 = new QRadioButton("Transparent style 2", image);
  rbTransparent2->setObjectName("rbTransparent2");
  // The two radio buttons share a parent and so exclude each other. One is checked from the start,
  // as controlsChanged reads anything but the first as style 2.
  rbTransparent1->setChecked(true);
  btnClearImage = NamedButton(image, "btnClearImage", "Clear Image");
  auto *imageForm = new QFormLayout(image);
  imageForm->addRow("Image:", pair(edtAddImage, btnBrows));
  imageForm->addRow("Horizontal Position:", pair(trcImageHoriz, edtImageHoriz));
  imageForm->addRow("Vertical Position:", pair(trcImageVert, edtImageVert));
  imageForm->addRow("Transparency:", pair(trcImageAlpha, edtImageAlpha));
  imageForm->addRow("", rbTransparent1);
  imageForm->addRow("", rbTransparent2);
  imageForm->addRow("", btnClearImage);
  pgcWaterMark->addTab(image, "Add Image");

  // "Effect"
  auto *effect = new QWidget;
  effect->setObjectName("tsEffect");
  // Each slider has the same range and start value as its spin edit. connectControls ties them
  // both ways, so a narrower range on one side would clamp the value of the other.
  trcBrightness = slider(effect, "trcBrightness", 0, 512, 256);
  spedtBrightness = spinEdit(effect, "spedtBrightness", 0, 512, 256);
  trcContrast = slider(effect, "trcContrast", -100, 100, 0);
  spedtContrast = spinEdit(effect, "spedtContrast", -100, 100, 0);
  trcSaturation = slider(effect, "trcSaturation", 0, 512, 256);
  spedtSaturation = spinEdit(effect, "spedtSaturation", 0, 512, 256);
  trcExposure = slider(effect, "trcExposure", -255, 512, 0);
  spedtExposure = spinEdit(effect, "spedtExposure", -255, 512, 0);
  chkProcessText = NamedCheckBox(effect, "chkProcessText", "Process  Added Text");
  chkProcessImage = NamedCheckBox(effect, "chkProcessImage", "Process  Added Image");
  btnReset = NamedButton(effect, "btnReset", "Reset");
  auto *effectForm = new QFormLayout(effect);
  effectForm->addRow("Brightness:", pair(trcBrightness, spedtBrightness));
  effectForm->addRow("Contrast:", pair(trcContrast, spedtContrast));
  effectForm->addRow("Saturation:", pair(trcSaturation, spedtSaturation));
  effectForm->addRow("Exposure:", pair(trcExposure, spedtExposure));
  effectForm->addRow("", chkProcessText);
  effectForm->addRow("", chkProcessImage);
  effectForm->addRow("", btnReset);
  pgcWaterMark->addTab(effect, "Effect");

  grpPreview = new QGroupBox("Source Preview", this);
  grpPreview->setObjectName("grpPreview");
  Preview = new TEditPreview(grpPreview);
  auto *previewBox = new QVBoxLayout(grpPreview);
  previewBox->addWidget(Preview);
  Preview->SetTimeTexts(
      [](int64_t us) { return "Time:    " + QString::fromStdString(FormatPlayTime(us)); },
      [](int64_t us) { return "Duration:    " + QString::fromStdString(FormatPlayTime(us)); });

  btnOk = NamedButton(this, "btnOk", "&Ok");
  btnCancel = NamedButton(this, "btnCancel", "&Cancel");
  QHBoxLayout *buttons = DialogButtons(nullptr, btnOk, btnCancel);

  auto *top = new QHBoxLayout;
  top->addWidget(pgcWaterMark, 1);
  top->addWidget(grpPreview, 1);
  auto *all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addLayout(buttons);
}

void TfrmWaterMark::connectControls() {
  // Effect sliders and their spin edits follow each other; either changes what is drawn.
  const std::pair<QSlider *, QSpinBox *> effects[] = {{trcBrightness, spedtBrightness},
                                                      {trcContrast, spedtContrast},
                                                      {trcSaturation, spedtSaturation},
                                                      {trcExposure, spedtExposure}};
  for (auto [s, e] : effects) {
    // The two connections do not loop, because setValue emits nothing when the value is unchanged.
    // Only the slider reports to controlsChanged; a change in the spin edit reaches it through the
    // slider.
    connect(s, &QSlider::valueChanged, e, &QSpinBox::setValue);
    connect(e, &QSpinBox::valueChanged, s, &QSlider::setValue);
    connect(s, &QSlider::valueChanged, this, [this] { controlsChanged(); });
  }
  const std::pair<QSlider *, QLineEdit *> shown[] = {{trcTextHoriz, edtTextHoriz},
                                                     {trcTextVert, edtTextVert},
                                                     {trcImageHoriz, edtImageHoriz},
                                                     {trcImageVert, edtImageVert},
                                                     {trcImageAlpha, edtImageAlpha}};
  for (auto [s, e] : shown) {
    // One way only: these fields are read-only and merely show the slider's number.
    connect(s, &QSlider::valueChanged, e, [e](int v) { e->setText(QString::number(v)); });
    connect(s, &QSlider::valueChanged, this, [this] { controlsChanged(); });
  }

  connect(edtFont, &QLineEdit::textChanged, this, [this] {
    edtFontChange();
    controlsChanged();
  });
  connect(suiFontCmb, &QFontComboBox::currentFontChanged, this, [this] {
    // An empty field needs no font yet: edtFontChange applies the complete font as soon as there
    // is text.
    if (!edtFont->text().isEmpty()) applyFontToEdit();
    controlsChanged();
  });
  connect(suiFontSizeCmb, &QComboBox::currentIndexChanged, this, [this] {
    if (!edtFont->text().isEmpty()) applyFontToEdit();
    controlsChanged();
  });
  // activated comes only from the user's choice, currentIndexChanged also from code. The colour
  // dialog hangs on the first, so restoring a record or inserting a colour never opens it.
  connect(suiColorBoxcmb, &QComboBox::activated, this, [this](int i) { colorChosen(i); });
  connect(suiColorBoxcmb, &QComboBox::currentIndexChanged, this, [this] {
    if (!edtFont->text().isEmpty()) applyFontToEdit();
    controlsChanged();
  });
  for (QCheckBox *c : {suiChkBold, suiChkItalic, suiChkUnderline, suiChkStrikeOut})
    connect(c, &QCheckBox::toggled, this, [this] {
      applyFontToEdit();
      controlsChanged();
    });
  // Browsing, clearing and restoring all change the image through this field's text, so the
  // sliders and params_ follow from one place.
  connect(edtAddImage, &QLineEdit::textChanged, this, [this] {
    edtAddImageChange();
    controlsChanged();
  });
  for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
           rbTransparent1, rbTransparent2, chkProcessText, chkProcessImage})
    connect(b, &QAbstractButton::toggled, this, [this] { controlsChanged(); });

  connect(btnClearText, &QPushButton::clicked, this, [this] { btnClearTextClick(); });
  connect(btnBrows, &QPushButton::clicked, this, [this] { btnBrowsClick(); });
  connect(btnClearImage, &QPushButton::clicked, this, [this] { btnClearImageClick(); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TfrmWaterMark::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The record is restored at the first showing only; a later show, such as a restore from
  // minimized, keeps the edits.
  if (shown_) return;
  shown_ = true;
  // Lets done see that FormShow is still running and queue a close asked for meanwhile.
  showing_ = true;
  FormShow();
  showing_ = false;
}

// Restores in a fixed order: the lists the values are looked up in, the sliders and boxes, the
// text with its font, the image, then the crop and the caption. The preview is opened last, when
// params_ already holds the complete state.
void TfrmWaterMark::FormShow() {
  resize(786, 605);
  // The effect values change by their arrows and sliders only.
  for (QSpinBox *s : {spedtBrightness, spedtContrast, spedtSaturation, spedtExposure})
    if (auto *line = s->findChild<QLineEdit *>()) line->setReadOnly(true);

  {
    // Clearing and refilling would otherwise send index changes for a half-built list. Sizes run
    // from 7 to 70, so index 0 is 7 and index 5 is 12.
    QSignalBlocker quiet(suiFontSizeCmb);
    suiFontSizeCmb->clear();
    for (int size = 7; size <= 70; ++size) suiFontSizeCmb->addItem(QString::number(size));
  }
  // Without a record the first size and colour are chosen, and the sliders are disabled according
  // to the empty text and image.
  if (!record_) {
    suiFontSizeCmb->setCurrentIndex(0);
    suiColorBoxcmb->setCurrentIndex(0);
    edtAddImageChange();
    edtFontChange();
    controlsChanged();
    return;
  }
  const TlvFilesRecord &rec = *record_;
  // Stored values below 0 become 0; the upper limit is left to the slider's own range.
  auto restore = [](QSlider *s, int value) { s->setValue(value > 0 ? value : 0); };
  restore(trcTextHoriz, rec.MarkTextHorzPct);
  restore(trcTextVert, rec.MarkTextVertPct);
  restore(trcImageHoriz, rec.MarkImageHorzPct);
  restore(trcImageVert, rec.MarkImageVertPct);
  restore(trcImageAlpha, rec.MarkImageAlpha);
  (rec.MarkImageStyle == 1 ? rbTransparent1 : rbTransparent2)->setChecked(true);
  // Setting the slider is enough, as its spin edit follows through the signal.
  trcBrightness->setValue(rec.Brightness);
  trcContrast->setValue(rec.Contrast);
  trcSaturation->setValue(rec.Saturation);
  trcExposure->setValue(rec.Exposure);
  chkProcessText->setChecked(rec.ProcessText);
  chkProcessImage->setChecked(rec.ProcessImage);

  if (!rec.MarkText.empty()) {
    {
      // The font is set whole once every control shows it.
      QSignalBlocker a(edtFont), b(suiFontCmb), c(suiFontSizeCmb), d(suiColorBoxcmb);
      edtFont->setText(QString::fromStdString(rec.MarkText));
      suiFontCmb->setCurrentFont(QFont(QString::fromStdString(rec.MarkFont.Name)));
      // findText gives -1 for a size outside 7 to 70. The box then has no current text, and the
      // font is built with size 7.
      suiFontSizeCmb->setCurrentIndex(suiFontSizeCmb->findText(QString::number(rec.MarkFont.Size)));
      selectColor(rec.MarkFont.Color);
    }
    const std::pair<QCheckBox *, bool> styles[] = {{suiChkBold, rec.MarkFont.Bold},
                                                   {suiChkItalic, rec.MarkFont.Italic},
                                                   {suiChkUnderline, rec.MarkFont.Underline},
                                                   {suiChkStrikeOut, rec.MarkFont.StrikeOut}};
    for (auto [box, on] : styles) box->setChecked(on);
  } else {
    suiFontCmb->setCurrentIndex(0);
    suiFontSizeCmb->setCurrentIndex(0);
    suiColorBoxcmb->setCurrentIndex(0);
  }
  if (!rec.MarkImageFile.empty()) {
    edtAddImage->setText(QString::fromStdString(rec.MarkImageFile));
    trcImageAlpha->setValue(rec.MarkImageAlpha);
  }
  // Called by hand, since blocked or unchanged controls send no signal. These two set which
  // sliders are enabled and give the text field its font.
  edtAddImageChange();
  edtFontChange();
  // renderPreview reads crop_ without taking the lock, so it has to be set before the renderer is
  // installed.
  crop_ = RenderJobOf(rec).Crop;
  setWindowTitle(WaterMarkCaption(rec.SourceFile));
  controlsChanged();

  // Installed before Open, so that the first frame already shows the watermark and the effects.
  Preview->SetFrameRenderer([this](QImage &frame) { renderPreview(frame); });
  // A preview that cannot play leaves the settings editable; Ok then stores no positions.
  Preview->Open(rec.SourceFile);
}

// The position sliders mean something only while there is text. The font is applied anew on each
// change, which also covers the first character typed after the field was empty.
void TfrmWaterMark::edtFontChange() {
  const bool any = !edtFont->text().isEmpty();
  trcTextHoriz->setEnabled(any);
  trcTextVert->setEnabled(any);
  if (any) applyFontToEdit();
}

void TfrmWaterMark::applyFontToEdit() {
  QFont f = suiFontCmb->currentFont();
  bool ok = false;
  const int size = suiFontSizeCmb->currentText().toInt(&ok);
  // Falls back to 7 points when no usable size is selected. controlsChanged has the same rule, so
  // the field and the drawn text agree; change both together.
  f.setPointSize(ok && size > 0 ? size : 7);
  f.setBold(suiChkBold->isChecked());
  f.setItalic(suiChkItalic->isChecked());
  f.setUnderline(suiChkUnderline->isChecked());
  f.setStrikeOut(suiChkStrikeOut->isChecked());
  edtFont->setFont(f);
  QPalette p = edtFont->palette();
  p.setColor(QPalette::Text, QColor::fromRgb(ChosenColor()));
  edtFont->setPalette(p);
}

// Without an image its position and alpha sliders are disabled but keep their values.
void TfrmWaterMark::edtAddImageChange() {
  const bool any = !edtAddImage->text().isEmpty();
  for (QSlider *s : {trcImageHoriz, trcImageVert, trcImageAlpha}) s->setEnabled(any);
}

// An entry without data gives 0, which is black. That holds for the custom entry while it is
// current, until colorChosen replaces it with a real colour.
uint32_t TfrmWaterMark::ChosenColor() const {
  const QVariant v = suiColorBoxcmb->currentData(ColorRole);
  return v.isValid() ? v.toUInt() : 0;
}

// Selects the entry of this colour, adding one if none exists. An added colour is found by its
// data the next time, so it is not added twice.
void TfrmWaterMark::selectColor(uint32_t rgb) {
  // Drops the alpha byte, as the entries have none: 0xFF800000 becomes 0x800000 and matches
  // Maroon.
  rgb &= 0xFFFFFFu;
  const int known = suiColorBoxcmb->findData(QVariant::fromValue(rgb), ColorRole);
  if (known >= 0) {
    suiColorBoxcmb->setCurrentIndex(known);
  } else {
    // A colour of no name gets an entry of its own, just before "custom…".
    const int at = suiColorBoxcmb->count() - 1;
    QPixmap swatch(14, 14);
    swatch.fill(QColor::fromRgb(rgb));
    // With the 16 named colours and the custom entry the count is 17, so the first added colour
    // goes to index 16 and the custom entry moves to 17, still last.
    suiColorBoxcmb->insertItem(at, QIcon(swatch), swatchName(rgb), QVariant::fromValue(rgb));
    suiColorBoxcmb->setCurrentIndex(at);
  }
  // Remembered so that colorChosen can return to this entry when a later colour dialog is
  // cancelled.
  lastColorIndex_ = suiColorBoxcmb->currentIndex();
}

// An ordinary entry is only remembered, since currentIndexChanged has already applied it. The last
// entry asks for a colour and either selects it or goes back to the entry before.
void TfrmWaterMark::colorChosen(int index) {
  if (index != suiColorBoxcmb->count() - 1) {
    lastColorIndex_ = index;
    return;
  }
  // The box already stands on the custom entry, which has no colour, so the dialog starts from the
  // last real choice.
  const uint32_t before = suiColorBoxcmb->itemData(lastColorIndex_, ColorRole).toUInt();
  const QColor chosen = ChooseColor ? ChooseColor(this, QColor::fromRgb(before)) : QColor();
  if (chosen.isValid())
    selectColor(chosen.rgb() & 0xFFFFFFu);
  else
    suiColorBoxcmb->setCurrentIndex(lastColorIndex_);
}

void TfrmWaterMark::controlsChanged() {
  {
    // The lock covers the whole copy, so a frame never gets a mixture of old and new values. The
    // last drawn positions and the frame size are left alone here, because renderPreview and the
    // clear buttons own them.
    std::lock_guard lock(paramsLock_);
    TWaterMarkParams &p = params_;
    p.Text = edtFont->text().toStdString();
    p.Font.Name = suiFontCmb->currentFont().family().toStdString();
    bool ok = false;
    const int size = suiFontSizeCmb->currentText().toInt(&ok);
    p.Font.Size = ok && size > 0 ? size : 7;
    p.Font.Color = ChosenColor();
    p.Font.Bold = suiChkBold->isChecked();
    p.Font.Italic = suiChkItalic->isChecked();
    p.Font.Underline = suiChkUnderline->isChecked();
    p.Font.StrikeOut = suiChkStrikeOut->isChecked();
    p.TextHorzPct = trcTextHoriz->value();
    p.TextVertPct = trcTextVert->value();
    p.ImageFile = edtAddImage->text().toStdString();
    p.ImageHorzPct = trcImageHoriz->value();
    p.ImageVertPct = trcImageVert->value();
    p.ImageAlpha = trcImageAlpha->value();
    // The record uses the same numbers, 1 and 2, and FormShow turns them back into the two radio
    // buttons.
    p.ImageStyle = rbTransparent1->isChecked() ? 1 : 2;
    p.Brightness = trcBrightness->value();
    p.Contrast = trcContrast->value();
    p.Saturation = trcSaturation->value();
    p.Exposure = trcExposure->value();
    p.ProcessText = chkProcessText->isChecked();
    p.ProcessImage = chkProcessImage->isChecked();
  }
  if (redraw_) redraw_->start();
}

// Returns a copy made under the lock, so the caller can work on it at leisure while the controls
// go on changing params_.
TWaterMarkParams TfrmWaterMark::Params() const {
  std::lock_guard lock(paramsLock_);
  return params_;
}

// Draws with a private copy and does not hold the lock meanwhile, so a slow frame cannot block
// controlsChanged.
void TfrmWaterMark::renderPreview(QImage &frame) {
  TWaterMarkParams p = Params();
  try {
    RenderFrame(frame, p);
  } catch (...) {
    // The crop frame is drawn even when rendering fails; the exception then goes on to the caller,
    // and the stored positions and frame size stay as they were.
    DrawCropFrame(frame, crop_, TCropFrameStyle::Inset);
    throw;
  }
  DrawCropFrame(frame, crop_, TCropFrameStyle::Inset);
  std::lock_guard lock(paramsLock_);
  // Only what drawing has found out is copied back. Assigning the whole of p would undo any change
  // made in the controls while the frame was being drawn.
  params_.LastTextX = p.LastTextX;
  params_.LastTextY = p.LastTextY;
  params_.LastImageX = p.LastImageX;
  params_.LastImageY = p.LastImageY;
  params_.FrameWidth = p.FrameWidth;
  params_.FrameHeight = p.FrameHeight;
}

void TfrmWaterMark::btnBrowsClick() {
  const QStringList files = UiServices().GetOpenFileNames(this, "Open", WaterMarkImageFilter());
  // Only the first of several chosen files is used, and choosing none keeps the present image.
  // Setting the text triggers edtAddImageChange and controlsChanged.
  if (!files.isEmpty()) edtAddImage->setText(files.first());
}

void TfrmWaterMark::btnClearTextClick() {
  edtFont->clear();
  {
    // The inner block releases the lock before the sliders are set: their signals run
    // controlsChanged on this same thread, and it takes the lock again.
    std::lock_guard lock(paramsLock_);
    params_.LastTextX = params_.LastTextY = 0;
  }
  trcTextHoriz->setValue(0);
  trcTextVert->setValue(0);
  edtTextHoriz->setText("0");
  edtTextVert->setText("0");
}

void TfrmWaterMark::btnClearImageClick() {
  edtAddImage->clear();
  {
    std::lock_guard lock(paramsLock_);
    params_.LastImageX = params_.LastImageY = 0;
  }
  trcImageHoriz->setValue(0);
  trcImageVert->setValue(0);
  // The alpha goes to 125, about the middle of 0 to 255, and not to 0 like the positions. The
  // slider is disabled by now but keeps the value for the next image.
  trcImageAlpha->setValue(125);
}

// Touches the effect page only; text, image and their positions stay. The spin edits follow their
// sliders.
void TfrmWaterMark::btnResetClick() {
  trcBrightness->setValue(NeutralBrightness);
  trcContrast->setValue(NeutralContrast);
  trcSaturation->setValue(NeutralSaturation);
  trcExposure->setValue(NeutralExposure);
  chkProcessText->setChecked(false);
  chkProcessImage->setChecked(false);
}

void TfrmWaterMark::btnOkClick() {
  if (record_) {
    // A single copy serves the whole method, so the positions and the frame size stored together
    // belong to the same state even if another frame is drawn meanwhile.
    const TWaterMarkParams p = Params();
    TlvFilesRecord &rec = *record_;
    rec.MarkText = p.Text;
    rec.MarkFont = p.Font;
    // Positions are those of the picture the user looked at. A frame drawn since the
    // dialog opened tells that picture's size: the positions follow the sliders on it even
    // when the preview was paused after the last move. Without one they stay 0 and the size
    // unknown.
    const bool drawn = p.FrameWidth > 0 && p.FrameHeight > 0;
    // Turns a percentage into pixels of the drawn frame: 25 on a width of 1280 gives 320. The
    // product is formed in 64 bits before dividing. Without a drawn frame the last position is
    // used instead.
    auto at = [&](int size, int pct, int last) {
      return drawn ? int(int64_t(size) * pct / 100) : last;
    };
    // A negative pixel resets the pair, so -8 with the slider at 25 stores 0 and 0. The percentage
    // thus never claims a place that the pixel value does not have.
    auto store = [](int32_t &pixel, int32_t &pct, int value, int slider) {
      pixel = value < 0 ? 0 : value;
      pct = value < 0 ? 0 : slider;
    };
    store(rec.MarkTextX, rec.MarkTextHorzPct, at(p.FrameWidth, p.TextHorzPct, p.LastTextX),
          p.TextHorzPct);
    store(rec.MarkTextY, rec.MarkTextVertPct, at(p.FrameHeight, p.TextVertPct, p.LastTextY),
          p.TextVertPct);
    store(rec.MarkImageX, rec.MarkImageHorzPct, at(p.FrameWidth, p.ImageHorzPct, p.LastImageX),
          p.ImageHorzPct);
    store(rec.MarkImageY, rec.MarkImageVertPct, at(p.FrameHeight, p.ImageVertPct, p.LastImageY),
          p.ImageVertPct);
    // Width and height are stored beside the pixel positions because those count on a frame of
    // just this size.
    rec.MarkRefWidth = drawn ? p.FrameWidth : 0;
    rec.MarkRefHeight = drawn ? p.FrameHeight : 0;
    rec.MarkImageFile = p.ImageFile;
    rec.MarkImageAlpha = p.ImageAlpha;
    rec.MarkImageStyle = p.ImageStyle;
    rec.Brightness = p.Brightness;
    rec.Contrast = p.Contrast;
    rec.Saturation = p.Saturation;
    rec.Exposure = p.Exposure;
    rec.ProcessText = p.ProcessText;
    rec.ProcessImage = p.ProcessImage;
  }
  accept();
}

// Nothing needs undoing, since the edits live in the controls and params_ and the record is
// written only by btnOkClick.
void TfrmWaterMark::btnCancelClick() { reject(); }

// Reached from both done and the destructor, so closed_ makes the second call harmless. The timer
// is stopped first, so that no redraw seeks in a closing player, and the renderer is detached
// before Close because it calls back into this dialog.
void TfrmWaterMark::closePreview() {
  if (closed_) return;
  closed_ = true;
  redraw_->stop();
  Preview->SetFrameRenderer(nullptr);
  Preview->Close();
}

void TfrmWaterMark::done(int result) {
  // When the close is queued, the method returns with the preview untouched, because FormShow may
  // still be working with it.
  if (QueueDoneWhileShowing(this, showing_, result)) return;
  closePreview();
  QDialog::done(result);
}
