// The batch benchmark, run by bench/run_bench: `razereze --set --hotkey ALT-Q --no-password`
// over many images, each ZOD.COM in a directory of its own, against the minimal C program
// that makes the same safe calls (bench/safe_set_peer.c), both started by the same loop
// (posix_spawn into the image's directory, standard output to /dev/null, waitpid). The
// two take turns image by image, the one going first changing from image to image, so
// that the machine's load and the disk's pace touch both alike; the images are laid anew
// before each round and that is not timed.
//
//   batch_bench --razereze PATH --peer PATH [--images N] [--rounds N]
//
// Prints one line per program (milliseconds per image, median [min-max] over the rounds)
// and the ratio of razereze's time to the peer's, round by round, with the goal.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "support/sample_image.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double RatioGoal = 1.1;

struct Program {
  std::string name;  // also the name of its directories
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> msPerImage;
};

// One directory per image and program, side by side in the image's own directory, so
// that both programs meet the file system in the same state.
fs::path imageDirectory(const fs::path& scratch, int image, const Program& program) {
  return scratch / std::to_string(image) / program.name;
}

void layImage(const fs::path& directory, const support::Bytes& image) {
  fs::create_directories(directory);
  fs::remove(directory / "ZOD.BAK");
  std::ofstream file(directory / "ZOD.COM", std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
}

// Runs the program once in `directory`: the milliseconds from its start to its reaping, or
// nothing when it could not start or did not exit 0.
std::optional<double> timeRunIn(const Program& program, const fs::path& directory) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> argv;
  for (const std::string& argument : program.argv)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto started = Clock::now();
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* razereze = nullptr;
  const char* peer = nullptr;
  int images = 1000;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--razereze") == 0)
      razereze = argv[i + 1];
    else if (std::strcmp(argv[i], "--peer") == 0)
      peer = argv[i + 1];
    else if (std::strcmp(argv[i], "--images") == 0)
      images = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::atoi(argv[i + 1]);
  }
  if (razereze == nullptr || peer == nullptr || images < 1 || rounds < 1) {
    std::fprintf(stderr,
                 "usage: batch_bench --razereze PATH --peer PATH [--images N] [--rounds N]\n");
    return 64;
  }

  std::string pattern = (fs::temp_directory_path() / "razereze-batch-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("batch_bench: mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern;
  Program programs[] = {
      {"razereze",
       "razereze --set",
       {fs::absolute(razereze).string(), "--set", "--hotkey", "ALT-Q", "--no-password"},
       {}},
      {"peer", "minimal C program", {fs::absolute(peer).string()}, {}},
  };
  const support::Bytes image = support::sampleImage();
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < images; ++i)
      for (const Program& program : programs) layImage(imageDirectory(scratch, i, program), image);
    ::sync();  // the laying's own writes are not to be flushed inside a timed run
    // Image by image, the programs take turns at going first, so that a change in the
    // machine's load or the disk's pace touches both alike.
    double totalMs[2] = {0, 0};
    for (int i = 0; i < images; ++i) {
      for (int turn = 0; turn < 2; ++turn) {
        const int p = (i + round + turn) % 2;
        const auto ms = timeRunIn(programs[p], imageDirectory(scratch, i, programs[p]));
        if (!ms) {
          std::fprintf(stderr, "batch_bench: %s failed in %s\n", programs[p].name.c_str(),
                       imageDirectory(scratch, i, programs[p]).c_str());
          fs::remove_all(scratch);
          return 1;
        }
        totalMs[p] += *ms;
      }
    }
    for (int p = 0; p < 2; ++p) programs[p].msPerImage.push_back(totalMs[p] / images);
    ratios.push_back(totalMs[0] / totalMs[1]);
  }
  fs::remove_all(scratch);

  std::printf(
      "batch: %d images, %d rounds; ms per image, median [min-max], and (ratio, round by "
      "round)\n\n",
      images, rounds);
  std::printf("| figure | %s | %s |\n|---|---|---|\n", programs[0].label.c_str(),
              programs[1].label.c_str());
  std::printf("| one image, ms | %s (%s x) | %s |\n",
              bench::cell(programs[0].msPerImage, 3).c_str(), bench::cell(ratios, 3).c_str(),
              bench::cell(programs[1].msPerImage, 3).c_str());
  const double ratio = bench::spreadOf(ratios).median;
  char measured[32];
  std::snprintf(measured, sizeof measured, "%.3f x", ratio);
  std::printf("\ngoals:\n  %-74s %-22s %s\n",
              "batch: razereze --set at most 1.1 x the C program (ratio, median)", measured,
              bench::verdict(true, ratio <= RatioGoal));
  return 0;
}
