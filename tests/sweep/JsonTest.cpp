// The record's JSON: what it reads, what it refuses (and where), and the
// writer's quoting that the reader takes back unchanged.
#include <gtest/gtest.h>

#include "sweep/Json.h"

TEST(JsonTest, ReadsWhatTheRecordHolds) {
  const TJsonValue v = TJsonValue::Parse(
      R"( {"n": -2.5e3, "t": true, "f": false, "z": null, "s": "\u00b0C \"q\" \\ \/", "a": [1, [], {}], "u": "m³/s €"} )");
  // -2.5e3 must read as exactly -2500, so sign, fraction and exponent all apply.
  EXPECT_EQ(v["n"].AsNumber(), -2500);
  EXPECT_TRUE(v["t"].AsBool());
  EXPECT_FALSE(v["f"].AsBool());
  EXPECT_TRUE(v["z"].IsNull());
  EXPECT_EQ(v["s"].AsString(),
            "\xB0"
            "C \"q\" \\ /");
  EXPECT_EQ(v["a"].AsArray().size(), 3u);
  EXPECT_EQ(v["u"].AsString(), "m\xB3/s \x80");  // UTF-8 in, Windows-1252 text out
  // A key the object lacks reads as null, while asking a string value for a number throws
  // EJsonError.
  EXPECT_TRUE(v["missing"].IsNull());
  EXPECT_THROW(v["s"].AsNumber(), EJsonError);
}

TEST(JsonTest, RefusesWhatIsNotJsonAtItsPosition) {
  struct {
    const char* Text;
    size_t Position;
  } cases[] = {
      {"", 0},        {"{\"a\" 1}", 5}, {"[1, 2", 5},  {"[1,]", 3},     {"\"abc", 4},    {"1x", 1},  {"[1] 2", 4},
      {"\"\\q\"", 2}, {"nul", 0},       {"{1: 2}", 1}, {"\"\x01\"", 1}, {"\"\xFF\"", 1}, {"--1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      TJsonValue::Parse(c.Text);
      ADD_FAILURE() << "accepted";
    } catch (const EJsonError& e) {
      // Position is the byte offset where the text stops being JSON: 3 for "[1,]", the "]" where a
      // value must come, and 0 for empty text.
      EXPECT_EQ(e.Position(), c.Position) << e.what();
    }
  }
  // A hostile nesting cannot exhaust the stack.
  EXPECT_THROW(TJsonValue::Parse(std::string(100000, '[')), EJsonError);
}

TEST(JsonTest, QuotedTextReadsBackUnchanged) {
  std::string all;
  // Every byte from 1 to 255 goes through JsonQuote and back, so each escape the writer makes must
  // be one the reader undoes.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(TJsonValue::Parse(JsonQuote(all)).AsString(), all);
  for (double d : {0.1, -1e-300, 2.5, 1.0 / 3, 6.02214076e23})
    EXPECT_EQ(TJsonValue::Parse(JsonNumber(d)).AsNumber(), d);
  // NaN has no JSON number form, so it is written as null.
  EXPECT_EQ(JsonNumber(0.0 / 0.0), "null");
}
