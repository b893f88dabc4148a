/*
 * Checks how text tables become vectors in a store and how a store is written back as a table,
 * down to the exact wording of each refusal. A test's text goes through ReadText, which puts it in
 * a file, reads that through a builder and leaves vectors and shape in a Table. Vectors then
 * flattens the store to strings, so whole tables compare in one step. Accepted tables are listed
 * as ReadCase rows, refused ones as calls with their message. The writing tests start from a store
 * filled by hand and look at the bytes written or at what reads back from them.
 */
#include "readers/formats/tableformat.h"

#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convertsupport.h"

namespace {

// The store is made with merging off, so equal rows of a table stay separate vectors and show up
// in comparisons.
struct Table {
  Table() : store(false) {}
  VectorStore store;
  TableShape shape;
};

// Reads text as a table of the format, from a file t.csv in the working folder.
void ReadText(const std::string& text, Format format, const Options& options, Table& table,
              bool gzip = false, bool plainrows = true, ValueRules rules = ValueRules{}) {
  // The order of these locals matters: destructors run in reverse, so the stream and the working
  // folder end before the temporary folder does.
  TempDir dir;
  WorkingFolder here(dir.path());
  // The name stays t.csv for TSV, TXT and gzip data too, so the format and the compression come
  // from the arguments and not from the name. The expected messages below begin with this name.
  WriteBytes("t.csv", text);
  InputStream in("t.csv", gzip);
  VectorBuilder builder(&table.store, rules, in.Name());
  table.shape = ReadTable(in, format, options, builder, plainrows);
}

// Every vector as "e1 e2 ... /freq/name".
std::vector<std::string> Vectors(const VectorStore& store) {
  std::vector<std::string> lines;
  for (std::int64_t i = 0; i < store.Size(); ++i) {
    std::ostringstream line;
    for (int k = 0; k < store.Dimension(); ++k) line << store.Row(i)[k] << ' ';
    // A vector without a name gives a null pointer, which must not be streamed as a C string, so
    // it prints as nothing. Elements 1 2 with frequency 3 and no name come out as "1 2 /3/".
    line << '/' << store.Freq(i) << '/' << (store.Name(i) != nullptr ? store.Name(i) : "");
    lines.push_back(line.str());
  }
  return lines;
}

// Builds options from the three settings these tests vary. The freq and name columns may be given
// by number or by header name.
Options With(HeaderRow header, const char* freq = "", const char* name = "") {
  Options options;
  options.header = header;
  options.freqcolumn = freq;
  options.namecolumn = name;
  return options;
}

// A table's text, how it is read, and what it gives: whether its first row
// was a header, and the vectors ("elements /freq/name").
struct ReadCase {
  const char* what;
  Format format;
  Options options;
  std::string text;
  bool header;
  std::vector<std::string> vectors;
};

// Each case gets a fresh Table, so vectors of one case cannot add to the next. The checks do not
// stop the loop, and the label tells which case failed.
void ExpectReads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    Table table;
    ReadText(c.text, c.format, c.options, table);
    EXPECT_EQ(table.shape.header, c.header) << c.what;
    EXPECT_EQ(Vectors(table.store), c.vectors) << c.what;
  }
}

}  // namespace

// Under kDetect a cell that is not a number makes the first row a header, but a cell in a name
// column chosen by number does not count. So 5,7,"p q" with frequency column 1 and name column 3
// is data: element 7, frequency 5, name p q. Column numbers therefore start at 1. Under kPresent
// even a row of numbers is taken as the header, so 1,2 and 3,4 give one vector.
TEST(TableFormat, HeadersAndColumnsAreFoundAsDocumented) {
  // Frequency and name columns are taken out of the elements wherever they stand, and the header
  // match ignores case: below a,b,Freq,NAME the row 1,2,3,x gives elements 1 2, frequency 3 and
  // name x. Without a frequency column a vector counts once.
  ExpectReads({
      {"header found by a non-number",
       Format::kCsv,
       With(HeaderRow::kDetect),
       "x,y\n1,2\n",
       true,
       {"1 2 /1/"}},
      {"no header",
       Format::kCsv,
       With(HeaderRow::kDetect),
       "1,2\n-3,4\n",
       false,
       {"1 2 /1/", "-3 4 /1/"}},
      {"freq and name found by header name",
       Format::kCsv,
       With(HeaderRow::kDetect),
       "a,b,Freq,NAME\n1,2,3,x\n4,5,6,\n",
       true,
       {"1 2 /3/x", "4 5 /6/"}},
      {"frequency as alternative name",
       Format::kTsv,
       With(HeaderRow::kDetect),
       "frequency\tv\n2\t9\n",
       true,
       {"9 /2/"}},
      {"columns by number, a name never taken for a header",
       Format::kCsv,
       With(HeaderRow::kDetect, "1", "3"),
       "5,7,\"p q\"\n",
       false,
       {"7 /5/p q"}},
      {"columns by header name",
       Format::kTxt,
       With(HeaderRow::kDetect, "w", "label"),
       "label v w\nq 1 2\n",
       true,
       {"1 /2/q"}},
      {"--header takes a row of numbers",
       Format::kCsv,
       With(HeaderRow::kPresent),
       "1,2\n3,4\n",
       true,
       {"3 4 /1/"}},
  });
}

// A comment line may be indented, and in CSV and TSV the blanks around an unquoted number are
// dropped. In TXT a run of blanks and tabs is one separator, and those at the ends of a line make
// no empty fields.
TEST(TableFormat, SeparatorsQuotesCommentsAndRealsReadAsDocumented) {
  // Inside quotes the separator is plain text and a doubled quote stands for one, so the quoted
  // field of the fourth case reads as a,"b" with its last blank kept. Whole reals need no scale:
  // 1.0,2e2 gives 1 and 200.
  ExpectReads({
      {"comments, blank lines, CR LF",
       Format::kCsv,
       With(HeaderRow::kDetect),
       "# c\n\n1,2\r\n  # x\r\n3 , 4\r\n",
       false,
       {"1 2 /1/", "3 4 /1/"}},
      {"tab separated with blanks around fields",
       Format::kTsv,
       With(HeaderRow::kDetect),
       "1\t 2 \n",
       false,
       {"1 2 /1/"}},
      {"runs of blanks and tabs",
       Format::kTxt,
       With(HeaderRow::kDetect),
       "  1   2\t3 \n",
       false,
       {"1 2 3 /1/"}},
      {"quotes: comma, doubled quote, blanks kept",
       Format::kCsv,
       With(HeaderRow::kDetect, "", "2"),
       "1,\"a,\"\"b\"\" \"\n2,\"\"\n",
       false,
       {"1 /1/a,\"b\" ", "2 /1/"}},
      {"quoted name with blanks in .txt",
       Format::kTxt,
       With(HeaderRow::kDetect, "", "1"),
       "\"x y\" 4\n",
       false,
       {"4 /1/x y"}},
      {"whole reals as integers",
       Format::kCsv,
       With(HeaderRow::kDetect),
       "1.0,2e2\n",
       false,
       {"1 200 /1/"}},
  });
}

// Lines and columns in these messages count from 1, and a header row counts as a line.
TEST(TableFormat, MalformedTablesAreRefusedWithLineAndColumn) {
  auto read = [](const std::string& text, Options options) {
    Table table;
    ReadText(text, Format::kCsv, options, table);
  };
  const Options plain = With(HeaderRow::kDetect);
  // A wrong number of fields concerns the whole row, so this message gives a line but no column.
  // The first row sets the expected width.
  EXPECT_FAILS_WITH(read("1,2\n3\n", plain),
                    "vqconvert: t.csv: line 2: 1 column, expected 2 as in the first row\n");
  EXPECT_FAILS_WITH(read("1,,2\n", plain),
                    "vqconvert: t.csv: line 1, column 2: an empty field where a number belongs\n");
  EXPECT_FAILS_WITH(read("1,2\n3,x4\n", plain),
                    "vqconvert: t.csv: line 2, column 2: expected a number, found 'x4'\n");
  EXPECT_FAILS_WITH(read("1,2\n3,4.5\n", plain),
                    "vqconvert: t.csv: line 2, column 2: 4.5 is not an integer (give --scale S to "
                    "convert real values)\n");
  EXPECT_FAILS_WITH(
      read("x,y\n1,\"ab\n", plain),
      "vqconvert: t.csv: line 2, column 2: a quoted field without its closing quote\n");
  EXPECT_FAILS_WITH(
      read("\"a\"b,1\n", plain),
      "vqconvert: t.csv: line 1, column 1: text after the closing quote of a field\n");
  // A frequency is checked apart from the elements: its message quotes the field's text and does
  // not suggest a scale.
  EXPECT_FAILS_WITH(read("x,freq\n1,2.5\n", plain),
                    "vqconvert: t.csv: line 2, column 2: frequency '2.5' is not an integer\n");
  // Detection finds no header in 1,2, so a column asked for by name has nothing to match. In the
  // next check the column is a number, and it fails against the table's width instead.
  EXPECT_FAILS_WITH(read("1,2\n", With(HeaderRow::kDetect, "count")),
                    "vqconvert: t.csv: --freq-column count: the table has no header row\n");
  EXPECT_FAILS_WITH(read("1,2\n", With(HeaderRow::kDetect, "3")),
                    "vqconvert: t.csv: --freq-column 3: the table has 2 columns\n");
  // The only row is taken as the header, and a table left without vectors is an error rather than
  // an empty result.
  EXPECT_FAILS_WITH(read("x,y\n", plain), "vqconvert: t.csv: no vectors found\n");
  // With kAbsent the first row must be data, so the text that detection would accept as a header
  // is refused as a bad number.
  EXPECT_FAILS_WITH(read("x,y\n1,2\n", With(HeaderRow::kAbsent)),
                    "vqconvert: t.csv: line 1, column 1: expected a number, found 'x'\n");
}

TEST(TableFormat, WrittenTablesReadBackWithFrequenciesAndAwkwardNames) {
  // These names hold things a reader could mistake: a separator of one of the formats, a quote,
  // the # that opens a comment, and a CR that could pass for part of the line end.
  const char* names[] = {"plain", "a,b", "two words", "say \"hi\"",
                         "#hash", "",    "tab\there", "ends in cr\r"};
  const int count = static_cast<int>(std::size(names));
  for (Format format : {Format::kCsv, Format::kTsv, Format::kTxt}) {
    for (bool gzip : {false, true}) {
      TempDir dir;
      VectorStore store(false);
      store.SetDimension(3);
      for (int i = 0; i < count; ++i) {
        // The third element starts at the largest 32-bit value and the second is zero or negative,
        // so the ends of the digits and the sign are tested too. Frequencies 1 to 8 differ, which
        // would expose swapped rows.
        const int v[3] = {i, -i, 2147483647 - i};
        store.Add(v, i + 1, names[i], std::strlen(names[i]));
      }
      {
        // The inner block ends the stream before the file is read back, and Commit follows the
        // last write.
        OutputStream out(dir.file("out").c_str(), gzip, false);
        WriteTable(store, format, Options{}, out);
        out.Commit();
      }
      Table table;
      // The bytes are copied unchanged into t.csv, so the gzip flag must be the one used for
      // writing.
      ReadText(ReadBytes(dir.file("out")), format, Options{}, table, gzip);
      EXPECT_TRUE(table.shape.header);
      EXPECT_EQ(Vectors(table.store), Vectors(store)) << FormatName(format) << (gzip ? ".gz" : "");
    }
  }
  // A name with a line feed (a training set may hold one) has no place in a table.
  TempDir dir;
  WorkingFolder here(dir.path());
  VectorStore store(false);
  store.SetDimension(1);
  const int v = 1;
  store.Add(&v, 1, "a", 1);
  // The length is 9, counting the line feed: 3 + 1 + 5. This is vector 1 in the message because
  // vectors count from 0, and the good vector before it means that the refusal comes after a first
  // acceptable one.
  store.Add(&v, 1, "two\nlines", 9);
  auto write = [&] {
    OutputStream out("out.csv", false, false);
    WriteTable(store, Format::kCsv, Options{}, out);
    out.Commit();
  };
  EXPECT_FAILS_WITH(write(),
                    "vqconvert: out.csv: vector 1: a name holding a line feed cannot be written in "
                    "a text table\n");
  // The refusal comes before Commit is reached, and no partly written out.csv may stay in the
  // folder.
  EXPECT_EQ(FilesIn("."), std::vector<std::string>{});
}

// Frequency 1 and no name are what a reader assumes anyway, so neither column is written, and
// without them no header is needed.
TEST(TableFormat, PlainVectorsAreWrittenWithoutHeaderOrExtraColumns) {
  TempDir dir;
  VectorStore store(false);
  store.SetDimension(2);
  const int v[2] = {7, -8};
  store.Add(v, 1, nullptr, 0);
  {
    OutputStream out(dir.file("out").c_str(), false, false);
    WriteTable(store, Format::kTsv, Options{}, out);
    out.Commit();
  }
  EXPECT_EQ(ReadBytes(dir.file("out")), "7\t-8\n");
}

TEST(TableFormat, TheOnePassRowReaderAgreesWithTheGeneralOne) {
  // Rows the fast path takes and rows it leaves to the general path, mixed:
  // signs, padding, 18 and 19 digits, reals, quotes, frequencies.
  const char* tokens[] = {"0",
                          "-0",
                          "+7",
                          "  12 ",
                          "2147483647",
                          "-2147483648",
                          "000000000000000042",
                          "0000000000000000042",
                          "3.0",
                          "1e2",
                          "\"5\"",
                          "-1"};
  // The seed is fixed and the engine's sequence is set by the standard. Taking the remainder,
  // instead of a library distribution, keeps the rows the same on every platform.
  std::mt19937 random(7);
  for (Format format : {Format::kCsv, Format::kTsv, Format::kTxt}) {
    const char separator = format == Format::kCsv ? ',' : format == Format::kTsv ? '\t' : ' ';
    // The header makes the third column the frequency, so the tokens are tried there as well as in
    // the elements.
    std::string text = "a";
    (text += separator) += "b";
    (text += separator) += "freq\n";
    for (int line = 0; line < 400; ++line) {
      for (int c = 0; c < 3; ++c) {
        if (c > 0) text += separator;
        std::string token = tokens[random() % std::size(tokens)];
        // Only leading blanks go: "  12 " becomes "12 ", and the blank left behind still gives TXT
        // a run of two separators. Each token holds a character other than a blank, so the search
        // finds a position.
        if (format != Format::kCsv) token.erase(0, token.find_first_not_of(' '));
        text += token;
      }
      text += "\n";
    }
    Table fast, reference;
    // The last argument allows the one-pass path for plain rows. The same text is then read with
    // it switched off, as the reference.
    ReadText(text, format, Options{}, fast, false, true);
    ReadText(text, format, Options{}, reference, false, false);
    EXPECT_EQ(Vectors(fast.store), Vectors(reference.store)) << FormatName(format);
    // Two empty stores would also compare equal, so the count shows that the 400 rows really
    // arrived.
    EXPECT_EQ(fast.store.Size(), 400);
  }
  // Refusals at the range limits come with the same message either way.
  ValueRules onebyte;
  // One byte holds 0 to 255, so 256 below is the first value past the limit.
  onebyte.bytes = 1;
  for (bool plain : {true, false}) {
    Table table;
    EXPECT_FAILS_WITH(
        ReadText("1,2\n3,256\n", Format::kCsv, Options{}, table, false, plain, onebyte),
        "vqconvert: t.csv: line 2, column 2: value 256 does not fit 1 byte per element (0 to "
        "255)\n");
    // Here the default width applies, and 2147483648 is one more than the largest 32-bit int.
    EXPECT_FAILS_WITH(ReadText("1,2\n3,2147483648\n", Format::kCsv, Options{}, table, false, plain),
                      "vqconvert: t.csv: line 2, column 2: value 2147483648 is outside the 32-bit "
                      "range of an element\n");
    EXPECT_FAILS_WITH(ReadText("1,2\n3,4,5\n", Format::kCsv, Options{}, table, false, plain),
                      "vqconvert: t.csv: line 2: 3 columns, expected 2 as in the first row\n");
  }
}
