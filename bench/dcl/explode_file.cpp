// dcl_explode_file IN OUT: expands one DCL Implode stream from file to file, streaming,
// the way the peer decoder the benchmark compares with is run (file in, file out).
//
// dcl_explode_file --repeat N IN: reads IN into memory and expands it N times into a sink
// that drops the bytes. The streams the benchmark uses take milliseconds to decode, too
// short for a process each when two decoders are compared within a few percent; this
// form times the decoder alone, with process start and file I/O spread over N decodes.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dcl_implode/dcl_explode.h"
#include "platform/platform.h"

namespace {

class FileSource : public ql::dcl::ByteSource {
 public:
  explicit FileSource(ql::platform::File& file) : file_(file), buffer_(1 << 16) {}
  bool Next(const uint8_t*& data, size_t& size) override {
    data = buffer_.data();
    return static_cast<bool>(file_.Read(buffer_.data(), buffer_.size(), size));
  }

 private:
  ql::platform::File& file_;
  std::vector<uint8_t> buffer_;
};

class FileSink : public ql::dcl::ByteSink {
 public:
  explicit FileSink(ql::platform::File& file) : file_(file) {}
  bool Write(const uint8_t* data, size_t size) override { return static_cast<bool>(file_.Write(data, size)); }

 private:
  ql::platform::File& file_;
};

// Its own, not the decoder header's CountingSink: the benchmark also builds this driver
// against the decoder of earlier commits.
class DroppingSink : public ql::dcl::ByteSink {
 public:
  bool Write(const uint8_t*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

int ExpandFileToFile(const char* inPath, const char* outPath) {
  ql::platform::File in, out;
  ql::platform::OsStatus status = ql::platform::File::OpenRead(inPath, in);
  if (status) status = ql::platform::File::Create(outPath, out);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.message.c_str());
    return 1;
  }
  FileSource source(in);
  FileSink sink(out);
  const ql::dcl::ExplodeResult result = ql::dcl::Explode(source, sink);
  status = out.Close();
  if (result.status != ql::dcl::ExplodeStatus::kOk || !status) {
    std::fprintf(stderr, "%s\n", ql::dcl::ExplodeStatusMessage(result.status));
    return 1;
  }
  return 0;
}

int ExpandRepeatedly(unsigned long times, const char* inPath) {
  ql::platform::File in;
  uint64_t size = 0;
  size_t got = 0;
  std::vector<uint8_t> stream;
  ql::platform::OsStatus status = ql::platform::File::OpenRead(inPath, in);
  if (status) status = in.Size(size);
  if (status) {
    stream.resize(static_cast<size_t>(size));
    status = in.Read(stream.data(), stream.size(), got);
  }
  if (!status || got != stream.size()) {
    std::fprintf(stderr, "cannot read %s: %s\n", inPath, status.message.c_str());
    return 1;
  }
  // Pieces of the size FileSource reads, so both forms decode the same way.
  ql::dcl::Exploder exploder;
  for (unsigned long i = 0; i < times; ++i) {
    ql::dcl::MemorySource source(stream.data(), stream.size(), 1 << 16);
    DroppingSink sink;
    const ql::dcl::ExplodeResult result = exploder.Run(source, sink);
    if (result.status != ql::dcl::ExplodeStatus::kOk) {
      std::fprintf(stderr, "%s\n", ql::dcl::ExplodeStatusMessage(result.status));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--repeat") {
    const unsigned long times = std::strtoul(argv[2], nullptr, 10);
    if (times != 0) return ExpandRepeatedly(times, argv[3]);
  } else if (argc == 3) {
    return ExpandFileToFile(argv[1], argv[2]);
  }
  std::fprintf(stderr, "usage: dcl_explode_file IN OUT\n       dcl_explode_file --repeat N IN\n");
  return 2;
}
