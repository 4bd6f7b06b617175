/*
 * Checks the two inputs to the choice of accelerated compositing: the name the GL renderer gives
 * itself, and the device files that show a GPU is present. The first test passes names straight to
 * acceleration_for, with no GL context needed. The second builds small device folders under the
 * temporary folder and points has_gpu_device at them, so neither result depends on the machine
 * that runs the tests.
 */
#include "lib/desktop/acceleration.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {
namespace {

// The AMD name contains "LLVM 15.0.6" and must still count as a real GPU, so a match on "llvm"
// alone would be too wide; "llvmpipe" is what marks the software renderer. "LLVMPIPE" shows that
// letter case does not matter, and "  " that a blank name counts as none.
TEST(Acceleration, SoftwareRenderersAndNoGlNeverCompositeRealGpusKeepTheDefault) {
  struct Case {
    std::optional<std::string_view> renderer;
    Acceleration expected;
  };
  const Case cases[] = {
      // Software rasterisers, as Mesa and others report them.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Acceleration::kNever},
      {"softpipe", Acceleration::kNever},
      {"Software Rasterizer", Acceleration::kNever},
      {"swrast", Acceleration::kNever},
      {"LLVMPIPE", Acceleration::kNever},
      {"Google SwiftShader", Acceleration::kNever},
      // No GL at all, or a context that names no renderer.
      {std::nullopt, Acceleration::kNever},
      {"", Acceleration::kNever},
      {"  ", Acceleration::kNever},
      // Real GPUs, virtual GPUs backed by one included.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Acceleration::kEngineDefault},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
       Acceleration::kEngineDefault},
      {"NVIDIA GeForce GTX 1650/PCIe/SSE2", Acceleration::kEngineDefault},
      {"virgl (Intel(R) UHD Graphics 630)", Acceleration::kEngineDefault},
      {"Mali-G52 (Panfrost)", Acceleration::kEngineDefault},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(acceleration_for(c.renderer), c.expected)
        << (c.renderer ? "\"" + std::string(*c.renderer) + "\"" : std::string("no GL"));
  }
}

TEST(Acceleration, OnlyARenderNodeOrNvidiasDeviceCountsAsAGpu) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under the devices folder; a trailing '/' makes a folder
    bool expected;
  };
  const Case cases[] = {
      {"no dri folder", {}, false},
      {"an empty dri folder", {"dri/"}, false},
      {"a display card without a render node", {"dri/card0", "dri/by-path/"}, false},
      {"a render node", {"dri/card0", "dri/renderD128"}, true},
      {"NVIDIA's control device", {"nvidiactl", "nvidia0"}, true},
  };
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const auto root = fs::temp_directory_path() / ("orvalis-gpu-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    // Each case starts from an empty folder. Otherwise renderD128 from the render node case would
    // still be there and the NVIDIA case would pass without its own files.
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& file : c.files) {
      if (file.ends_with('/')) {
        fs::create_directories(root / file);
      } else {
        // An ofstream does not create folders, so "dri" has to exist before "dri/card0" can be
        // written. The entries are plain files, which means detection has to work without real
        // device nodes.
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file).put('\0');
      }
    }
    EXPECT_EQ(has_gpu_device(root), c.expected) << c.name;
  }
  fs::remove_all(root);
  EXPECT_FALSE(has_gpu_device(root)) << "a devices folder that is not there";
}

}  // namespace
}  // namespace orvalis
