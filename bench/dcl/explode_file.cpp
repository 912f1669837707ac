// dcl_explode_file IN OUT: expands one DCL Implode stream from file to file, streaming,
// the way the peer decoder the benchmark compares with is run (file in, file out).
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dcl_explode_file IN OUT\n");
    return 2;
  }
  ql::platform::File in, out;
  ql::platform::OsStatus status = ql::platform::File::OpenRead(argv[1], in);
  if (status) status = ql::platform::File::Create(argv[2], out);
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
