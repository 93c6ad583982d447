#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "corvena/testsupport/Support.h"
#include "link/StatusFile.h"

namespace corvena {
namespace {

struct TempDir : testsupport::TempDir {
  TempDir() : testsupport::TempDir("link-status") {}
};

// Puts raw bytes at the path without going through writeStatusFile, so tests can plant broken
// content. Binary mode keeps the bytes as given, and the stream is flushed and closed on return,
// so a read straight after sees all of them.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

StatusStamp stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
  StatusStamp t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  t.millisecond = static_cast<std::uint16_t>(ms);
  return t;
}

// Two stamps are equal when neither is later than the other. This relies on isFresh being strict:
// 5.007 s against 5.008 s is fresh one way round, so the result is false.
bool sameStamp(const StatusStamp& a, const StatusStamp& b) { return !isFresh(a, b) && !isFresh(b, a); }

StatusRecord startupRecord() {
  StatusRecord r;
  // -1e-12 is too small for two decimals but keeps its sign when rounded, so it must print as
  // -0.00, just like the true -0.0 at the end.
  r.line1 = {365.0, -1e-12, 730.0, 0.0, 0.0, -0.0};
  r.line2 = {0.0, 0.0, 90.0, 0.0, 90.0, -0.0, 100.0};
  r.line3 = {0, 0, 0, 0, 0, 0};
  r.stamp = stamp(2013, 11, 27, 14, 5, 9, 250);
  return r;
}

TEST(FormatStatus, WritesTheFourLinesWithSignedZeros) {
  EXPECT_EQ(formatStatus(startupRecord(), 7),
            "365.00,-0.00,730.00,0.00,0.00,-0.00\n"
            "0.00,0.00,90.00,0.00,90.00,-0.00,100.00\n"
            "0,0,0,0,0,0\n"
            "2013,11,27,14,5,9,250\n");
}

TEST(FormatStatus, LineTwoHoldsTheModelsCount) {
  StatusRecord r;
  // 1.005 has no exact double; the stored value lies just below it, so two decimals give 1.00 and
  // not 1.01.
  r.line2 = {1.005, 2.5, -3.25, 4, 5, 6, 7};
  r.line3 = {3, 1, 1, 1, 1, 0};
  struct Case {
    int count;
    std::string line2;
  };
  const Case cases[] = {{7, "1.00,2.50,-3.25,4.00,5.00,6.00,7.00"},
                        {5, "1.00,2.50,-3.25,4.00,5.00"},
                        {3, "1.00,2.50,-3.25"},
                        {2, "1.00,2.50"}};
  for (const auto& c : cases) {
    const std::string text = formatStatus(r, c.count);
    std::istringstream in(text);
    std::string l1, l2, l3;
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, l3);
    EXPECT_EQ(l2, c.line2);
    EXPECT_EQ(l3, "3,1,1,1,1,0");
  }
  // Counts outside the range give an empty string rather than a shortened or padded line.
  EXPECT_EQ(formatStatus(r, 0), "");
  EXPECT_EQ(formatStatus(r, 8), "");
}

TEST(StatusFile, RoundTripsForEveryLineTwoCount) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/Info.dat";
  for (int count : {7, 5, 3, 2}) {
    StatusRecord written;
    // The values have at most two decimals, so the text holds them fully and the comparisons below
    // can be exact.
    written.line1 = {-12.34, 56.78, 0.01, 0, 0, -45};
    written.line2 = {1, -2, 3.5, -4.25, 5, 6, 100};
    written.line3 = {2, 1, 1, 0, 1, 0};
    const StatusStamp before = localStampNow();
    ASSERT_TRUE(writeStatusFile(path, written, count));
    // The write stores its time in the record passed in. Were the stamp left untouched, the time
    // taken before the write would be later than it and isFresh would return true.
    EXPECT_FALSE(isFresh(written.stamp, before)) << "stamp taken at the write";

    StatusRecord read;
    // The marker -99 shows that slots past the count are left alone: with count 2, entries 2 and
    // up must still be -99 after the read.
    read.line2.fill(-99);
    ASSERT_TRUE(readStatusFile(path, count, read)) << count;
    EXPECT_EQ(read.line1, written.line1);
    for (int i = 0; i < kMaxStatusLine2; ++i) {
      EXPECT_EQ(read.line2[static_cast<std::size_t>(i)], i < count ? written.line2[static_cast<std::size_t>(i)] : -99);
    }
    EXPECT_EQ(read.line3, written.line3);
    EXPECT_TRUE(sameStamp(read.stamp, written.stamp));
  }
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(StatusFile, NegativeZeroKeepsItsSignOnDisk) {
  TempDir dir;
  const std::string path = dir.path() + "/Info.dat";
  StatusRecord r = startupRecord();
  ASSERT_TRUE(writeStatusFile(path, r, 7));
  const std::string text = readText(path);
  // Compares text because numbers cannot show this: -0.0 == 0.0 is true in C++.
  EXPECT_EQ(text.substr(0, text.find('\n')), "365.00,-0.00,730.00,0.00,0.00,-0.00");
}

TEST(StatusFile, WriteFailsWhereItCannotWrite) {
  TempDir dir;
  StatusRecord r;
  EXPECT_FALSE(writeStatusFile(dir.path() + "/missing/Info.dat", r, 7));
  EXPECT_FALSE(writeStatusFile(dir.path() + "/Info.dat", r, 9));
  // Root ignores the permission bits, so the read-only folder proves something only for other
  // users. Mode 0700 is put back afterwards so that the folder can be changed again.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    EXPECT_FALSE(writeStatusFile(dir.path() + "/Info.dat", r, 7));
    chmod(dir.path().c_str(), 0700);
  }
}

TEST(StatusFile, AFolderAtThePathStaysWhereItIs) {
  TempDir dir;
  const std::string path = dir.path() + "/Info.dat";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  StatusRecord r = startupRecord();
  EXPECT_FALSE(writeStatusFile(path, r, 7));
  struct stat st {};
  // lstat does not follow links, so a symbolic link put in place of the folder would fail the
  // check too.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  int entries = 0;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(entries, 1) << "only the folder";
}

TEST(StatusFile, ReplacesAnOlderFile) {
  TempDir dir;
  const std::string path = dir.path() + "/Info.dat";
  writeText(path, std::string(5000, 'x'));
  StatusRecord r = startupRecord();
  ASSERT_TRUE(writeStatusFile(path, r, 2));
  StatusRecord back;
  EXPECT_TRUE(readStatusFile(path, 2, back));
  // The successful read is not enough, since the parser ignores text after the last field. The
  // size shows that none of the 5000 old bytes remain behind the new lines.
  EXPECT_LT(readText(path).size(), 200u);
}

// A reader polling the file while it is rewritten sees, every time, a whole
// file of one write or the other: never a missing, short or mixed one.
TEST(StatusFile, AReaderNeverSeesAPartialOrMissingFile) {
  TempDir dir;
  const std::string path = dir.path() + "/Info.dat";
  StatusRecord a = startupRecord();
  a.line1 = {365, 0.5, 730, 0.25, 0, 0};  // values the file holds exactly
  a.line2 = {0, 0, 90, 0, 90, 0, 100};
  StatusRecord b = startupRecord();
  b.line1 = {-123456.78, 2, 3, 4, 5, 6};
  b.line2 = {11, 22, 33, 44, 55, 66, 100};
  b.line3 = {1, 1, 1, 1, 1, 1};
  // The file must exist before the reader's first look, or a missing file would be counted as bad.
  ASSERT_TRUE(writeStatusFile(path, a, 7));

  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    // Runs until told to stop, but for at least 200 rounds. The reader in turn waits for 200
    // writes, and a failed write is counted too, so neither loop can wait for the other for ever.
    for (int i = 0; !stop || i < 200; ++i) {
      StatusRecord& r = i % 2 ? b : a;
      if (!writeStatusFile(path, r, 7)) ADD_FAILURE() << "write " << i;
      ++writes;
    }
  });
  int bad = 0, reads = 0;
  for (; reads < 3000 || writes < 200; ++reads) {
    // A new record each round keeps a failed read from passing on old values; 7 matches neither
    // 365 nor -123456.78.
    StatusRecord seen;
    seen.line1[0] = 7;  // neither value
    const bool ok = readStatusFile(path, 7, seen);
    const bool wholeA = seen.line1 == a.line1 && seen.line2 == a.line2 && seen.line3 == a.line3;
    const bool wholeB = seen.line1 == b.line1 && seen.line2 == b.line2 && seen.line3 == b.line3;
    // Bad reads are counted instead of asserted: an ASSERT would return while the writer is still
    // joinable, and destroying such a thread ends the program.
    if (!ok || !(wholeA || wholeB)) ++bad;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";

  // Nothing but the file itself is left in the folder.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  EXPECT_EQ(names, std::vector<std::string>{"Info.dat"});
}

TEST(ParseStatusText, AcceptsFormattedInputLayouts) {
  // Any white space, not just a newline, may separate the four groups, and blanks may stand before
  // a number. Signs, exponents and forms such as "4." and ".5e1" (5) are read as usual, and text
  // after the last stamp field is ignored.
  const std::string texts[] = {
      "1,2,3,4,5,6\n7,8\n1,0,1,0,0,0\n2026,12,21,9,30,5,7\n",
      "1,2,3,4,5,6\r\n7,8\r\n1,0,1,0,0,0\r\n2026,12,21,9,30,5,7\r\n",
      "  1, 2,\t3,4,5,6 7,8 1,0,1,0,0,0 2026,12,21,9,30,5,7",
      "1.0,2e0,+3,4.,.5e1,6\n\n\n7,8\n1.0,0,1,0,0,0\n2026,+12,21,9,30,5,7trailing",
  };
  for (const auto& t : texts) {
    StatusRecord r;
    ASSERT_TRUE(parseStatusText(t.data(), t.size(), 2, r)) << t;
    EXPECT_EQ(r.line1, (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.line2[0], 7);
    EXPECT_EQ(r.line2[1], 8);
    EXPECT_EQ(r.line3, (std::array<double, 6>{1, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(sameStamp(r.stamp, stamp(2026, 12, 21, 9, 30, 5, 7)));
  }
}

TEST(ParseStatusText, FailedFieldsKeepTheirValues) {
  // Holds what must be in the record after the failed parse. The year is the first stamp field and
  // the millisecond the last, so 2026 with 999 means that the stamp was begun but not finished.
  struct Case {
    std::string text;
    double line1[6];
    double line2first;
    int year, millisecond;
  };
  // Old values: line1 all 9, line2 all 9, stamp 1999 ... 999.
  const Case cases[] = {
      // Line 1 stops at "x"; the next line's read starts there and fails too, and so on.
      {"1,2,x,4,5,6\n7,8\n0,0,0,0,0,0\n2026,1,1,0,0,0,1\n", {1, 2, 9, 9, 9, 9}, 9, 1999, 999},
      // A blank before the comma is not skipped: line 1 stops after its first field.
      {"1 ,2,3,4,5,6\n", {1, 9, 9, 9, 9, 9}, 9, 1999, 999},
      // Short file: the stamp is missing.
      {"1,2,3,4,5,6\n7,8\n0,0,0,0,0,0\n", {1, 2, 3, 4, 5, 6}, 7, 1999, 999},
      // A stamp cut short keeps the fields it did not reach.
      {"1,2,3,4,5,6\n7,8\n0,0,0,0,0,0\n2026,1,1,0,0\n", {1, 2, 3, 4, 5, 6}, 7, 2026, 999},
      {"", {9, 9, 9, 9, 9, 9}, 9, 1999, 999},
      {"garbage", {9, 9, 9, 9, 9, 9}, 9, 1999, 999},
      // An integer out of range is not a stamp field.
      {"1,2,3,4,5,6\n7,8\n0,0,0,0,0,0\n99999999999,1,1,0,0,0,1\n", {1, 2, 3, 4, 5, 6}, 7, 1999, 999},
      // "%d" stops at the fraction; the comma that should follow is missing.
      {"1,2,3,4,5,6\n7,8\n0,0,0,0,0,0\n2026.5,1,1,0,0,0,1\n", {1, 2, 3, 4, 5, 6}, 7, 2026, 999},
  };
  for (const auto& c : cases) {
    StatusRecord r;
    // Old values that differ from those in the texts show, field by field, how far the parse got
    // before it failed.
    r.line1.fill(9);
    r.line2.fill(9);
    r.stamp = stamp(1999, 9, 9, 9, 9, 9, 999);
    EXPECT_FALSE(parseStatusText(c.text.data(), c.text.size(), 2, r)) << c.text;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.line1[static_cast<std::size_t>(i)], c.line1[i]) << c.text << " field " << i;
    EXPECT_EQ(r.line2[0], c.line2first) << c.text;
    EXPECT_EQ(r.stamp.year, c.year) << c.text;
    EXPECT_EQ(r.stamp.millisecond, c.millisecond) << c.text;
  }
}

TEST(ParseStatusText, ExpectsAsManyLineTwoValuesAsTheModelHas) {
  const std::string text = "1,2,3,4,5,6\n7,8\n0,0,0,0,0,0\n2026,1,1,0,0,0,1\n";
  StatusRecord r;
  // With a count of 3 a comma is required after the 8, but the line ends there. The last call,
  // with 2, shows that the text itself is good.
  EXPECT_FALSE(parseStatusText(text.data(), text.size(), 3, r));  // line 2 has two values only
  EXPECT_FALSE(parseStatusText(text.data(), text.size(), 0, r));
  EXPECT_FALSE(parseStatusText(text.data(), text.size(), 8, r));
  EXPECT_TRUE(parseStatusText(text.data(), text.size(), 2, r));
}

TEST(ReadStatusFile, MissingShortOrGarbledFilesFail) {
  TempDir dir;
  const std::string path = dir.path() + "/Info.dat";
  StatusRecord r;
  EXPECT_FALSE(readStatusFile(path, 7, r));
  writeText(path, "1,2,3,4,5,6\n1,2,3,4,5,6,7\n0,0,0,0,0,0\n");
  EXPECT_FALSE(readStatusFile(path, 7, r));
  writeText(path, std::string("1,2,3,4,5,6\n1,2,3") + '\0' + ",4,5,6,7\n0,0,0,0,0,0\n2026,1,1,1,1,1,1\n");
  EXPECT_FALSE(readStatusFile(path, 7, r));
  EXPECT_FALSE(readStatusFile(dir.path(), 7, r));  // a directory
}

// The reader names the regular file it read, so a caller can tell a file
// replaced since an earlier look from the same one rewritten in place.
TEST(ReadStatusFile, TellsWhichRegularFileItMet) {
  TempDir dir;
  const std::string path = dir.path() + "/Info.dat";
  StatusRecord r = startupRecord();
  StatusFileFound found;
  // Set beforehand so that the check shows the call itself clearing the flag when there is no
  // file.
  found.opened = true;
  EXPECT_FALSE(readStatusFile(path, 7, r, &found));
  EXPECT_FALSE(found.opened) << "missing";

  ASSERT_TRUE(writeStatusFile(path, r, 7));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  StatusRecord back;
  ASSERT_TRUE(readStatusFile(path, 7, back, &found));
  EXPECT_TRUE(found.opened);
  // Device and inode together identify a file, so they must equal what stat() reports for the
  // path.
  EXPECT_EQ(found.dev, static_cast<unsigned long long>(st.st_dev));
  EXPECT_EQ(found.ino, static_cast<unsigned long long>(st.st_ino));

  // A garbled regular file was still there: opened, but not parsed.
  writeText(path, "garbage\n");
  EXPECT_FALSE(readStatusFile(path, 7, back, &found));
  EXPECT_TRUE(found.opened);

  EXPECT_FALSE(readStatusFile(dir.path(), 7, back, &found));
  EXPECT_FALSE(found.opened) << "a directory is not a status file";
  // /dev/null can be opened, but the flag stands for a regular file, so it must stay false.
  EXPECT_FALSE(readStatusFile("/dev/null", 7, back, &found));
  EXPECT_FALSE(found.opened) << "a device is not a status file";
}

// A FIFO at the path (no writer, or a writer that never writes) must not
// hold the reader: the read fails at once.
TEST(ReadStatusFile, AFifoAtThePathDoesNotBlock) {
  TempDir dir;
  const std::string path = dir.path() + "/Info.dat";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  // Both results start out as true, so only the call itself can make the checks at the end pass.
  // They are plain variables, read only after join(); done is atomic because it is polled while
  // the thread runs.
  bool ok = true;
  StatusFileFound found;
  found.opened = true;
  std::thread reader([&] {
    StatusRecord r;
    ok = readStatusFile(path, 7, r, &found);
    done = true;
  });
  const bool returned = testsupport::waitFor([&] { return done.load(); }, 10.0);
  if (!returned) {
    // Release a reader stuck in open() or read() so the test can end.
    const int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    // A non-blocking open for writing fails when nobody has the FIFO open for reading, and then
    // there is nothing to close. Closing the only write end gives a waiting read() its end of
    // file.
    if (w >= 0) close(w);
  }
  reader.join();
  EXPECT_TRUE(returned) << "the read blocked on a FIFO";
  EXPECT_FALSE(ok);
  EXPECT_FALSE(found.opened);
}

TEST(IsFresh, ComparesFieldByFieldStrictly) {
  const StatusStamp request = stamp(2026, 12, 21, 9, 30, 5, 500);
  struct Case {
    StatusStamp file;
    bool fresh;
  };
  // The first field that differs, from the year down, decides: 2027-1-1 0:00 is later than
  // 2026-12-21 9:30 although its other fields are smaller. An equal stamp is not fresh.
  const Case cases[] = {
      {stamp(2026, 12, 21, 9, 30, 5, 500), false},   {stamp(2026, 12, 21, 9, 30, 5, 501), true},
      {stamp(2026, 12, 21, 9, 30, 5, 499), false},   {stamp(2027, 1, 1, 0, 0, 0, 0), true},
      {stamp(2025, 12, 31, 23, 59, 59, 999), false}, {stamp(2026, 12, 21, 9, 30, 6, 0), true},
      {stamp(2026, 12, 21, 9, 29, 59, 999), false},  {stamp(2026, 12, 22, 0, 0, 0, 0), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isFresh(request, c.file), c.fresh)
        << c.file.year << '-' << c.file.month << '-' << c.file.day << ' ' << c.file.hour << ':' << c.file.minute << ':'
        << c.file.second << '.' << c.file.millisecond;
  }
}

TEST(TakeRequestTime, AStampTakenAfterwardsIsAlwaysLater) {
  // Two clock readings in a row often fall in the same millisecond and would then compare as not
  // fresh. The back-to-back rounds show that takeRequestTime rules this out.
  for (int i = 0; i < 200; ++i) {
    const StatusStamp request = takeRequestTime();
    const StatusStamp answer = localStampNow();
    ASSERT_TRUE(isFresh(request, answer)) << "round " << i;
  }
}

TEST(LocalStampNow, FieldsAreInRange) {
  const StatusStamp s = localStampNow();
  EXPECT_GE(s.year, 2000);
  // Months count from 1 and the year is written in full, unlike in struct tm. A second of 60 is
  // allowed for a leap second.
  EXPECT_GE(s.month, 1);
  EXPECT_LE(s.month, 12);
  EXPECT_GE(s.day, 1);
  EXPECT_LE(s.day, 31);
  EXPECT_LE(s.hour, 23);
  EXPECT_LE(s.minute, 59);
  EXPECT_LE(s.second, 60);
  EXPECT_LE(s.millisecond, 999);
}

}  // namespace
}  // namespace corvena
