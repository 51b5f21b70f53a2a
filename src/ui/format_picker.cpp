// Picker rows, their drawing and their mouse rules: a header's glyph area expands or collapses,
// a format row is chosen on the button press, the row under the pointer follows the mouse.
#include "ui/format_picker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Presents a flat list as a two-level tree: a header stays in place while its format rows are
// inserted after it or deleted. The three data roles declared here are the shared state, written
// when a row is made, read by the delegate for drawing and by Info for the row logic, so a new
// kind of row must set them too. FillCatalogue builds the rows, and viewportEvent turns mouse
// events into a new current row, a toggled group or a signal. Row numbers below a header shift
// whenever its group opens or closes, so look a row up again afterwards.
enum Role { IsGroupRole = Qt::UserRole + 1, CollapsedRole, CodeRole };

// Indexed by group number modulo the table's length, so colours repeat after twelve groups: group
// 14 gets entry 2.
const QColor groupColours[] = {QColor(90, 90, 90),   QColor(40, 120, 200), QColor(60, 60, 60),
                               QColor(40, 160, 80),  QColor(30, 30, 140),  QColor(20, 20, 90),
                               QColor(200, 100, 20), QColor(200, 60, 60),  QColor(100, 60, 160),
                               QColor(20, 140, 160), QColor(160, 40, 120), QColor(220, 40, 40)};

class PickerDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
    return {PickerWidth, PickerRowHeight};
  }

  // Draws the row entirely by itself without the base class, so a style's own highlight does not
  // appear. The save and restore pair keeps this row's pen and font from leaking into the next
  // one.
  void paint(QPainter *p, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override {
    const QRect r = option.rect;
    p->save();
    if (option.state & QStyle::State_Selected) {
      p->fillRect(r, PickerSelectedFill);
      p->setPen(PickerSelectedFrame);
      // A one-pixel outline reaches one pixel past the rectangle's width and height; shrinking by
      // one keeps the frame inside the row.
      p->drawRect(r.adjusted(0, 0, -1, -1));
    } else {
      p->fillRect(r, PickerBackground);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont font = option.font;
    if (index.data(IsGroupRole).toBool()) {
      const bool collapsed = index.data(CollapsedRole).toBool();
      // The glyph spans x 2 to 17 and the icon starts at 20. The click test in viewportEvent uses
      // x up to 20, so move the two together.
      p->drawPixmap(r.left() + 2, r.top() + 2, ExpandGlyph(collapsed ? 0 : 1));
      p->drawPixmap(r.left() + 20, r.top() + 2, GroupIcon(index.data(CodeRole).toInt()));
      font.setBold(true);
      p->setFont(font);
      p->setPen(Qt::black);
      p->drawText(r.adjusted(45, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                  option.fontMetrics.elidedText(text, Qt::ElideRight, r.width() - 60));
    } else {
      p->setFont(font);
      p->setPen(PickerFormatText);
      p->drawText(r.adjusted(25, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                  option.fontMetrics.elidedText(text, Qt::ElideRight, r.width() - 30));
    }
    p->restore();
  }
};

} // namespace

QPixmap GroupIcon(int group) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = groupColours[group % std::size(groupColours)];
  p.setBrush(colour);
  p.setPen(colour.darker(140));
  // The half-pixel inset puts the outline on pixel centres, from 0.5 to 15.5, so it stays crisp
  // and inside the 16-pixel square.
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont f;
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  const QString header = QString::fromStdString(FormatGroupHeader(group));
  QString letter = header.isEmpty() ? QString("?") : header.left(1).toUpper();
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letter);
  return pm;
}

// Index 0 adds the upright stroke and gives a plus; other values give a minus.
QPixmap ExpandGlyph(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(100, 110, 130));
  p.setBrush(Qt::white);
  p.drawRect(3, 3, 9, 9);
  p.setPen(Qt::black);
  p.drawLine(5, 7, 10, 7);
  if (index == 0) p.drawLine(7, 5, 7, 10);
  return pm;
}

TFormatPicker::TFormatPicker(QWidget *parent) : QListWidget(parent) {
  setObjectName("lst1");
  setItemDelegate(new PickerDelegate(this));
  // Without tracking, moves arrive only while a button is held, and the highlight would not follow
  // the pointer.
  setMouseTracking(true);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::Box);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, PickerBackground);
  setPalette(pal);
  hide();
}

void TFormatPicker::ClearRows() { clear(); }

// Adds the header row alone, at the end of the list. The flag is only recorded; format rows come
// from ExpandGroup.
void TFormatPicker::AppendGroup(int group, const QString &header, bool collapsed) {
  auto *it = new QListWidgetItem(header, this);
  it->setData(IsGroupRole, true);
  it->setData(CollapsedRole, collapsed);
  it->setData(CodeRole, group);
}

void TFormatPicker::ExpandGroup(int headerRow, int lastPosition) {
  QListWidgetItem *header = item(headerRow);
  if (!header || !header->data(IsGroupRole).toBool()) return;
  // An open group is emptied first, so expanding it twice does not duplicate its formats.
  if (!header->data(CollapsedRole).toBool()) CollapseGroup(headerRow);
  const int group = header->data(CodeRole).toInt();
  const auto &names = FormatNames();
  int at = headerRow + 1;
  for (int i = 0; i <= lastPosition && i < FormatNamesSize; ++i) {
    // Empty names take no row but still use up their position. With names at positions 0 and 2,
    // the rows are adjacent while their codes are those of positions 0 and 2.
    if (group >= FormatNamesSize || names[group][i].empty()) continue;
    auto *it = new QListWidgetItem(QString::fromStdString(names[group][i]));
    it->setData(IsGroupRole, false);
    it->setData(CollapsedRole, false);
    it->setData(CodeRole, FormatCode(group, i));
    insertItem(at++, it);
  }
  header->setData(CollapsedRole, false);
}

void TFormatPicker::CollapseGroup(int headerRow) {
  QListWidgetItem *header = item(headerRow);
  if (!header || !header->data(IsGroupRole).toBool()) return;
  // Rows move up after each removal, so the same index is taken until the next header or the end
  // of the list. takeItem gives up ownership, hence the delete.
  while (headerRow + 1 < count() && !item(headerRow + 1)->data(IsGroupRole).toBool())
    delete takeItem(headerRow + 1);
  header->setData(CollapsedRole, true);
}

void TFormatPicker::ToggleGroup(int headerRow) {
  if (Info(headerRow).Collapsed) ExpandGroup(headerRow, 49);
  else CollapseGroup(headerRow);
}

// A row outside the list, such as -1, gives a default-constructed result instead of failing.
TItemInfo TFormatPicker::Info(int row) const {
  TItemInfo info;
  const QListWidgetItem *it = item(row);
  if (!it) return info;
  info.IsGroupRow = it->data(IsGroupRole).toBool();
  info.IsFormatRow = !info.IsGroupRow;
  info.Collapsed = it->data(CollapsedRole).toBool();
  info.Code = it->data(CodeRole).toInt();
  return info;
}

// The comparison is case-sensitive and the first match wins. Formats of a collapsed group have no
// row and are not found, which SelectFormat relies on.
int TFormatPicker::RowOfName(const QString &name) const {
  const QString wanted = name.trimmed();
  for (int i = 0; i < count(); ++i)
    if (item(i)->text().trimmed() == wanted) return i;
  return -1;
}

// Ten rows give 220; nineteen would give 400 and are cut to the default 386, after which the list
// scrolls.
int TFormatPicker::FittingHeight(int maxHeight) const {
  return std::min(PickerRowHeight * count() + PickerRowHeight, maxHeight);
}

void TFormatPicker::FillCatalogue(const std::function<bool(int group)> &collapsed) {
  // The name table has to be filled before any group opens, because ExpandGroup reads its rows
  // from there.
  FillFormatNames();
  ClearRows();
  for (const TFormatGroup &group : FormatGroups()) {
    AppendGroup(group.Number, QString::fromStdString(group.Header), true);
    // The header just appended is the last row, so count() - 1 addresses it.
    if (!collapsed(group.Number)) ExpandGroup(count() - 1, 30);
  }
}

std::vector<std::pair<int, bool>> TFormatPicker::GroupStates() const {
  std::vector<std::pair<int, bool>> states;
  for (int i = 0; i < count(); ++i) {
    const TItemInfo info = Info(i);
    if (info.IsGroupRow) states.emplace_back(info.Code, info.Collapsed);
  }
  return states;
}

// The name is tried first; the code serves only to find the collapsed group to open. When the
// second lookup fails too, row -1 leaves the list with no current row.
int TFormatPicker::SelectFormat(const QString &name, int code) {
  int row = RowOfName(name);
  if (row < 0) {
    const int group = FormatGroupOf(code);
    for (int i = 0; i < count(); ++i) {
      const TItemInfo info = Info(i);
      if (info.IsGroupRow && info.Code == group && info.Collapsed) {
        ExpandGroup(i, 30);
        break;
      }
    }
    row = RowOfName(name);
  }
  setCurrentRow(row);
  return row;
}

void TFormatPicker::PlaceAt(const QWidget *field, QWidget *overlay, bool above, int maxHeight) {
  const int height = FittingHeight(maxHeight);
  const QPoint topLeft = field->mapTo(overlay, QPoint(0, 0));
  const int top = above ? topLeft.y() - height : topLeft.y() + field->height();
  setGeometry(topLeft.x(), top, PickerWidth, height);
}

bool TFormatPicker::PressClosesList(QObject *watched, QEvent *event,
                                    std::initializer_list<const QWidget *> own) const {
  if (event->type() != QEvent::MouseButtonPress || !isVisible()) return false;
  const auto *w = qobject_cast<QWidget *>(watched);
  if (!w || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) return false;
  // The list's viewport and scroll bar are its descendants, so presses on them do not count.
  // Presses in another window, such as a dialog, do not either.
  if (w->window() != window() || w == this || isAncestorOf(w)) return false;
  for (const QWidget *o : own)
    if (w == o) return false;
  return true;
}

bool TFormatPicker::viewportEvent(QEvent *event) {
  switch (event->type()) {
  case QEvent::MouseMove: {
    const auto *me = static_cast<QMouseEvent *>(event);
    const int row = indexAt(me->position().toPoint()).row();
    // Below the last row indexAt yields -1, and the previous row stays current.
    if (row >= 0 && row != currentRow()) setCurrentRow(row);
    return true;
  }
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    const auto *me = static_cast<QMouseEvent *>(event);
    emit Clicked();
    if (me->button() != Qt::LeftButton) return true;
    const QPoint pos = me->position().toPoint();
    const int row = indexAt(pos).row();
    if (row < 0) return true;
    const TItemInfo info = Info(row);
    if (info.IsGroupRow) {
      // A press on the glyph toggles at once, elsewhere on the header only a double click does.
      // The header's own row number survives the toggle, since only rows below it change, so it
      // can be selected afterwards.
      if (pos.x() <= 20 || event->type() == QEvent::MouseButtonDblClick) ToggleGroup(row);
      setCurrentRow(row);
    } else {
      emit FormatChosen(row);
    }
    return true;
  }
  // Releases are swallowed because the press has already done the work.
  case QEvent::MouseButtonRelease:
    return true;
  default:
    return QListWidget::viewportEvent(event);
  }
}
