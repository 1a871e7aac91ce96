// The dev probe's answer to "frames", read back: "a b | c d e" gives the draw phases of the
// frames its sampler saw (a b) and the whole time of every frame drawn (c d e); a kelmo that
// reports no whole times leaves out the bar and what follows it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace kelmo_test {

struct FramesAnswer {
  std::vector<double> ms;
  std::vector<double> whole;
};

inline FramesAnswer read_frames_answer(const std::string& line) {
  FramesAnswer out;
  std::istringstream in(line);
  std::vector<double>* into = &out.ms;
  for (std::string word; in >> word;) {
    if (word == "|")
      into = &out.whole;
    else
      into->push_back(std::stod(word));
  }
  return out;
}

} // namespace kelmo_test
