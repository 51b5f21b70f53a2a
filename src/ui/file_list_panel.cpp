// The file list view: selection, keys, drops and the columns' widths.
#include "ui/file_list_panel.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "ui/file_list_view.h"

QStringList DroppedFiles(const QMimeData *data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  // Keeps the order and duplicates of the drop, and doesn't check that the files exist.
  for (const QUrl &url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

QStringList CommandLineFiles(const QStringList &arguments) {
  QStringList files;
  for (const QString &arg : arguments) {
    const QString path = arg.startsWith("file://") ? QUrl(arg).toLocalFile() : arg;
    if (!path.isEmpty()) files << QFileInfo(path).absoluteFilePath();
  }
  return files;
}

TFileListView::TFileListView(QWidget *parent, TFileListModel *model)
    : QTreeView(parent), files_(model) {
  setObjectName("lvFiles");
  setModel(model);
  setRootIsDecorated(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new TFileRowDelegate(this));
  setContextMenuPolicy(Qt::CustomContextMenu);
  header()->setSectionsClickable(false);
  header()->setStretchLastSection(false);
  // Lets the view measure one row and reuse its height for the rest.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DropOnly);
  setMinimumSize(495, 213);
  SetColumns();
  // Scroll areas report this position in viewport coordinates, hence the mapping through the
  // viewport and not the view itself.
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { emit MenuRequested(viewport()->mapToGlobal(pos)); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
    // The requests carry no row, so a double-click counts only on the row that SelectedRow()
    // reports.
    if (!index.isValid() || index.row() != SelectedRow()) return;
    // The trimmed length is what the trim dialog sets: a double-click there opens it.
    if (index.column() == fcTrimmed) emit TrimRequested();
    else emit PlayRequested();
  });
}

int TFileListView::SelectedRow() const {
  const QModelIndex current = currentIndex();
  // Qt keeps the current index and the selection apart: a row can stay current after it is
  // deselected, so both are checked.
  if (!current.isValid() || !selectionModel()->isRowSelected(current.row(), {})) return -1;
  return current.row();
}

void TFileListView::SelectRow(int row) {
  // An out-of-range row, -1 included, clears the current index, after which SelectedRow() gives
  // -1.
  if (row < 0 || row >= files_->Count()) {
    setCurrentIndex({});
    return;
  }
  setCurrentIndex(files_->index(row, 0));
  // Selects every cell of the row, because isRowSelected() is false for a partly selected one.
  selectionModel()->select(files_->index(row, 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFileListView::SetColumns() {
  const int widths[fcColumnCount] = {140, 65, 90, 120, 60};
  for (int i = 0; i < fcColumnCount; ++i)
    setColumnWidth(i, std::max(widths[i], header()->sectionSizeHint(i)));
  // Must come last, since the source column's width is worked out from the widths just set.
  fitSourceColumn();
}

void TFileListView::fitSourceColumn() {
  // The source column takes what a larger window gives the list, never less than its own
  // width or its caption's.
  int others = 0;
  for (int i = fcSource + 1; i < fcColumnCount; ++i) others += columnWidth(i);
  const int least = std::max(140, header()->sectionSizeHint(fcSource));
  // With the other columns at 335 in total, a viewport of 600 gives 265. One of 400 would leave
  // 65, so the minimum applies and the columns run wider than the viewport.
  setColumnWidth(fcSource, std::max(least, viewport()->width() - others));
}

void TFileListView::resizeEvent(QResizeEvent *event) {
  QTreeView::resizeEvent(event);
  fitSourceColumn();
}

void TFileListView::keyPressEvent(QKeyEvent *event) {
  // Without a selected row the key goes on to the base class.
  if (event->key() == Qt::Key_Delete && SelectedRow() >= 0) {
    emit RemoveRequested();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TFileListView::dragEnterEvent(QDragEnterEvent *event) {
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void TFileListView::dragMoveEvent(QDragMoveEvent *event) {
  // Answered here as well as on entering, because the base class would decide by the model's own
  // drop support.
  if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void TFileListView::dropEvent(QDropEvent *event) {
  const QStringList paths = DroppedFiles(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  // The base class is not called, so the drop never reaches the model directly; whoever receives
  // the signal adds the files.
  event->acceptProposedAction();
  emit FilesDropped(paths);
}
