// The one temporary folder of the tests: a fresh, empty folder made for each test and removed
// with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace ostrel::testing {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("ostrel-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty()) << "no temporary folder could be made under " << base;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // The path of name inside the folder, with the bytes of name as they are (a Windows path built
  // from a narrow string would take them in the local code page).
  std::string path(const std::string& name) const { return (dir_ / "").string() + name; }

  std::filesystem::path dir_;
};

}  // namespace ostrel::testing
