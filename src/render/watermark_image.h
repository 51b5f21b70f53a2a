// Reads the image watermark's file into a picture the blend takes, keeping the last few decoded
// pictures so that a conversion does not decode the same file for every frame. Does no drawing.
#pragma once

#include <QImage>
#include <memory>
#include <string>

// The picture in the file at path (UTF-8): Format_RGBA8888 (straight alpha) when the picture
// has an alpha channel (PNG logos), else Format_BGR888. A BMP is always taken as opaque, so
// bitmaps blend exactly as they always have. Any picture format Qt reads is accepted; the
// dialog offers BMP, PNG and JPEG. A cached picture is reused only while the
// file's size and modification time are unchanged, so an edited file is read again.
// Throws TRenderError naming the file when it is missing or cannot be decoded.
// Safe to call from several threads at once. The picture is shared, never copied: it is held
// through a shared_ptr so that the last user frees it, whichever thread that is.
std::shared_ptr<const QImage> LoadWatermarkImage(const std::string &path);
