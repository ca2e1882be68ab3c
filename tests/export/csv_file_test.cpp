#include "export/csv_file.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>

#include "decoding/field_table.h"
#include "decoding/record_store.h"
#include "frame_builder.h"
#include "unprivileged.h"

namespace veltara::exports {
namespace {

using decoding::FieldTable;
using decoding::RecordStore;
using testing::TelemetryFrame;

constexpr std::size_t kTimePosition = 19;     // "Time", hundredths of a second
constexpr std::size_t kTempBc1Position = 36;  // "Temp BC1", signed

// A record whose "Time" is hundredths/100 s, "Temp BC1" is temp and "Bytes TX" is tx.
void AddRecord(RecordStore& store, std::uint32_t hundredths, std::int16_t temp, std::uint32_t tx) {
    TelemetryFrame frame;
    frame.Put32(kTimePosition, hundredths)
        .Put16(kTempBc1Position, static_cast<std::uint16_t>(temp))
        .Put32(static_cast<std::size_t>(FieldTable[33].source), tx);
    store.StoreRecord("2014-03-12 10:00:00", frame.Raw());
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The file's lines, each of which must end in CR LF.
QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    EXPECT_TRUE(lines.back().isEmpty()) << "the last line has no line end";
    lines.removeLast();
    for (QByteArray& line : lines) {
        EXPECT_TRUE(line.endsWith('\r')) << "line without CR: " << line.constData();
        line.chop(1);
    }
    return lines;
}

// The fields of a line that ends in ";".
QList<QByteArray> Fields(const QByteArray& line) {
    EXPECT_TRUE(line.endsWith(';')) << line.constData();
    QList<QByteArray> fields = line.split(';');
    fields.removeLast();
    return fields;
}

TEST(CsvFile, ThreeRecordsGiveTheHeaderAndThreeLinesOf34Fields) {
    RecordStore store;
    AddRecord(store, 12550, -12, 4000000000u);
    AddRecord(store, 100, 0, 1);
    AddRecord(store, 0, 32767, 0);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("pass1.csv");
    const ExportResult result = WriteCsvFile(store, path, '.');
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.path, path);
    EXPECT_TRUE(result.error.isEmpty());

    const QList<QByteArray> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 4);
    const QList<QByteArray> header = Fields(lines[0]);
    ASSERT_EQ(header.size(), 34);
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        EXPECT_EQ(header[n].toStdString(), FieldTable[static_cast<std::size_t>(n)].caption);
    }
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Fields(lines[i]).size(), 34) << "line " << i;
    }
    const QList<QByteArray> first = Fields(lines[1]);
    EXPECT_EQ(first[0], "125.50");
    EXPECT_EQ(first[9], "-12.00");
    EXPECT_EQ(first[33], "4000000000.00");
    EXPECT_EQ(Fields(lines[2])[0], "1.00");
    EXPECT_EQ(Fields(lines[3])[9], "32767.00");
}

TEST(CsvFile, AnEmptyLoadGivesTheHeaderOnly) {
    RecordStore store;
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.csv");
    ASSERT_TRUE(WriteCsvFile(store, path, '.').ok);
    const QList<QByteArray> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Time;Power Mode;"));
}

TEST(CsvFile, ACommaLocaleWritesCommaDecimals) {
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::German, QLocale::Germany)), ',');
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::English, QLocale::UnitedStates)), '.');
    EXPECT_EQ(DecimalSeparatorOf(QLocale::c()), '.');

    RecordStore store;
    AddRecord(store, 12550, -12, 0);
    QTemporaryDir dir;
    const QString path = dir.filePath("pass1.csv");
    ASSERT_TRUE(
        WriteCsvFile(store, path, DecimalSeparatorOf(QLocale(QLocale::German, QLocale::Germany)))
            .ok);
    const QList<QByteArray> fields = Fields(Lines(ReadAll(path))[1]);
    ASSERT_EQ(fields.size(), 34);
    EXPECT_EQ(fields[0], "125,50");
    EXPECT_EQ(fields[9], "-12,00");
}

// More text than one write buffer holds: every record must arrive once, in order.
TEST(CsvFile, ALoadLargerThanOneBufferArrivesWholeAndInOrder) {
    constexpr std::uint32_t kRecords = 40000;  // about 10 MB of text
    RecordStore store;
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
        AddRecord(store, 0, 0, i);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("big.csv");
    ASSERT_TRUE(WriteCsvFile(store, path, '.').ok);
    const QList<QByteArray> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(kRecords) + 1);
    for (std::uint32_t i = 1; i <= kRecords; ++i) {
        const QList<QByteArray> fields = Fields(lines[static_cast<qsizetype>(i)]);
        ASSERT_EQ(fields.size(), 34) << "record " << i;
        ASSERT_EQ(fields[33], QByteArray::number(i) + ".00") << "record " << i;
    }
}

TEST(CsvFile, TheFileIsNamedAfterTheCaptureBesideIt) {
    const struct {
        const char* capture;
        const char* csv;
    } cases[] = {
        {"D:\\logs\\pass1.kss", "D:\\logs\\pass1.csv"},
        {"D:\\logs.old\\pass1.kss", "D:\\logs.old\\pass1.csv"},
        {"/home/op/.captures/pass1.kss", "/home/op/.captures/pass1.csv"},
        {"/home/op/pass1.orbit.txt", "/home/op/pass1.orbit.csv"},
        {"/home/op/pass1", "/home/op/pass1.csv"},
        {"/home/op.d/pass1", "/home/op.d/pass1.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvFileFor(QString::fromUtf8(c.capture)), QString::fromUtf8(c.csv)) << c.capture;
    }
}

TEST(CsvFile, AFileThatCannotBeWrittenFailsPlainlyAndKeepsTheOlderFile) {
    RecordStore store;
    AddRecord(store, 12550, -12, 0);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString missing = dir.filePath("no-such-dir/pass1.csv");
    const ExportResult noDir = WriteCsvFile(store, missing, '.');
    EXPECT_FALSE(noDir.ok);
    EXPECT_TRUE(noDir.error.contains(missing)) << noDir.error.toStdString();
    EXPECT_FALSE(QFile::exists(missing));

    if (!testing::kReadOnlyDirectories) {
        GTEST_SKIP() << "no read-only directories on this system";
    }
    const QString older = dir.filePath("pass1.csv");
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("older export\r\n");
    }
    ASSERT_TRUE(testing::MakeWritableByAll(older));
    ASSERT_TRUE(testing::MakeReadOnly(dir.path()));
    const bool failedPlainly = testing::RunUnprivileged([&] {
        const ExportResult r = WriteCsvFile(store, older, '.');
        if (r.ok || !r.error.contains(older)) {
            std::fprintf(stderr, "ok=%d error=%s\n", r.ok, qPrintable(r.error));
            return false;
        }
        return true;
    });
    testing::MakeWritable(dir.path());
    EXPECT_TRUE(failedPlainly);
    EXPECT_EQ(ReadAll(older), QByteArray("older export\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pass1.csv"});
}

}  // namespace
}  // namespace veltara::exports
