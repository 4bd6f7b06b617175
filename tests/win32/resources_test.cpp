// The program's resources as Windows reads them from the built executable:
// the version block, the icon group, the manifest, and its windowed
// subsystem.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/core/config.hpp"
#include "win32/process.hpp"

namespace orvalis::win32 {
namespace {

// Two routes lead to the same executable. The fixture maps it as data and hands its tests views
// into that mapping, while the version, manifest and subsystem checks also go by path, through
// system calls or the raw bytes of the file. The program itself is not started here. The path is
// translated once, before the tests run, because the Windows calls need the drive Z: form.
const auto kProgram = test::host_path(ORVALIS_PROGRAM);

// Binary mode matters: text mode on Windows would alter line ends and stop at a 1A byte, and a PNG
// signature holds both. A file that can't be opened gives an empty vector, which the callers' size
// checks catch.
std::vector<char> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the executable's entry point does not run and its imports are not resolved,
    // yet the resource calls accept the handle.
    module_ = ::LoadLibraryExW(kProgram.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module_) << error_text(::GetLastError());
  }
  void TearDown() override {
    // Runs even when the load in SetUp failed, hence the check.
    if (module_) ::FreeLibrary(module_);
  }
  // The view points into the mapped module, so it must not outlive TearDown. A resource that is
  // not found gives an empty view.
  std::string_view resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found = ::FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module_, found);
    return {static_cast<const char*>(::LockResource(loaded)), ::SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
};

TEST_F(Resources, TheVersionBlockNamesTheProductAndItsVersion) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(kProgram.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(kProgram.c_str(), 0, size, block.data()));
  const auto value = [&block](const wchar_t* name) {
    wchar_t* text = nullptr;
    UINT length = 0;
    const auto path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) {
      return std::string("(none)");
    }
    // The length counts the terminating null, so the text is cut at the first one: "1.2.3" comes
    // back with length 6 and is compared as 5 characters.
    return narrow(std::wstring_view(text, length).substr(0, std::wcslen(text)));
  };
  const std::string product(config::kProductName), version(config::kVersion);
  EXPECT_EQ(value(L"CompanyName"), product);
  EXPECT_EQ(value(L"FileDescription"), product);
  EXPECT_EQ(value(L"ProductName"), product);
  EXPECT_EQ(value(L"FileVersion"), version);
  EXPECT_EQ(value(L"ProductVersion"), version);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each half holds two 16-bit parts: 1.2.3 is 0x00010002 and 0x00030000. The fourth part is left
  // out, so the configured version must have exactly three.
  const auto dotted = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                      std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                      std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(dotted, version);
}

#pragma pack(push, 2)
// Packed to 2, this is 14 bytes, as stored in the resource; default alignment would pad it to 16
// and shift each entry after the first.
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct IconFileEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes, offset;
};
#pragma pack(pop)

TEST_F(Resources, TheIconGroupHoldsTheIconFilesSevenPngImages) {
  const auto group = resource(MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group.data() + 4, sizeof count);
  ASSERT_EQ(count, 7);
  // Seven entries make 6 + 7 * 14 = 104 bytes, with nothing after them.
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupEntry));
  const auto file = read_bytes(test::host_path(ORVALIS_ICON_FILE));
  ASSERT_GE(file.size(), 6 + count * sizeof(IconFileEntry));

  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (WORD i = 0; i < count; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    // A side of 256 does not fit in a byte and is stored as 0.
    EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
    const auto image = resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
    ASSERT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << sizes[i];
    // The very bytes of the icon file.
    IconFileEntry source;
    std::memcpy(&source, file.data() + 6 + i * sizeof source, sizeof source);
    // Entries are paired by index, so the group must keep the icon file's order.
    EXPECT_EQ(image, std::string_view(file.data() + source.offset, source.bytes)) << sizes[i];
  }
}

TEST_F(Resources, TheSystemDrawsTheSmallIconInTheProductsColour) {
  const auto icon = static_cast<HICON>(
      ::LoadImageW(module_, MAKEINTRESOURCEW(32512), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  ASSERT_TRUE(icon) << error_text(::GetLastError());
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon, &info));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = 16;
  // A negative height asks for rows from the top down.
  format.bmiHeader.biHeight = -16;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(16 * 16);
  HDC screen = ::GetDC(nullptr);
  const int rows =
      ::GetDIBits(screen, info.hbmColor, 0, 16, pixels.data(), &format, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  ::DestroyIcon(icon);
  // Checked only after the handles are released, since a failed assertion leaves the test at once.
  ASSERT_EQ(rows, 16);
  for (const auto pixel : pixels) ASSERT_EQ(pixel, 0xFF5A2EA6u);  // BGRA in memory: A6 2E 5A FF
}

TEST_F(Resources, TheManifestIsOneWindowsAcceptsAndAsksForCommonControls6AndPerMonitorDpi) {
  // A manifest the system refuses keeps the program from starting at all.
  ACTCTXW context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = kProgram.c_str();
  context.lpResourceName = MAKEINTRESOURCEW(1);
  const HANDLE activation = ::CreateActCtxW(&context);
  // Failure is INVALID_HANDLE_VALUE here, not null.
  ASSERT_NE(activation, INVALID_HANDLE_VALUE) << error_text(::GetLastError());
  ::ReleaseActCtx(activation);

  const auto manifest = std::string(resource(MAKEINTRESOURCEW(1), RT_MANIFEST));
  ASSERT_FALSE(manifest.empty());
  // A plain text search: the order and spacing of the attributes count too.
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
            std::string::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

TEST(Program, IsAWindowedProgramThatOpensNoConsole) {
  const auto bytes = read_bytes(kProgram);
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt;
  // The header's offset comes from the file, so its end is checked before the copy.
  ASSERT_GE(bytes.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof nt);
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace orvalis::win32
