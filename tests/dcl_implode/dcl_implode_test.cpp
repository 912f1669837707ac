// The DCL Implode compressor: every data kind in every literal mode, dictionary and level
// goes through our decoder (and, in plain-literal mode, Debian's `dynamite`) back to
// itself; the stream does not depend on how the input is cut into pieces; the failures
// each have their status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dcl_implode/dcl_explode.h"
#include "dcl_implode/dcl_implode.h"
#include "tests/support/test_support.h"

namespace ql::dcl {
namespace {

using test::Bytes;

// The test suite's noise sequence, drawn from byte by byte.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  uint8_t Next() { return test::NoiseByte(state_); }
  Bytes Take(size_t count) {
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = Next();
    return bytes;
  }

 private:
  uint32_t state_;
};

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// The fixed seed makes a shorter text a prefix of a longer one: Text(30000) is the start of
// Text(70000).
Bytes Text(size_t size) {
  static const char* const kWords[] = {"the ",   "archive ", "holds ", "every ", "layer ",  "of ",  "a ",
                                       "map, ",  "and ",     "each ",  "tile ",  "keeps ",  "its ", "own ",
                                       "name. ", "Modders ", "pack ",  "them ",  "again\n", "with "};
  Noise noise(7);
  Bytes text;
  while (text.size() < size) {
    const char* word = kWords[noise.Next() % 20];
    text.insert(text.end(), word, word + std::char_traits<char>::length(word));
  }
  // The loop stops at the first word that reaches the size and may overshoot it, so the last word
  // is cut.
  text.resize(size);
  return text;
}

// Records of little-endian fields that step slowly, with padding: like game data.
Bytes Records(size_t size) {
  Bytes bytes;
  Noise noise(11);
  for (uint32_t record = 0; bytes.size() < size; ++record) {
    // Each record takes 16 bytes: four of record * 3, lowest byte first, one random byte from 0 to
    // 7, and eleven zeros. Record 100 holds 300, so it starts 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>((record * 3) >> shift));
    bytes.push_back(noise.Next() & 7);
    bytes.insert(bytes.end(), 11, 0);
  }
  bytes.resize(size);
  return bytes;
}

// A random block repeated exactly `distance` bytes later, with random bytes between.
Bytes RepeatAt(size_t distance, size_t blockSize) {
  // blockSize must not exceed distance, or the unsigned subtraction below wraps to a huge count.
  // RepeatAt(600, 518) gives the 518-byte block, 82 random bytes, the block again at offset 600,
  // then 100 more random bytes.
  Noise noise(static_cast<uint32_t>(distance));
  Bytes bytes = noise.Take(blockSize);
  const Bytes block = bytes;
  Append(bytes, noise.Take(distance - blockSize));
  Append(bytes, block);
  Append(bytes, noise.Take(100));
  return bytes;
}

// Pairs that recur only as pairs, within the 256-byte reach of length-2 copies.
Bytes Pairs() {
  Noise noise(5);
  Bytes bytes;
  for (int i = 0; i < 400; ++i) {
    bytes.push_back('q');
    bytes.push_back('z');
    // One to six random bytes follow each pair, so neighbouring pairs start 3 to 8 bytes apart,
    // well inside the reach.
    Append(bytes, noise.Take(1 + noise.Next() % 6));
  }
  return bytes;
}

struct DataKind {
  std::string what;
  Bytes bytes;
};

std::vector<DataKind> DataKinds() {
  Noise noise(3);
  std::vector<DataKind> kinds;
  kinds.push_back({"empty", {}});
  kinds.push_back({"one_byte", {0x9C}});
  kinds.push_back({"two_bytes_same", {0x41, 0x41}});
  kinds.push_back({"three_bytes_same", {0x41, 0x41, 0x41}});
  kinds.push_back({"aiaia", test::ToBytes("AIAIAIAIAIAIA")});
  kinds.push_back({"text", Text(70000)});
  kinds.push_back({"records", Records(90000)});
  kinds.push_back({"zeros", Bytes(200000, 0)});
  Bytes runs;
  // Run lengths jump about between 1 and 700: i = 0 gives 1, i = 1 gives 38, i = 19 gives 4, since
  // 703 % 700 is 3. The byte value wraps to 0 at i = 256, but neighbouring runs still differ.
  for (int i = 0; i < 300; ++i) runs.insert(runs.end(), static_cast<size_t>(1 + (i * 37) % 700), static_cast<uint8_t>(i));
  kinds.push_back({"runs", runs});
  kinds.push_back({"incompressible", noise.Take(100000)});
  // The farthest distance is 64 << dictionaryBits, that is 1024, 2048 or 4096. Each is tried one
  // below, exactly at and one above, so a repeat at 1025 is out of reach for the smallest
  // dictionary but not for the next.
  for (size_t distance : {1023, 1024, 1025, 2047, 2048, 2049, 4095, 4096, 4097}) {
    kinds.push_back({"repeat_at_" + std::to_string(distance), RepeatAt(distance, 40)});
  }
  // A copy holds at most 518 bytes, so the first repeat fits a single copy and the second, of 519,
  // has one byte left over.
  kinds.push_back({"longest_copy", RepeatAt(600, 518)});
  kinds.push_back({"longest_copy_and_one", RepeatAt(600, 519)});
  kinds.push_back({"pairs", Pairs()});
  // Text in the middle of noise, across several parse blocks and window slides.
  Bytes mixed = noise.Take(50000);
  Append(mixed, Text(60000));
  Append(mixed, Bytes(3000, 0xFF));
  Append(mixed, noise.Take(20000));
  // Same bytes as the first Text(60000), but 83000 bytes later, beyond the reach of every
  // dictionary, so a copy can't refer straight back to them.
  Append(mixed, Text(60000));
  kinds.push_back({"mixed", mixed});
  return kinds;
}

struct Mode {
  bool coded;
  unsigned dictionaryBits;
  ImplodeLevel level;
};

// Bits 4, 5 and 6 become 1k, 2k and 4k, as in "binary1kbest". The name also serves as a test name,
// so it must be unique and hold only letters, digits and underscores.
std::string ModeName(const Mode& mode) {
  return std::string(mode.coded ? "ascii" : "binary") + std::to_string(1u << (mode.dictionaryBits - 4)) + "k" +
         (mode.level == ImplodeLevel::kBest ? "best" : "fast");
}

// Two levels, two literal modes and three dictionary sizes make twelve modes.
std::vector<Mode> AllModes() {
  std::vector<Mode> modes;
  for (ImplodeLevel level : {ImplodeLevel::kBest, ImplodeLevel::kFast}) {
    for (bool coded : {false, true}) {
      for (unsigned bits : {4u, 5u, 6u}) modes.push_back({coded, bits, level});
    }
  }
  return modes;
}

ImplodeOptions OptionsFor(const Mode& mode) {
  ImplodeOptions options;
  options.codedLiterals = mode.coded;
  options.dictionaryBits = mode.dictionaryBits;
  options.level = mode.level;
  return options;
}

// One compressor for all cases, as a long-running caller keeps it: nothing of one stream
// may leak into the next.
Imploder& SharedImploder() {
  static Imploder imploder;
  return imploder;
}

Bytes CompressWith(Imploder& imploder, const Bytes& data, const ImplodeOptions& options,
                   size_t pieceSize = SIZE_MAX) {
  MemorySource source(data.data(), data.size(), pieceSize);
  Bytes stream;
  VectorSink sink(stream);
  const ImplodeResult result = imploder.Run(source, sink, options);
  EXPECT_EQ(result.status, ImplodeStatus::kOk);
  EXPECT_EQ(result.read, data.size());
  EXPECT_EQ(result.written, stream.size());
  return stream;
}

Bytes Compress(const Bytes& data, const ImplodeOptions& options, size_t pieceSize = SIZE_MAX) {
  return CompressWith(SharedImploder(), data, options, pieceSize);
}

// The status goes back to the caller instead of being checked here, so that a failure can be
// reported with the data kind that caused it.
Bytes Expand(const Bytes& stream, ExplodeStatus& status) {
  MemorySource source(stream.data(), stream.size());
  Bytes plain;
  VectorSink sink(plain);
  status = Explode(source, sink).status;
  return plain;
}

class RoundTrip : public ::testing::TestWithParam<Mode> {};

TEST_P(RoundTrip, EveryDataKindExpandsToItself) {
  const ImplodeOptions options = OptionsFor(GetParam());
  for (const DataKind& kind : DataKinds()) {
    const Bytes stream = Compress(kind.bytes, options);
    // This one must be an ASSERT: the next checks index the two header bytes, which even empty
    // input has to produce.
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], options.codedLiterals ? 1 : 0) << kind.what;
    EXPECT_EQ(stream[1], options.dictionaryBits) << kind.what;
    ExplodeStatus status;
    const Bytes back = Expand(stream, status);
    EXPECT_EQ(status, ExplodeStatus::kOk) << kind.what;
    EXPECT_TRUE(back == kind.bytes) << kind.what << ": " << back.size() << " bytes back of " << kind.bytes.size();
  }
}

TEST_P(RoundTrip, StreamDoesNotDependOnInputPieces) {
  const ImplodeOptions options = OptionsFor(GetParam());
  Bytes data = Text(40000);
  Append(data, Records(40000));
  const Bytes whole = Compress(data, options);
  // 4099 and 32771 lie just past powers of two, so piece ends drift against power-of-two
  // boundaries. With 32771, the 80000 bytes arrive as two full pieces and one of 14458.
  for (size_t pieceSize : {size_t{1}, size_t{3}, size_t{4099}, size_t{32771}}) {
    EXPECT_TRUE(Compress(data, options, pieceSize) == whole) << "pieces of " << pieceSize;
  }
}

TEST_P(RoundTrip, RepetitiveDataShrinks) {
  const ImplodeOptions options = OptionsFor(GetParam());
  // 387 copies of 518 bytes at most 24 bits each, and a few more where parse blocks meet.
  EXPECT_LT(Compress(Bytes(200000, 0), options).size(), 400u * 3);
  EXPECT_LT(Compress(Text(70000), options).size(), 70000u / 3);
  // Noise costs at most its literals' bits (a ninth more in plain mode) plus header and end.
  const Bytes noise = Noise(9).Take(20000);
  // A literal costs one flag bit plus 8 plain bits, or plus a code of up to 13 bits. For 20000
  // bytes the bound is 22504 in plain mode and 35004 in coded mode; the + 7 rounds bits up to
  // whole bytes.
  const size_t literalBits = options.codedLiterals ? 14 : 9;
  EXPECT_LE(Compress(noise, options).size(), (noise.size() * literalBits + 7) / 8 + 4);
}

// The compressor keeps its tables from stream to stream without clearing them: what an
// earlier stream left there must not change the next one, or an archive would depend on
// which thread compressed what before. The earlier streams hold the data's own pairs and
// strings at distances past 64 KiB, where a table that keeps only part of each position
// would see them again. The first earlier stream is of the other level and literal mode,
// as a packer's trials leave the compressor: each level makes its own tables on its first
// run, while the tables both share go on.
TEST_P(RoundTrip, StreamDoesNotDependOnEarlierStreams) {
  const ImplodeOptions options = OptionsFor(GetParam());
  Bytes data = Pairs();
  Append(data, Text(20000));
  Append(data, Records(20000));
  Imploder fresh;
  const Bytes alone = CompressWith(fresh, data, options);
  Imploder used;
  ImplodeOptions other = options;
  other.level = options.level == ImplodeLevel::kBest ? ImplodeLevel::kFast : ImplodeLevel::kBest;
  other.codedLiterals = !options.codedLiterals;
  CompressWith(used, data, other);
  EXPECT_TRUE(CompressWith(used, data, options) == alone) << "after the other level";
  for (size_t gap : {size_t{65536}, size_t{65536 - 300}, size_t{131072 - 1000}}) {
    Bytes before = Bytes(gap, 0x55);
    Append(before, data);
    CompressWith(used, before, options);
    CompressWith(used, Bytes(gap - data.size() % 4096, 0xAA), options);
    EXPECT_TRUE(CompressWith(used, data, options) == alone) << "after streams of " << gap;
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, RoundTrip, ::testing::ValuesIn(AllModes()),
                         [](const ::testing::TestParamInfo<Mode>& param) { return ModeName(param.param); });

TEST(Implode, PublicExampleIsTheShortestStream) {
  for (ImplodeLevel level : {ImplodeLevel::kBest, ImplodeLevel::kFast}) {
    // Two literals and one copy of length 11 at distance 2 give the 13 bytes. The decoder's tests
    // expand this same stream, so both directions are pinned to the same bytes.
    const Bytes stream = Compress(test::ToBytes("AIAIAIAIAIAIA"), OptionsFor({false, 4, level}));
    EXPECT_EQ(stream, (Bytes{0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}));
  }
}

// Equal sizes are allowed, since both levels may find the same parse.
TEST(Implode, BestLevelNeverLongerThanFastLevel) {
  Bytes data = Text(30000);
  Append(data, Records(30000));
  Append(data, Pairs());
  for (bool coded : {false, true}) {
    for (unsigned bits : {4u, 5u, 6u}) {
      EXPECT_LE(Compress(data, OptionsFor({coded, bits, ImplodeLevel::kBest})).size(),
                Compress(data, OptionsFor({coded, bits, ImplodeLevel::kFast})).size());
    }
  }
}

// Bytes first written by a long copy are sources for later copies too: the middle of a
// repeated block comes again where only the copy, not the block's first appearance, is
// within the 1024-byte reach. Written as literals it would cost about 340 bytes more.
TEST(Implode, PositionsInsideACopyAreLaterSources) {
  Noise noise(3);
  const Bytes block = noise.Take(600);
  Bytes data = block;
  Append(data, block);
  Append(data, noise.Take(500));
  data.insert(data.end(), block.begin() + 100, block.begin() + 400);
  const size_t literalsOnly = (600 + 500) * 9 / 8;  // the bytes that occur nowhere earlier
  for (ImplodeLevel level : {ImplodeLevel::kBest, ImplodeLevel::kFast}) {
    EXPECT_LE(Compress(data, OptionsFor({false, 4, level})).size(), literalsOnly + 16)
        << (level == ImplodeLevel::kBest ? "best" : "fast");
  }
}

// A long match far behind many near ones: every five bytes of an 18-byte block come 49
// times in between, each followed by another byte, so that every chain of four bytes the
// block starts is crowded with matches of five at most. The block's second copy must
// still be one copy (2 bytes more), not a run of short ones (6 more).
TEST(Implode, LongMatchBehindManyShortOnesIsFound) {
  Noise noise(9);
  const Bytes block = noise.Take(18);
  Bytes data = block;
  for (int round = 0; round < 49; ++round) {
    for (size_t offset = 0; offset + 5 < block.size(); ++offset) {
      data.insert(data.end(), block.begin() + offset, block.begin() + offset + 5);
      data.push_back(static_cast<uint8_t>(block[offset + 5] ^ (1 + noise.Next() % 255)));
    }
  }
  Bytes twice = data;
  Append(twice, block);
  const ImplodeOptions options = OptionsFor({false, 6, ImplodeLevel::kBest});
  EXPECT_LE(Compress(twice, options).size(), Compress(data, options).size() + 4);
}

// Debian's independent decoder reads plain-literal streams: it must agree with ours.
TEST(Implode, DynamiteExpandsPlainLiteralStreams) {
#ifdef _WIN32
  // The skip returns from the test at run time, but the code below it must still compile on
  // Windows.
  GTEST_SKIP() << "dynamite is a Debian program; the Windows build cannot run it";
#endif
  const std::string dynamite = "/usr/bin/dynamite";
  if (!test::FileExists(dynamite)) GTEST_SKIP() << "dynamite is not installed (scripts/deps.sh installs it)";
  test::ScratchDir dir;
  for (const DataKind& kind : DataKinds()) {
    for (const Mode& mode : AllModes()) {
      if (mode.coded) continue;
      // The two file names are reused in each round, so the exit code is checked as well as the
      // contents: a failed run could leave the previous round's output behind.
      test::WriteFileBytes(dir / "stream", Compress(kind.bytes, OptionsFor(mode)));
      const test::ToolRun run = test::RunTool(dynamite, {dir / "stream", dir / "plain"}, dir.path());
      EXPECT_EQ(run.exitCode, 0) << kind.what << " " << ModeName(mode) << ": " << run.output;
      EXPECT_TRUE(test::ReadFileBytes(dir / "plain") == kind.bytes) << kind.what << " " << ModeName(mode);
    }
  }
}

// On independent data the best level reaches what an optimal parse over the format's code
// lengths reaches (the figure the fixture's README gives for this stream).
TEST(Implode, BestLevelMatchesTheOptimalParseOnIndependentText) {
  const std::string path = test::SharedFixture("dcl-peer/text.plain");
  if (path.empty()) GTEST_SKIP() << "shared fixtures not present";
  const Bytes text = test::ReadFileBytes(path);
  // The allowance is one percent, 448047 bytes. The multiplication has to come first, because 101
  // / 100 in integers is 1 and would drop it.
  EXPECT_LE(Compress(text, OptionsFor({false, 6, ImplodeLevel::kBest})).size(), 443611u * 101 / 100);
}

class FailingSource : public ByteSource {
 public:
  bool Next(const uint8_t*& data, size_t& size) override {
    // The first call hands out 100 zero bytes and later ones return false, which means a read
    // error. A normal end would be true with an empty piece.
    if (calls_++ == 0) {
      data = bytes_;
      size = sizeof bytes_;
      return true;
    }
    return false;
  }

 private:
  uint8_t bytes_[100] = {};
  int calls_ = 0;
};

class RefusingSink : public ByteSink {
 public:
  bool Write(const uint8_t*, size_t) override { return false; }
};

TEST(Implode, FailuresHaveTheirOwnStatus) {
  const Bytes data = Text(1000);
  Bytes stream;
  VectorSink sink(stream);
  ImplodeOptions options;

  // One above the largest valid value, 6. The options must be refused before the header goes out,
  // hence the check for an empty stream.
  options.dictionaryBits = 7;
  MemorySource source(data.data(), data.size());
  EXPECT_EQ(SharedImploder().Run(source, sink, options).status, ImplodeStatus::kBadDictionarySize);
  EXPECT_TRUE(stream.empty());

  options.dictionaryBits = 4;
  FailingSource failing;
  EXPECT_EQ(SharedImploder().Run(failing, sink, options).status, ImplodeStatus::kReadFailed);

  // A new source, so that the result doesn't depend on how much of the first one the refused run
  // consumed. The same compressor serves all three runs, so each failure must leave it usable.
  MemorySource again(data.data(), data.size());
  RefusingSink refusing;
  EXPECT_EQ(SharedImploder().Run(again, refusing, options).status, ImplodeStatus::kWriteFailed);
}

TEST(Implode, LimitStopsBeforeTheStreamPassesIt) {
  const Bytes noise = Noise(4).Take(300000);
  const ImplodeOptions options;
  const size_t full = Compress(noise, options).size();
  // Limit 0 leaves no room even for the header, and full - 1 is short by a single byte, so the
  // check has to hold up to the very end of the stream.
  for (uint64_t limit : {uint64_t{0}, uint64_t{1000}, uint64_t{full - 1}}) {
    MemorySource source(noise.data(), noise.size());
    Bytes stream;
    VectorSink sink(stream);
    const ImplodeResult result = SharedImploder().Run(source, sink, options, limit);
    EXPECT_EQ(result.status, ImplodeStatus::kOverLimit) << limit;
    EXPECT_LE(stream.size(), limit);
  }
  MemorySource source(noise.data(), noise.size());
  Bytes stream;
  VectorSink sink(stream);
  // The limit is inclusive: a stream of exactly that size succeeds.
  EXPECT_EQ(SharedImploder().Run(source, sink, options, full).status, ImplodeStatus::kOk);
  EXPECT_EQ(stream.size(), full);
}

}  // namespace
}  // namespace ql::dcl
