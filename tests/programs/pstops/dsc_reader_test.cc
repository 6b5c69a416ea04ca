/*
 * Checks how DscReader splits a document into comment and data pieces. Each test passes a string
 * to ReadAll, which reads it through a file descriptor until the End piece and joins neighbouring
 * data pieces, so the expectations do not depend on buffer boundaries. One test compares a large
 * generated document with an independent scan for comment lines; the others pin down overlong
 * comments and skipped data.
 */
#include "programs/pstops/dsc_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/programs/pstops/stage_fixture.h"

namespace orvex::pstops {
namespace {

using test::InputFile;

struct Read {
  std::vector<Piece::Kind> kinds;
  std::vector<std::string> pieces;
  std::string all;
};

// Every piece of `input`. A %%BeginData comment has the reader skip the
// count it gives: bytes, or lines when it says so.
Read ReadAll(const std::string& input) {
  InputFile in(input);
  DscReader reader(in.fd());
  Read read;
  for (Piece piece = reader.Next(); piece.kind != Piece::Kind::End; piece = reader.Next()) {
    // Data may come in several pieces wherever the buffer ends.
    if (piece.kind == Piece::Kind::Data && !read.kinds.empty() && read.kinds.back() == Piece::Kind::Data) {
      read.pieces.back() += piece.bytes;
    } else {
      // Comments are never joined, so two adjacent comment lines stay two entries; kinds and
      // pieces grow together and share their indexes.
      read.kinds.push_back(piece.kind);
      read.pieces.emplace_back(piece.bytes);
    }
    read.all += piece.bytes;
    if (piece.kind == Piece::Kind::Comment && piece.Text().rfind("%%BeginData: ", 0) == 0) {
      // The prefix is 13 characters long, and stoull stops at the first non-digit: "2 Hex Lines\n"
      // gives 2. The skip has to be requested before the next call of Next(), as it applies to the
      // input right after this comment.
      std::string count(piece.Text().substr(13));
      if (count.find("Lines") != std::string::npos) {
        reader.SkipLines(std::stoull(count));
      } else {
        reader.SkipBytes(std::stoull(count));
      }
    }
  }
  EXPECT_EQ(reader.error(), 0);
  return read;
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The offsets where a line beginning with "%%" starts.
std::vector<size_t> CommentStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if ((i == 0 || IsLineEnd(text[i - 1])) && text[i] == '%' && text[i + 1] == '%') starts.push_back(i);
  }
  return starts;
}

// A megabyte and more of lines of every length and ending, comments among
// them, so that lines fall across every kind of buffer boundary.
std::string MixedDocument() {
  std::string doc;
  unsigned state = 12345;
  // The comma operator makes this return the masked value, 0 to 32767, not the new state. The
  // fixed seed gives the same document on every run.
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  const char* ends[] = {"\n", "\r\n", "\r"};
  while (doc.size() < 1300 * 1000) {
    unsigned kind = next() % 10;
    std::string line;
    if (kind < 3) {
      line = "%%Comment" + std::to_string(next());
    } else if (kind == 3) {
      line = "%not a DSC comment %% inside";
    } else if (kind == 4) {
      line = "100 % a % and %% in the middle";
    } else {
      // Length 0 to 2999. An empty line ended by "\n" after one ended by "\r" forms a single
      // "\r\n".
      line.assign(next() % 3000, 'x');
    }
    doc += line + ends[next() % 3];
  }
  return doc;
}

TEST(DscReaderTest, PiecesAreTheInputWithEveryCommentLineFound) {
  std::string doc = MixedDocument();
  Read read = ReadAll(doc);
  EXPECT_TRUE(read.all == doc);
  std::vector<size_t> found;
  size_t offset = 0;
  for (size_t i = 0; i < read.pieces.size(); ++i) {
    const std::string& piece = read.pieces[i];
    if (read.kinds[i] == Piece::Kind::Comment) {
      found.push_back(offset);
      // One whole line: its end is the piece's end.
      size_t end = piece.find_first_of("\r\n");
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(piece.find_first_not_of("\r\n", end), std::string::npos);
      // A piece ending in a bare "\r" must not have cut a "\r\n" in two. At the end of the
      // document the index equals doc.size(), where std::string yields a null character.
      if (piece[end] == '\r' && end + 1 == piece.size()) {
        EXPECT_NE(doc[offset + piece.size()], '\n');
      }
    }
    offset += piece.size();
  }
  EXPECT_EQ(found, CommentStarts(doc));
}

TEST(DscReaderTest, LongCommentLineIsCutAndContinuesAsData) {
  std::string long_line = "%%Title: " + std::string(1024 * 1024, 'y') + "\n";
  Read read = ReadAll("%%A\n" + long_line + "%%B");
  ASSERT_EQ(read.pieces.size(), 4u);
  EXPECT_EQ(read.pieces[0], "%%A\n");
  EXPECT_EQ(read.kinds[1], Piece::Kind::Comment);
  EXPECT_EQ(read.pieces[1], long_line.substr(0, kMaxCommentLine));
  EXPECT_EQ(read.kinds[2], Piece::Kind::Data);
  EXPECT_EQ(read.pieces[2], long_line.substr(kMaxCommentLine));
  EXPECT_EQ(read.pieces[3], "%%B") << "a last line without line end";
}

TEST(DscReaderTest, SkippedBytesAndLinesAreData) {
  // "%%Page: 1 1\n" is exactly 12 bytes, so it comes back as data although it looks like a
  // comment.
  Read bytes = ReadAll("%%BeginData: 12\n%%Page: 1 1\n%%EndData\n");
  EXPECT_EQ(bytes.pieces, (std::vector<std::string>{"%%BeginData: 12\n", "%%Page: 1 1\n", "%%EndData\n"}));
  EXPECT_EQ(bytes.kinds[1], Piece::Kind::Data);
  EXPECT_EQ(bytes.kinds[2], Piece::Kind::Comment);

  // "\r\n" counts as one line end and a lone "\r" as another, so two lines end just before "%%C".
  Read lines = ReadAll("%%BeginData: 2 Hex Lines\n%%A\r\n%%B\r%%C\n");
  EXPECT_EQ(lines.kinds, (std::vector<Piece::Kind>{Piece::Kind::Comment, Piece::Kind::Data, Piece::Kind::Comment}));
  EXPECT_EQ(lines.pieces[1], "%%A\r\n%%B\r");
}

}  // namespace
}  // namespace orvex::pstops
