// The "Video Options" and "Audio Options" boxes with their ten lists, bound to one format's
// picks model: they show the model, pass the user's picks and typing on and show what each
// change did. The main window's formats panel and the settings dialog both use them; the
// rules themselves live in the model.
#pragma once

#include <QObject>

#include <vector>

#include "formats/format_picks.h"

class QComboBox;
class QGroupBox;
class QWidget;

// Makes a drop-down list draw its entries as an item view does. The menu-like drawing that
// the style picks for combo boxes leaves the highlighted entry blank (white on white) under
// the skins' style sheets; the item view's drawing takes their selection colours. Every
// drop-down list the skins reach goes through this.
void DrawEntriesAsItemView(QComboBox *list);

class TPickBoxes : public QObject {
  Q_OBJECT
public:
  // When the typed numbers are checked: at every change (the main window, which stores at
  // once), or when their list loses the focus (a dialog that keeps the user in the list).
  enum TNumberCheck { ncOnChange, ncOnLeave };

  TPickBoxes(QWidget *parent, TFormatPicks &picks, TNumberCheck numbers);

  QGroupBox *grpbxVideo, *grpbxAudio;
  QComboBox *Combo(TPickControl control) const { return combos_[control]; }

  // Shows the model's controls; the change handlers pass nothing on meanwhile.
  void Render();
  // The frame size field is left: its check, shown.
  void LeaveFrameSize();
  // Runs the frame-size and number checks on what the fields show, as leaving each field
  // does, and shows their messages; true when every value passed unchanged.
  bool CheckTyped();
  // Shows messages in order, each as a modal box.
  void ShowMessages(const std::vector<TPickMessage> &messages);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Shows what a change did: its message, then the control's new selection or text.
  void show(TPickControl control, const TPickResult &result);
  void picked(TPickControl control, int index);
  void edited(TPickControl control);
  void showMessage(const TPickMessage &message);

  QWidget *parent_;
  TFormatPicks &picks_;
  TNumberCheck numbers_;
  QComboBox *combos_[PickControlCount] = {};
  bool filling_ = false;
};
