/*
 * Makes the files a test case works on from sources that are easy to keep as text. The ending of a
 * source's name picks the way: a table goes through a run of vqconvert, an escaped text is decoded
 * into bytes, and other sources are copied. MakeCaseFiles first makes the shared fixtures the case
 * lists, then the contents of its own files folder. The making functions return an empty string on
 * success and otherwise a message, which stops the work and is handed up to the caller.
 */
#include "casefiles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Flushing before the test brings out write errors that the buffer would still hide.
  return static_cast<bool>(out.flush());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, and a last line without one is still kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs the binary with the arguments; its standard error goes into 'err'.
int Run(const std::string& binary, const std::vector<std::string>& args, std::string& err) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // Descriptor 2 is standard error, so what the child writes there goes into the pipe.
    dup2(ends[1], 2);
    close(ends[0]);
    close(ends[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent; 127 is what shells give for a command not found.
    _exit(127);
  }
  // While the parent holds a write end open, the read loop never sees the end of the stream.
  close(ends[1]);
  char buffer[4096];
  // Reads to the end before waiting, since a child that fills the pipe would block while the
  // parent waits for it.
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A death by signal gives 128 plus its number, so signal 11 gives 139 and cannot pass for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A table of vectors made into the set 'target' by vqconvert; kind is "ts" or "cb".
std::string MakeFromTable(const fs::path& table, const std::string& kind, const fs::path& target,
                          const std::string& vqconvert) {
  std::string rows;
  std::vector<std::string> args = {"--from", "csv", "--to", kind};
  const std::string optionmark = "# vqconvert:";
  for (const std::string& line : Lines(ReadWhole(table))) {
    // The words after the mark become further options, ahead of the two file names. Other lines
    // starting with # are dropped, while empty lines stay among the rows.
    if (line.compare(0, optionmark.size(), optionmark) == 0) {
      for (const std::string& word : Words(line.substr(optionmark.size()))) args.push_back(word);
    } else if (line.empty() || line[0] != '#') {
      rows += line + "\n";
    }
  }
  // The target's whole file name is part of this one, so a.ts and a.cb in one folder do not share
  // a rows file.
  const fs::path rowsfile = target.parent_path() / (".rows-of-" + target.filename().string());
  if (!WriteWhole(rowsfile, rows)) return "cannot write " + rowsfile.string();
  args.push_back(rowsfile.string());
  args.push_back(target.string());
  std::string err;
  const int status = Run(vqconvert, args, err);
  // Removed before the status is tested, so that a failed run leaves no rows file among the case's
  // files.
  fs::remove(rowsfile);
  if (status != 0)
    return "vqconvert made no " + target.string() + " from " + table.string() + ": " + err;
  return "";
}

// Makes 'target' from the source 'path' of the kind its ending names.
std::string MakeFromSource(const fs::path& path, const fs::path& target,
                           const std::string& vqconvert) {
  std::error_code ec;
  // The error is not looked at here: without the folder, the write or copy below fails and reports
  // it.
  fs::create_directories(target.parent_path(), ec);
  const std::string name = path.filename().string();
  for (const std::string kind : {"ts", "cb"}) {
    if (EndsWith(name, "." + kind + ".csv")) return MakeFromTable(path, kind, target, vqconvert);
  }
  if (EndsWith(name, ".bytes")) {
    std::string bytes, error;
    if (!DecodeEscapedText(ReadWhole(path), bytes, error)) return path.string() + ": " + error;
    return WriteWhole(target, bytes) ? "" : "cannot write " + target.string();
  }
  // Recursive, as a source may be a folder. A file already at the target makes the copy fail, for
  // no overwrite option is given.
  fs::copy(path, target, fs::copy_options::recursive, ec);
  return ec ? "cannot copy " + path.string() + ": " + ec.message() : "";
}

// The name a source makes: without the ending that names its kind.
std::string MadeName(const std::string& source) {
  // Only ".csv" goes: a.ts.csv makes a.ts, whereas a plain a.csv keeps its name and is copied.
  if (EndsWith(source, ".ts.csv") || EndsWith(source, ".cb.csv"))
    return source.substr(0, source.size() - 4);
  if (EndsWith(source, ".bytes")) return source.substr(0, source.size() - 6);
  return source;
}

// The source under 'fixtures' that makes the file 'name'.
fs::path FixtureSource(const fs::path& fixtures, const std::string& name) {
  for (const char* ending : {".csv", ".bytes", ""}) {
    const fs::path candidate = fixtures / (name + ending);
    // The name test turns away a source that makes something else: for "a", the candidate a.csv
    // makes a.csv, not a. With several fitting sources the order of the endings decides.
    if (MadeName(candidate.filename().string()) == name && fs::exists(candidate)) return candidate;
  }
  return {};
}

std::string MakeFolder(const fs::path& from, const fs::path& to, const std::string& vqconvert) {
  std::error_code ec;
  // Made before the loop, so that an empty folder appears in the result as well.
  fs::create_directories(to, ec);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    const std::string failed = entry.is_directory()
                                   ? MakeFolder(entry.path(), to / name, vqconvert)
                                   : MakeFromSource(entry.path(), to / MadeName(name), vqconvert);
    if (!failed.empty()) return failed;
  }
  return "";
}

}  // namespace

// Line ends of the text are not put out, so long data can be spread over lines and a newline has
// to be written as \n. A line starting with # is skipped; data that begins with that character can
// start with \x23.
bool DecodeEscapedText(const std::string& text, std::string& bytes, std::string& error) {
  bytes.clear();
  int number = 0;
  for (const std::string& line : Lines(text)) {
    ++number;
    if (!line.empty() && line[0] == '#') continue;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\') {
        bytes += line[i];
        continue;
      }
      // A backslash ending a line yields the zero character, not the digit 0, and so is refused as
      // an unknown escape.
      const char escape = i + 1 < line.size() ? line[i + 1] : '\0';
      i += 1;
      switch (escape) {
        case 'n':
          bytes += '\n';
          continue;
        case 'r':
          bytes += '\r';
          continue;
        case 't':
          bytes += '\t';
          continue;
        case '0':
          bytes += '\0';
          continue;
        case '\\':
          bytes += '\\';
          continue;
        case 'x':
          // Only \x goes on below the switch; each continue above moves to the next character of
          // the line.
          break;
        default:
          error = "line " + std::to_string(number) + ": unknown escape";
          return false;
      }
      const int high = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
      const int low = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
      if (high < 0 || low < 0) {
        error = "line " + std::to_string(number) + ": \\x needs two hexadecimal digits";
        return false;
      }
      i += 2;
      std::size_t count = 1;
      // A count in braces repeats the byte: \x41{3} gives AAA. A literal opening brace straight
      // after the two digits must therefore be written \x7B.
      if (i + 1 < line.size() && line[i + 1] == '{') {
        const std::size_t close = line.find('}', i + 2);
        const std::string digits =
            close == std::string::npos ? "" : line.substr(i + 2, close - i - 2);
        // At most nine digits keep the number in stoul's range, and the digit test refuses the
        // signs and spaces stoul would take. A missing closing brace leaves digits empty and ends
        // here too.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
          error = "line " + std::to_string(number) + ": {N} needs a count of up to 9 digits";
          return false;
        }
        count = std::stoul(digits);
        // Left on the closing brace, which the loop's own step then passes.
        i = close;
      }
      bytes.append(count, static_cast<char>(high * 16 + low));
    }
  }
  return true;
}

std::string MakeCaseFiles(const fs::path& source, const fs::path& fixtures, const fs::path& work,
                          const fs::path& standardinput, const std::string& vqconvert) {
  if (fs::exists(source / "fixtures")) {
    for (const std::string& line : Lines(ReadWhole(source / "fixtures"))) {
      const std::vector<std::string> words = Words(line);
      if (words.empty() || words[0][0] == '#') continue;
      if (words.size() > 2) return "fixtures: more than a name and a path: " + line;
      const fs::path from = FixtureSource(fixtures, words[0]);
      if (from.empty()) return "fixtures: no shared source makes " + words[0];
      // "-" sends the fixture to standard input. Without a path for that the line is skipped, but
      // only after its source was found.
      if (words.size() == 2 && words[1] == "-" && standardinput.empty()) continue;
      // A single word is both the fixture's name and its place in the work folder; a second word
      // gives another place there.
      const fs::path target = words.size() == 1 ? work / words[0]
                              : words[1] == "-" ? standardinput
                                                : work / words[1];
      const std::string failed = MakeFromSource(from, target, vqconvert);
      if (!failed.empty()) return failed;
    }
  }
  if (fs::exists(source / "files")) return MakeFolder(source / "files", work, vqconvert);
  return "";
}
