/*
 * Turns text tables into vectors with optional frequencies and names, and writes them back.
 * Reading goes line by line: a splitter cuts a line into fields, the first row kept settles the
 * number of columns, the header and which columns are special, and later rows are checked against
 * that. Rows of plain integers may take a one-pass shortcut that falls back on the general path
 * whenever anything is unusual. Both paths feed the same builder, which also reads the current
 * line and column through a shared position for its messages. The writer puts elements first, then
 * frequency, then name, and quotes names so that the splitter gets them back unchanged.
 */
#include "readers/formats/tableformat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "readers/failure.h"
#include "readers/values.h"

namespace {

// A half-open range of bytes without a terminating null. It points into the line or into the
// splitter's scratch area, so it is good only until the next line is read or split.
struct Field {
  const char* begin;
  const char* end;
  bool quoted;
};

// The result 0 is a mode rather than a character: the splitter, the shortcut and the quoting all
// branch on it, and the writer replaces it by a space.
char DelimiterOf(Format format) {
  switch (format) {
    case Format::kCsv:
      return ',';
    case Format::kTsv:
      return '\t';
    default:
      return 0;  // runs of blanks and tabs
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits lines into fields; quoted fields are unescaped into a scratch area
// that holds as many bytes as the line.
class LineSplitter {
 public:
  explicit LineSplitter(char delimiter) : delimiter_(delimiter) {}

  // On a malformed quote returns false with the column (from 1) and the
  // problem.
  bool Split(const char* begin, const char* end, Buffer<Field>& fields, std::int64_t& column,
             const char*& problem) {
    fields.clear();
    // Sized before the first field, because fields point into the scratch area and a later resize
    // could move it. Unescaping never lengthens the text, so the length of the line is enough.
    if (scratch_.size() < static_cast<std::size_t>(end - begin)) scratch_.resize(end - begin);
    char* out = scratch_.data();
    const char* p = begin;
    if (delimiter_ == 0)
      while (p < end && IsBlank(*p)) ++p;
    for (;;) {
      SkipPadding(p, end);
      if (p < end && *p == '"') {
        ++p;
        char* start = out;
        for (;;) {
          if (p == end) {
            // The broken field is not in the list yet, hence the 1 added; after the push below,
            // the size alone is its column.
            column = static_cast<std::int64_t>(fields.size()) + 1;
            problem = "a quoted field without its closing quote";
            return false;
          }
          if (*p == '"') {
            // Two quotes in a row stand for one inside the field: "a""b" gives the three bytes
            // a"b.
            if (p + 1 < end && p[1] == '"') {
              *out++ = '"';
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          *out++ = *p++;
        }
        fields.push_back(Field{start, out, true});
        // Padding after the closing quote is passed over, so that what follows must be the
        // delimiter or the end of the line.
        while (p < end &&
               (delimiter_ == 0 ? IsBlank(*p) : *p == ' ' || (delimiter_ != '\t' && *p == '\t')))
          ++p;
        if (p < end && delimiter_ != 0 && *p != delimiter_) {
          column = static_cast<std::int64_t>(fields.size());
          problem = "text after the closing quote of a field";
          return false;
        }
      } else {
        const char* start = p;
        if (delimiter_ == 0) {
          while (p < end && !IsBlank(*p)) ++p;
          fields.push_back(Field{start, p, false});
        } else {
          while (p < end && *p != delimiter_) ++p;
          const char* stop = p;
          // Padding inside the field stays, only its end is trimmed: "1, a b ,3" has the middle
          // field "a b". In a tab-separated table a tab is the delimiter, so just spaces are
          // trimmed.
          while (stop > start && (stop[-1] == ' ' || (delimiter_ != '\t' && stop[-1] == '\t')))
            --stop;
          fields.push_back(Field{start, stop, false});
        }
      }
      // Blanks at the end of a line add no field in this mode, while "1,2," has three fields with
      // a comma as delimiter.
      if (delimiter_ == 0) {
        while (p < end && IsBlank(*p)) ++p;
        if (p == end) return true;
      } else {
        if (p == end) return true;
        ++p;  // the delimiter; one at the end of the line leaves an empty last field
      }
    }
  }

 private:
  void SkipPadding(const char*& p, const char* end) const {
    if (delimiter_ == 0) return;
    while (p < end && (*p == ' ' || (delimiter_ != '\t' && *p == '\t'))) ++p;
  }

  char delimiter_;
  Buffer<char> scratch_;
};

// A '#' counts only as the first character after blanks, so one further along a row is ordinary
// text.
bool SkippedLine(const char* begin, const char* end) {
  while (begin < end && (IsBlank(*begin) || *begin == '\r')) ++begin;
  return begin == end || *begin == '#';
}

bool AllDigits(const Text& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool EqualIgnoringCase(const char* a, std::size_t length, const char* b) {
  // The first text need not end in a null byte, so its length is compared before its characters.
  if (std::strlen(b) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    // The casts matter: tolower is undefined for a negative char other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A column number from 1 given on the command line, as an index from 0; -1
// when the text is not a number.
int ColumnNumber(const Text& given) {
  // Nine digits always fit an int, so atoi cannot overflow. "3" gives 2, while "0" and a ten-digit
  // number give -1 just like a word; Resolve tells these apart with AllDigits.
  if (!AllDigits(given) || given.size() > 9) return -1;
  return std::atoi(given.c_str()) - 1;
}

// What a field shows in a message: at most 40 bytes of it.
struct Shown {
  int length;
  const char* text;
};
// The length goes with the text into a "%.*s", as a field has no terminating null.
Shown Show(const Field& field) {
  const std::ptrdiff_t length = field.end - field.begin;
  return Shown{static_cast<int>(length > 40 ? 40 : length), field.begin};
}

// Reads one table. The stream, the options and the builder are held by reference and must outlive
// it.
class TableReader {
 public:
  TableReader(InputStream& in, Format format, const Options& options, VectorBuilder& builder,
              bool plainrows)
      : in_(in),
        options_(options),
        builder_(builder),
        delimiter_(DelimiterOf(format)),
        plainrows_(plainrows),
        splitter_(delimiter_) {}

  TableShape Read() {
    // The builder keeps a pointer to a member of this reader, so it is taken back before the
    // reader goes away.
    builder_.SetTextPosition(&position_);
    const char* begin;
    const char* end;
    bool first = true;
    while (in_.NextLine(begin, end)) {
      // Counted before lines are skipped, so that messages give the line number in the file,
      // comments and blank lines included.
      ++position_.line;
      position_.column = 0;
      if (SkippedLine(begin, end)) continue;
      // The shortcut needs the shape settled by the first row, and it cannot read names. When it
      // declines, the same line is split and read in full.
      if (plainrows_ && !first && shape_.namecolumn < 0 && PlainRow(begin, end)) continue;
      const char* problem = nullptr;
      // Split writes the column of a bad quote straight into the position, where FailAt finds it.
      if (!splitter_.Split(begin, end, fields_, position_.column, problem))
        builder_.FailAt("%s", problem);
      if (first) {
        first = false;
        // A header row yields no vector; without a header the first row is read as data at once,
        // from the fields already split.
        if (ReadHeader()) continue;
      }
      ReadRow();
    }
    position_.column = 0;
    // Also catches a table that has only a header.
    if (builder_.Vectors() == 0) Fail("%s: no vectors found", in_.Name());
    builder_.SetTextPosition(nullptr);
    return shape_;
  }

 private:
  // The common row read in one pass: every field a plain decimal integer of at
  // most 18 digits. Returns false, having handed nothing on, for any other row,
  // which then takes the general path (and its messages).
  bool PlainRow(const char* begin, const char* end) {
    const bool tabpads = delimiter_ != '\t';
    auto pad = [tabpads](char c) { return c == ' ' || (tabpads && c == '\t'); };
    const int columns = shape_.columns;
    // Sized to the columns of the first row; the test of count below keeps a longer row from
    // writing past the end.
    values_.resize(static_cast<std::size_t>(columns));
    std::int64_t* values = values_.data();
    int count = 0;
    const char* p = begin;
    for (;;) {
      while (p < end && pad(*p)) ++p;
      bool negative = false;
      if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
      const char* digits = p;
      std::uint64_t value = 0;
      unsigned digit;
      // The cast to unsigned makes one comparison do: a character below '0' wraps to a huge number
      // and fails the test as well.
      while (p < end && (digit = static_cast<unsigned>(*p - '0')) < 10) {
        value = value * 10 + digit;
        ++p;
      }
      // Eighteen digits stay below 10^18 and fit 64 signed bits. A longer run may have wrapped in
      // the unsigned value, which is well defined, and the value is dropped here.
      if (p == digits || p - digits > 18 || count == columns) return false;
      values[count++] =
          negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
      if (p == end) break;
      if (delimiter_ != 0 && *p == delimiter_) {
        if (++p == end) return false;  // an empty last field
        continue;
      }
      // Any other character, such as the point in "12.5", sends the row to the general path.
      if (!pad(*p)) return false;
      while (p < end && pad(*p)) ++p;
      if (p == end) break;
      if (delimiter_ != 0) {
        if (*p != delimiter_ || ++p == end) return false;
      }
    }
    if (count != columns) return false;
    std::int64_t freq = 1;
    if (shape_.freqcolumn >= 0) {
      freq = values[shape_.freqcolumn];
      // Closes the gap left by the frequency: with it in column 0, the values 4, 7, 9 become
      // frequency 4 and elements 7, 9. The copy runs towards the front, which std::copy allows for
      // overlapping ranges.
      std::copy(values + shape_.freqcolumn + 1, values + columns, values + shape_.freqcolumn);
    }
    const int elements = columns - (shape_.freqcolumn >= 0);
    if (!builder_.PlainIntegers(values, elements)) {
      // Something to refuse: element by element, for the message of its column.
      for (int k = 0; k < elements; ++k) {
        // Maps an element back to its column in the file, counted from 1. With the frequency at
        // index 1, element 1 came from column 3: 1 + 1 + 1.
        position_.column = k + 1 + (shape_.freqcolumn >= 0 && k >= shape_.freqcolumn);
        builder_.Integer(values[k]);
      }
    }
    position_.column = 0;
    builder_.EndVector(freq);
    return true;
  }

  bool IsNumber(const Field& field) const {
    return ParseNumber(field.begin, field.end).kind != NumberKind::kNone;
  }

  // Decides on the first row; true when it is a header.
  bool ReadHeader() {
    shape_.columns = static_cast<int>(fields_.size());
    const int namenumber = ColumnNumber(options_.namecolumn);
    bool header = options_.header == HeaderRow::kPresent;
    if (options_.header == HeaderRow::kDetect) {
      for (std::size_t c = 0; c < fields_.size(); ++c) {
        // A non-empty field that is no number makes the row a header, except in a name column
        // given by number, where text is expected. So "1,2,abc" is data with name column 3 and a
        // header without it. Empty fields decide nothing.
        const Field& field = fields_[c];
        if (static_cast<int>(c) != namenumber && field.begin != field.end && !IsNumber(field))
          header = true;
      }
    }
    shape_.header = header;
    if (header) {
      // Copied, because the fields stop being valid with the next line while the names are still
      // searched below.
      for (const Field& field : fields_) names_.emplace_back(field.begin, field.end);
    }
    // Resolve relies on the column count, the header flag and the names, so all three are set
    // before it is called.
    shape_.freqcolumn = Resolve(options_.freqcolumn, "--freq-column", "freq", "frequency");
    shape_.namecolumn = Resolve(options_.namecolumn, "--name-column", "name", nullptr);
    if (shape_.freqcolumn >= 0 && shape_.freqcolumn == shape_.namecolumn)
      Fail("%s: column %d cannot hold both frequencies and names", in_.Name(),
           shape_.freqcolumn + 1);
    // Each comparison counts as 1 when the column exists: 5 columns with frequency and name leave
    // 3 elements.
    const int elements = shape_.columns - (shape_.freqcolumn >= 0) - (shape_.namecolumn >= 0);
    if (elements < 1)
      Fail("%s: line %lld: no columns left for the elements", in_.Name(),
           static_cast<long long>(position_.line));
    // The dimension is given before any value reaches the builder.
    builder_.SetDimension(elements);
    return header;
  }

  // Finds the index of a special column, or -1 when none was asked for and no header name matches.
  // Without a header there are no names to match, so a column is then special only if given by
  // number. Case is ignored, and the leftmost match wins.
  int Resolve(const Text& given, const char* option, const char* usual, const char* alternative) {
    if (given.empty()) {
      for (std::size_t c = 0; c < names_.size(); ++c) {
        if (EqualIgnoringCase(names_[c].data(), names_[c].size(), usual) ||
            (alternative != nullptr &&
             EqualIgnoringCase(names_[c].data(), names_[c].size(), alternative)))
          return static_cast<int>(c);
      }
      return -1;
    }
    const int number = ColumnNumber(given);
    // Text made only of digits is a number even when it is out of range, so "0" is refused here
    // instead of being looked up as a name.
    if (number >= 0 || AllDigits(given)) {
      if (number < 0 || number >= shape_.columns)
        Fail("%s: %s %s: the table has %d columns", in_.Name(), option, given.c_str(),
             shape_.columns);
      return number;
    }
    if (!shape_.header)
      Fail("%s: %s %s: the table has no header row", in_.Name(), option, given.c_str());
    for (std::size_t c = 0; c < names_.size(); ++c) {
      if (EqualIgnoringCase(names_[c].data(), names_[c].size(), given.c_str()))
        return static_cast<int>(c);
    }
    Fail("%s: %s %s: no column of that name in the header row", in_.Name(), option, given.c_str());
  }

  void ReadRow() {
    if (static_cast<int>(fields_.size()) != shape_.columns)
      builder_.FailAt("%zu column%s, expected %d as in the first row", fields_.size(),
                      fields_.size() == 1 ? "" : "s", shape_.columns);
    std::int64_t freq = 1;
    const char* name = nullptr;
    std::size_t namelength = 0;
    for (int c = 0; c < shape_.columns; ++c) {
      const Field& field = fields_[c];
      position_.column = c + 1;
      if (c == shape_.namecolumn) {
        // Points into the field without copying; it is handed over with its length at the end of
        // the row, while the line is still current. A name may be empty, so this comes before the
        // test for empty fields.
        name = field.begin;
        namelength = static_cast<std::size_t>(field.end - field.begin);
        continue;
      }
      if (field.begin == field.end)
        builder_.FailAt("an empty field where %s belongs",
                        c == shape_.freqcolumn ? "a frequency" : "a number");
      ParsedNumber number = ParseNumber(field.begin, field.end);
      if (c == shape_.freqcolumn) {
        // The range first: a real beyond 64 bits has no integer to compare with.
        if (number.kind == NumberKind::kReal && std::abs(number.real) < 9e18 &&
            number.real == static_cast<double>(static_cast<std::int64_t>(number.real))) {
          // A whole real is accepted as a frequency: 3.0 becomes 3, whereas 2.5 is cut to 2,
          // differs from it and is refused.
          number.kind = NumberKind::kInteger;
          number.integer = static_cast<std::int64_t>(number.real);
        }
        if (number.kind != NumberKind::kInteger) {
          Shown shown = Show(field);
          builder_.FailAt("frequency '%.*s' is not an integer", shown.length, shown.text);
        }
        freq = number.integer;
        continue;
      }
      switch (number.kind) {
        case NumberKind::kInteger:
          builder_.Integer(number.integer);
          break;
        case NumberKind::kReal:
          builder_.Real(number.real);
          break;
        case NumberKind::kNone: {
          Shown shown = Show(field);
          builder_.FailAt("expected a number, found '%.*s'", shown.length, shown.text);
        }
      }
    }
    position_.column = 0;
    // Completes the vector from the elements handed on above, so it comes after the whole row,
    // wherever the frequency and name columns stand.
    builder_.EndVector(freq, name, namelength);
  }

  InputStream& in_;
  const Options& options_;
  VectorBuilder& builder_;
  // Declared before the splitter, which is built from it: members are initialised in the order of
  // declaration.
  char delimiter_;
  bool plainrows_;
  LineSplitter splitter_;
  // A member rather than a local, so that its storage is reused from row to row.
  Buffer<std::int64_t> values_;
  Buffer<Field> fields_;
  Buffer<Text> names_;
  TextPosition position_;
  TableShape shape_;
};

// ---------------------------------------------------------------- writing

bool NeedsQuotes(const char* name, char delimiter) {
  // With blanks as separators an empty name would vanish and the row would be one column short, so
  // it needs quotes; between delimiters an empty field stands by itself.
  if (*name == '\0') return delimiter == 0;
  // Unquoted, a leading quote would open a quoted field and a leading blank would be lost as
  // padding.
  if (*name == '#' || *name == '"' || IsBlank(*name)) return true;
  for (const char* p = name; *p != '\0'; ++p) {
    // A carriage return would be taken for the end of a line written on
    // Windows when it ends the line.
    if (*p == '"' || *p == '\r' || (delimiter == 0 ? IsBlank(*p) : *p == delimiter)) return true;
  }
  // A trailing blank would be trimmed on reading. The name is not empty here, so the index is
  // valid.
  return IsBlank(name[std::strlen(name) - 1]);
}

void WriteName(OutputStream& out, const char* name, char delimiter) {
  if (!NeedsQuotes(name, delimiter)) {
    out.Write(name, std::strlen(name));
    return;
  }
  out.Put('"');
  for (const char* p = name; *p != '\0'; ++p) {
    // Doubles a quote within the name, which the splitter turns back into one.
    if (*p == '"') out.Put('"');
    out.Put(*p);
  }
  out.Put('"');
}

void WriteNumber(OutputStream& out, std::int64_t value) {
  // The longest 64-bit integer takes 20 characters with its sign, so the conversion always fits in
  // the 24 reserved. Only the bytes used are then added to the output.
  char* place = out.Space(24);
  auto result = std::to_chars(place, place + 24, value);
  out.Advance(static_cast<std::size_t>(result.ptr - place));
}

// A table holds one vector per line: a name with a line feed has no place.
void CheckWritableNames(const VectorStore& store, const OutputStream& out) {
  if (store.NamedVectors() == 0) return;
  // Runs over the whole set before the first byte is written, so a refusal leaves no partial
  // table. Quoting would not help, since the reader splits the input into lines before it looks at
  // quotes.
  for (std::int64_t i = 0; i < store.Size(); ++i) {
    const char* name = store.Name(i);
    if (name != nullptr && std::strchr(name, '\n') != nullptr)
      Fail("%s: vector %lld: a name holding a line feed cannot be written in a text table",
           out.Name(), static_cast<long long>(i));
  }
}

}  // namespace

TableShape ReadTable(InputStream& in, Format format, const Options& options, VectorBuilder& builder,
                     bool plainrows) {
  return TableReader(in, format, options, builder, plainrows).Read();
}

void WriteTable(const VectorStore& store, Format format, const Options& options,
                OutputStream& out) {
  CheckWritableNames(store, out);
  const char delimiter = DelimiterOf(format);
  const char separator = delimiter == 0 ? ' ' : delimiter;
  // The column appears when any vector has a weight, or when the option asks for it.
  const bool freqs = !options.freqcolumn.empty() || store.WeightedVectors() > 0;
  const bool names = !options.namecolumn.empty() || store.NamedVectors() > 0;
  // Without a header nothing would mark the extra columns, so by default they bring one along. Two
  // elements with both columns give "e1,e2,freq,name" in a CSV, which the reader recognises as a
  // header and resolves by these names.
  bool header = freqs || names;
  if (options.header == HeaderRow::kPresent) header = true;
  if (options.header == HeaderRow::kAbsent) header = false;
  const int dimension = store.Dimension();
  if (header) {
    for (int k = 0; k < dimension; ++k) {
      if (k > 0) out.Put(separator);
      out.Put('e');
      WriteNumber(out, k + 1);
    }
    auto columnname = [&](const Text& given, const char* usual) {
      out.Put(separator);
      // An option given as a number is a position, not a title. Written as a title it could not be
      // asked for by name later, as digits are read as a position.
      const char* text = given.empty() || AllDigits(given) ? usual : given.c_str();
      WriteName(out, text, delimiter);
    };
    if (freqs) columnname(options.freqcolumn, "freq");
    if (names) columnname(options.namecolumn, "name");
    out.Put('\n');
  }
  for (std::int64_t i = 0; i < store.Size(); ++i) {
    const int* row = store.Row(i);
    for (int k = 0; k < dimension; ++k) {
      if (k > 0) out.Put(separator);
      WriteNumber(out, row[k]);
    }
    if (freqs) {
      out.Put(separator);
      WriteNumber(out, store.Freq(i));
    }
    if (names) {
      // The separator is written even for a vector without a name, so that all rows have the same
      // number of columns.
      out.Put(separator);
      const char* name = store.Name(i);
      WriteName(out, name == nullptr ? "" : name, delimiter);
    }
    out.Put('\n');
  }
}
