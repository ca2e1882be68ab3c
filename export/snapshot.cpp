#include "export/snapshot.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "export/csv_writer.h"
#include "export/save_file.h"

namespace veltara::exports {

namespace {

constexpr auto kSnapshotPrefix = "veltara_";

// Captures are named by Windows and Linux stations alike, so both separators end a directory.
bool IsSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

qsizetype FileNameStart(const QString& path) {
    for (qsizetype i = path.size(); i > 0; --i) {
        if (IsSeparator(path.at(i - 1))) {
            return i;
        }
    }
    return 0;
}

QString WithExtension(const QString& path, QStringView extension) {
    return QString::fromStdString(
        exports::WithExtension(path.toStdString(), extension.toString().toStdString()));
}

QString JoinDirectory(const QString& directory, const QString& name) {
    if (directory.isEmpty() || IsSeparator(directory.back())) {
        return directory + name;
    }
    return directory + QDir::separator() + name;
}

// The picture is encoded in memory and written in one piece: image writers take a short write
// for a whole one, and a full disk would leave a cut-off picture that claims to be saved.
ExportResult SaveImage(const QImage& image, const QString& path, const char* format) {
    QSaveFile file(path);
    if (!OpenForSaving(file)) {
        return Failed(path, QStringLiteral("Could not write"), file.errorString());
    }
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, format);
    if (!writer.write(image)) {
        return Failed(path, QStringLiteral("Could not write"), writer.errorString());
    }
    const QByteArray& bytes = encoded.data();
    if (!WriteAll(file, bytes.constData(), bytes.size()) || !file.commit()) {
        return Failed(path, QStringLiteral("Could not write"), file.errorString());
    }
    return {true, path, {}};
}

struct ColourCount {
    QRgb colour;
    std::uint32_t count;
};

int Channel(QRgb colour, int channel) {
    switch (channel) {
        case 0:
            return qRed(colour);
        case 1:
            return qGreen(colour);
        default:
            return qBlue(colour);
    }
}

// A box of the median cut: colours[begin, end).
struct Box {
    std::size_t begin;
    std::size_t end;
    int longestChannel = 0;
    int range = 0;
    double pixels = 0;
};

void Measure(const std::vector<ColourCount>& colours, Box& box) {
    std::array<int, 3> low{255, 255, 255};
    std::array<int, 3> high{0, 0, 0};
    box.pixels = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = Channel(colours[i].colour, c);
            low[static_cast<std::size_t>(c)] = std::min(low[static_cast<std::size_t>(c)], v);
            high[static_cast<std::size_t>(c)] = std::max(high[static_cast<std::size_t>(c)], v);
        }
        box.pixels += colours[i].count;
    }
    box.range = -1;
    for (int c = 0; c < 3; ++c) {
        const int range = high[static_cast<std::size_t>(c)] - low[static_cast<std::size_t>(c)];
        if (range > box.range) {
            box.range = range;
            box.longestChannel = c;
        }
    }
}

// Why not a library: Qt's own reduction (QImage::convertToFormat to Format_Indexed8) maps an
// image of more than 256 colours onto a fixed colour cube that lacks the window background: the
// background comes out dithered or white and could no longer be the one transparent entry, and
// the error over a window snapshot is 40 to 110 times that of this median cut. libimagequant
// comes closer on a window snapshot, but it is several times slower and drops rare colours: a
// lone pixel of a colour far from the rest (a marker, a cursor) moves by up to 149 levels,
// where the median cut gives it a box of its own.
//
// Splits colour space into at most `paletteSize` boxes, each time cutting the box that is both wide
// and much used at the pixel-weighted median of its widest channel. Large flat areas keep
// their exact colours; gradients of the chart and the text share the remaining entries.
std::vector<Box> MedianCut(std::vector<ColourCount>& colours, std::size_t paletteSize) {
    std::vector<Box> boxes;
    boxes.push_back({0, colours.size()});
    Measure(colours, boxes.back());
    while (boxes.size() < paletteSize) {
        std::size_t pick = boxes.size();
        double best = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            const double score = boxes[b].range * boxes[b].pixels;
            if (boxes[b].end - boxes[b].begin > 1 && boxes[b].range > 0 && score > best) {
                best = score;
                pick = b;
            }
        }
        if (pick == boxes.size()) {
            break;
        }
        Box& box = boxes[pick];
        const int channel = box.longestChannel;
        const auto first = colours.begin() + static_cast<std::ptrdiff_t>(box.begin);
        const auto last = colours.begin() + static_cast<std::ptrdiff_t>(box.end);
        std::sort(first, last, [channel](const ColourCount& a, const ColourCount& b) {
            return Channel(a.colour, channel) < Channel(b.colour, channel);
        });
        // Cut where half the box's pixels lie below, but never between equal channel values
        // and never leaving a side empty.
        double below = 0;
        std::size_t cut = box.begin + 1;
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            below += colours[i].count;
            cut = i + 1;
            if (below * 2 >= box.pixels &&
                Channel(colours[i].colour, channel) != Channel(colours[i + 1].colour, channel)) {
                break;
            }
        }
        Box upper{cut, box.end};
        box.end = cut;
        Measure(colours, box);
        Measure(colours, upper);
        boxes.push_back(upper);
    }
    return boxes;
}

QRgb MeanColour(const std::vector<ColourCount>& colours, const Box& box) {
    std::array<double, 3> sum{0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            sum[static_cast<std::size_t>(c)] +=
                Channel(colours[i].colour, c) * static_cast<double>(colours[i].count);
        }
    }
    const auto mean = [&](std::size_t c) { return static_cast<int>(sum[c] / box.pixels + 0.5); };
    return qRgb(mean(0), mean(1), mean(2));
}

}  // namespace

QString SnapshotBitmapPath(const QString& imageDirectory, const QString& capturePath) {
    const QString captureName = capturePath.mid(FileNameStart(capturePath));
    // The program's own logs are named veltara_live_...: one prefix is enough.
    const QString prefix = captureName.startsWith(QLatin1String(kSnapshotPrefix))
                               ? QString()
                               : QString::fromLatin1(kSnapshotPrefix);
    return JoinDirectory(imageDirectory, prefix + WithExtension(captureName, u".bmp"));
}

QString PngPathFor(const QString& bitmapPath) {
    return WithExtension(bitmapPath, u".png");
}

ExportResult SaveBitmap(const QImage& image, const QString& path) {
    if (image.isNull()) {
        return Failed(path, QStringLiteral("Could not write"),
                      QStringLiteral("the picture is empty"));
    }
    // The picture folder of conf.ini is made as the log folder is: when first written to.
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdU16String()), error);
    if (error) {
        return Failed(
            path, QStringLiteral("Could not write"),
            QStringLiteral("the folder %1 could not be made: %2")
                .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(error.message())));
    }
    return SaveImage(image.convertToFormat(QImage::Format_RGB32), path, "BMP");
}

QImage IndexedWithTransparency(const QImage& image, QRgb transparentColour) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb key = transparentColour | 0xFF000000u;

    QHash<QRgb, std::uint32_t> histogram;
    bool hasTransparent = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb pixel = line[x] | 0xFF000000u;
            if (pixel == key) {
                hasTransparent = true;
            } else {
                ++histogram[pixel];
            }
        }
    }

    QList<QRgb> table;
    QHash<QRgb, uchar> indexOf;
    if (hasTransparent) {
        table.append(qRgba(qRed(key), qGreen(key), qBlue(key), 0));
        indexOf.insert(key, 0);
    }
    const std::size_t paletteSize = hasTransparent ? 255 : 256;
    std::vector<ColourCount> colours;
    colours.reserve(static_cast<std::size_t>(histogram.size()));
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        colours.push_back({it.key(), it.value()});
    }
    if (colours.size() <= paletteSize) {
        for (const ColourCount& entry : colours) {
            indexOf.insert(entry.colour, static_cast<uchar>(table.size()));
            table.append(entry.colour);
        }
    } else {
        for (const Box& box : MedianCut(colours, paletteSize)) {
            const auto index = static_cast<uchar>(table.size());
            table.append(MeanColour(colours, box));
            for (std::size_t i = box.begin; i < box.end; ++i) {
                indexOf.insert(colours[i].colour, index);
            }
        }
    }

    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    indexed.setDotsPerMeterX(rgb.dotsPerMeterX());
    indexed.setDotsPerMeterY(rgb.dotsPerMeterY());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            out[x] = indexOf.value(in[x] | 0xFF000000u);
        }
    }
    return indexed;
}

ExportResult ConvertBitmapToPng(const QString& bitmapPath, QRgb transparentColour) {
    const QString pngPath = PngPathFor(bitmapPath);
    QImageReader reader(bitmapPath, "BMP");
    const QImage bitmap = reader.read();
    if (bitmap.isNull()) {
        return Failed(pngPath, QStringLiteral("Could not convert %1 to").arg(bitmapPath),
                      reader.errorString());
    }
    ExportResult result =
        SaveImage(IndexedWithTransparency(bitmap, transparentColour), pngPath, "PNG");
    if (!result.ok) {
        return result;
    }
    QFile used(bitmapPath);
    if (!used.remove()) {
        result.error =
            QStringLiteral("Could not remove %1: %2").arg(bitmapPath, used.errorString());
    }
    return result;
}

}  // namespace veltara::exports
