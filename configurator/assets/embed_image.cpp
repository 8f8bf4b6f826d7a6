// vrlembed: turns raw asset files into C++ source defining
// hosted::ProgramImage, the blocks a hosted program carries in place of the
// data a DOS executable holds after its code. Blocks keep the order given.
//   vrlembed OUTPUT.cpp BLOCK-FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vrlembed OUTPUT.cpp BLOCK-FILE...\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "vrlembed: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Made by vrlembed from the painted assets at build time.\n"
               "#include \"pc/hosted/program_image.h\"\n\nnamespace {\n\n");
  int blocks = argc - 2;
  std::vector<size_t> sizes;
  for (int b = 0; b < blocks; ++b) {
    std::ifstream in(argv[2 + b], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vrlembed: cannot read %s\n", argv[2 + b]);
      return 1;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sizes.push_back(bytes.size());
    std::fprintf(out, "alignas(16) const uint8_t kBlock%d[%zu] = {", b, bytes.empty() ? size_t(1) : bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", unsigned(bytes[i]));
    std::fprintf(out, "\n};\n\n");
  }
  std::fprintf(out, "const hosted::ImageBlock kBlocks[%d] = {\n", blocks);
  for (int b = 0; b < blocks; ++b) std::fprintf(out, "    {kBlock%d, %zuu},\n", b, sizes[b]);
  std::fprintf(out,
               "};\n\n}  // namespace\n\n"
               "const hosted::ImageBlock* hosted::ProgramImage(int& count) {\n"
               "  count = %d;\n  return kBlocks;\n}\n",
               blocks);
  return std::fclose(out) == 0 ? 0 : 1;
}
