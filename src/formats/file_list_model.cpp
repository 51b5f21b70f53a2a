// The file list's rows: texts, check boxes, tool tips and outcomes per row, and adding files
// through a probe that the caller supplies.
#include "formats/file_list_model.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

#include "media/ffutils.h"

namespace {

// Keeps the file list in one vector of rows and serves it to Qt views cell by cell. The changing
// methods edit a row first and then emit dataChanged for the cells that depend on it, while
// adding, removing and clearing wrap the vector change in Qt's begin and end calls. AddSources
// fills the model from outside, sending each new path through the probe and then the namer before
// the row is appended. Column numbers index both the captions and the cell texts, so the two must
// stay in the same order.
const char *const captions[fcColumnCount] = {"Source", "Length", "Trimmed Length",
                                             "Destination File", "Progress"};

// Failed, Short and NotStarted hide the percentage, while Finished and None leave the switch and
// show it alone. A row stopped at 42 reads "42% stopped"; with progress still -1 it reads just
// "stopped".
QString outcomeText(const TFileListRow &row) {
  switch (row.Outcome) {
  case TRowOutcome::Failed:
    return "failed";
  case TRowOutcome::Stopped:
    return row.Progress >= 0 ? QString("%1% stopped").arg(row.Progress) : "stopped";
  case TRowOutcome::NotStarted:
    return "not started";
  case TRowOutcome::Short:
    return "short";
  case TRowOutcome::Finished:
  case TRowOutcome::None:
    break;
  }
  return row.Progress >= 0 ? QString("%1%").arg(row.Progress) : QString();
}

} // namespace

QString ListLengthText(int64_t microseconds) {
  // Half a second and more counts as a whole one; no sum that could overflow a huge length.
  const int64_t us = std::max<int64_t>(0, microseconds);
  // 2,500,000 gives 2 whole seconds and a remainder of 500,000, which adds one and shows 3
  // seconds. Adding half a second before dividing would give the same result but could overflow
  // near the top of the range.
  return QString::fromStdString(FormatClock(us / 1000000 + (us % 1000000 >= 500000 ? 1 : 0)));
}

int TFileListModel::rowCount(const QModelIndex &parent) const {
  // The list is flat, so a valid parent, which is a cell, has no rows below it.
  return parent.isValid() ? 0 : Count();
}

int TFileListModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : fcColumnCount;
}

QVariant TFileListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const TFileListRow &row = rows_[index.row()];
  const QString source = QString::fromStdString(row.Record.SourceFile);
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case fcSource:
      return source;
    case fcLength:
      return ListLengthText(row.Duration);
    case fcTrimmed:
      // ConvertedLength gives -1 for an unknown length, and ListLengthText clamps that to zero.
      return ListLengthText(ConvertedLength(row.Record, row.Duration));
    case fcDestination:
      return QFileInfo(QString::fromStdString(row.Destination)).fileName();
    case fcProgress:
      return outcomeText(row);
    }
    return {};
  case Qt::ToolTipRole:
    // A reason from the last run takes precedence over the plain tool tips. The source column puts
    // it under the path, the progress column shows it alone.
    if (!row.Reason.empty() && (index.column() == fcProgress || index.column() == fcSource))
      return (index.column() == fcSource ? source + "\n" : QString()) +
             QString::fromStdString(row.Reason);
    if (index.column() == fcSource) return source;
    if (index.column() == fcDestination) return QString::fromStdString(row.Destination);
    return {};
  case Qt::CheckStateRole:
    if (index.column() == fcSource) return row.Checked ? Qt::Checked : Qt::Unchecked;
    return {};
  case Qt::TextAlignmentRole:
    if (index.column() == fcLength || index.column() == fcTrimmed || index.column() == fcProgress)
      return int(Qt::AlignRight | Qt::AlignVCenter);
    return int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

bool TFileListModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  // The check box of the source column is the only thing a view can edit; other columns and roles
  // are refused.
  if (!index.isValid() || index.column() != fcSource || role != Qt::CheckStateRole) return false;
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex &index) const {
  // Only the invalid index, which stands for the area outside the items, accepts drops; the rows
  // themselves do not carry the flag.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == fcSource) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= fcColumnCount)
    return {};
  return QString(captions[section]);
}

QStringList TFileListModel::mimeTypes() const { return {"text/uri-list"}; }

void TFileListModel::rowChanged(int row) {
  // Covers the whole row, because an edited record can change several columns at once, such as the
  // trimmed length and the tool tips.
  emit dataChanged(index(row, 0), index(row, fcColumnCount - 1));
}

void TFileListModel::RecordChanged(int row) { rowChanged(row); }

bool TFileListModel::Contains(const std::string &path) const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [&](const TFileListRow &r) { return r.Record.SourceFile == path; });
}

int TFileListModel::Append(TFileListRow row) {
  // The row count before the insertion is the new row's index, which Qt must be told before the
  // vector grows.
  const int at = Count();
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
  return at;
}

void TFileListModel::Remove(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TFileListModel::Clear() {
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// Changes one box and reports whether it really changed, without emitting ChecksChanged. That lets
// SetChecked and CheckAll decide when to announce it; a row out of range or already in that state
// gives false.
bool TFileListModel::setChecked(int row, bool on) {
  if (row < 0 || row >= Count() || rows_[row].Checked == on) return false;
  rows_[row].Checked = on;
  emit dataChanged(index(row, fcSource), index(row, fcSource), {Qt::CheckStateRole});
  return true;
}

void TFileListModel::SetChecked(int row, bool on) {
  if (setChecked(row, on)) emit ChecksChanged();
}

void TFileListModel::CheckAll(int mode) {
  bool changed = false;
  for (int i = 0; i < Count(); ++i)
    changed |= setChecked(i, mode == 2 ? !rows_[i].Checked : mode == 1);
  if (changed) emit ChecksChanged();
}

std::vector<int> TFileListModel::CheckedRows() const {
  std::vector<int> checked;
  for (int i = 0; i < Count(); ++i)
    if (rows_[i].Checked) checked.push_back(i);
  return checked;
}

void TFileListModel::SetProgress(int row, int percent) {
  // An unchanged percentage emits nothing, so frequent progress reports do not repaint the cell
  // for the same number.
  if (row < 0 || row >= Count() || rows_[row].Progress == percent) return;
  rows_[row].Progress = percent;
  emit dataChanged(index(row, fcProgress), index(row, fcProgress));
}

void TFileListModel::SetOutcome(int row, TRowOutcome outcome, const std::string &reason) {
  if (row < 0 || row >= Count()) return;
  rows_[row].Outcome = outcome;
  rows_[row].Reason = reason;
  // Only Finished overwrites the percentage. The other outcomes keep the last one reported, which
  // a stopped row still shows.
  if (outcome == TRowOutcome::Finished) rows_[row].Progress = 100;
  rowChanged(row);
}

void TFileListModel::ResetRunState() {
  for (int i = 0; i < Count(); ++i) {
    TFileListRow &r = rows_[i];
    // Rows with neither a percentage nor an outcome are passed over, so views are told only about
    // rows that had something to clear.
    if (r.Progress < 0 && r.Outcome == TRowOutcome::None) continue;
    r.Progress = -1;
    r.Outcome = TRowOutcome::None;
    r.Reason.clear();
    rowChanged(i);
  }
}

void TFileListModel::SetDestinations(const std::vector<std::string> &byRow) {
  // The sizes are compared before any row is touched, so a mismatch throws with the old
  // destinations intact.
  if (byRow.size() != rows_.size())
    throw std::invalid_argument("SetDestinations: " + std::to_string(byRow.size()) +
                                " names for " + std::to_string(rows_.size()) + " rows");
  for (int i = 0; i < Count(); ++i) {
    rows_[i].Destination = byRow[i];
    // The path is held twice, in the row for display and in its record, and both must be set
    // together.
    rows_[i].Record.DestFile = rows_[i].Destination;
  }
  // One signal spans the column from first to last row. An empty list has no last row to name,
  // hence the test.
  if (Count() > 0) emit dataChanged(index(0, fcDestination), index(Count() - 1, fcDestination));
}

std::vector<int> TFileListModel::NamingOrder() const {
  std::vector<int> order = CheckedRows();
  for (int i = 0; i < Count(); ++i)
    if (!rows_[i].Checked) order.push_back(i);
  return order;
}

std::vector<TRejectedFile> AddSources(TFileListModel &model, const std::vector<std::string> &paths,
                                      const TListProbe &probe,
                                      const std::function<std::string(const TlvFilesRecord &)> &namer,
                                      const std::string &zoom) {
  std::vector<TRejectedFile> rejected;
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::string &path = paths[k];
    // The model grows during the loop, so a path given twice in `paths` is found here the second
    // time and added once.
    if (QFileInfo(QString::fromStdString(path)).isDir() || model.Contains(path)) continue;
    std::string why;
    const std::optional<int64_t> duration = probe(path, why);
    if (!duration) {
      rejected.push_back({path, why.empty() ? "the file cannot be read" : why});
      continue;
    }
    TFileListRow row;
    // The index counts passed over and rejected paths too: if the second of three is rejected, the
    // third still gets 2.
    row.Record.OpenIndex = static_cast<int32_t>(k);
    row.Record.SourceFile = path;
    // Whole seconds are cut, not rounded: 9,970,000 microseconds stores 9 here, while the row
    // keeps the exact value and is listed as 0:00:10.
    row.Record.DurationSec = static_cast<int32_t>(*duration / 1000000);
    row.Record.ZoomMode = zoom;
    row.Duration = *duration;
    // The namer reads the record, so the source, duration and zoom must be set before this call;
    // DestFile is still empty at this point.
    row.Destination = namer(row.Record);
    row.Record.DestFile = row.Destination;
    model.Append(std::move(row));
  }
  return rejected;
}
