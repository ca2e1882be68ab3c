// The window snapshot: the picture is saved as a Windows bitmap first, then turned into a PNG
// of at most 256 colours whose window-background pixels are transparent, as the station's web
// pages show them. The conversion is done here, in the program, with no external tool.
#pragma once

#include <QImage>
#include <QRgb>
#include <QString>

#include "export/export_result.h"

namespace veltara::exports {

// The main window's background, which the PNG makes transparent.
inline constexpr QRgb kWindowBackground = 0xFFF0F0F0;  // rgb(240, 240, 240)

// imageDirectory joined with "veltara_" + the capture's file name, its extension replaced by
// ".bmp" (or ".bmp" appended); a name that starts with "veltara_" already (a live log) gets no
// second one. Before anything was decoded the capture path is empty and the
// name is "veltara_.bmp". The directory may end in a separator or not; an empty one means the
// current directory.
QString SnapshotBitmapPath(const QString& imageDirectory, const QString& capturePath);

// The PNG that ConvertBitmapToPng makes of a bitmap: the same name ending in ".png".
QString PngPathFor(const QString& bitmapPath);

// Saves the picture as a Windows bitmap at path, replacing an older file only when the new one
// is complete. The folder is made when it does not exist yet.
ExportResult SaveBitmap(const QImage& image, const QString& path);

// At most 256 colours: pixels of transparentColour become one fully transparent palette entry,
// every other colour keeps an opaque entry of its own when they fit, or else shares the entry
// of its median-cut box.
QImage IndexedWithTransparency(const QImage& image, QRgb transparentColour);

// Reads the bitmap, saves IndexedWithTransparency of it as PNG (atomically) and removes the
// bitmap. On failure the bitmap stays and an older PNG is untouched. A bitmap that cannot be
// removed after a good conversion keeps ok set and is named in error.
ExportResult ConvertBitmapToPng(const QString& bitmapPath,
                                QRgb transparentColour = kWindowBackground);

}  // namespace veltara::exports
