// Stand-in for the bridge's executable in launch tests: writes the arguments it
// was started with, each followed by a NUL byte, to the file named by
// ARGV_DUMP_OUT, so the test sees exactly what a launcher passed.

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* out_path = std::getenv("ARGV_DUMP_OUT");
  if (!out_path) return 2;
  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) return 3;
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  return std::fclose(out) == 0 ? 0 : 4;
}
