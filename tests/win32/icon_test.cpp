// The default window icon: icon group 32512 of orvela.exe at the large-icon size as RGBA, the
// mask when the colour has no alpha, monochrome refused, nothing without the group, and every
// GDI object given back. Expected pixels come from the PNG in icons/icon.ico, decoded by WIC.
#include <windows.h>
// After windows.h.
#include <shlwapi.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "host/win32/window_icon.h"
#include "tests/win32/support/files.h"

namespace orvela::test {
namespace {

using host::Image;
namespace win32 = host::win32;

// Holds one COM reference and releases it at the end of the scope, so the early returns in
// decodePng need no clean-up. Copying is deleted because two holders would release the same
// reference twice.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // Hands out the raw slot for a call to fill. It does not release an earlier pointer, so use it
  // only on an empty holder.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// RGBA of a PNG, as Windows' own codec decodes it.
std::optional<Image> decodePng(const Bytes& png) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()))))
    return std::nullopt;
  IStream* raw = SHCreateMemStream(png.data(), static_cast<UINT>(png.size()));
  if (raw == nullptr) return std::nullopt;
  // Takes over the reference that SHCreateMemStream returned, without adding one.
  Com<IStream> stream;
  *stream.out() = raw;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  // Each step needs the object the one before it made, and the || chain stops at the first
  // failure. The target format stores red, green, blue, alpha with colours not multiplied by
  // alpha, the layout the tests compare with.
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) ||
      FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA,
                                   WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)))
    return std::nullopt;
  UINT w = 0, h = 0;
  converter->GetSize(&w, &h);
  // Four bytes a pixel and no row padding: 32 x 32 gives a stride of 128 and 4096 bytes.
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  if (FAILED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(image.rgba.size()),
                                   image.rgba.data())))
    return std::nullopt;
  return image;
}

// Maps a program for its resources only: as a data file none of its code runs. The module is null
// if loading failed, so tests assert on it first.
struct DataModule {
  explicit DataModule(const std::wstring& path)
      : module(LoadLibraryExW(path.c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~DataModule() {
    if (module) FreeLibrary(module);
  }
  HMODULE module;
};

DWORD gdiObjects() {
  return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
}

// Whether this system counts GDI objects per process (Wine does not).
bool gdiObjectsCounted() {
  const DWORD before = gdiObjects();
  HBITMAP probe = CreateBitmap(4, 4, 1, 32, nullptr);
  // A bitmap held between the two readings must raise the count; where it does not, comparing
  // counts would prove nothing.
  const DWORD during = gdiObjects();
  DeleteObject(probe);
  return during > before;
}

// Where there is no count: how many more GDI objects the process may make, found by making them
// until the system refuses (Wine's handle table is bounded, as Windows' per-process quota is).
// Fewer left after some work than before it is what that work kept.
constexpr std::size_t kMostProbed = 200000;
std::size_t gdiObjectsLeft() {
  std::vector<HBITMAP> made;
  made.reserve(kMostProbed);
  while (made.size() < kMostProbed) {
    HBITMAP probe = CreateBitmap(1, 1, 1, 1, nullptr);
    if (!probe) break;
    made.push_back(probe);
  }
  for (HBITMAP probe : made) DeleteObject(probe);
  return made.size();
}

// GDI objects in use, as far as the system lets them be counted: a number that grows by one for
// each object kept; nullopt where neither way counts.
std::optional<long long> gdiObjectsInUse() {
  if (gdiObjectsCounted()) return static_cast<long long>(gdiObjects());
  const std::size_t left = gdiObjectsLeft();
  if (left == 0 || left >= kMostProbed) return std::nullopt;
  return -static_cast<long long>(left);
}

// A metric of 0 or less falls back to 32, while positive values pass unchanged, even 1.
TEST(WindowIcon, LargeIconSizeBelowOneCountsAs32) {
  const std::pair<int, int> cases[] = {{0, 32}, {-1, 32}, {-200, 32}, {1, 1}, {32, 32}, {48, 48}};
  for (const auto& [metric, size] : cases) EXPECT_EQ(win32::largeIconDimension(metric), size);
}

TEST(WindowIcon, DefaultIconIs32x32WithThe32PixelImagesTransparency) {
  // The default icon follows the system's large-icon size, so the comparison with the 32-pixel
  // image holds only where that size is 32.
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32) << "this test's display is not at 96 DPI";
  ASSERT_EQ(GetSystemMetrics(SM_CYICON), 32);
  DataModule exe(orvelaExe());
  ASSERT_NE(exe.module, nullptr);
  const std::optional<Image> icon = win32::loadDefaultWindowIcon(exe.module);
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->width, 32u);
  ASSERT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32 * 4);

  std::optional<Image> expected;
  for (const IcoImage& image : icoImages(readSourceFile("icons/icon.ico"))) {
    if (image.size == 32) expected = decodePng(image.bytes);
  }
  ASSERT_TRUE(expected) << "the 32-pixel image of icons/icon.ico does not decode";
  ASSERT_EQ(expected->width, 32u);
  int transparent = 0, opaque = 0;
  for (std::size_t i = 0; i < 32 * 32; ++i) {
    const std::uint8_t* got = &icon->rgba[i * 4];
    const std::uint8_t* want = &expected->rgba[i * 4];
    // Alpha must match at every pixel, but colour is compared only where alpha is 255. Pixels with
    // alpha from 1 to 254 count in neither total. Pixel 33, the second of the second row, starts
    // at byte 132.
    ASSERT_EQ(got[3], want[3]) << "alpha of pixel " << i;
    if (want[3] == 0) ++transparent;
    if (want[3] == 255) {
      ++opaque;
      EXPECT_EQ(got[0], want[0]) << "red of pixel " << i;
      EXPECT_EQ(got[1], want[1]) << "green of pixel " << i;
      EXPECT_EQ(got[2], want[2]) << "blue of pixel " << i;
    }
  }
  // The image has both, so the comparison means something.
  EXPECT_GT(transparent, 0);
  EXPECT_GT(opaque, 0);
}

TEST(WindowIcon, AtOtherSizesTheSystemPicksOrScales) {
  DataModule exe(orvelaExe());
  ASSERT_NE(exe.module, nullptr);
  // The pixels may be scaled here, so only the dimensions are checked.
  for (int size : {16, 48, 40}) {
    const std::optional<Image> icon = win32::loadIconGroup(exe.module, size, size);
    ASSERT_TRUE(icon) << size;
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(icon->height, static_cast<std::uint32_t>(size));
  }
}

TEST(WindowIcon, NothingWithoutTheIconGroup) {
  // This test program carries no resources.
  EXPECT_FALSE(win32::loadDefaultWindowIcon(GetModuleHandleW(nullptr)));

  // orvela.exe built from its resource script without the icon group.
  DataModule stripped(windowsPath(ORVELA_EXE_WITHOUT_ICON_GROUP));
  ASSERT_NE(stripped.module, nullptr);
  EXPECT_EQ(FindResourceW(stripped.module, MAKEINTRESOURCEW(32512), RT_GROUP_ICON), nullptr);
  // The version resource is still found, so the module did load with resources and the missing
  // icon group alone explains the empty result.
  EXPECT_NE(FindResourceW(stripped.module, MAKEINTRESOURCEW(1), RT_VERSION), nullptr);
  EXPECT_FALSE(win32::loadDefaultWindowIcon(stripped.module));
}

// A 32-bpp colour bitmap whose alpha is zero everywhere, and a mask.
win32::UniqueIcon iconWithoutAlpha(int w, int h, const std::vector<std::uint8_t>& maskRows) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height makes the rows run from the top down, so pixel i here and the mask rows
  // count in the same order.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The bitmap owns the memory behind bits, so px is valid only while colour lives.
  win32::UniqueBitmap colour(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour) return win32::UniqueIcon();
  auto* px = static_cast<std::uint8_t*>(bits);
  for (int i = 0; i < w * h; ++i) {
    px[i * 4 + 0] = 0x30;  // blue
    px[i * 4 + 1] = 0x20;  // green
    px[i * 4 + 2] = 0x10;  // red
    px[i * 4 + 3] = 0;
  }
  win32::UniqueBitmap mask(CreateBitmap(w, h, 1, 1, maskRows.data()));  // rows of 16 bits
  // TRUE asks for an icon, not a cursor. CreateIconIndirect copies both bitmaps, so the two local
  // ones can be freed on return.
  ICONINFO info{TRUE, 0, 0, mask.get(), colour.get()};
  return win32::UniqueIcon(CreateIconIndirect(&info));
}

TEST(WindowIcon, WithoutAlphaTheMaskDecides) {
  // 4 x 2: mask rows 1010 and 0011 (1 = white = transparent), each padded to 16 bits.
  win32::UniqueIcon icon = iconWithoutAlpha(4, 2, {0xA0, 0x00, 0x30, 0x00});
  ASSERT_TRUE(icon);
  const std::optional<Image> image = win32::iconToRgba(icon.get());
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 4u);
  ASSERT_EQ(image->height, 2u);
  // 0xA0 is 1010 0000 and 0x30 is 0011 0000; the first four bits of each row are its pixels. A set
  // bit gives alpha 0, so the rows read 0, 255, 0, 255 and 255, 255, 0, 0.
  const std::uint8_t alpha[8] = {0, 255, 0, 255, 255, 255, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(image->rgba[i * 4 + 3], alpha[i]) << "pixel " << i;
    // The source keeps 0x10 as the third byte of a pixel and it comes back as the first, which
    // shows the change from BGRA to RGBA.
    EXPECT_EQ(image->rgba[i * 4 + 0], 0x10) << "red of pixel " << i;
    EXPECT_EQ(image->rgba[i * 4 + 2], 0x30) << "blue of pixel " << i;
  }
}

TEST(WindowIcon, MonochromeIsRefused) {
  // A row of 16 one-bit pixels takes two bytes, so the four rows use the first 8 bytes.
  const std::uint8_t andBits[2 * 8] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  const std::uint8_t xorBits[2 * 8] = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
  win32::UniqueIcon icon(CreateIcon(nullptr, 16, 4, 1, 1, andBits, xorBits));
  ASSERT_TRUE(icon);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon.get(), &info));
  // GetIconInfo makes new bitmaps that the caller must delete, so the answer is noted before they
  // go. A null colour bitmap is what marks a monochrome icon.
  const bool monochrome = info.hbmColor == nullptr;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  ASSERT_TRUE(monochrome) << "the system made a colour bitmap for a 1-bpp icon";
  EXPECT_FALSE(win32::iconToRgba(icon.get()));
}

TEST(WindowIcon, ImagesMakeIconsWithTheirPixels) {
  const Image image{3, 2, {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 0,  //
                           10,  20, 30, 255, 40, 50,  60, 1,   70, 80, 90,  255}};
  win32::UniqueIcon icon = win32::iconFromImage(image);
  ASSERT_TRUE(icon);
  const std::optional<Image> back = win32::iconToRgba(icon.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  // Exact equality proves that colours are not scaled by alpha on the way: 40, 50, 60 with alpha 1
  // would otherwise round to almost nothing, and blue 255 with alpha 0 would be lost.
  EXPECT_EQ(back->rgba, image.rgba);
  // An image with no pixels must give no icon.
  EXPECT_FALSE(win32::iconFromImage(Image{}));
}

TEST(WindowIcon, EveryGdiObjectIsGivenBack) {
  // Reported as not run, not as passed, where GDI objects cannot be counted at all.
  if (!gdiObjectsInUse()) {
    // Under CI the leak check must run: a system without either count is a broken set-up.
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true")
      FAIL() << "this system counts no GDI objects and bounds none";
    GTEST_SKIP() << "this system counts no GDI objects and bounds none";
  }
  DataModule exe(orvelaExe());
  ASSERT_NE(exe.module, nullptr);
  const std::uint8_t andBits[8] = {};
  const std::uint8_t xorBits[8] = {};
  win32::UniqueIcon monochrome(CreateIcon(nullptr, 16, 4, 1, 1, andBits, xorBits));
  win32::UniqueIcon noAlpha = iconWithoutAlpha(4, 2, {0xA0, 0x00, 0x30, 0x00});
  (void)win32::loadDefaultWindowIcon(exe.module);  // first use may set up caches
  const std::optional<long long> before = gdiObjectsInUse();
  ASSERT_TRUE(before);
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(win32::loadDefaultWindowIcon(exe.module));
    EXPECT_FALSE(win32::loadDefaultWindowIcon(GetModuleHandleW(nullptr)));
    EXPECT_FALSE(win32::iconToRgba(monochrome.get()));
    EXPECT_TRUE(win32::iconToRgba(noAlpha.get()));
    win32::UniqueIcon made = win32::iconFromImage(Image{2, 2, std::vector<std::uint8_t>(16, 200)});
  }
  EXPECT_EQ(gdiObjectsInUse(), before);
}

}  // namespace
}  // namespace orvela::test
