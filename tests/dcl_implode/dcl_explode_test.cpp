// The DCL Implode decoder against golden streams from an independent compressor, hand-made
// malformed streams, every truncation of every golden stream and awkward input pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dcl_implode/dcl_explode.h"
#include "dcl_implode/dcl_token_writer.h"
#include "tests/support/test_support.h"

namespace ql::dcl {
namespace {

using test::Bytes;
using test::NoiseByte;

std::string FixturePath(const std::string& name) { return std::string(QL_SOURCE_DIR) + "/tests/fixtures/dcl/" + name; }

// One decoder for all cases, as a long-running caller would keep it: it also shows that
// nothing of one stream leaks into the next.
Exploder& SharedExploder() {
  static Exploder exploder;
  return exploder;
}

// Hands out each piece in its own allocation of exactly its size, so that under the
// sanitizers a read past the end of any piece is caught, not only past the whole input.
class ExactPieceSource : public ByteSource {
 public:
  ExactPieceSource(const Bytes& bytes, size_t pieceSize) : bytes_(bytes), pieceSize_(pieceSize) {}
  bool Next(const uint8_t*& data, size_t& size) override {
    size = std::min(pieceSize_, bytes_.size() - position_);
    piece_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + size));
    piece_.shrink_to_fit();
    position_ += size;
    data = piece_.data();
    return true;
  }

 private:
  const Bytes& bytes_;
  size_t pieceSize_;
  size_t position_ = 0;
  Bytes piece_;
};

struct Decoded {
  ExplodeStatus status;
  Bytes output;
};

Decoded Decode(const Bytes& stream, size_t pieceSize = SIZE_MAX) {
  ExactPieceSource source(stream, pieceSize);
  Decoded decoded{};
  VectorSink sink(decoded.output);
  const ExplodeResult result = SharedExploder().Run(source, sink);
  decoded.status = result.status;
  EXPECT_EQ(result.written, decoded.output.size());
  return decoded;
}

Decoded DecodeDeclared(const Bytes& stream, uint64_t declaredSize, size_t pieceSize = SIZE_MAX) {
  ExactPieceSource source(stream, pieceSize);
  Decoded decoded{};
  VectorSink sink(decoded.output);
  decoded.status = SharedExploder().Run(source, sink, declaredSize).status;
  return decoded;
}

bool IsPrefixOf(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(DclExplode, PublicExampleGivesAiaia) {
  const Decoded decoded = Decode({0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F});
  EXPECT_EQ(decoded.status, ExplodeStatus::kOk);
  EXPECT_EQ(std::string(decoded.output.begin(), decoded.output.end()), "AIAIAIAIAIAIA");
}

TEST(DclExplode, TokenWriterReproducesThePublicExample) {
  TokenWriter writer(false, 4);
  writer.Literal('A');
  writer.Literal('I');
  writer.Copy(11, 2);
  writer.End();
  EXPECT_EQ(writer.Bytes(), (Bytes{0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}));
}

// ---------------------------------------------------------------------------------------
// Golden streams

struct Golden {
  std::string stream;  // file name of the compressed stream
  std::string plain;   // file name of what it expands to
};

std::vector<Golden> GoldenStreams() {
  std::vector<Golden> all{{"aiaia.binary.1k.imp", "aiaia.plain"}};
  for (const char* input : {"empty", "byte", "prose", "noise", "reach", "mixed", "long"}) {
    for (const char* mode : {"binary", "ascii"}) {
      for (const char* dictionary : {"1k", "2k", "4k"}) {
        all.push_back({std::string(input) + "." + mode + "." + dictionary + ".imp", std::string(input) + ".plain"});
      }
    }
  }
  return all;
}

class GoldenTest : public ::testing::TestWithParam<Golden> {
 protected:
  Bytes stream_ = test::ReadFileBytes(FixturePath(GetParam().stream));
  Bytes plain_ = test::ReadFileBytes(FixturePath(GetParam().plain));
};

TEST_P(GoldenTest, ExpandsToThePlainBytesInAnyPieceSize) {
  for (size_t pieceSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{9}, size_t{16}, size_t{100}, size_t{4096}, SIZE_MAX}) {
    const Decoded decoded = Decode(stream_, pieceSize);
    EXPECT_EQ(decoded.status, ExplodeStatus::kOk) << "pieces of " << pieceSize;
    EXPECT_EQ(decoded.output, plain_) << "pieces of " << pieceSize;
  }
}

TEST_P(GoldenTest, DeclaredSizeMustMatch) {
  EXPECT_EQ(DecodeDeclared(stream_, plain_.size()).status, ExplodeStatus::kOk);
  EXPECT_EQ(DecodeDeclared(stream_, plain_.size() + 1).status, ExplodeStatus::kOutputTooShort);
  if (!plain_.empty()) {
    const Decoded decoded = DecodeDeclared(stream_, plain_.size() - 1);
    EXPECT_EQ(decoded.status, ExplodeStatus::kOutputTooLarge);
    // The surplus never reaches the sink.
    EXPECT_LE(decoded.output.size(), plain_.size() - 1);
    EXPECT_TRUE(IsPrefixOf(decoded.output, plain_));
  }
}

TEST_P(GoldenTest, EveryTruncationStopsCleanly) {
  // Some compressors end with a padding byte after the end code, so a prefix may still be
  // whole; but once a prefix is short of the end code, every shorter one is too.
  bool endCodeCut = false;
  for (size_t length = stream_.size(); length-- > 0;) {
    const Bytes prefix(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(length));
    // Whole, and in pieces of 7 bytes so the cut also falls inside the piece-by-piece path.
    for (size_t pieceSize : {size_t{7}, SIZE_MAX}) {
      const Decoded decoded = Decode(prefix, pieceSize);
      if (decoded.status == ExplodeStatus::kOk && !endCodeCut) {
        ASSERT_EQ(decoded.output, plain_) << length << " of " << stream_.size() << " bytes";
        continue;
      }
      endCodeCut = true;
      const ExplodeStatus expected = length < 2 ? ExplodeStatus::kHeaderTruncated : ExplodeStatus::kInputEnded;
      ASSERT_EQ(decoded.status, expected) << length << " of " << stream_.size() << " bytes";
      ASSERT_TRUE(IsPrefixOf(decoded.output, plain_)) << length << " bytes";
    }
  }
  EXPECT_TRUE(endCodeCut);
}

TEST_P(GoldenTest, ReportsTheStreamsLengthWhateverFollowsIt) {
  // The length is the shortest prefix that still decodes: one byte less cuts the end code.
  Bytes followed = stream_;
  followed.insert(followed.end(), 40, 0xA5);
  uint64_t length = 0;
  for (size_t pieceSize : {size_t{1}, size_t{7}, SIZE_MAX}) {
    ExactPieceSource source(followed, pieceSize);
    CountingSink sink;
    const ExplodeResult result = SharedExploder().Run(source, sink, plain_.size());
    ASSERT_EQ(result.status, ExplodeStatus::kOk) << "pieces of " << pieceSize;
    if (pieceSize == 1) length = result.read;
    EXPECT_EQ(result.read, length) << "pieces of " << pieceSize;
  }
  ASSERT_LE(length, stream_.size());
  const Bytes whole(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(length));
  const Bytes cut(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(length - 1));
  EXPECT_EQ(Decode(whole).status, ExplodeStatus::kOk);
  EXPECT_NE(Decode(cut).status, ExplodeStatus::kOk);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenTest, ::testing::ValuesIn(GoldenStreams()),
                         [](const ::testing::TestParamInfo<Golden>& param) {
                           std::string name = param.param.stream;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

// ---------------------------------------------------------------------------------------
// Malformed and edge-case streams, built token by token

struct StreamCase {
  const char* what;
  Bytes stream;
  ExplodeStatus expected;
  std::string output;  // what reaches the sink
};

Bytes Stream(bool coded, unsigned dictionaryBits, const std::function<void(TokenWriter&)>& tokens) {
  TokenWriter writer(coded, dictionaryBits);
  tokens(writer);
  return writer.Bytes();
}

std::vector<StreamCase> StreamCases() {
  return {
      {"empty input", {}, ExplodeStatus::kHeaderTruncated, ""},
      {"one header byte", {0x00}, ExplodeStatus::kHeaderTruncated, ""},
      {"literal mode 2", {0x02, 0x04, 0x00, 0x00}, ExplodeStatus::kBadLiteralMode, ""},
      {"literal mode 0xFF, short", {0xFF}, ExplodeStatus::kBadLiteralMode, ""},
      {"dictionary 3", {0x00, 0x03, 0x00, 0x00}, ExplodeStatus::kBadDictionarySize, ""},
      {"dictionary 7", {0x01, 0x07, 0x00, 0x00}, ExplodeStatus::kBadDictionarySize, ""},
      {"header only", {0x00, 0x06}, ExplodeStatus::kInputEnded, ""},
      {"copy before any output", Stream(false, 6, [](TokenWriter& w) { w.Copy(3, 1); w.End(); }),
       ExplodeStatus::kDistanceTooFar, ""},
      {"copy one byte too far back",
       Stream(false, 6, [](TokenWriter& w) { w.Literal('a'); w.Literal('b'); w.Copy(4, 3); w.End(); }),
       ExplodeStatus::kDistanceTooFar, "ab"},
      {"copy from the very first byte",
       Stream(false, 6, [](TokenWriter& w) { w.Literal('a'); w.Literal('b'); w.Copy(4, 2); w.End(); }),
       ExplodeStatus::kOk, "ababab"},
      {"length-2 copy uses 2 low distance bits",
       Stream(true, 4, [](TokenWriter& w) { w.Literal('x'); w.Literal('y'); w.Literal('z'); w.Copy(2, 3); w.End(); }),
       ExplodeStatus::kOk, "xyzxy"},
      {"longest copy, distance 1",
       Stream(false, 5, [](TokenWriter& w) { w.Literal('q'); w.Copy(518, 1); w.End(); }), ExplodeStatus::kOk,
       std::string(519, 'q')},
      {"overlapping copy, period 5",
       Stream(true, 6, [](TokenWriter& w) { for (char c : std::string("12345")) w.Literal(static_cast<uint8_t>(c)); w.Copy(12, 5); w.End(); }),
       ExplodeStatus::kOk, "12345123451234512"},
      {"no end code", Stream(false, 4, [](TokenWriter& w) { w.Literal('a'); }), ExplodeStatus::kInputEnded, "a"},
      {"ends inside a copy's distance",
       Stream(false, 4, [](TokenWriter& w) { w.Literal('a'); w.Bits(1, 1); w.Bits(0x3, 2); }),
       ExplodeStatus::kInputEnded, "a"},
      {"bytes after the end code are ignored",
       [] { Bytes b = Stream(false, 4, [](TokenWriter& w) { w.Literal('a'); w.End(); }); b.push_back(0xAA); return b; }(),
       ExplodeStatus::kOk, "a"},
  };
}

class StreamCaseTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamCaseTest, GivesItsStatusAndOutput) {
  for (size_t pieceSize : {size_t{1}, size_t{2}, SIZE_MAX}) {
    const Decoded decoded = Decode(GetParam().stream, pieceSize);
    EXPECT_EQ(decoded.status, GetParam().expected) << GetParam().what << ", pieces of " << pieceSize;
    EXPECT_EQ(std::string(decoded.output.begin(), decoded.output.end()), GetParam().output) << GetParam().what;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StreamCaseTest, ::testing::ValuesIn(StreamCases()));

// ---------------------------------------------------------------------------------------
// Far copies, window sliding, every dictionary size

TEST(DclExplode, FarthestCopiesAcrossManyOutputChunks) {
  for (unsigned dictionaryBits : {4u, 5u, 6u}) {
    for (bool coded : {false, true}) {
      TokenWriter writer(coded, dictionaryBits);
      std::vector<uint8_t> expected;
      uint32_t state = 12345;
      const unsigned farthest = MaxDistance(3, dictionaryBits);
      // Alternate fresh bytes with copies from exactly the dictionary's reach and from
      // the length-2 reach, until the output spans several output chunks.
      while (expected.size() < 3 * Exploder::kOutputChunk + 777) {
        for (int i = 0; i < 40; ++i) {
          const uint8_t byte = NoiseByte(state);
          writer.Literal(byte);
          expected.push_back(byte);
        }
        for (const auto& [length, distance] : {std::pair<unsigned, unsigned>{518, farthest}, {2, 256}, {37, 1}}) {
          if (distance > expected.size()) continue;
          writer.Copy(length, distance);
          for (unsigned i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
        }
      }
      writer.End();
      const Bytes stream = writer.Bytes();
      for (size_t pieceSize : {size_t{7}, size_t{4096}, SIZE_MAX}) {
        const Decoded decoded = DecodeDeclared(stream, expected.size(), pieceSize);
        ASSERT_EQ(decoded.status, ExplodeStatus::kOk) << dictionaryBits << " " << coded;
        ASSERT_EQ(decoded.output, expected) << dictionaryBits << " " << coded;
      }
    }
  }
}

// Long literal runs take their own path through the decoder. Every byte value (so every
// literal code length) appears; the first run alone is longer than an output chunk and
// the history, and the runs cross input pieces, output chunks and the declared end.
TEST(DclExplode, LongLiteralRunsAcrossPiecesAndChunks) {
  for (bool coded : {false, true}) {
    TokenWriter writer(coded, 6);
    std::vector<uint8_t> expected;
    uint32_t state = 777;
    unsigned runLength = Exploder::kOutputChunk + Exploder::kHistory + 5000;
    while (expected.size() < 2 * Exploder::kOutputChunk + 5000) {
      for (unsigned i = 0; i < runLength; ++i) {
        const uint8_t byte = NoiseByte(state);
        writer.Literal(byte);
        expected.push_back(byte);
      }
      const unsigned length = 2 + NoiseByte(state) % 40;
      const unsigned distance = 1 + NoiseByte(state) % std::min<unsigned>(200, static_cast<unsigned>(expected.size()));
      writer.Copy(length, distance);
      for (unsigned i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
      runLength = runLength * 3 % 4001 + 1;
    }
    writer.End();
    const Bytes stream = writer.Bytes();
    for (size_t pieceSize : {size_t{1}, size_t{13}, size_t{4096}, SIZE_MAX}) {
      const Decoded decoded = DecodeDeclared(stream, expected.size(), pieceSize);
      ASSERT_EQ(decoded.status, ExplodeStatus::kOk) << coded << " " << pieceSize;
      ASSERT_EQ(decoded.output, expected) << coded << " " << pieceSize;
      // Declared one byte short, the last literal run must stop at the declared end.
      const Decoded cut = DecodeDeclared(stream, expected.size() - 1, pieceSize);
      EXPECT_EQ(cut.status, ExplodeStatus::kOutputTooLarge) << coded << " " << pieceSize;
      EXPECT_TRUE(cut.output.size() < expected.size() && IsPrefixOf(cut.output, expected)) << coded << " " << pieceSize;
    }
  }
}

// A copy can take 30 bits, as many as a token is ever given before it is decoded, so
// after one the buffer may be empty. The next token's flag must then come from the input,
// not from the bits above the buffer: those hold the next input bits only after an
// eight-byte refill, not after the byte-by-byte refill at the end of an input piece. So
// 30-bit copies (lengths of 264 and more with the longest distance codes), each followed
// by a copy or a literal, in every piece size that moves the piece ends across them.
TEST(DclExplode, FlagAfterALongestCopyInAnyPieceSize) {
  for (bool coded : {false, true}) {
    TokenWriter writer(coded, 6);
    Bytes expected;
    uint32_t state = 31;
    for (int i = 0; i < 4200; ++i) {
      const uint8_t literal = NoiseByte(state);
      writer.Literal(literal);
      expected.push_back(literal);
    }
    for (int i = 0; i < 1500; ++i) {
      if (NoiseByte(state) % 3 == 0) {
        const uint8_t literal = NoiseByte(state);
        writer.Literal(literal);
        expected.push_back(literal);
      }
      const unsigned length = 264 + NoiseByte(state) % 255;      // 7-bit code and 8 extra bits
      const unsigned distance = 4096 - (NoiseByte(state) % 64);  // 8-bit distance code
      writer.Copy(length, distance);
      for (unsigned n = 0; n < length; ++n) expected.push_back(expected[expected.size() - distance]);
    }
    writer.End();
    const Bytes stream = writer.Bytes();
    for (size_t pieceSize = 16; pieceSize <= 48; ++pieceSize) {
      const Decoded decoded = DecodeDeclared(stream, expected.size(), pieceSize);
      ASSERT_EQ(decoded.status, ExplodeStatus::kOk) << coded << " " << pieceSize;
      ASSERT_TRUE(decoded.output == expected) << coded << " " << pieceSize;
    }
  }
}

// Runs of coded literals have a loop of their own, which looks each next code up before it
// knows a literal follows and stops at the first copy flag or at its token budget. A run
// may end anywhere against the refills and that budget, so runs of every length up to
// several hundred, each ended by a copy, every other one followed by a short run, over
// literals with short, long and mixed codes and with periodic codes; each stream also
// once with a long run before every run and once with a long and a one-literal run
// before it, so that a run starts at many different bit offsets and fill levels.
TEST(DclExplode, CodedLiteralRunsOfEveryLengthAndCodeMix) {
  std::vector<uint8_t> everyByte(256);
  for (unsigned i = 0; i < 256; ++i) everyByte[i] = static_cast<uint8_t>(i);
  const struct {
    const char* name;
    std::vector<uint8_t> literals;
  } cases[] = {
      {"short codes", {' ', 'a', 'e', 'i', 'l', 'n', 'o', 's', 't'}},  // 4 and 5 bits
      {"long codes", {0x80, 0x81, 0xA7, 0xE0, 0xFF}},                   // 13 bits
      {"every byte", everyByte},
      {"one short code", {' '}},
      {"one long code", {0x80}},
      {"two codes", {' ', 0x80}},
      {"text-like", {'e', 'e', 't', ' ', 'a', 'o', 'n', 'X', 0x0A}},
  };
  enum class Before { kNothing, kLongRun, kLongAndOneLiteralRun };
  for (const auto& test : cases) {
    for (Before before : {Before::kNothing, Before::kLongRun, Before::kLongAndOneLiteralRun}) {
      TokenWriter writer(true, 5);
      Bytes expected;
      uint32_t state = 4242;
      const auto run = [&](unsigned length) {
        for (unsigned i = 0; i < length; ++i) {
          const uint8_t literal = test.literals[NoiseByte(state) % test.literals.size()];
          writer.Literal(literal);
          expected.push_back(literal);
        }
        writer.Copy(3, 1);
        for (int i = 0; i < 3; ++i) expected.push_back(expected.back());
      };
      for (unsigned runLength = 1; runLength <= 800; runLength += runLength < 320 ? 1 : 13) {
        if (before != Before::kNothing) run(400);
        if (before == Before::kLongAndOneLiteralRun) run(1);
        for (unsigned length : {runLength, runLength % 2 == 0 ? 0 : 1 + runLength % 9}) {
          if (length != 0) run(length);
        }
      }
      writer.End();
      const Bytes stream = writer.Bytes();
      for (size_t pieceSize : {size_t{4096}, SIZE_MAX}) {
        const Decoded decoded = DecodeDeclared(stream, expected.size(), pieceSize);
        ASSERT_EQ(decoded.status, ExplodeStatus::kOk) << test.name << " " << static_cast<int>(before) << " " << pieceSize;
        ASSERT_TRUE(decoded.output == expected) << test.name << " " << static_cast<int>(before) << " " << pieceSize;
      }
    }
  }
}

TEST(DclExplode, DistanceOneBeyondTheDictionaryCannotBeWritten) {
  // The distance code has 64 symbols, so 64 << bits is the farthest a stream can say:
  // with a 1024-byte dictionary, the largest distance is 1024 even after 5000 bytes.
  TokenWriter writer(false, 4);
  for (int i = 0; i < 5000; ++i) writer.Literal(static_cast<uint8_t>(i));
  writer.Bits(1, 1);
  writer.Bits(0x3, 2);             // length symbol 0: length 3
  writer.Bits(0x00, 8);            // distance symbol 63 (all-zero 8-bit pattern)
  writer.Bits(0x3FF, 4);           // low bits all ones: distance 1024
  writer.End();
  const Decoded decoded = Decode(writer.Bytes());
  ASSERT_EQ(decoded.status, ExplodeStatus::kOk);
  ASSERT_EQ(decoded.output.size(), 5003u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(decoded.output[5000 + i], static_cast<uint8_t>(5000 - 1024 + i));
}

// ---------------------------------------------------------------------------------------
// Failing sources and sinks

class FailingSource : public ByteSource {
 public:
  explicit FailingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  bool Next(const uint8_t*& data, size_t& size) override {
    if (given_) return false;
    given_ = true;
    data = bytes_.data();
    size = bytes_.size();
    return true;
  }

 private:
  Bytes bytes_;
  bool given_ = false;
};

class FailingSink : public ByteSink {
 public:
  bool Write(const uint8_t*, size_t) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

TEST(DclExplode, ReadErrorIsNotMistakenForTheEnd) {
  FailingSource source(Bytes{0x00, 0x04, 0x82});
  Bytes output;
  VectorSink sink(output);
  EXPECT_EQ(Explode(source, sink).status, ExplodeStatus::kReadFailed);
  FailingSource headerOnly(Bytes{0x00});
  EXPECT_EQ(Explode(headerOnly, sink).status, ExplodeStatus::kReadFailed);
}

TEST(DclExplode, WriteErrorStopsDecodingAndIsNotRetried) {
  const Bytes stream = test::ReadFileBytes(FixturePath("long.binary.4k.imp"));
  MemorySource source(stream.data(), stream.size());
  FailingSink sink;
  const ExplodeResult result = Explode(source, sink);
  EXPECT_EQ(result.status, ExplodeStatus::kWriteFailed);
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(sink.calls, 1);
}

TEST(DclExplode, EveryStatusHasItsOwnMessage) {
  std::set<std::string> messages;
  for (int value = 0; value <= static_cast<int>(ExplodeStatus::kWriteFailed); ++value) {
    messages.insert(ExplodeStatusMessage(static_cast<ExplodeStatus>(value)));
  }
  EXPECT_EQ(messages.size(), static_cast<size_t>(ExplodeStatus::kWriteFailed) + 1);
}

}  // namespace
}  // namespace ql::dcl
