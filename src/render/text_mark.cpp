// Draws the text watermark with Qt's painter and picks the font it is drawn in.
// Knows nothing of colour effects, images or step order.
#include "render/text_mark.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "render/render_error.h"

namespace {

// Whether the desktop has the family: asked of the font database once per name, as the
// answer costs a font-configuration query and a conversion draws the text on every picture.
bool FamilyInstalled(const QString &name) {
  static std::mutex lock;
  static std::map<QString, bool> known;
  std::lock_guard guard(lock);
  const auto it = known.find(name);
  if (it != known.end()) return it->second;
  return known[name] = QFontDatabase::hasFamily(name);
}

// Fonts live in the GUI application: without one Qt would abort.
void requireFonts() {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    throw TRenderError("Cannot draw the text watermark: no QGuiApplication is running");
}

} // namespace

QFont MarkQFont(const TMarkFont &font, double scale) {
  const QString name = QString::fromStdString(font.Name);
  QFont f;
  if (!name.isEmpty() && FamilyInstalled(name)) {
    f.setFamily(name);
  } else {
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setStyleHint(QFont::SansSerif);
  }
  // Points at 96 dpi, rounded as the desktop rounds them (8 pt is 11 pixels).
  const int points = std::max(1, font.Size);
  f.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0 * scale))));
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  f.setStrikeOut(font.StrikeOut);
  return f;
}

std::pair<int64_t, int64_t> TextRows(const TMarkFont &font, int y, double scale) {
  requireFonts();
  // Measured as TextStep measures, against a frame of its own kind.
  const QImage like(1, 1, QImage::Format_BGR888);
  const int64_t height = QFontMetrics(MarkQFont(font, scale), &like).height();
  return {int64_t(y) - height, int64_t(y) + 2 * height};
}

void TextStep(QImage &frame, const std::string &text, const TMarkFont &font, int x, int y,
              double scale) {
  if (text.empty() || !RenderableFrame(frame)) return;
  requireFonts();

  const QFont f = MarkQFont(font, scale);
  const QString line = QString::fromStdString(text);
  const QFontMetrics metrics(f, &frame);
  // Text wholly outside the frame draws nothing; in 64 bits, so that a position near the
  // integer limits neither wraps round nor reaches the painter's own arithmetic. The margins
  // allow for glyphs that lean out of their advance (italics).
  const int64_t margin = metrics.height();
  const int64_t height = metrics.height() + margin;
  if (int64_t(x) >= frame.width() + margin || int64_t(y) >= frame.height() + margin || int64_t(y) + height <= 0)
    return;
  // Measuring the line's advance shapes it once more than drawing does: only a line that
  // starts left of the frame can end there.
  if (x < 0 && int64_t(x) + metrics.horizontalAdvance(line) + margin <= 0) return;

  QPainter painter(&frame);
  if (!painter.isActive()) throw TRenderError("Cannot draw on the frame");
  painter.setFont(f);
  painter.setPen(QColor::fromRgb(font.Color & 0xFFFFFFu));
  painter.setBackgroundMode(Qt::TransparentMode);
  // Qt places text by its baseline; the watermark's position is the top of its line.
  painter.drawText(QPoint(x, y + metrics.ascent()), line);
}
