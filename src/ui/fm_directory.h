// The folder chooser: a modal tree of folders for the output folder and the snapshot folder.
// Refuses a folder nothing can be written into; knows neither caller's settings key.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

// What the file system says of a folder: mounted read-only, and whether this user may
// create files in it. Empty when the folder cannot be asked about (it does not exist).
struct TFolderAccess {
  bool ReadOnlyMount = false;
  bool Writable = false;
};
using TFolderAccessProbe = std::function<std::optional<TFolderAccess>(const std::string &)>;

// The real answer: statvfs's read-only flag and access(W_OK).
std::optional<TFolderAccess> ProbeFolderAccess(const std::string &folder);
// True when converted files or snapshots could not be written into the folder: a read-only
// file system (an optical disc, a read-only mount), no write permission, or no such folder.
bool FolderRefused(const std::string &folder,
                   const TFolderAccessProbe &probe = ProbeFolderAccess);

inline constexpr const char *ReadOnlyFolderMessage =
    "Output folder cannot be located in a read-only folder. Please select another folder.";

class TfmDirectory : public QDialog {
  Q_OBJECT
public:
  explicit TfmDirectory(QWidget *parent = nullptr,
                        TFolderAccessProbe probe = ProbeFolderAccess);

  QLabel *Label1;
  QTreeView *stview_selectdir;
  QPushButton *btnOk, *btnCancel;

  // Shows the folder (or its nearest existing parent, else the home folder) selected.
  void SelectFolder(const QString &folder);
  QString SelectedFolder() const;
  // The chosen folder; empty after Cancel, a title-bar close or a refusal.
  const QString &Result() const { return result_; }

  void FormShow(const QString &start);
  void btnOkClick();
  void btnCancelClick();

  // Shows a chooser modally, starting at `start`; the chosen folder or empty.
  static QString ChooseFolder(QWidget *parent, const QString &start);

  // Cancel, Escape and the title bar's close.
  void reject() override;

private:
  void selectionChanged();

  TFolderAccessProbe probe_;
  QFileSystemModel *model_;
  QString result_;
};
