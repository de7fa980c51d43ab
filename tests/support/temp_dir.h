// A temporary folder for a test, removed with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testing_support {

struct temp_dir {
  // tag names the folder, as in /tmp/<tag>-XXXXXX; path stays empty when none could be made.
  explicit temp_dir(const char* tag = "orvane") {
    std::string pattern = (std::filesystem::temp_directory_path() / tag).string() + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~temp_dir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  std::string path;
};

}  // namespace testing_support
