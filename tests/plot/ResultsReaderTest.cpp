/*
 * Tests the reader that turns a sweep's results text into a table of doubles, and the follower
 * that polls a results file on disk. TResultsReader is fed text by Append. EndOfData lets it take
 * a trailing partial line as whole, and Table reads the result back. TakeChanges reports what
 * changed since its last call. Most tests read a whole text at once through Read; others drive
 * Append, EndOfData and TakeChanges in turn, so that a later piece can take back a row read
 * earlier. The follower tests write a temporary file through the fixture and check what each Poll
 * reads.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "plot/ResultsReader.h"
#include "tests/plot/PlotTestFiles.h"

namespace {

// EndOfData after the single Append makes a last line without a line end count as well, so a text
// read here gives the same table as one cut anywhere.
TResultsTable Read(std::string_view text) {
  TResultsReader reader;
  reader.Append(text);
  reader.EndOfData();
  return reader.Table();
}

// Collects one row across every column by At, so a whole row compares with a vector in one
// expectation; NaN fields would never compare equal, so rows holding them are checked field by
// field instead.
std::vector<double> Row(const TResultsTable& table, std::size_t row) {
  std::vector<double> values;
  for (std::size_t c = 0; c < table.Columns.size(); ++c) values.push_back(table.At(row, c));
  return values;
}

// One data line placed under a three-column header, with the values it must yield.
struct TLineCase {
  const char* Line;
  std::vector<double> Values;  // empty: the line is skipped
};

}  // namespace

TEST(ResultsReaderTest, DataLinesAreNumbersOrSkipped) {
  const TLineCase cases[] = {
      {"1.5, -2.25, 3", {1.5, -2.25, 3}},
      {"1,5, -2,25, 3", {1.5, -2.25, 3}},  // the comma decimal separator
      {"1,500, 2.000, 3", {1.5, 2, 3}},    // the two separators mixed across fields
      {"  1.5,   2,\t3  ", {1.5, 2, 3}},   // blanks around fields
      {"1e3, 2E-1, 0", {1000, 0.2, 0}},
      {"1.5, 2, 3\r", {1.5, 2, 3}},  // CRLF line end
      {"1.5, 2", {}},                // too few fields
      {"1.5, 2, 3, 4", {}},          // too many
      {"1.5, 2, 3, ", {}},           // a trailing separator
      {"1.5, x, 3", {}},
      {"1.5, 2.5.1, 3", {}},
      {"1.5, 2,5.1, 3", {}},  // both separators in one field
      {"1.5, 2,,5, 3", {}},
      {" , , ", {}},  // no number at all
      {"1.5, nan, 3", {}},
      {"1.5, inf, 3", {}},
      {"1.5, 1e999, 3", {}},  // does not fit a double
      {"1.5, +2, 3", {}},
      {"1.5,2,3", {}},  // fields of this file are separated by ", "
      {"1.5, 0x10, 3", {}},
  };
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Line);
    // Each line sits under the header "a, b, c", so every case has exactly three columns to fill;
    // a line of two or four fields is skipped rather than read.
    const TResultsTable table = Read(std::string("a, b, c\n") + c.Line + "\n");
    // A skipped line leaves no row at all and adds exactly one to SkippedLines; an accepted line
    // gives exactly one row and no skip.
    if (c.Values.empty()) {
      EXPECT_EQ(table.RowCount(), 0u);
      EXPECT_EQ(table.SkippedLines, 1);
    } else {
      ASSERT_EQ(table.RowCount(), 1u);
      EXPECT_EQ(Row(table, 0), c.Values);
      EXPECT_EQ(table.SkippedLines, 0);
    }
  }
}

// A point written without results keeps its row: its empty fields read as NaN.
TEST(ResultsReaderTest, EmptyFieldsAreNoValueAndKeepTheRow) {
  const TResultsTable table = Read("a, b, c\n1, 2, 3\n, 2.5, \n4, 5, 6\n");
  ASSERT_EQ(table.RowCount(), 3u);
  // Row 1 is the line ", 2.5, ": its number stays in the middle column and rows keep file order,
  // so row 2 is "4, 5, 6".
  EXPECT_TRUE(std::isnan(table.At(1, 0)));
  EXPECT_EQ(table.At(1, 1), 2.5);
  EXPECT_TRUE(std::isnan(table.At(1, 2)));
  EXPECT_EQ(table.At(2, 0), 4);
  EXPECT_EQ(table.SkippedLines, 0);
}

TEST(ResultsReaderTest, HeaderNamesTheColumnsAndChoosesTheSeparator) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Columns;
    std::vector<double> FirstRow;
  };
  // A line of numbers first counts as data, and its columns are named "Column 1" onwards; a blank
  // header field takes the name of its position, as "Column 2" in "a, , c"; a header split by ';'
  // lets "1,5" read as 1.5.
  const TCase cases[] = {
      {"ma, Qai, Vfi\r\n1, 2, 3\r\n", {"ma", "Qai", "Vfi"}, {1, 2, 3}},
      {"\xEF\xBB\xBFma, Qai\n1, 2\n", {"ma", "Qai"}, {1, 2}},                       // byte-order mark
      {"\n  \r\nma, Qai\n1, 2\n", {"ma", "Qai"}, {1, 2}},                           // blank lines first
      {"a;b;c\n1,5;2;3\n", {"a", "b", "c"}, {1.5, 2, 3}},                           // semicolons, comma decimals
      {"a,b,c\n1.5,2,3\n", {"a", "b", "c"}, {1.5, 2, 3}},                           // plain commas
      {"1.5, 2, 3\n4, 5, 6\n", {"Column 1", "Column 2", "Column 3"}, {1.5, 2, 3}},  // no header
      {"a, , c\n1, 2, 3\n", {"a", "Column 2", "c"}, {1, 2, 3}},
      {"D\260C, Qt\n1, 2\n", {"D\260C", "Qt"}, {1, 2}},  // single-byte text kept as it is
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TResultsTable table = Read(c.Text);
    EXPECT_EQ(table.Columns, c.Columns);
    ASSERT_GE(table.RowCount(), 1u);
    EXPECT_EQ(Row(table, 0), c.FirstRow);
    EXPECT_EQ(table.SkippedLines, 0);
  }
}

TEST(ResultsReaderTest, EmptyAndHeaderOnlyFilesHoldNoRows) {
  // Nothing, only blank CRLF lines, and a header with and without its line end: none of these hold
  // data, and none counts a skipped line.
  for (const char* text : {"", "\r\n\r\n", "ma, Qai, Vfi\r\n", "ma, Qai, Vfi"}) {
    SCOPED_TRACE(text);
    const TResultsTable table = Read(text);
    EXPECT_EQ(table.RowCount(), 0u);
    EXPECT_EQ(table.SkippedLines, 0);
  }
  // A header without a line end still names its three columns once EndOfData has been called.
  EXPECT_EQ(Read("ma, Qai, Vfi").Columns.size(), 3u);
}

TEST(ResultsReaderTest, BlankLinesAreIgnoredAndBadOnesCounted) {
  // The two blank lines are passed over without counting; "x, y" after the header and the
  // one-field "5" are the two skipped lines, which leaves the rows "1, 2", "3, 4" and "6, 7".
  const TResultsTable table = Read("a, b\n1, 2\n\n   \nx, y\n3, 4\n5\n6, 7");
  EXPECT_EQ(table.RowCount(), 3u);
  EXPECT_EQ(Row(table, 2), (std::vector<double>{6, 7}));  // the last line needs no line end
  EXPECT_EQ(table.SkippedLines, 2);
}

TEST(ResultsReaderTest, ColumnsAreFoundByNameThenWithoutRegardToCase) {
  // A header alone gives columns and no rows. An exact name wins first, so "Qt" is 1 although "qt"
  // comes earlier; without an exact match the first name equal apart from case is taken, so "QT"
  // finds 0 and "dbi" finds 2; no match gives -1.
  const TResultsTable table = Read("qt, Qt, DBi\n");
  EXPECT_EQ(table.ColumnIndex("Qt"), 1);
  EXPECT_EQ(table.ColumnIndex("dbi"), 2);
  EXPECT_EQ(table.ColumnIndex("QT"), 0);
  EXPECT_EQ(table.ColumnIndex("Qs"), -1);
}

// The file as it grows, in pieces cut anywhere, each taken as the end of the
// data for a moment, reads as the whole file read at once.
TEST(ResultsReaderTest, PiecesCutAnywhereReadAsTheWhole) {
  // The rows are "1,5, 2, 3", "4, 5, 6", "9.25, 10, 11" and the unterminated "12, 13, 14"; "bad
  // line" and the two-field "7, 8" are the skips. The mix of LF and CRLF ends puts cuts inside
  // each kind of line.
  const std::string text = "ma, Qai, Vfi\r\n1,5, 2, 3\r\nbad line\r\n\r\n4, 5, 6\n7, 8\r\n9.25, 10, 11\r\n12, 13, 14";
  const TResultsTable whole = Read(text);
  ASSERT_EQ(whole.RowCount(), 4u);
  ASSERT_EQ(whole.SkippedLines, 2);
  for (std::size_t a = 0; a <= text.size(); ++a) {
    // Every first cut a, with second cuts b taken every seventh byte from a, splits the text into
    // three pieces; EndOfData after each piece makes the reader take a partial last line, which
    // the next piece must then take back.
    for (std::size_t b = a; b <= text.size(); b += 7) {
      SCOPED_TRACE(testing::Message() << "cut at " << a << " and " << b);
      TResultsReader reader;
      for (auto piece : {std::string_view(text).substr(0, a), std::string_view(text).substr(a, b - a),
                         std::string_view(text).substr(b)}) {
        reader.Append(piece);
        reader.EndOfData();
      }
      // All three must match the whole read, so a partial line skipped or read for a moment must
      // leave no trace once the rest of it arrives.
      EXPECT_EQ(reader.Table().Columns, whole.Columns);
      EXPECT_EQ(reader.Table().Values, whole.Values);
      EXPECT_EQ(reader.Table().SkippedLines, whole.SkippedLines);
    }
  }
}

TEST(ResultsReaderTest, ChangesNameTheFirstRowThatIsNewOrWasTakenBack) {
  TResultsReader reader;
  // The text ends in "3, 4" with no line end, so after EndOfData the table holds two rows, the
  // second of them only for now.
  reader.Append("a, b\r\n1, 2\r\n3, 4");
  reader.EndOfData();  // "3, 4" taken as a whole line for now
  TTableChanges changes = reader.TakeChanges();
  EXPECT_TRUE(changes.ColumnsChanged);
  // The first TakeChanges after the header was read reports new columns and row 0 as the first
  // changed.
  EXPECT_EQ(changes.FirstChangedRow, 0u);
  ASSERT_EQ(reader.Table().RowCount(), 2u);

  reader.Append("5\r\n");  // the line was "3, 45"
  changes = reader.TakeChanges();
  EXPECT_FALSE(changes.ColumnsChanged);
  // Row 1 is rebuilt from the completed line, so FirstChangedRow goes back to 1 rather than
  // starting at the old row count, and the columns are unchanged.
  EXPECT_EQ(changes.FirstChangedRow, 1u);
  EXPECT_EQ(reader.Table().At(1, 1), 45);

  reader.Append("6, 7\r\n");
  changes = reader.TakeChanges();
  EXPECT_EQ(changes.FirstChangedRow, 2u);  // only appended
  EXPECT_EQ(reader.Table().RowCount(), 3u);

  reader.Reset();
  // After Reset the table has no rows, and the next TakeChanges reports the columns as changed.
  changes = reader.TakeChanges();
  EXPECT_TRUE(changes.ColumnsChanged);
  EXPECT_EQ(reader.Table().RowCount(), 0u);
}

// ---- following the file on disk ---------------------------------------------------

namespace {

// Gives each test its own file in the temporary folder, named after the process id and the test,
// so separate test processes and tests never share one; TearDown removes it whether or not the
// test wrote it.
class ResultsFollowerTest : public ::testing::Test {
protected:
  void SetUp() override {
    Path = (std::filesystem::temp_directory_path() /
            ("kelt-follow-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv"))
               .string();
  }
  void TearDown() override { std::remove(Path.c_str()); }
  void Write(const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    // Binary mode writes "\r\n" as given; the default mode truncates the file, and std::ios::app
    // appends as a running sweep does.
    std::ofstream out(Path, std::ios::binary | std::ios::out | mode);
    out << text;
  }
  std::string Path;
};

}  // namespace

TEST_F(ResultsFollowerTest, ReadsOnlyWhatWasAppended) {
  // Six lines with Vfi stepping through 2, 3, 4, 5, 6 and 7; Vfi is the third column, so row 5
  // holds 7 there.
  const std::vector<std::string> lines = PlotTestFiles::SweepLines({{"Vfi", PlotTestFiles::Steps(2, 1, 6)}});
  Write(std::string(PlotTestFiles::Header) + "\r\n" + lines[0] + "\r\n");
  TResultsFollower follower(Path);
  ASSERT_TRUE(follower.Poll());
  EXPECT_EQ(follower.Table().RowCount(), 1u);

  uint64_t size = std::filesystem::file_size(Path);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    Write(lines[i] + "\r\n", std::ios::app);
    ASSERT_TRUE(follower.Poll());
    EXPECT_EQ(follower.Table().RowCount(), i + 1);
    size = std::filesystem::file_size(Path);
    // After each append, BytesRead equals the file size, so each Poll reads on from where the last
    // one stopped instead of from the start.
    EXPECT_EQ(follower.BytesRead(), size) << "each byte is read once";
  }
  // A Poll with nothing new still succeeds and reads no further bytes.
  ASSERT_TRUE(follower.Poll());  // nothing new
  EXPECT_EQ(follower.BytesRead(), size);
  EXPECT_EQ(follower.Table().At(5, 2), 7.0);
}

TEST_F(ResultsFollowerTest, AFileWrittenAnewIsReadFromItsStart) {
  Write("a, b\n1, 2\n3, 4\n5, 6\n");
  TResultsFollower follower(Path);
  ASSERT_TRUE(follower.Poll());
  ASSERT_EQ(follower.Table().RowCount(), 3u);
  // Takes the changes of the first read, so that the ColumnsChanged seen after the rewrite comes
  // only from the rewrite.
  follower.Reader().TakeChanges();

  Write("a, b\n7, 8\n");  // a new run truncates the file
  ASSERT_TRUE(follower.Poll());
  // The rewritten file is shorter than what was already read, so the follower starts over from
  // byte 0: new columns, and only the new row.
  EXPECT_TRUE(follower.Reader().TakeChanges().ColumnsChanged);
  ASSERT_EQ(follower.Table().RowCount(), 1u);
  EXPECT_EQ(follower.Table().At(0, 0), 7.0);
}

TEST_F(ResultsFollowerTest, AMissingFileKeepsWhatWasRead) {
  TResultsFollower missing(Path);
  // A path never written makes Poll fail, and the table stays without columns.
  EXPECT_FALSE(missing.Poll());
  EXPECT_TRUE(missing.Table().Columns.empty());

  Write("a, b\n1, 2\n");
  TResultsFollower follower(Path);
  ASSERT_TRUE(follower.Poll());
  std::remove(Path.c_str());
  // Once the file is removed Poll fails, but the row read before stays in the table.
  EXPECT_FALSE(follower.Poll());
  EXPECT_EQ(follower.Table().RowCount(), 1u);

  TResultsFollower folder(std::filesystem::temp_directory_path().string());
  // A folder given where a file is expected also makes Poll fail.
  EXPECT_FALSE(folder.Poll());
}
