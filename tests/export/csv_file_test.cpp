/*
 * Tests the CSV exports of a RecordStore. WriteCsvFile writes a header of the field captions and
 * one line per record; every field is closed by ';', every line ends in CR LF, and values carry
 * two decimals with a chosen decimal separator. CsvWriter turns a single raw frame into one such
 * line and is checked against a reference text built from the decoded values. Other tests cover
 * the file name derived from a capture, refusing targets that are capture files, writes that fail
 * for lack of room or permission, and the variant that prefixes a UTC time column over a range of
 * records. A failed write must leave any older file at the path untouched.
 */
#include "export/csv_file.h"
#include "export/snapshot.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "decoding/field_table.h"
#include "decoding/record_store.h"
#include "export/csv_writer.h"
#include "tests/support/frame_builder.h"
#include "tests/support/reference_texts.h"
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
    // The temperature is stored through its uint16_t bit pattern, so -12 comes back as -12 when
    // the field is decoded as signed. Every record gets the same time stamp.
    TelemetryFrame frame;
    frame.Put32(kTimePosition, hundredths)
        .Put16(kTempBc1Position, static_cast<std::uint16_t>(temp))
        .Put32(static_cast<std::size_t>(FieldTable[33].source), tx);
    store.StoreRecord("2014-03-12 10:00:00", frame.Raw());
}

// Returns an empty array when the file cannot be opened, so later comparisons fail instead of
// crashing.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The file's lines, each of which must end in CR LF.
QList<QByteArray> Lines(const QByteArray& text) {
    // Text that ends in "\n" splits into one extra empty piece; if that piece is missing, the last
    // line was unterminated. Each remaining line then loses its CR.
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
    // Splitting leaves an empty piece after the final ';', which is dropped, so "a;b;" gives two
    // fields.
    QList<QByteArray> fields = line.split(';');
    fields.removeLast();
    return fields;
}

TEST(CsvFile, ThreeRecordsGiveTheHeaderAndThreeLinesOf34Fields) {
    RecordStore store;
    // 12550 hundredths is 125.50 s. 4000000000 fits in 32 bits and must print without wrapping.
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
    // The header captions follow FieldTable order, one per field.
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        EXPECT_EQ(header[n].toStdString(), FieldTable[static_cast<std::size_t>(n)].caption);
    }
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Fields(lines[i]).size(), 34) << "line " << i;
    }
    // Field 0 is Time, field 9 is Temp BC1 and field 33 is Bytes TX.
    const QList<QByteArray> first = Fields(lines[1]);
    EXPECT_EQ(first[0], "125.50");
    EXPECT_EQ(first[9], "-12.00");
    EXPECT_EQ(first[33], "4000000000.00");
    EXPECT_EQ(Fields(lines[2])[0], "1.00");
    EXPECT_EQ(Fields(lines[3])[9], "32767.00");
}

// Items at the edges of the integer writers: each digit count of the short fields, the
// extremes of the signed and 32-bit fields, hundredths below one. Every line must also be the
// one that the values' decimal texts give.
TEST(CsvWriter, ItemsAtTheEdgesOfTheirDigitCountsAreWrittenInFull) {
    constexpr std::size_t kSolarV1Position = 24;  // U16
    constexpr std::size_t kResetPosition = 60;    // one byte
    constexpr std::size_t kBytesTxPosition = 79;  // U32
    // Each row gives raw values and the expected texts for Time (hundredths), Solar V1 (16-bit),
    // Temp BC1 (signed 16-bit), Reset (one byte) and Bytes TX (32-bit). The rows step across
    // digit-count boundaries: 99999 hundredths gives 999.99 and 100000 gives 1000.00. 4294967200
    // divides evenly to 42949672.00, and the 32-bit maximum gives 42949672.95.
    const struct {
        std::uint32_t hundredths;
        std::uint16_t solar;
        std::int16_t temp;
        std::uint8_t reset;
        std::uint32_t tx;
        const char* time;
        const char* solarText;
        const char* tempText;
        const char* resetText;
        const char* txText;
    } rows[] = {
        {0, 0, 0, 0, 0, "0.00", "0.00", "0.00", "0.00", "0.00"},
        {5, 9, -1, 9, 9, "0.05", "9.00", "-1.00", "9.00", "9.00"},
        {100, 10, -10, 10, 10, "1.00", "10.00", "-10.00", "10.00", "10.00"},
        {99999, 99, -99, 99, 99, "999.99", "99.00", "-99.00", "99.00", "99.00"},
        {100000, 100, -100, 100, 100, "1000.00", "100.00", "-100.00", "100.00", "100.00"},
        {1234567, 9999, -9999, 255, 999999999, "12345.67", "9999.00", "-9999.00", "255.00",
         "999999999.00"},
        {4294967200u, 10000, -10000, 1, 1000000000, "42949672.00", "10000.00", "-10000.00", "1.00",
         "1000000000.00"},
        {4294967295u, 65535, -32768, 0, 4294967295u, "42949672.95", "65535.00", "-32768.00", "0.00",
         "4294967295.00"},
        {10, 60000, 32767, 200, 65536, "0.10", "60000.00", "32767.00", "200.00", "65536.00"},
    };
    for (const auto& row : rows) {
        TelemetryFrame frame;
        frame.Put32(kTimePosition, row.hundredths)
            .Put16(kSolarV1Position, row.solar)
            .Put16(kTempBc1Position, static_cast<std::uint16_t>(row.temp))
            .Put8(kResetPosition, row.reset)
            .Put32(kBytesTxPosition, row.tx);
        // Each row runs with both separators; the expected texts are written with '.' and swapped
        // below.
        for (const char separator : {'.', ','}) {
            std::string line;
            CsvWriter(separator).AppendFrameRecord(line, decoding::LogBytesOf(frame.Raw()));
            // The first check: the line must equal the one built independently from the decoded
            // values.
            EXPECT_EQ(line, testing::CsvLineOf(decoding::DecodeValues(frame.Raw()), separator))
                << row.txText;
            std::string expected;
            for (const char* text :
                 {row.time, row.solarText, row.tempText, row.resetText, row.txText}) {
                std::string item(text);
                std::replace(item.begin(), item.end(), '.', separator);
                expected += item + "|";
            }
            const QList<QByteArray> fields =
                Fields(QByteArray::fromStdString(line.substr(0, line.size() - 2)));
            ASSERT_EQ(fields.size(), 34);
            // Fields 0, 3, 9, 21 and 33 are the five items set above, joined with '|' in the same
            // way as expected.
            const std::string got = fields[0].toStdString() + "|" + fields[3].toStdString() + "|" +
                                    fields[9].toStdString() + "|" + fields[21].toStdString() + "|" +
                                    fields[33].toStdString() + "|";
            EXPECT_EQ(got, expected);
        }
    }
}

// A record cut off before its last fields: the fields it does not reach are zero.
TEST(CsvWriter, FieldsPastTheKeptBytesAreZero) {
    // 30 bytes hold Time and Solar V1 but stop before the later fields, which must read as zero.
    TelemetryFrame frame(30);  // ends inside "Solar Curr"
    frame.Put32(kTimePosition, 4294967295u).Put16(24, 65535);
    std::string line;
    CsvWriter(',').AppendFrameRecord(line, decoding::LogBytesOf(frame.Raw()));
    EXPECT_EQ(line, testing::CsvLineOf(decoding::DecodeValues(frame.Raw()), ','));
    // Time at its 32-bit maximum gives 42949672,95 with the comma separator, followed by two zero
    // fields and Solar V1 at 65535.
    EXPECT_TRUE(line.starts_with("42949672,95;0,00;0,00;65535,00;0,00;0,00;")) << line;
}

TEST(CsvFile, AnEmptyLoadGivesTheHeaderOnly) {
    RecordStore store;
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.csv");
    // With no records, the file still carries the header line and nothing else.
    ASSERT_TRUE(WriteCsvFile(store, path, '.').ok);
    const QList<QByteArray> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Time;Power Mode;"));
}

TEST(CsvFile, ACommaLocaleWritesCommaDecimals) {
    // The separator is the locale's decimal point: a comma for German, a dot for US English and
    // for the C locale.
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
    // Each record's Bytes TX is its own number, so field 33 shows whether every record arrived
    // once and in order.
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
    // Only the last suffix of the file name is replaced, and dots in folder names are left alone;
    // a name without a suffix gets .csv appended.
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

    // A target in a folder that does not exist fails, names the path in its error and leaves no
    // file behind.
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
    // The older file itself stays writable by everyone, so any failure must come from the
    // read-only folder.
    ASSERT_TRUE(testing::MakeWritableByAll(older));
    ASSERT_TRUE(testing::MakeReadOnly(dir.path()));
    // Runs without privileges, because a privileged process would ignore the folder's permissions.
    const bool failedPlainly = testing::RunUnprivileged([&] {
        const ExportResult r = WriteCsvFile(store, older, '.');
        if (r.ok || !r.error.contains(older)) {
            std::fprintf(stderr, "ok=%d error=%s\n", r.ok, qPrintable(r.error));
            return false;
        }
        return true;
    });
    // Write access comes back before the checks, so the temporary folder can still be removed at
    // the end.
    testing::MakeWritable(dir.path());
    EXPECT_TRUE(failedPlainly);
    EXPECT_EQ(ReadAll(older), QByteArray("older export\r\n"));
    // No file from the failed attempt may remain beside the older one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pass1.csv"});
}

TEST(CsvFile, TheCsvOfACaptureNamedLikeItIsThatCapture) {
    QTemporaryDir dir;
    const QString capture = dir.filePath("pass.csv");
    const QString other = dir.filePath("other.csv");
    for (const QString& path : {capture, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A symbolic link and a hard link to the capture must both count as that capture, so file
    // identity is compared, not only the text of the path.
    ASSERT_TRUE(QFile::link(capture, dir.filePath("link.csv")));
    std::filesystem::create_hard_link(QFile::encodeName(capture).toStdString(),
                                      QFile::encodeName(dir.filePath("hard.csv")).toStdString());
    const struct {
        QString csv;
        bool same;
    } cases[] = {
        {capture, true},
        {dir.path() + "/sub/../pass.csv", true},
        {dir.filePath("link.csv"), true},
        {dir.filePath("hard.csv"), true},
        {other, false},
        {dir.filePath("new.csv"), false},
    };
    // Made after the case list but before the checks, so that sub/../pass.csv resolves to the
    // capture.
    QDir(dir.path()).mkdir("sub");
    for (const auto& c : cases) {
        // The list holds a path that does not exist and the capture; only targets that match the
        // capture give true.
        EXPECT_EQ(IsOneOfTheFiles(c.csv, {dir.filePath("a.kss"), capture}), c.same)
            << c.csv.toStdString();
    }
}

#ifdef Q_OS_LINUX
// A file system without room for the export. A small tmpfs where it can be mounted (root);
// anywhere, a limit on the size of this process's files, which cuts writes short the same way
// ("File too large" instead of "No space left on device").
class NoRoom {
  public:
    // With tmpfs, a 64 kB file system is mounted over the temporary folder; this needs root, and
    // if the mount fails Ready() stays false. Otherwise the soft file-size limit drops to 16 << 10
    // = 16384 bytes.
    explicit NoRoom(bool tmpfs) {
        if (tmpfs) {
            mounted_ = mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                             "size=64k") == 0;
            reason_ = "No space left on device";
        } else {
            getrlimit(RLIMIT_FSIZE, &old_);
            rlimit small = old_;
            small.rlim_cur = 16 << 10;
            std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the program
            limited_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
            reason_ = "File too large";
        }
    }
    // Unmounting happens in the destructor body, before dir_ is destroyed and removes the folder.
    // The old limit comes back so that later tests can write large files.
    ~NoRoom() {
        if (mounted_) {
            umount(QFile::encodeName(dir_.path()).constData());
        }
        if (limited_) {
            setrlimit(RLIMIT_FSIZE, &old_);
        }
    }
    // False when neither way of limiting room worked; the test is then skipped.
    bool Ready() const { return mounted_ || limited_; }
    QString Path(const char* name) const { return dir_.filePath(name); }
    QString Reason() const { return reason_; }
    QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::Files); }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit old_{};
    QString reason_;
};

class FullDisk : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(FullDisk, TheExportSaysWhyAndKeepsTheOlderFile) {
    const auto [tmpfs, csv] = GetParam();
    RecordStore store;
    // The 2000 records and the 160 kB bitmap both exceed 64 kB and 16 kB, while the 7-byte older
    // file fits under either limit.
    for (std::uint32_t i = 1; i <= 2000; ++i) {  // about 500 kB of text
        AddRecord(store, i, 0, i);
    }
    QImage picture(200, 200, QImage::Format_RGB32);  // about 160 kB as a bitmap
    picture.fill(Qt::darkCyan);

    const NoRoom room(tmpfs);
    if (!room.Ready()) {
        GTEST_SKIP() << "no file system without room here";
    }
    // csv picks the CSV export, otherwise the bitmap save, so both writers are checked against
    // both limits.
    const QString path = room.Path(csv ? "pass1.csv" : "veltara_pass1.bmp");
    {
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older\r\n");
    }
    const ExportResult r = csv ? WriteCsvFile(store, path, '.') : SaveBitmap(picture, path);
    EXPECT_FALSE(r.ok);
    // The error names the path and gives the system's reason for the short write.
    EXPECT_EQ(r.error.toStdString(),
              ("Could not write " + path + ": " + room.Reason()).toStdString());
    EXPECT_EQ(ReadAll(path), QByteArray("older\r\n"));
    // The folder holds only the older file: no partial or temporary file is left.
    EXPECT_EQ(room.Entries().join(u' ').toStdString(), QFileInfo(path).fileName().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Exports, FullDisk,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& param) {
                             // Names the four cases TmpfsCsv, TmpfsBitmap, FileSizeLimitCsv and
                             // FileSizeLimitBitmap.
                             return std::string(std::get<0>(param.param) ? "Tmpfs"
                                                                         : "FileSizeLimit") +
                                    (std::get<1>(param.param) ? "Csv" : "Bitmap");
                         });
#endif

// The form with times over a store whose records have a time, none, and a stamp without a date.
struct TimedRangeCase {
    // first and last are the inclusive record numbers passed to the export; records lists the
    // 1-based numbers of the records expected in the file.
    const char* name;
    std::size_t first;
    std::size_t last;
    std::vector<int> records;  // the records written, in order
};

std::ostream& operator<<(std::ostream& os, const TimedRangeCase& c) {
    return os << c.name;
}

class CsvFileWithTimes : public ::testing::TestWithParam<TimedRangeCase> {};

TEST_P(CsvFileWithTimes, WritesTheTimeThenTheLegacyLineOfEachRecordInTheRange) {
    const TimedRangeCase& c = GetParam();
    RecordStore store;
    // Record 1 has a full stamp, record 2 none, record 3 a time without a date, and record 4 a
    // full stamp. Only full stamps give a time, in the form shown in times.
    const std::vector<std::string> stamps = {"2026-03-16 08:09:30.250 UTC", "", "08:40 UTC",
                                             "2026-03-16 08:09:50.999 UTC"};
    const std::vector<QByteArray> times = {"2026-03-16T08:09:30.250Z", "", "",
                                           "2026-03-16T08:09:50.999Z"};
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        TelemetryFrame frame;
        // Distinct Time values, 1.00 s to 4.00 s, make each record's legacy line different.
        frame.Put32(kTimePosition, static_cast<std::uint32_t>(100 * (k + 1)));
        store.StoreRecord(stamps[k], frame.Raw());
    }
    QTemporaryDir dir;
    const QString legacyPath = dir.filePath("legacy.csv");
    const QString path = dir.filePath("times.csv");
    // The plain CSV of the same store is the reference: each timed line must be the time, then
    // ';', then that record's legacy line.
    ASSERT_TRUE(WriteCsvFile(store, legacyPath, ',').ok);
    const ExportResult result = WriteCsvFileWithTimes(store, path, ',', c.first, c.last);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const QList<QByteArray> legacy = Lines(ReadAll(legacyPath));
    const QList<QByteArray> lines = Lines(ReadAll(path));
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.records.size()) + 1);
    // The header gains a "Time (UTC)" column in front of the legacy captions.
    EXPECT_EQ(lines[0], "Time (UTC);" + legacy[0]);
    for (std::size_t k = 0; k < c.records.size(); ++k) {
        const int record = c.records[k];
        // legacy[record] works because legacy[0] is the header, so record numbers index the lines
        // directly.
        EXPECT_EQ(lines[static_cast<qsizetype>(k) + 1],
                  times[static_cast<std::size_t>(record - 1)] + ";" + legacy[record])
            << "record " << record;
    }
}

// Ranges are inclusive. Record 0 acts as record 1, and a last past the end stops at record 4. A
// first past the end, or a first after the last, writes only the header.
INSTANTIATE_TEST_SUITE_P(Ranges, CsvFileWithTimes,
                         ::testing::Values(TimedRangeCase{"WholeLoad", 1, SIZE_MAX, {1, 2, 3, 4}},
                                           TimedRangeCase{"VisibleMiddle", 2, 3, {2, 3}},
                                           TimedRangeCase{"OneRecord", 4, 4, {4}},
                                           TimedRangeCase{"CutAtTheLastRecord", 3, 99, {3, 4}},
                                           TimedRangeCase{"RecordZeroIsTheFirst", 0, 1, {1}},
                                           TimedRangeCase{
                                               "BeyondTheRecordsGivesTheHeaderOnly", 5, 9, {}},
                                           TimedRangeCase{"BackwardsGivesTheHeaderOnly", 3, 2, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace veltara::exports
