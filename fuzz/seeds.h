// Shared by the seed writers (seeds_msg, seeds_image): the corpus folder from
// the command line, and one seed file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace tlseeds {

// The corpus folder named on the command line, with a folder made for each
// target in it; empty (after the usage line) when the command line is wrong.
inline std::string corpus_folder(int argc, char** argv, std::initializer_list<const char*> targets) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return std::string();
  }
  const std::string dir = argv[1];
  for (const char* target : targets) ::mkdir((dir + "/" + target).c_str(), 0755);
  return dir;
}

// Writes one seed; false when it could not, or when the seed came out empty.
inline bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok && !bytes.empty();
}

// The exit status: 0, or 1 after saying that some seed was not written.
inline int finish(bool ok, const std::string& dir) {
  if (!ok) std::fprintf(stderr, "could not write the seeds under %s\n", dir.c_str());
  return ok ? 0 : 1;
}

}  // namespace tlseeds
