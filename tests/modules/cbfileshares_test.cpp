// Reading in shares against reading record after record: the boundaries of
// every range, wherever it is cut, resolve to the records that begin in it;
// whole files read in shares and parts of any size, on any number of
// threads, through a file or a pipe, equal the serial reading in every field
// and message; the share and range readers put together give the whole set.
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cb/cbfile.h"
#include "cb/cbfileshares.h"
#include "cb/cbfilestream.h"
#include "file/streamcopy.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"
#include "owners.h"
#include "testsupport.h"
#include "vectorsets.h"

namespace {

// The record part of a test file.
struct Record {
  std::string name;
  std::vector<unsigned> elements;
  unsigned freq;
};

struct TestFile {
  int version = 2;
  int width = 1;  // bytes per element (1 in the older layout)
  int size = 4;   // elements per record
  int totalfreq = 0;
  std::vector<Record> records;
  std::string trailing;  // bytes after the last record
};

std::string Header(const TestFile& file, std::size_t count) {
  const std::string n = std::to_string(count);
  if (file.version != 2)
    return "VQ TRAINING SET 1.0\n" + std::to_string(file.size) + "\n1\n" + n +
           "\n0\n0\n0\n0\n255\n---\n";
  return "VQ TRAINING SET 2.0\n" + std::to_string(file.size) + "\n1\n" + n + "\n" +
         std::to_string(file.totalfreq) + "\n" + std::to_string(file.width) +
         "\n0\n255\n0\nshares\n" + std::string(37, '-') + "\n";
}

void Append(std::string& bytes, unsigned value, int width, bool bigendian) {
  for (int j = 0; j < width; ++j) {
    const int shift = bigendian ? 8 * (width - 1 - j) : 8 * j;
    bytes += static_cast<char>((value >> shift) & 255);
  }
}

// The file's bytes, the header promising count records (all by default).
std::string Bytes(const TestFile& file, std::size_t count = static_cast<std::size_t>(-1)) {
  std::string bytes = Header(file, std::min(count, file.records.size()));
  for (const Record& r : file.records) {
    if (file.version == 2) bytes += r.name + '\0';
    for (unsigned e : r.elements) Append(bytes, e, file.version == 2 ? file.width : 1, true);
    Append(bytes, r.freq, file.version == 2 ? 4 : 2, file.version == 2);
  }
  return bytes + file.trailing;
}

// Records whose bytes are mostly zero (so that many places could begin a
// record), with names of every length up to 79 made of bytes that look like
// record bytes, and small frequencies (zero high bytes).
TestFile RandomFile(unsigned seed, int n, int version, int width, int size, int named) {
  std::mt19937 random(seed);
  TestFile file;
  file.version = version;
  file.width = version == 2 ? width : 1;
  file.size = size;
  const unsigned largest = file.width == 4 ? 0xFFFFFFFFu : (1u << (8 * file.width)) - 1;
  for (int i = 0; i < n; ++i) {
    Record r;
    if (version == 2 && static_cast<int>(random() % 100) < named) {
      const std::size_t length = random() % 3 == 0 ? 79 : random() % 80;
      for (std::size_t k = 0; k < length; ++k) r.name += static_cast<char>(1 + random() % 3);
    }
    for (int k = 0; k < size; ++k) r.elements.push_back(random() % 3 == 0 ? random() & largest : 0);
    r.freq = random() % 4 == 0 ? random() % 70000 : 1;
    if (version != 2) r.freq &= 0xFFFF;
    file.records.push_back(r);
    file.totalfreq += static_cast<int>(r.freq);
  }
  return file;
}

// Where each record begins, read as the format defines it.
std::vector<std::int64_t> RecordStarts(const TestFile& file, std::int64_t start) {
  std::vector<std::int64_t> starts;
  std::int64_t at = start;
  const std::int64_t fixed = file.version == 2 ? file.size * file.width + 4 : file.size + 2;
  for (const Record& r : file.records) {
    starts.push_back(at);
    at += (file.version == 2 ? static_cast<std::int64_t>(r.name.size()) + 1 : 0) + fixed;
  }
  starts.push_back(at);
  return starts;
}

RecordLayout LayoutOf(const TestFile& file, std::int64_t start, std::int64_t fileend) {
  return RecordLayout{file.version, file.size,
                      file.width,   static_cast<std::int64_t>(file.records.size()),
                      start,        fileend};
}

void ExpectSameSets(const Codebook& a, const Codebook& b, const std::string& what) {
  ASSERT_EQ(a.CodebookSize, b.CodebookSize) << what;
  EXPECT_EQ(a.TotalFreq, b.TotalFreq) << what;
  EXPECT_EQ(a.AllocatedSize, b.AllocatedSize) << what;
  EXPECT_STREQ(a.VersionString, b.VersionString) << what;
  EXPECT_STREQ(a.GenerationMethod, b.GenerationMethod) << what;
  EXPECT_EQ(VectorSize(a), VectorSize(b)) << what;
  for (int i = 0; i < a.CodebookSize; ++i) {
    ASSERT_EQ(Elements(a, i), Elements(b, i)) << what << ", vector " << i;
    ASSERT_EQ(a.Book[i].Freq, b.Book[i].Freq) << what << ", vector " << i;
    ASSERT_EQ(a.Book[i].VectorMean, b.Book[i].VectorMean) << what << ", vector " << i;
    ASSERT_STREQ(a.Book[i].VectorName, b.Book[i].VectorName) << what << ", vector " << i;
  }
}

// The outcome of the summary for the place c.
RangeEntry OutcomeAt(const RangeSummary& summary, std::int64_t c) {
  for (int e = 0; e < summary.Entries; ++e)
    if (summary.Entry[e].From <= c && c < summary.Entry[e].To) return summary.Entry[e];
  ADD_FAILURE() << "no entry for " << c;
  return RangeEntry{};
}

// A set read in pieces, put together in order: each record's elements and
// name ("" for none), and the sum of the frequencies.
struct Gathered {
  std::vector<std::vector<int>> elements;
  std::vector<std::string> names;
  std::int64_t totalfreq = 0;
};

void Add(Gathered& gathered, const Codebook& set) {
  for (int i = 0; i < set.CodebookSize; ++i) {
    gathered.elements.push_back(Elements(set, i));
    gathered.names.emplace_back(set.Book[i].VectorName != nullptr ? set.Book[i].VectorName : "");
    gathered.totalfreq += set.Book[i].Freq;
  }
}

void ExpectSameRecords(const Gathered& got, const Codebook& set, const std::string& what) {
  Gathered expected;
  Add(expected, set);
  EXPECT_EQ(got.elements, expected.elements) << what;
  EXPECT_EQ(got.names, expected.names) << what;
  EXPECT_EQ(got.totalfreq, expected.totalfreq) << what;
}

// Reads the file as ranks ranks of a cluster would, each with a reader of
// its own and one byte range, their summaries resolved together; between
// runs once every reader has read its header. A fault ends the process as
// rank 0 reports it (whose bytes need not hold it). The shares' first
// indices must follow one another.
Gathered ReadInRanges(const std::string& path, int ranks, const std::function<void()>& between) {
  std::vector<Codebook> headers(ranks, Codebook{});
  std::vector<CodebookShareReader> readers(ranks);
  std::vector<RangeSummary> summaries(ranks);
  for (int r = 0; r < ranks; ++r) OpenCodebookShares(path.c_str(), headers[r], readers[r]);
  if (between) between();
  const RecordLayout layout = readers[0].Layout;
  const std::int64_t size = layout.FileEnd - layout.Start;
  for (int r = 0; r < ranks; ++r) {
    CreateRangeSummary(layout, summaries[r]);
    ScanCodebookRange(readers[r], layout.Start + size * r / ranks,
                      layout.Start + size * (r + 1) / ranks, summaries[r]);
  }
  std::vector<RangeRecords> records(ranks);
  const RecordFault fault =
      ResolveRanges(layout, summaries.data(), ranks, layout.Start, 0, records.data());
  if (fault.Kind != kNoFault) ReportCodebookFault(readers[0], fault);
  Gathered gathered;
  for (int r = 0; r < ranks; ++r) {
    OwnedSet share;
    ReadCodebookRange(readers[r], records[r], share);
    EXPECT_EQ(records[r].FirstIndex, static_cast<std::int64_t>(gathered.elements.size())) << r;
    const std::int64_t before = gathered.totalfreq;
    Add(gathered, share);
    EXPECT_EQ(readers[r].TotalFreq, gathered.totalfreq - before) << r;  // the rank's to add
    FreeRangeSummary(summaries[r]);
    CloseCodebookShares(readers[r], headers[r]);
  }
  return gathered;
}

// Reads the file share after share of the given bytes; between runs once the
// reader has read the header.
Gathered ReadInShares(const std::string& path, std::int64_t bytes,
                      const std::function<void()>& between) {
  Codebook header{};
  CodebookShareReader reader;
  OpenCodebookShares(path.c_str(), header, reader);
  if (between) between();
  Gathered gathered;
  OwnedSet share;
  for (std::int64_t first; (first = ReadCodebookShare(reader, bytes, share)) >= 0;) {
    EXPECT_EQ(first, static_cast<std::int64_t>(gathered.elements.size()));
    Add(gathered, share);
  }
  CloseCodebookShares(reader, header);
  return gathered;
}

// Thread counts of the tests: one, two, three and every core.
std::vector<int> ThreadCounts() { return {1, 2, 3, std::max(4, omp_get_num_procs())}; }

// Restores the share sizes and the thread count at the end of a test.
struct ShareSizes {
  int threads = omp_get_max_threads();
  ShareSizes(std::int64_t share, std::int64_t part) { SetShareSizes(share, part); }
  ~ShareSizes() {
    SetShareSizes(0, 0);
    omp_set_num_threads(threads);
  }
};

}  // namespace

// Cut the records at every byte into two ranges, and at many pairs of bytes
// into three: scanned without knowing where their records begin and resolved
// in file order, each range gets exactly the records that begin in it; the
// summary of three ranges composed is the summary of their union.
TEST(CbFileShares, EveryCutResolvesToTheRecordsThatBeginInIt) {
  std::vector<TestFile> files = {
      RandomFile(1, 40, 2, 1, 4, 0),   RandomFile(2, 30, 2, 2, 3, 50),
      RandomFile(3, 25, 2, 1, 1, 100), RandomFile(4, 20, 2, 4, 2, 30),
      RandomFile(5, 40, 1, 1, 5, 0),
  };
  TestFile zeros;  // every byte zero: every place could begin a record
  zeros.records.assign(30, Record{"", {0, 0, 0, 0}, 0});
  files.push_back(zeros);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const TestFile& file = files[f];
    const std::string bytes = Bytes(file);
    const std::int64_t start = static_cast<std::int64_t>(Header(file, file.records.size()).size());
    const std::int64_t end = static_cast<std::int64_t>(bytes.size());
    const RecordLayout layout = LayoutOf(file, start, end);
    const std::vector<std::int64_t> starts = RecordStarts(file, start);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    RangeSummary parts[3], whole;
    for (RangeSummary& s : parts) CreateRangeSummary(layout, s);
    CreateRangeSummary(layout, whole);
    for (std::int64_t a = start + 1; a < end; ++a) {
      std::vector<std::int64_t> seconds = {end};
      for (std::int64_t b = a + 1; a % 5 == 0 && b < end; b += 3) seconds.push_back(b);
      for (std::int64_t b : seconds) {
        const std::int64_t cuts[] = {start, a, b, end};
        const int n = b < end ? 3 : 2;
        for (int k = 0; k < n; ++k)
          ScanRange(layout, data + cuts[k], cuts[k], cuts[k + 1], k == 0, parts[k]);
        RangeRecords out[3];
        const RecordFault fault = ResolveRanges(layout, parts, n, start, 0, out);
        ASSERT_EQ(fault.Kind, kNoFault) << f << " " << a << " " << b;
        for (int k = 0; k < n; ++k) {
          const auto first = std::lower_bound(starts.begin(), starts.end() - 1, cuts[k]);
          const auto last = std::lower_bound(starts.begin(), starts.end() - 1, cuts[k + 1]);
          ASSERT_EQ(out[k].Records, last - first) << f << " " << a << " " << b << " " << k;
          ASSERT_EQ(out[k].FirstIndex, first - starts.begin()) << f << " " << a << " " << k;
          if (first != starts.end() - 1) {
            ASSERT_EQ(out[k].Entry, *first) << f << " " << a;
          }
        }
        if (n < 3) continue;
        ScanRange(layout, data + a, a, end, false, whole);
        ComposeRanges(layout, parts + 1, 2, parts[0]);
        const std::int64_t places =
            file.version == 2 ? std::min(b - a, LongestRecordBytes(layout)) : 0;
        for (std::int64_t c = a; c < a + places; ++c) {
          const RangeEntry x = OutcomeAt(parts[0], c), y = OutcomeAt(whole, c);
          ASSERT_EQ(x.Records, y.Records) << f << " " << a << " " << b << " " << c;
          ASSERT_EQ(x.Exit, y.Exit) << f << " " << a << " " << b << " " << c;
          ASSERT_EQ(x.Fault, y.Fault) << f << " " << a << " " << b << " " << c;
          ASSERT_EQ(x.FaultAtEntry != 0 ? c : x.FaultAt, y.FaultAtEntry != 0 ? c : y.FaultAt);
        }
      }
    }
    for (RangeSummary& s : parts) FreeRangeSummary(s);
    FreeRangeSummary(whole);
  }
}

// Whole files read in shares and parts of many sizes on 1, 2, 3 and all
// threads equal the serial reading: every field, every name, the output.
TEST(CbFileShares, ReadCodebookEqualsTheSerialReading) {
  TempDir dir;
  BalanceGuard balance;
  std::vector<TestFile> files = {
      RandomFile(11, 300, 2, 1, 16, 0),  RandomFile(12, 200, 2, 3, 5, 40),
      RandomFile(13, 150, 2, 4, 1, 100), RandomFile(14, 300, 1, 1, 7, 0),
      RandomFile(15, 1, 2, 2, 3, 100),   RandomFile(16, 0, 2, 1, 3, 0),
  };
  files[1].totalfreq += 1;     // the TotalFreq warning
  files[2].trailing = "junk";  // bytes after the last record are not read
  for (std::size_t f = 0; f < files.size(); ++f) {
    WriteBytes(dir.file("set"), Bytes(files[f]));
    OwnedSet serial;
    const Captured expected =
        CaptureOutput([&] { ReadCodebookSerially(dir.file("set").c_str(), serial); });
    for (int threads : ThreadCounts()) {
      for (const auto& [share, part] : {std::pair{1, 1}, {37, 5}, {200, 64}, {1000, 1}, {0, 0}}) {
        // Many small shares on every core cost seconds of waking threads: few
        // threads take those.
        if (share > 0 && share < 200 && threads > 3) continue;
        ShareSizes sizes(share, part);
        omp_set_num_threads(threads);
        OwnedSet read;
        const Captured got = CaptureOutput([&] { ReadCodebook(dir.file("set").c_str(), read); });
        const std::string what = "file " + std::to_string(f) + ", threads " +
                                 std::to_string(threads) + ", share " + std::to_string(share) +
                                 ", part " + std::to_string(part);
        EXPECT_EQ(got.out, expected.out) << what;
        EXPECT_EQ(got.err, expected.err) << what;
        ExpectSameSets(read, serial, what);
      }
    }
  }
}

// Through a pipe the shares are read in order and the Book grows with them:
// the same set as from the file.
TEST(CbFileShares, APipeReadsAsTheFile) {
  TempDir dir;
  const TestFile file = RandomFile(21, 500, 2, 2, 6, 30);
  const std::string bytes = Bytes(file);
  WriteBytes(dir.file("set"), bytes);
  OwnedSet serial;
  ReadCodebookSerially(dir.file("set").c_str(), serial);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (int threads : {1, 3}) {
    for (std::int64_t share : {1, 100, 0}) {
      ShareSizes sizes(share, 7);
      omp_set_num_threads(threads);
      OwnedSet piped;
      {
        PipeFeeder feeder(fifo, bytes);
        ReadCodebook(fifo.c_str(), piped);
      }
      ForgetStreamCopies();
      ExpectSameSets(piped, serial, "share " + std::to_string(share));
    }
  }
}

// A malformed record is reported as read on its own, wherever it falls
// against the ends of shares and parts, on one thread or many; records that
// follow the set's last one are never looked at, however malformed.
TEST(CbFileSharesDeathTest, TheFirstMalformedRecordInTheFileIsReported) {
  TempDir dir;
  const std::string longname(80, 'L'), latername(80, 'M');
  const TestFile good = RandomFile(31, 60, 2, 1, 4, 20);
  const std::string sets = Bytes(good);
  struct Case {
    const char* what;
    std::string last;  // the bytes of the 61st record
    std::string message;
  };
  const std::string tail = latername + std::string("\0\1\2\3\4\0\0\0\1", 9);
  const Case cases[] = {
      {"name too long", longname + std::string("\0\1\2\3\4\0\0\0\1", 9) + tail,
       "ERROR: Too long vector name:\n" + longname + "\nMaximum is 80 characters.\n"},
      {"end inside the name", "abc", "ERROR: premature end of file\n"},
      {"end inside the elements", std::string("xy\0\1", 4), "ERROR: premature end of file\n"},
      {"end inside the frequency", std::string("\0\1\2\3\4\0", 6),
       "ERROR: premature end of file\n"},
      {"end before the record", "", "ERROR: premature end of file\n"},
  };
  for (const Case& c : cases) {
    TestFile promised = good;
    promised.records.push_back(Record{"", {0, 0, 0, 0}, 0});  // counted in the header only
    std::string bytes = Header(promised, promised.records.size()) +
                        sets.substr(Header(good, good.records.size()).size()) + c.last;
    WriteBytes(dir.file("bad"), bytes);
    for (int threads : {1, 3}) {
      for (std::int64_t share : {1, 50, 333, 0}) {
        EXPECT_EXIT(
            {
              SetShareSizes(share, 17);
              omp_set_num_threads(threads);
              Codebook set;
              ReadCodebook(dir.file("bad").c_str(), set);
            },
            testing::ExitedWithCode(255), Exactly(c.message))
            << c.what << ", threads " << threads << ", share " << share;
      }
    }
  }
  // Malformed bytes after the set's last record: read without a word.
  TestFile trailing = good;
  trailing.trailing = longname + "abc";
  WriteBytes(dir.file("trailing"), Bytes(trailing));
  for (std::int64_t share : {1, 29, 0}) {
    ShareSizes sizes(share, 3);
    omp_set_num_threads(3);
    OwnedSet set;
    const Captured c = CaptureOutput([&] { ReadCodebook(dir.file("trailing").c_str(), set); });
    EXPECT_EQ(c.out + c.err, "") << share;
    EXPECT_EQ(set.CodebookSize, 60);
  }
}

// A streamed run's shares, of any size, put together are the set; their
// first indices follow one another, and the total of their frequencies (and
// its warning) comes once, at the close.
TEST(CbFileShares, SharesPutTogetherAreTheSet) {
  TempDir dir;
  BalanceGuard balance;
  TestFile file = RandomFile(41, 400, 2, 2, 5, 40);
  file.totalfreq += 3;
  WriteBytes(dir.file("set"), Bytes(file));
  OwnedSet serial;
  const Captured expected =
      CaptureOutput([&] { ReadCodebookSerially(dir.file("set").c_str(), serial); });
  for (int threads : {1, 3}) {
    for (std::int64_t bytes : {1, 64, 1000, 1 << 20}) {
      ShareSizes sizes(0, 16);
      omp_set_num_threads(threads);
      Codebook header{};
      CodebookShareReader reader;
      OpenCodebookShares(dir.file("set").c_str(), header, reader);
      OwnedSet share;
      std::int64_t next = 0;
      std::string out;
      for (std::int64_t first; (first = ReadCodebookShare(reader, bytes, share)) >= 0;) {
        ASSERT_EQ(first, next);
        ASSERT_GE(share.CodebookSize, 1);
        std::int64_t freq = 0;
        for (int i = 0; i < share.CodebookSize; ++i) {
          const std::string what =
              "bytes " + std::to_string(bytes) + ", vector " + std::to_string(first + i);
          ASSERT_EQ(Elements(share, i), Elements(serial, static_cast<int>(first + i))) << what;
          ASSERT_STREQ(share.Book[i].VectorName, serial.Book[first + i].VectorName) << what;
          ASSERT_EQ(share.Book[i].VectorMean, serial.Book[first + i].VectorMean) << what;
          freq += share.Book[i].Freq;
        }
        EXPECT_EQ(reader.ShareFreq, freq);
        next += share.CodebookSize;
      }
      EXPECT_EQ(next, serial.CodebookSize);
      EXPECT_EQ(share.Book, nullptr);
      const Captured closing = CaptureOutput([&] { CloseCodebookShares(reader, header); });
      EXPECT_EQ(closing.out, expected.out);
      EXPECT_EQ(header.TotalFreq, serial.TotalFreq);
    }
  }
}

// Through a pipe the share reader's buffer grows with the bytes that come: a
// header that promises records of gigabytes, followed by a few hundred bytes,
// ends as a premature end, before any block the size of a record is taken.
TEST(CbFileSharesDeathTest, APipeThatPromisesHugeRecordsEndsBeforeAllocatingForThem) {
  // The children run threads: each one a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (int width : {1, 4}) {
    TestFile file;
    file.width = width;
    file.size = 1 << 30;  // records of 1 or 4 GB
    const std::string bytes = Header(file, 3) + std::string(300, '\0');
    for (std::int64_t share : {1, 1 << 20}) {
      EXPECT_EXIT(
          {
            LimitAddressSpace(512);
            omp_set_num_threads(3);
            PipeFeeder feeder(fifo, bytes);
            ReadInShares(fifo, share, {});
          },
          testing::ExitedWithCode(255), Exactly("ERROR: premature end of file\n"))
          << width << " " << share;
    }
  }
}

// A host whose exit handler throws (a language binding) gets the file back
// when the header of a file opened for shares is refused.
TEST(CbFileShares, ARefusedHeaderLeavesNoFileOpenUnderAThrowingExit) {
  struct Exited {};
  TempDir dir;
  WriteBytes(dir.file("bad"), "VQ TRAINING SET 3.0\n");
  const std::string whole = Bytes(RandomFile(71, 10, 2, 1, 4, 0));
  WriteBytes(dir.file("short"), whole.substr(0, whole.size() - 20));  // shorter than promised
  const ExitHandler exit = SetExitHandler([](int) { throw Exited{}; });
  const ErrorSink sink = SetErrorSink([](const char*) {});
  for (const char* name : {"bad", "short"}) {
    const std::size_t open = EntriesOf("/proc/self/fd").size();
    StartBlockTracking();
    Codebook header{};
    CodebookShareReader reader;
    EXPECT_THROW(OpenCodebookShares(dir.file(name).c_str(), header, reader), Exited) << name;
    ReleaseTrackedBlocks();
    EXPECT_EQ(EntriesOf("/proc/self/fd").size(), open) << name;
  }
  SetErrorSink(sink);
  SetExitHandler(exit);
}

// The ranks of a cluster: each reads one byte range, the summaries resolved
// together; their shares put together are the set.
TEST(CbFileShares, RangesOfRanksPutTogetherAreTheSet) {
  TempDir dir;
  BalanceGuard balance;
  for (const TestFile& file : {RandomFile(51, 300, 2, 1, 8, 30), RandomFile(52, 300, 1, 1, 3, 0)}) {
    WriteBytes(dir.file("set"), Bytes(file));
    OwnedSet serial;
    ReadCodebookSerially(dir.file("set").c_str(), serial);
    for (int ranks : {1, 2, 3, 7}) {
      ShareSizes sizes(0, 50);
      omp_set_num_threads(3);
      ExpectSameRecords(ReadInRanges(dir.file("set"), ranks, {}), serial,
                        "ranks " + std::to_string(ranks));
    }
  }
}

// The first malformed record among the ranges is the one reported, by a rank
// whose bytes do not hold it as by one whose bytes do.
TEST(CbFileSharesDeathTest, RanksReportTheFirstMalformedRecordFromTheFile) {
  // The children run threads: each one a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  TestFile file = RandomFile(53, 300, 2, 1, 8, 30);
  const std::string longname(80, 'L');
  file.records[250].name = longname;  // in the last of three ranges
  file.records[280].name = std::string(80, 'M');
  WriteBytes(dir.file("set"), Bytes(file));
  for (int ranks : {1, 3}) {
    EXPECT_EXIT(
        {
          SetShareSizes(0, 50);
          omp_set_num_threads(3);
          ReadInRanges(dir.file("set"), ranks, {});
        },
        testing::ExitedWithCode(255),
        Exactly("ERROR: Too long vector name:\n" + longname + "\nMaximum is 80 characters.\n"))
        << ranks;
  }
}

// A file that shrinks after its header was read (and its size taken) reads
// as the shorter file would: the records before the cut are the set's, the
// record cut, or the next one where the cut falls between two, is a premature
// end; a cut after the set's last record changes nothing. Through the shares
// of a streamed run and through the ranges of ranks, wherever the cut falls
// against their ends.
TEST(CbFileSharesDeathTest, AFileThatShrinksWhileReadEndsWhereItIsCut) {
  // The children run threads: each one a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  TestFile file = RandomFile(61, 120, 2, 2, 4, 30);
  file.trailing = "bytes after the set";
  const std::string bytes = Bytes(file);
  const std::string path = dir.file("set");
  WriteBytes(path, bytes);
  OwnedSet serial;
  ReadCodebookSerially(path.c_str(), serial);
  const std::vector<std::int64_t> starts =
      RecordStarts(file, static_cast<std::int64_t>(Header(file, file.records.size()).size()));
  const std::int64_t last = starts.back();  // the end of the set's last record
  const std::int64_t cuts[] = {starts[0],  starts[17] + 2, starts[40], starts[77] + 5,
                               starts[99], last - 1,       last + 3};
  struct Reading {
    const char* what;
    std::function<Gathered(const std::function<void()>&)> read;
  };
  const Reading readings[] = {
      {"shares of 64 bytes", [&](const auto& cut) { return ReadInShares(path, 64, cut); }},
      {"one share", [&](const auto& cut) { return ReadInShares(path, 1 << 20, cut); }},
      {"3 ranks", [&](const auto& cut) { return ReadInRanges(path, 3, cut); }},
      {"7 ranks", [&](const auto& cut) { return ReadInRanges(path, 7, cut); }},
  };
  for (const std::int64_t cut : cuts) {
    const auto shrink = [&] { ASSERT_EQ(truncate(path.c_str(), cut), 0); };
    for (const Reading& reading : readings) {
      for (int threads : {1, 3}) {
        const std::string what = std::string(reading.what) + ", cut at " + std::to_string(cut) +
                                 ", threads " + std::to_string(threads);
        WriteBytes(path, bytes);
        if (cut >= last) {
          ShareSizes sizes(0, 16);
          omp_set_num_threads(threads);
          ExpectSameRecords(reading.read(shrink), serial, what);
          continue;
        }
        EXPECT_EXIT(
            {
              SetShareSizes(0, 16);
              omp_set_num_threads(threads);
              reading.read(shrink);
            },
            testing::ExitedWithCode(255), Exactly("ERROR: premature end of file\n"))
            << what;
      }
    }
  }
}

// One reader scans its ranges in any order (a rank reading its range in
// pieces scans each again before reading it): a range before the last one
// scanned reads as well as any.
TEST(CbFileShares, RangesScannedInAnyOrder) {
  TempDir dir;
  BalanceGuard balance;
  const TestFile file = RandomFile(61, 400, 2, 1, 6, 30);
  WriteBytes(dir.file("set"), Bytes(file));
  OwnedSet serial;
  ReadCodebookSerially(dir.file("set").c_str(), serial);
  Codebook header{};
  CodebookShareReader reader;
  OpenCodebookShares(dir.file("set").c_str(), header, reader);
  const RecordLayout layout = reader.Layout;
  const std::int64_t middle = layout.Start + (layout.FileEnd - layout.Start) / 2;
  std::vector<RangeSummary> summaries(2);
  for (RangeSummary& summary : summaries) CreateRangeSummary(layout, summary);
  ScanCodebookRange(reader, layout.Start, middle, summaries[0]);
  ScanCodebookRange(reader, middle, layout.FileEnd, summaries[1]);
  std::vector<RangeRecords> records(2);
  ASSERT_EQ(ResolveRanges(layout, summaries.data(), 2, layout.Start, 0, records.data()).Kind,
            kNoFault);
  for (int k : {1, 0}) {
    ScanCodebookRange(reader, k == 0 ? layout.Start : middle, k == 0 ? middle : layout.FileEnd,
                      summaries[k]);
    OwnedSet share;
    ReadCodebookRange(reader, records[k], share);
    for (int i = 0; i < share.CodebookSize; ++i) {
      ASSERT_EQ(Elements(share, i), Elements(serial, static_cast<int>(records[k].FirstIndex + i)));
    }
  }
  for (RangeSummary& summary : summaries) FreeRangeSummary(summary);
  CloseCodebookShares(reader, header);
}
