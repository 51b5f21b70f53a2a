// The file list's rows as a model: each row's record, check box, length, destination and the
// outcome of the last run. Views show it; tests drive it without a widget. Probes nothing
// itself: adding takes the probe as a function.
#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/files_record.h"

// Column numbers of the file list.
enum TFileColumn { fcSource, fcLength, fcTrimmed, fcDestination, fcProgress, fcColumnCount };

// What the last run did with a row.
enum class TRowOutcome { None, Finished, Short, Failed, Stopped, NotStarted };

struct TFileListRow {
  TlvFilesRecord Record;
  bool Checked = true;
  int64_t Duration = 0;    // microseconds, as probed
  std::string Destination; // the path Start will write, as far as can be known now
  int Progress = -1;       // percent of the running or last run; -1 shows nothing
  TRowOutcome Outcome = TRowOutcome::None;
  std::string Reason; // why a row failed or came out short
};

// Lengths as the list shows them: h:mm:ss, rounded to the nearest second (9.97 s is 0:00:10,
// 2.5 s is 0:00:03). Every column that shows a length goes through this.
QString ListLengthText(int64_t microseconds);

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QStringList mimeTypes() const override;

  int Count() const { return static_cast<int>(rows_.size()); }
  const TFileListRow &At(int row) const { return rows_.at(row); }
  // The record to edit; call RecordChanged after changing it so views follow.
  TlvFilesRecord &Record(int row) { return rows_.at(row).Record; }
  void RecordChanged(int row);

  // True when a row's source is exactly this path (letter case counts).
  bool Contains(const std::string &path) const;
  int Append(TFileListRow row);
  void Remove(int row);
  void Clear();

  bool Checked(int row) const { return rows_.at(row).Checked; }
  void SetChecked(int row, bool on);
  // 0 unchecks every row, 1 checks every row, 2 flips every row.
  void CheckAll(int mode);
  std::vector<int> CheckedRows() const;

  void SetProgress(int row, int percent);
  void SetOutcome(int row, TRowOutcome outcome, const std::string &reason = {});
  // A new run starts from clean rows: no percentage or outcome of the last one.
  void ResetRunState();
  // Every row's destination again: `byRow` holds one path per row, in list order.
  void SetDestinations(const std::vector<std::string> &byRow);
  // The rows in the order Start names them: the checked ones in list order, then the others
  // in list order, named as though they were checked after those.
  std::vector<int> NamingOrder() const;

signals:
  // A row's check box changed (once for a whole CheckAll): what Start will write changed.
  void ChecksChanged();

private:
  bool setChecked(int row, bool on);
  void rowChanged(int row);
  std::vector<TFileListRow> rows_;
};

// Probes one file for the list: its duration in microseconds, or nothing with the reason.
using TListProbe = std::function<std::optional<int64_t>(const std::string &path, std::string &why)>;

struct TRejectedFile {
  std::string Path, Reason;
};

// Adds files as Add does: folders and paths already listed are passed over, a file the probe
// cannot read is returned with its reason, every other one becomes a checked row whose record
// carries its place in `paths`, its duration and `zoom`, and whose destination `namer` makes.
std::vector<TRejectedFile> AddSources(TFileListModel &model, const std::vector<std::string> &paths,
                                      const TListProbe &probe,
                                      const std::function<std::string(const TlvFilesRecord &)> &namer,
                                      const std::string &zoom);
