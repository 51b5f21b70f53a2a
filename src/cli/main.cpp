// The command-line front end: one verb per job, each in a file of its own.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/verbs.h"

namespace {

void usage(FILE *out) {
  std::fputs("Usage: marlo-convert VERB [ARGS...]\n"
             "\n"
             "Verbs:\n",
             out);
  for (const auto &v : cli::Verbs()) std::fprintf(out, "  %-10s %s\n", v.name, v.summary);
  std::fputs("\nmarlo-convert VERB --help shows a verb's own options; marlo-convert --version\n"
             "prints the program's version.\n",
             out);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    // Running without a verb is a usage error, on stderr with status 2; asking for help is a
    // success, on stdout with status 0.
    usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("marlo-convert %s\n", MARLO_VERSION);
    return 0;
  }
  // The verb sees the arguments shifted by one: for "marlo-convert render a.png b.png" argc drops
  // from 4 to 3 and argv[0] is "render", so verbs read their own arguments from index 1.
  for (const auto &v : cli::Verbs())
    if (argv[1] == std::string(v.name)) return v.run(argc - 1, argv + 1);
  std::fprintf(stderr, "marlo-convert: unknown verb \"%s\"\n\n", argv[1]);
  usage(stderr);
  return 2;
}
