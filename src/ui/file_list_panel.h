// The main window's file list: a view of the rows' model with the window's own row drawing,
// the Delete key, files dropped from a file manager, the pop-up menu and the double-click.
// Holds no row data: the model does.
#pragma once

#include <QTreeView>

#include "formats/file_list_model.h"

class TFileListView : public QTreeView {
  Q_OBJECT
public:
  TFileListView(QWidget *parent, TFileListModel *model);

  TFileListModel *Files() const { return files_; }
  // The selected row, or -1.
  int SelectedRow() const;
  void SelectRow(int row);
  // The five columns at their widths, never narrower than their captions need.
  void SetColumns();

signals:
  void RemoveRequested();
  void FilesDropped(const QStringList &paths);
  void PlayRequested();
  void TrimRequested();
  void MenuRequested(const QPoint &globalPos);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void fitSourceColumn();
  TFileListModel *files_;
};

// Local files named by a drop; other addresses are passed over.
QStringList DroppedFiles(const QMimeData *data);
// Files named on the program's command line, as a shell or a file manager's "Open With" hands
// them over: paths (made absolute against the working folder) or file addresses.
QStringList CommandLineFiles(const QStringList &arguments);
