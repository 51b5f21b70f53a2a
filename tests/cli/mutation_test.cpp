// Damaged input through the command-line program: the fixtures mutated the way files get
// damaged (flipped bytes, cut ends, chunks doubled or lost, zeroed ranges), with fixed
// seeds, through probe, engine and render. Each run ends with 0, or 1 and a reason; it
// leaves no empty output and no sanitizer report. Inputs that once crashed are kept in
// corpus/ and run first.
#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_testing.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Feeds reproducibly damaged files to the command-line program and judges how each run ends. A
// test reads one intact source, then for every kind of damage and seed passes the result of
// damaged() to Write(), which stores it in the test's own folder, and hands the returned path to
// Check(). Check() runs the program through runFor() and looks at exit status, standard error and
// output files. Write() has to come first, because after a failure keep() copies the file that
// Write() left as "input".
enum class Damage { Flip, Cut, Double, Lose, Zero };
constexpr Damage kDamages[] = {Damage::Flip, Damage::Cut, Damage::Double, Damage::Lose, Damage::Zero};
// Runs parallel to kDamages: one index picks from both, so a new kind needs an entry at the same
// place in each array and its own case in damaged().
constexpr const char *kDamageNames[] = {"flip", "cut", "double", "lose", "zero"};

// Deterministic on every platform: the generator's raw output only, no distributions.
struct Dice {
  std::mt19937 gen;
  explicit Dice(uint32_t seed) : gen(seed) {}
  // Gives 0 to n - 1. For n = 0 it gives 0 without drawing a number, which also avoids a division
  // by zero.
  size_t below(size_t n) { return n ? size_t(gen()) % n : 0; }
};

// The same bytes, damage and seed give the same result because the draws come in a fixed order;
// adding or moving a draw changes what the existing seeds produce. Input shorter than 16 bytes
// comes back unchanged.
Bytes damaged(const Bytes &original, Damage damage, uint32_t seed) {
  Dice dice(seed);
  Bytes b = original;
  if (b.size() < 16) return b;
  const size_t at = dice.below(b.size());
  // At least 1, at most 4096, and never past the end: with 100 bytes and at = 90 the length is 1
  // to 10.
  const size_t length = 1 + dice.below(std::min<size_t>(b.size() - at, 4096));
  switch (damage) {
  case Damage::Flip:
    // Alters 1 to 16 positions. The XOR value is 1 to 255, never 0, so each step changes the byte
    // it hits, though two steps on the same position can cancel out.
    for (size_t n = 1 + dice.below(16); n > 0; --n) b[dice.below(b.size())] ^= char(1 + dice.below(255));
    break;
  case Damage::Cut:
    // The cut may fall at 0, which leaves an empty file.
    b.resize(at);
    break;
  case Damage::Double:
    // substr() makes a copy of the chunk, so it can be inserted anywhere, even inside the range it
    // came from.
    b.insert(dice.below(b.size()), b.substr(at, length));
    break;
  case Damage::Lose:
    b.erase(at, length);
    break;
  case Damage::Zero:
    std::fill_n(b.begin() + long(at), length, '\0');
    break;
  }
  return b;
}

// The status is the exit code, 128 plus the signal number for a program that died by a signal, or
// -2 for one killed at the limit. Check() accepts just 0 and 1, so the other values show up as
// failures.
struct Outcome {
  int status = -1;
  std::string err;
};

// Runs the program, killing it when it takes longer than `limit` (a hang is a failure too).
Outcome runFor(const std::vector<std::string> &args, const std::string &errFile,
               std::chrono::seconds limit) {
  const pid_t pid = cli_testing::Start(MARLO_CONVERT, args, "/dev/null", errFile);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t done = 0;
  // With WNOHANG, waitpid() returns 0 while the program still runs, so done is 0 after the loop
  // only if the limit passed first.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Outcome o;
  // The second wait blocks until the killed program is reaped, so it leaves no zombie and writes
  // nothing more to errFile before that is read.
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    o.status = -2;
  } else {
    // A segmentation fault, signal 11 on Linux, becomes 139 and cannot be mistaken for an ordinary
    // failure with 1.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  o.err = cli_testing::ReadFile(errFile);
  return o;
}

class Mutations : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("cli_mutation_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string &name) const { return (dir_ / name).string(); }

  // One damaged input through one verb; `outputs` are the files the verb may write.
  void Check(const std::string &what, const std::vector<std::string> &args,
             const std::vector<std::string> &outputs, const std::string &reasonPrefix) {
    // Files from the previous run go first, or an old output would be judged as this run's.
    for (const auto &o : outputs) fs::remove(o);
    const Outcome o = runFor(args, Path("stderr"), std::chrono::seconds(60));
    // Looked for apart from the exit status, since the undefined behaviour sanitizer by default
    // prints its "runtime error:" line and lets the program go on, possibly to exit 0.
    const bool reported = o.err.find("Sanitizer") != std::string::npos ||
                          o.err.find("runtime error:") != std::string::npos;
    EXPECT_TRUE(o.status == 0 || o.status == 1) << what << ": exit " << o.status << "\n" << o.err;
    EXPECT_FALSE(reported) << what << "\n" << o.err;
    if (o.status == 1) {
      EXPECT_NE(o.err.find(reasonPrefix), std::string::npos) << what << "\n" << o.err;
    }
    // An output that was never created passes; one that exists with no bytes fails.
    for (const auto &out : outputs)
      EXPECT_FALSE(fs::exists(out) && fs::file_size(out) == 0) << what << ": " << out << " left empty";
    if (HasFailure()) keep(what);
  }

  // A failing input is copied where the developer finds it, to go into corpus/ once mended.
  void keep(const std::string &what) {
    // Lies outside dir_, so TearDown() does not delete it.
    const fs::path kept = fs::temp_directory_path() / "marlo-mutation-failures";
    fs::create_directories(kept);
    // With an error code the copy does not throw, so a failed copy cannot hide the failure being
    // reported.
    std::error_code ec;
    fs::copy_file(Path("input"), kept / what, fs::copy_options::overwrite_existing, ec);
  }

  // Stores the bytes twice: as "input" plus the extension, whose path is returned for the program,
  // and as plain "input", which keep() finds without knowing the extension.
  std::string Write(const Bytes &bytes, const std::string &ext) {
    fs::remove(Path("input"));
    const std::string name = Path("input" + ext);
    // The temporary stream is closed at the end of this statement, so the copy below sees the
    // whole file.
    std::ofstream(name, std::ios::binary) << bytes;
    fs::copy_file(name, Path("input"), fs::copy_options::overwrite_existing);
    return name;
  }

  fs::path dir_;
};

Bytes readBytes(const std::string &path) { return cli_testing::ReadFile(path); }

std::string extensionOf(const std::string &name) { return fs::path(name).extension().string(); }

// Probing is cheap: every damage with eight seeds.
class ProbeMutations : public Mutations {};

TEST_P(ProbeMutations, EndWithAReportOrAReason) {
  const std::string source = GetParam();
  const Bytes original = readBytes(fixtures::Path(source));
  for (size_t d = 0; d < std::size(kDamages); ++d)
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      // For example "av.mp4.flip.1": it labels the messages, names the kept file, and tells which
      // source, damage and seed to repeat.
      const std::string what = source + "." + kDamageNames[d] + "." + std::to_string(seed);
      const std::string in = Write(damaged(original, kDamages[d], seed), extensionOf(source));
      // Probe writes no file, so the list of outputs is empty; its reason has to follow the path
      // of the input.
      Check(what, {"probe", in}, {}, in + ": ");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProbeMutations,
                         ::testing::Values("av.mp4", "av.mkv", "av.ts", "av.avi", "tags.mp3",
                                           "tone.wav", "raw.m4v"),
                         [](const auto &info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "av.mp4" becomes "av_mp4".
                           std::string n = info.param;
                           for (char &c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A conversion costs more: a second of output at a small size.
class EngineMutations : public Mutations {};

TEST_P(EngineMutations, EndFinishedOrFailedWithAReason) {
  const std::string source = GetParam();
  const Bytes original = readBytes(fixtures::Path(source));
  const std::string out = Path("out.mkv");
  // Five kinds of damage with five seeds make 25 conversions per source, all writing to the same
  // output path.
  for (size_t d = 0; d < std::size(kDamages); ++d)
    for (uint32_t seed = 1; seed <= 5; ++seed) {
      const std::string what = source + "." + kDamageNames[d] + "." + std::to_string(seed);
      const std::string in = Write(damaged(original, kDamages[d], seed), extensionOf(source));
      Check(what,
            {"engine", "--input", in, "--output", out, "--out-opt", "vcodec=mpeg4", "--out-opt",
             "s=160x120", "--out-opt", "acodec=mp2", "--out-opt", "t=1"},
            {out}, "marlo-convert engine: ");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngineMutations,
                         ::testing::Values("av.mp4", "av.mkv", "av.ts", "av.avi"),
                         [](const auto &info) {
                           std::string n = info.param;
                           for (char &c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Pictures made by Qt's own writers: the colour bars of the video fixtures.
std::string picture(const fs::path &dir, const char *format) {
  QImage image(64, 48, QImage::Format_RGB888);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const fixtures::Rgb c = fixtures::PatternColour(image.width(), image.height(), 0, x, y);
      image.setPixelColor(x, y, QColor(c.r, c.g, c.b));
    }
  const std::string path = (dir / (std::string("bars.") + format)).string();
  // The format picks Qt's writer and also serves as the file's extension.
  image.save(QString::fromStdString(path), format);
  return path;
}

class RenderMutations : public Mutations {};

TEST_P(RenderMutations, EndDrawnOrFailedWithAReason) {
  const std::string format = GetParam();
  const Bytes original = readBytes(picture(dir_, format.c_str()));
  // Stops here if the picture was not written; it also keeps damaged() from returning its input
  // unchanged for being too short.
  ASSERT_GT(original.size(), 16u);
  const std::string out = Path("out.png");
  for (size_t d = 0; d < std::size(kDamages); ++d)
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const std::string what = "bars." + format + "." + kDamageNames[d] + "." + std::to_string(seed);
      const std::string in = Write(damaged(original, kDamages[d], seed), "." + format);
      Check(what, {"render", in, out, "--brightness", "150", "--text", "mark", "--text-at", "2,2"},
            {out}, "marlo-convert render: ");
    }
}

// Without a name function GoogleTest numbers the cases, so bmp is 0 and png is 1.
INSTANTIATE_TEST_SUITE_P(Pictures, RenderMutations, ::testing::Values("bmp", "png"));

} // namespace
