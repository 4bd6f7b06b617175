#include "lib/desktop/acceleration.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orvalis {
namespace {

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

}  // namespace
}  // namespace orvalis
