#include "app/edit_target_choice.h"

#include <cstdio>

#include "config/image/image_files.h"
#include "config/target_files.h"

namespace app {

std::vector<std::string> filesOfEdit(const CommandLine& commandLine) {
  if (commandLine.image) return config::image::filesOfImageEdit(*commandLine.image);
  return config::filesOfEdit(interactiveTargetName(commandLine));
}

std::optional<ChosenTarget> chooseEditTarget(const CommandLine& commandLine, TargetUse use) {
  ChosenTarget chosen;
  if (!commandLine.image) {
    chosen.files = std::make_unique<config::TargetFiles>();
    return chosen;
  }
  auto opened = config::image::DiskImage::open(*commandLine.image, commandLine.partition);
  if (!opened.ok()) {
    std::fprintf(stderr, "razereze: %s\n", opened.failure()->message.c_str());
    return std::nullopt;
  }
  if (auto failure = use == TargetUse::Edit ? opened.value()->whyNotWritable() : std::nullopt) {
    std::fprintf(stderr, "razereze: %s\n", failure->message.c_str());
    return std::nullopt;
  }
  chosen.image = std::move(opened.value());
  chosen.files = std::make_unique<config::image::ImageFiles>(*chosen.image);
  return chosen;
}

}  // namespace app
