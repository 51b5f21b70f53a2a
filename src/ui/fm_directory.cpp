// The folder chooser: the file system's folders from "/" with the home folder opened, Ok
// and Cancel, and the refusal of folders nothing can be written into.
#include "ui/fm_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <sys/statvfs.h>
#include <unistd.h>

#include "formats/global.h"
#include "ui/services.h"

std::optional<TFolderAccess> ProbeFolderAccess(const std::string &folder) {
  struct statvfs vfs {};
  if (statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
  TFolderAccess access;
  access.ReadOnlyMount = (vfs.f_flag & ST_RDONLY) != 0;
  // As root access() grants every permission bit, but still says no on a read-only mount.
  access.Writable = ::access(folder.c_str(), W_OK) == 0;
  return access;
}

bool FolderRefused(const std::string &folder, const TFolderAccessProbe &probe) {
  if (folder.empty()) return true;
  const std::optional<TFolderAccess> access = probe(folder);
  return !access || access->ReadOnlyMount || !access->Writable;
}

TfmDirectory::TfmDirectory(QWidget *parent, TFolderAccessProbe probe)
    : QDialog(parent), probe_(std::move(probe)) {
  setObjectName("fmDirectory");
  setWindowTitle("Brows");
  resize(322, 351);

  Label1 = new QLabel("Please select an output directory:", this);
  Label1->setObjectName("Label1");

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath("/");
  stview_selectdir = new QTreeView(this);
  stview_selectdir->setObjectName("stview_selectdir");
  stview_selectdir->setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) stview_selectdir->hideColumn(c);
  stview_selectdir->header()->hide();
  stview_selectdir->setSelectionMode(QAbstractItemView::SingleSelection);

  btnOk = new QPushButton("Ok", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto *column = new QVBoxLayout(this);
  column->addWidget(Label1);
  column->addWidget(stview_selectdir, 1);
  column->addLayout(buttons);

  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { selectionChanged(); });
  connect(stview_selectdir, &QTreeView::doubleClicked, this, [this] { btnOkClick(); });
  selectionChanged();
}

void TfmDirectory::SelectFolder(const QString &folder) {
  // A folder that does not exist yet (the default output folder before the first run)
  // opens on the nearest folder that does.
  QString path = QDir::cleanPath(folder.isEmpty() ? QDir::homePath() : folder);
  while (!QFileInfo(path).isDir() && path != "/" && !path.isEmpty())
    path = QFileInfo(path).absolutePath();
  if (!QFileInfo(path).isDir()) path = QDir::homePath();
  const QModelIndex index = model_->index(path);
  stview_selectdir->setCurrentIndex(index);
  stview_selectdir->scrollTo(index);
  stview_selectdir->expand(index);
  selectionChanged();
}

QString TfmDirectory::SelectedFolder() const {
  const QModelIndex index = stview_selectdir->currentIndex();
  return index.isValid() ? model_->filePath(index) : QString();
}

void TfmDirectory::selectionChanged() { btnOk->setEnabled(!SelectedFolder().isEmpty()); }

void TfmDirectory::FormShow(const QString &start) {
  // Every use starts empty: a result left from another caller is never handed out.
  result_.clear();
  SelectFolder(start);
}

void TfmDirectory::btnOkClick() {
  result_ = SelectedFolder();
  if (result_.isEmpty()) return;
  if (FolderRefused(result_.toStdString(), probe_)) {
    result_.clear();
    UiServices().Message(this, ReadOnlyFolderMessage,
                         QString::fromStdString(GlobalObject().AppTitle()),
                         TMsgIcon::Information, QMessageBox::Ok);
    return;
  }
  accept();
}

void TfmDirectory::btnCancelClick() { reject(); }

void TfmDirectory::reject() {
  // Cancel, Escape and the title bar's close all leave without a folder.
  result_.clear();
  QDialog::reject();
}

QString TfmDirectory::ChooseFolder(QWidget *parent, const QString &start) {
  TfmDirectory chooser(parent);
  chooser.FormShow(start);
  chooser.exec();
  return chooser.Result();
}
