// Draws the text watermark into a frame with Qt's painter.
// Knows nothing of where the text, font and position come from.
#pragma once

#include <QFont>
#include <QImage>
#include <cstdint>
#include <string>
#include <utility>

#include "render/render_job.h"

// The Qt font for a watermark font: the size in points at 96 dots per inch (as the fonts
// were chosen on screen), whatever the frame's own resolution; a font name the system lacks,
// such as the default "MS Sans Serif", becomes the system's sans-serif font. `scale` enlarges
// or shrinks it for a frame of another size than the one the text was placed on.
QFont MarkQFont(const TMarkFont &font, double scale = 1.0);

// Draws UTF-8 text with its top-left corner at (x, y), in the font's colour and styles, with no
// background. Empty text draws nothing. Needs a QGuiApplication (fonts live there); without one,
// or on a frame that is not Format_BGR888, throws TRenderError.
void TextStep(QImage &frame, const std::string &text, const TMarkFont &font, int x, int y,
              double scale = 1.0);

// The rows text drawn at y by TextStep can touch, [first, last), in 64 bits: its line, with a
// line's height of room above and below for glyphs that reach out of it (accents, underlines,
// tall scripts). Throws TRenderError without a QGuiApplication, as TextStep does.
std::pair<int64_t, int64_t> TextRows(const TMarkFont &font, int y, double scale = 1.0);
