// The main of a fuzz target in the coverage configuration: every file named,
// and every file of every folder named, given once to the target in name
// order, as libFuzzer would give it (a copy of its bytes in a buffer of
// their size). Nothing is mutated; the run exists for its counts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<char> Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Replay(const std::vector<char>& bytes) {
  // Never a null pointer, even for an empty file: libFuzzer gives none.
  const auto input = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), input.get());
  LLVMFuzzerTestOneInput(input.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path named(argv[i]);
    if (std::filesystem::is_directory(named)) {
      for (const auto& entry : std::filesystem::directory_iterator(named)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.push_back(named);
    }
  }
  std::sort(files.begin(), files.end());
  // All read before the first run: a target moves into a board directory of
  // its own, where a relative name no longer finds its file.
  std::vector<std::vector<char>> inputs;
  for (const auto& file : files) inputs.push_back(Read(file));
  for (const auto& bytes : inputs) Replay(bytes);
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
