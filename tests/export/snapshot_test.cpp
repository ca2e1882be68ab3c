/*
 * Tests exporting a window snapshot. `SnapshotBitmapPath` builds a bmp name from a picture folder
 * and a capture file name, and `PngPathFor` gives the matching png name. `SaveBitmap` writes the
 * bmp, making missing folders. `ConvertBitmapToPng` then turns the bmp into an indexed png in
 * which pixels of exactly `kBackground` are transparent, and removes the bmp.
 * `IndexedWithTransparency` does that palette reduction and is also tested directly. Each step
 * reports through an `ExportResult` carrying `ok`, `path` and an `error` text that names the
 * failing path. On failure, files already on disk must stay untouched.
 */
#include "export/snapshot.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "unprivileged.h"

namespace veltara::exports {
namespace {

// Only pixels equal to this exact value become transparent; every other colour, however close,
// must stay opaque.
constexpr QRgb kBackground = 0xFFF0F0F0;

// A picture like the window's: background, grey frames, a few coloured bars and a near-white
// box that must not turn transparent.
QImage WindowLikePicture(int width = 711, int height = 613) {
    // `Format_RGB32` makes every pixel opaque, so transparency in the png can only come from the
    // conversion.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(8, 8, 225, 225);
    painter.fillRect(20, 300, 600, 200, Qt::white);
    // Bar i starts at y = 480 - 4i and is 4i + 1 rows tall, so every bar ends on row 480 inside
    // the white box. Blue runs from 128 to 128 + 3·39 = 245, giving 40 distinct blues.
    for (int i = 0; i < 40; ++i) {
        painter.fillRect(30 + i * 14, 480 - i * 4, 10, i * 4 + 1, QColor(0, 0, 128 + i * 3));
    }
    painter.fillRect(600, 560, 30, 20, QColor(239, 240, 240));
    painter.end();
    return image;
}

// The capture's last extension is replaced by `.bmp` and a name without one is kept whole; a dot
// in a folder name does not count as an extension. A name that already starts with `veltara_` gets
// no second prefix, but the check is case-sensitive: `Veltara_pass1` is still prefixed.
TEST(SnapshotNames, FollowTheCaptureFileName) {
    const struct {
        const char* directory;
        const char* capture;
        const char* bitmap;
    } cases[] = {
        {"/pics/", "/home/op/pass1.kss", "/pics/veltara_pass1.bmp"},
        {"/pics", "/home/op/pass1.kss", "/pics/veltara_pass1.bmp"},
        {"/pics/", "/home/op/pass1.txt", "/pics/veltara_pass1.bmp"},
        {"/pics/", "", "/pics/veltara_.bmp"},
        {"/pics/", "/home/op/pass1", "/pics/veltara_pass1.bmp"},
        {"/pics/", "/home/op/pass1.orbit.kss", "/pics/veltara_pass1.orbit.bmp"},
        {"/pics/", "/home/op/.kss", "/pics/veltara_.kss.bmp"},
        {"/home/kss/", "/data/kss.d/kss1.kss", "/home/kss/veltara_kss1.bmp"},
        {"/pics/", "/data/logs.old/pass1", "/pics/veltara_pass1.bmp"},
        {"C:\\PICS\\", "D:\\logs\\pass1.kss", "C:\\PICS\\veltara_pass1.bmp"},
        {"C:\\PICS\\", "D:\\logs.old\\pass1", "C:\\PICS\\veltara_pass1.bmp"},
        {"", "pass1.kss", "veltara_pass1.bmp"},
        {"/pics/", "/logs/veltara_live_20260316_080000.kss",
         "/pics/veltara_live_20260316_080000.bmp"},
        {"/pics/", "/logs/Veltara_pass1.kss", "/pics/veltara_Veltara_pass1.bmp"},
    };
    for (const auto& c : cases) {
        const QString bitmap = SnapshotBitmapPath(c.directory, c.capture);
        EXPECT_EQ(bitmap, QString::fromUtf8(c.bitmap)) << c.directory << " + " << c.capture;
        QString png = QString::fromUtf8(c.bitmap);
        // The expected png name swaps the final four characters `.bmp` for `.png`.
        png.replace(png.size() - 4, 4, QStringLiteral(".png"));
        EXPECT_EQ(PngPathFor(bitmap), png);
    }
    // A folder without a trailing separator is joined with the platform's native separator.
    EXPECT_EQ(SnapshotBitmapPath("/pics", "a"),
              QDir::toNativeSeparators("/pics/") + "veltara_a.bmp");
}

TEST(SnapshotFiles, TheBitmapBecomesATransparentPngOfTheSameSizeAndIsRemoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage picture = WindowLikePicture();
    const QString bitmap = SnapshotBitmapPath(dir.path(), "/data/pass1.kss");

    const ExportResult saved = SaveBitmap(picture, bitmap);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(saved.path, bitmap);
    {
        QImageReader reader(bitmap);
        EXPECT_EQ(reader.format(), "bmp");
        // Read back and normalised to RGB32, the bmp must equal the picture pixel for pixel.
        EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB32), picture);
    }

    // Conversion must succeed with an empty error, put the png beside the bmp under the same base
    // name, and delete the bmp.
    const ExportResult converted = ConvertBitmapToPng(bitmap);
    ASSERT_TRUE(converted.ok) << converted.error.toStdString();
    EXPECT_TRUE(converted.error.isEmpty());
    EXPECT_EQ(converted.path, dir.filePath("veltara_pass1.png"));
    EXPECT_FALSE(QFile::exists(bitmap));

    QImageReader reader(converted.path);
    EXPECT_EQ(reader.format(), "png");
    const QImage png = reader.read();
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), picture.size());
    EXPECT_EQ(png.format(), QImage::Format_Indexed8);
    EXPECT_LE(png.colorCount(), 256);

    int transparent = 0;
    // This picture has only a few dozen colours, so each fits its own palette entry. Every
    // background pixel must be fully transparent and every other pixel must match exactly.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb in = picture.pixel(x, y);
            const QRgb out = png.pixel(x, y);
            if (in == kBackground) {
                ASSERT_EQ(qAlpha(out), 0) << x << "," << y;
                ++transparent;
            } else {
                ASSERT_EQ(out, in) << x << "," << y;
            }
        }
    }
    // Confirms the loop above covered a mostly-background picture, so the transparency check was
    // not vacuous.
    EXPECT_GT(transparent, picture.width() * picture.height() / 2);
}

// A chart of smooth gradients has thousands of colours: they share 255 entries, the
// background keeps the transparent one of its own and no other pixel becomes transparent.
TEST(SnapshotFiles, ManyColoursShareAPaletteOf256) {
    QImage picture(300, 256, QImage::Format_RGB32);
    picture.fill(kBackground);
    for (int y = 0; y < 256; ++y) {
        for (int x = 40; x < 296; ++x) {
            // Red follows x and green follows y over a 256 by 256 block, giving 65536 distinct
            // colours.
            picture.setPixel(x, y, qRgb(x - 40, y, 90));
        }
    }
    // This pixel differs from `kBackground` and lies in the background area, yet must come out
    // opaque.
    picture.setPixel(10, 10, qRgb(241, 240, 240));

    const QImage indexed = IndexedWithTransparency(picture, kBackground);
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    ASSERT_EQ(indexed.size(), picture.size());
    // Exactly 256 entries means 255 opaque colours plus the single transparent one.
    EXPECT_EQ(indexed.colorCount(), 256);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb in = picture.pixel(x, y);
            const QRgb out = indexed.pixel(x, y);
            if (in == kBackground) {
                ASSERT_EQ(qAlpha(out), 0);
                continue;
            }
            ASSERT_EQ(qAlpha(out), 255) << x << "," << y;
            // Error is the largest per-channel difference between input and palette colour.
            const int error =
                std::max({std::abs(qRed(in) - qRed(out)), std::abs(qGreen(in) - qGreen(out)),
                          std::abs(qBlue(in) - qBlue(out))});
            worst = std::max(worst, error);
            total += error;
        }
    }
    // 65536 colours of a plane in 255 boxes of about 16 x 16, one of them twice as long.
    EXPECT_LE(worst, 16);
    // The mean divides by the 65536 gradient pixels; the one stray pixel adds a negligible amount.
    EXPECT_LE(total / (256.0 * 256.0), 6.0);
}

// Returns an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed assertion here returns only from this helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// IMAGE_PATH names folders that need not exist yet: they are made, nested ones too.
TEST(SnapshotFiles, AMissingPictureFolderIsMade) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder path has two missing levels, and one name contains a space.
    const QString bitmap = SnapshotBitmapPath(dir.filePath("pics/pass 3"), "pass1.kss");
    const ExportResult saved = SaveBitmap(WindowLikePicture(32, 24), bitmap);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(QImageReader(bitmap, "BMP").read().size(), QSize(32, 24));
    EXPECT_TRUE(ConvertBitmapToPng(bitmap).ok);
    EXPECT_TRUE(QFile::exists(PngPathFor(bitmap)));
}

TEST(SnapshotFiles, FailuresAreReportedAndLeaveOlderFilesIntact) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage picture = WindowLikePicture(64, 48);

    // A folder that cannot be made: a file stands where it would go.
    WriteAll(dir.filePath("blocker"), "a file");
    // A regular file stands where the folder would go, so the error must name the bmp path and end
    // with the system's "Not a directory" text.
    const QString nowhere = SnapshotBitmapPath(dir.filePath("blocker/missing"), "pass1.kss");
    const ExportResult noDir = SaveBitmap(picture, nowhere);
    EXPECT_FALSE(noDir.ok);
    EXPECT_TRUE(noDir.error.contains(nowhere)) << noDir.error.toStdString();
    EXPECT_TRUE(noDir.error.endsWith(": Not a directory")) << noDir.error.toStdString();
    EXPECT_FALSE(QFile::exists(nowhere));

    // Converting a bmp that does not exist fails and names its path.
    const ExportResult noBitmap = ConvertBitmapToPng(nowhere);
    EXPECT_FALSE(noBitmap.ok);
    EXPECT_TRUE(noBitmap.error.contains(nowhere)) << noBitmap.error.toStdString();

    const QString notABitmap = dir.filePath("veltara_broken.bmp");
    WriteAll(notABitmap, "not a picture");
    // Conversion of a bmp file with invalid content fails, keeps that file and writes no png.
    EXPECT_FALSE(ConvertBitmapToPng(notABitmap).ok);
    EXPECT_TRUE(QFile::exists(notABitmap));
    EXPECT_FALSE(QFile::exists(PngPathFor(notABitmap)));

    // Skipped only after the checks above have run.
    if (!testing::kReadOnlyDirectories) {
        GTEST_SKIP() << "no read-only directories on this system";
    }
    // An older snapshot pair in a directory that has become read-only.
    const QString bitmap = SnapshotBitmapPath(dir.path(), "pass1.kss");
    ASSERT_TRUE(SaveBitmap(picture, bitmap).ok);
    const QByteArray olderBitmap = ReadAll(bitmap);
    const QString png = PngPathFor(bitmap);
    WriteAll(png, "older png");
    // The files stay writable while the folder becomes read-only. Since save and convert must
    // still fail, they cannot succeed by rewriting the files in place.
    ASSERT_TRUE(testing::MakeWritableByAll(bitmap));
    ASSERT_TRUE(testing::MakeWritableByAll(png));
    ASSERT_TRUE(testing::MakeReadOnly(dir.path()));
    // On any unexpected result the lambda prints both outcomes to stderr and returns false.
    const bool failedPlainly = testing::RunUnprivileged([&] {
        const ExportResult save = SaveBitmap(WindowLikePicture(32, 32), bitmap);
        const ExportResult convert = ConvertBitmapToPng(bitmap);
        if (save.ok || !save.error.contains(bitmap) || convert.ok || !convert.error.contains(png)) {
            std::fprintf(stderr, "save: %d %s\nconvert: %d %s\n", save.ok, qPrintable(save.error),
                         convert.ok, qPrintable(convert.error));
            return false;
        }
        return true;
    });
    // Write access is restored before the checks so the temporary folder can still be removed.
    testing::MakeWritable(dir.path());
    EXPECT_TRUE(failedPlainly);
    // Both older files must keep their exact bytes.
    EXPECT_EQ(ReadAll(bitmap), olderBitmap);
    EXPECT_EQ(ReadAll(png), QByteArray("older png"));
}

}  // namespace
}  // namespace veltara::exports
