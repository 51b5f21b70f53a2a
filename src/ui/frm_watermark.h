// The effects and watermark dialog: a row's text watermark, image watermark and picture
// effects, edited on three pages while the row's file plays with them drawn live, and stored
// into the row's record on Ok. The drawing is the renderer's; the playing is the edit preview's.
#pragma once

#include <QColor>
#include <QDialog>

#include <functional>
#include <mutex>
#include <string>

#include "formats/files_record.h"
#include "render/renderer.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class TEditPreview;

// The dialog's caption for a source: "Water Mark  " and the path, or, for a path of 56
// characters or more, its first 50 characters, "..", its extension and two blanks.
QString WaterMarkCaption(const std::string &sourceFile);

// The colour list's fixed entries, in order; the list ends with "custom…".
struct TNamedColor {
  const char *Name;
  uint32_t Rgb; // 0xRRGGBB
};
extern const TNamedColor MarkColors[16];

// The open dialog's filter for watermark pictures.
QString WaterMarkImageFilter();

class TfrmWaterMark : public QDialog {
  Q_OBJECT
public:
  // `record` is the selected row's, changed only by Ok; nullptr for an empty list (the controls
  // keep their design defaults and Ok stores nothing).
  TfrmWaterMark(QWidget *parent, TlvFilesRecord *record);
  // Closes the preview, waiting for its threads, before any control goes.
  ~TfrmWaterMark() override;

  QTabWidget *pgcWaterMark;
  // "Add Text"
  QLineEdit *edtFont;
  QFontComboBox *suiFontCmb;
  QComboBox *suiFontSizeCmb, *suiColorBoxcmb;
  QCheckBox *suiChkBold, *suiChkItalic, *suiChkUnderline, *suiChkStrikeOut;
  QSlider *trcTextHoriz, *trcTextVert;
  QLineEdit *edtTextHoriz, *edtTextVert;
  QPushButton *btnClearText;
  // "Add Image"
  QLineEdit *edtAddImage;
  QPushButton *btnBrows;
  QSlider *trcImageHoriz, *trcImageVert, *trcImageAlpha;
  QLineEdit *edtImageHoriz, *edtImageVert, *edtImageAlpha;
  QRadioButton *rbTransparent1, *rbTransparent2;
  QPushButton *btnClearImage;
  // "Effect"
  QSlider *trcBrightness, *trcContrast, *trcSaturation, *trcExposure;
  QSpinBox *spedtBrightness, *spedtContrast, *spedtSaturation, *spedtExposure;
  QCheckBox *chkProcessText, *chkProcessImage;
  QPushButton *btnReset;
  // "Source Preview"
  QGroupBox *grpPreview;
  TEditPreview *Preview;
  QPushButton *btnOk, *btnCancel;

  // Asked for the colour of the list's "custom…" entry; an invalid colour keeps the old one.
  // The desktop's colour dialog unless replaced (tests).
  std::function<QColor(QWidget *parent, const QColor &initial)> ChooseColor;

  // Restores every control from the record and opens the file into the preview; runs when
  // the dialog is first shown.
  void FormShow();
  void btnBrowsClick();
  void btnClearTextClick();
  void btnClearImageClick();
  void btnResetClick();
  void btnOkClick();
  void btnCancelClick();

  // What the preview draws now, with the positions and picture size of the latest frame.
  TWaterMarkParams Params() const;
  // The colour the colour list shows (0xRRGGBB).
  uint32_t ChosenColor() const;

protected:
  void showEvent(QShowEvent *event) override;
  // Every way of closing passes here: the preview stops drawing and closes.
  void done(int result) override;
  bool showing_ = false; // inside the showing, before the dialog's event loop runs

private:
  void buildControls();
  void connectControls();
  void edtFontChange();
  void edtAddImageChange();
  void applyFontToEdit();
  void selectColor(uint32_t rgb);
  void colorChosen(int index);
  void controlsChanged();
  void renderPreview(QImage &frame);
  void closePreview();

  TlvFilesRecord *record_;
  bool shown_ = false;
  bool closed_ = false;
  int lastColorIndex_ = 0;
  QTimer *redraw_; // a paused preview shows a change once the controls settle
  TCropMargins crop_;
  // The controls' values as the video thread reads them, and the positions it hands back.
  mutable std::mutex paramsLock_;
  TWaterMarkParams params_;
};
