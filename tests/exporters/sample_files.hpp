#pragma once
// The sample files of other programs that every whole-file export test runs
// over, and a test name gtest accepts for each ("bach.ged" -> "bach_ged").

#include <gtest/gtest.h>

#include <string>

namespace arborel::exporters::samples {

inline auto sample_files() {
  return ::testing::Values("bach.ged", "shakespeare.ged", "washington.ged", "royal92.ged", "pres2020.ged",
                           "bourbon.zip");
}

inline std::string sample_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (auto& c : name) c = (c == '.') ? '_' : c;
  return name;
}

}  // namespace arborel::exporters::samples
