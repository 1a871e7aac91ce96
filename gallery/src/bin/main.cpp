// kelmo-gallery: shows a page of kit pieces in a window, or renders pages headless to PNG.
#include "kelmo_gallery/runner.h"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <iostream>

int main(int argc, char** argv) {
  // Standard output carries the page list and the written paths; log lines go to standard error.
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "kelmo", std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
  spdlog::cfg::load_env_levels();
  return kelmo_gallery::run(argc, argv, std::cout, std::cerr);
}
