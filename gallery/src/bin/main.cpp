// kelmo-gallery: shows a page of kit pieces in a window, or renders pages headless to PNG.
#include "kelmo_gallery/runner.h"
#include "pages/app_fixture.h"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <iostream>

int main(int argc, char** argv) {
  // Standard output carries the page list and the written paths; log lines go to standard error.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "kelmo", std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
  spdlog::cfg::load_env_levels();
  // Pages open repositories, remember them and switch languages: all of it under a home of the
  // program's own, never in the user's ~/.kelmo. Pages that show a prepared home set theirs.
  const auto home = kelmo_gallery::page::app_fixture::process_folder("kelmo-gallery-home");
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  return kelmo_gallery::run(argc, argv, std::cout, std::cerr);
}
