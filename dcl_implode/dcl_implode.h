// Streaming compressor for DCL Implode data (ZIP compression method 10).
//
// It writes the stream dcl_explode.h describes: two header bytes (literal mode, dictionary
// size), tokens, the end code, zero bits up to the next byte. Since the format's codes are
// fixed, a token's cost in bits is known in advance, and the whole art is in the choice of
// tokens:
//
//   kBest  finds, at every position, the nearest earlier match of each length (hash
//          chains over the dictionary window, plus the nearest copy of length 2 within its
//          shorter reach of 256), then picks the sequence of literals and copies with the
//          fewest bits by a shortest-path search over the format's real code lengths. A
//          match of kBestTakeWhole bytes or more is taken whole without a search inside it,
//          which costs little ratio and keeps long runs fast.
//   kFast  takes the longest match found in a shorter chain walk, unless the next position
//          offers one that saves more bits (lazy matching, for matches of five bytes or
//          fewer).
//
// Worked example: "AIAIAIAIAIAIA" in plain-literal mode with the 1024-byte dictionary
// becomes the 8 bytes 00 04 82 24 25 8F 80 7F: 'A', 'I', then a copy of 11 bytes from 2
// back, then the end code.
//
// The compressor pulls its input from a ByteSource and hands the stream to a ByteSink in
// pieces of about kOutputChunk bytes. It holds fixed buffers (the largest window, one
// block being parsed and the block's look-ahead) and fixed tables, so its memory does not
// depend on the size of the data; it reads and writes only within them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dcl_implode/dcl_explode.h"

namespace ql::dcl {

enum class ImplodeLevel : uint8_t { kFast, kBest };

struct ImplodeOptions {
  bool codedLiterals = false;   // header byte 0: 1 codes literals with the fixed literal code
  unsigned dictionaryBits = 6;  // header byte 1: 4, 5 or 6 for a 1024, 2048 or 4096-byte window
  ImplodeLevel level = ImplodeLevel::kBest;
};

// One cause each; ImplodeStatusMessage turns a status into a line of text.
enum class ImplodeStatus : uint8_t {
  kOk,
  kBadDictionarySize,  // options.dictionaryBits is not 4, 5 or 6
  kReadFailed,         // the ByteSource reported an error
  kWriteFailed,        // the ByteSink refused a piece of the stream
  kOverLimit,          // the stream would pass the caller's limit (see Imploder::Run)
};

const char* ImplodeStatusMessage(ImplodeStatus status);

struct ImplodeResult {
  ImplodeStatus status = ImplodeStatus::kOk;
  uint64_t read = 0;     // input bytes taken from the source
  uint64_t written = 0;  // stream bytes handed to the sink, also when compressing failed
};

// Reusable compressor state: buffers and match tables, allocated once. One object per
// thread; nothing is shared between objects.
class Imploder {
 public:
  static constexpr size_t kOutputChunk = 65536;  // stream bytes gathered before a Write
  static constexpr unsigned kBestTakeWhole = 64;

  Imploder();
  ~Imploder();
  Imploder(const Imploder&) = delete;
  Imploder& operator=(const Imploder&) = delete;

  // Compresses everything the source gives into one stream. With `limit`, compressing
  // stops with kOverLimit as soon as the stream is known to be longer than `limit` bytes
  // (a caller that stores such data uncompressed need not finish the stream); nothing
  // past the limit reaches the sink.
  ImplodeResult Run(ByteSource& source, ByteSink& sink, const ImplodeOptions& options);
  ImplodeResult Run(ByteSource& source, ByteSink& sink, const ImplodeOptions& options, uint64_t limit);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// One-shot helpers over a fresh Imploder; the second compresses bytes in memory into a
// new stream (for benchmarks and tools that hold the data anyway).
ImplodeResult Implode(ByteSource& source, ByteSink& sink, const ImplodeOptions& options);
std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, const ImplodeOptions& options);

}  // namespace ql::dcl
