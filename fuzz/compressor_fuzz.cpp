// KIOS.DAT, the sysop's compressor definition, read as the download reads
// it from a file of any bytes: the program name is one upper-cased word
// (taken as it stands), every Ctrl-A of the arguments and of the name to
// send became the node number, and the name to send is at most 12
// characters.
#include "download/transfer.h"
#include "fuzz/fuzz_support.h"

using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterBoardDirectory();
  const int node = size > 0 ? data[0] : 1;
  fuzz::WriteBoardFile(download::CompressorFileName, fuzz::AsText(data, size));
  std::string line1;
  std::string line2;
  bool read = false;
  fuzz::MustNotStop("KIOS.DAT", [&] { read = download::ReadCompressorFile(line1, line2); });
  Require(read, "an existing KIOS.DAT was not read");
  Require(line1.size() <= 255 && line2.size() <= 255, "a line over 255 characters");
  const download::CompressorCommand c = download::ParseCompressorLines(line1, line2, node);
  Require(c.program.find(' ') == std::string::npos, "program name not one word");
  for (const char ch : c.program) Require(!(ch >= 'a' && ch <= 'z'), "program name not upper-cased");
  Require(c.output.size() <= download::MaxSendName, "name to send over 12 characters");
  Require(c.arguments.find('\x01') == std::string::npos && c.output.find('\x01') == std::string::npos,
          "a Ctrl-A left in the command");
  return 0;
}
