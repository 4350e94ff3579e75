// The pack reader: every pixel and palette kind decoded to RGBA, the
// compressed forms, and objects that must be skipped without harm.
#include <gtest/gtest.h>

#include "fshtool/pack.h"
#include "fshtool_test_support.h"

namespace {

using fshtool::DecodedObject;
using fshtool::ObjectKind;
using fshtool::PackReader;
using testing_support::fsh::Colour;
using testing_support::fsh::Image;
using testing_support::fsh::Pack;
using testing_support::fsh::Palette;
using testing_support::fsh::Record;

// Turns the flat RGBA buffer into one Colour per pixel, four bytes at a time. The i + 3 bound
// drops trailing bytes that do not make a whole pixel, so a short buffer gives fewer pixels
// instead of reading past the end.
std::vector<Colour> Pixels(const fshtool::Picture& picture) {
  std::vector<Colour> out;
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
    out.push_back({picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2], picture.rgba[i + 3]});
  return out;
}

// Builds the pack bytes and decodes one object with a reader that lives only for this call. Tests
// that read several objects from one pack build their own PackReader.
DecodedObject DecodeOnly(const Pack& pack, std::size_t index = 0) {
  return PackReader(testing_support::fsh::Build(pack)).DecodeObject(index);
}

// The given records become the only directory entry of a new pack. The first record is the
// object's image or palette, and any further records are attached to it.
Pack OneObject(std::vector<Record> records, std::string name = "img0") {
  Pack pack;
  pack.objects.push_back({std::move(name), std::move(records)});
  return pack;
}

// Six distinct pixels in a 3 x 2 picture, so a swapped width and height or a
// wrong row stride shows up.
struct KindCase {
  const char* label;
  // The record the object is built from; its code picks the pixel or palette kind.
  Record record;
  // The decoded pixels in row-major order, compared whole against what Pixels returns.
  std::vector<Colour> expected;
  // The expected has_alpha flag. It follows the kind, not the alpha values actually stored.
  bool has_alpha;
};

TEST(PackReaderTest, DecodesEveryDirectPixelKind) {
  using namespace testing_support::fsh;
  const std::vector<Colour> colours = {{1, 2, 3, 4}, {10, 20, 30, 40}, {255, 0, 128, 255},
                                       {0, 0, 0, 0}, {9, 8, 7, 6},     {100, 150, 200, 250}};
  std::vector<Colour> opaque = colours;
  // The 24-bit kind stores no alpha, so its expected pixels are the same colours with alpha forced
  // to 255.
  for (Colour& c : opaque) c.a = 255;
  // The 16-bit kinds widen each channel by repeating its top bits. In 5 bits, 16 becomes 16 << 3 |
  // 16 >> 2 = 132 and 1 becomes 8. In 6 bits, 32 becomes 32 << 2 | 32 >> 4 = 130. In 4 bits, 8
  // becomes 8 * 17 = 136. The single alpha bit of A1R5G5B5 gives 255 or 0. R5G6B5 has no alpha
  // bits, so every pixel is opaque and has_alpha is false.
  const KindCase cases[] = {
      {"32-bit BGRA", Image(kBgra8888, 3, 2, Bgra8888(colours)), colours, true},
      {"24-bit BGR", Image(kBgr888, 3, 2, Bgr888(colours)), opaque, false},
      {"A1R5G5B5",
       Image(kArgb1555, 3, 2,
             Words16({Pack1555(1, 31, 0, 16), Pack1555(0, 1, 2, 3), Pack1555(1, 0, 31, 0),
                      Pack1555(0, 0, 0, 0), Pack1555(1, 16, 16, 16), Pack1555(1, 31, 31, 31)})),
       {{255, 0, 132, 255},
        {8, 16, 24, 0},
        {0, 255, 0, 255},
        {0, 0, 0, 0},
        {132, 132, 132, 255},
        {255, 255, 255, 255}},
       true},
      {"R5G6B5",
       Image(kRgb565, 3, 2,
             Words16({Pack565(31, 63, 0), Pack565(1, 1, 1), Pack565(0, 32, 31), Pack565(0, 0, 0),
                      Pack565(16, 16, 16), Pack565(31, 63, 31)})),
       {{255, 255, 0, 255},
        {8, 4, 8, 255},
        {0, 130, 255, 255},
        {0, 0, 0, 255},
        {132, 65, 132, 255},
        {255, 255, 255, 255}},
       false},
      {"A4R4G4B4",
       Image(kArgb4444, 3, 2,
             Words16({Pack4444(8, 15, 0, 1), Pack4444(0, 1, 2, 3), Pack4444(15, 15, 15, 15),
                      Pack4444(0, 0, 0, 0), Pack4444(1, 2, 4, 8), Pack4444(15, 0, 0, 0)})),
       {{255, 0, 17, 136},
        {17, 34, 51, 0},
        {255, 255, 255, 255},
        {0, 0, 0, 0},
        {34, 68, 136, 17},
        {0, 0, 0, 255}},
       true},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case is decoded from a pack of its own. An ASSERT failure ends only that iteration and
    // prints the reader's problem text.
    const DecodedObject object = DecodeOnly(OneObject({c.record}));
    ASSERT_EQ(object.kind, ObjectKind::kImage) << object.problem;
    EXPECT_EQ(object.picture.width, 3u);
    EXPECT_EQ(object.picture.height, 2u);
    EXPECT_EQ(Pixels(object.picture), c.expected);
    EXPECT_EQ(object.picture.has_alpha, c.has_alpha);
  }
}

TEST(PackReaderTest, DecodesEveryPaletteKindAndOnlyA32BitPaletteCarriesAlpha) {
  using namespace testing_support::fsh;
  // The indices pick palette entries 1, 0 and 2. The expected pixels therefore list the entries
  // out of order, and a reader that ignored the indices would fail.
  const std::vector<std::uint8_t> indices = {1, 0, 2};
  // Palette bytes are stored blue first, so 32-bit entry 1 (bytes 5, 6, 7, 0) decodes to {7, 6, 5,
  // 0}. The 6-bit kind widens x to x << 2 | x >> 4, so 63 gives 255, 32 gives 130 and 3 gives 12.
  // The 16-bit palette still passes its alpha bit into the pixels, yet only the 32-bit palette
  // sets has_alpha.
  const KindCase cases[] = {
      {"32-bit",
       Palette(kPalette8888, 3, {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 255}),
       {{7, 6, 5, 0}, {3, 2, 1, 4}, {11, 10, 9, 255}},
       true},
      {"24-bit",
       Palette(kPalette888, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11}),
       {{7, 6, 5, 255}, {3, 2, 1, 255}, {11, 10, 9, 255}},
       false},
      {"16-bit",
       Palette(kPalette1555, 3,
               Words16({Pack1555(0, 31, 0, 0), Pack1555(1, 0, 31, 0), Pack1555(0, 0, 0, 31)})),
       {{0, 255, 0, 255}, {255, 0, 0, 0}, {0, 0, 255, 0}},
       false},
      {"24-bit of 6-bit components",
       Palette(kPalette666, 3, {63, 32, 1, 0, 0, 63, 1, 2, 3}),
       {{255, 0, 0, 255}, {4, 130, 255, 255}, {12, 8, 4, 255}},
       false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The image record comes first, and the palette is attached after it in the same object.
    const DecodedObject object = DecodeOnly(OneObject({Image(kIndexed8, 3, 1, indices), c.record}));
    ASSERT_EQ(object.kind, ObjectKind::kImage) << object.problem;
    EXPECT_EQ(Pixels(object.picture), c.expected);
    EXPECT_EQ(object.picture.has_alpha, c.has_alpha);
  }
}

TEST(PackReaderTest, IndexedImagesFallBackToTheGlobalPalette) {
  using namespace testing_support::fsh;
  Pack pack;
  // This object has its own one-entry palette, and its second pixel uses index 5, which lies past
  // that palette's only entry.
  pack.objects.push_back({"own0", {Image(kIndexed8, 2, 1, {0, 5}), Palette(kPalette888, 1, {1, 2, 3})}});
  pack.objects.push_back({"glob", {Image(kIndexed8, 2, 1, {0, 1})}});
  // The object named "!pal" serves as the palette for indexed images that have none of their own.
  // Its 32-bit entries make the second image report has_alpha.
  pack.objects.push_back({"!pal", {Palette(kPalette8888, 2, {10, 20, 30, 40, 50, 60, 70, 80})}});
  const PackReader reader(testing_support::fsh::Build(pack));

  // The attached palette wins; an index past its entries reads as opaque black.
  const DecodedObject own = reader.DecodeObject(0);
  ASSERT_EQ(own.kind, ObjectKind::kImage) << own.problem;
  EXPECT_EQ(Pixels(own.picture), (std::vector<Colour>{{3, 2, 1, 255}, {0, 0, 0, 255}}));
  EXPECT_FALSE(own.picture.has_alpha);

  const DecodedObject global = reader.DecodeObject(1);
  ASSERT_EQ(global.kind, ObjectKind::kImage) << global.problem;
  EXPECT_EQ(Pixels(global.picture), (std::vector<Colour>{{30, 20, 10, 40}, {70, 60, 50, 80}}));
  EXPECT_TRUE(global.picture.has_alpha);

  // The palette object itself decodes as a palette, not as an image.
  EXPECT_EQ(reader.DecodeObject(2).kind, ObjectKind::kPalette);
}

TEST(PackReaderTest, Dxt1FourColourAndThreeColourBlocks) {
  using namespace testing_support::fsh;
  // Red has the larger 565 value, so whichever colour is given first decides the block mode below.
  const std::uint16_t red = Pack565(31, 0, 0);
  const std::uint16_t blue = Pack565(0, 0, 31);
  // Top row of the block uses indices 0, 1, 2, 3; the rest index 0.
  const std::uint32_t indices = 0xE4;

  // With c0 = red > c1 = blue the block has four colours. Index 2 is two thirds red plus one third
  // blue, (170, 0, 85), and index 3 is the reverse, (85, 0, 170). The fifth pixel is the first of
  // row two; it has index 0 and so is red.
  const DecodedObject four = DecodeOnly(OneObject({Image(kDxt1, 4, 4, Dxt1Block(red, blue, indices))}));
  ASSERT_EQ(four.kind, ObjectKind::kImage) << four.problem;
  const std::vector<Colour> pixels = Pixels(four.picture);
  EXPECT_EQ(std::vector<Colour>(pixels.begin(), pixels.begin() + 5),
            (std::vector<Colour>{
                {255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}, {255, 0, 0, 255}}));
  EXPECT_FALSE(four.picture.has_alpha);

  // c0 <= c1 (equal endpoints included): index 2 is the midpoint, index 3 transparent black.
  for (const std::uint16_t c1 : {red, blue}) {
    const DecodedObject three = DecodeOnly(OneObject({Image(kDxt1, 4, 4, Dxt1Block(blue, c1, indices))}));
    ASSERT_EQ(three.kind, ObjectKind::kImage) << three.problem;
    const std::vector<Colour> p = Pixels(three.picture);
    const Colour b{0, 0, 255, 255};
    const Colour other = c1 == red ? Colour{255, 0, 0, 255} : b;
    // The average of 255 and 0 comes out as 127, so the midpoint rounds down.
    const Colour middle = c1 == red ? Colour{127, 0, 127, 255} : b;
    EXPECT_EQ(std::vector<Colour>(p.begin(), p.begin() + 4),
              (std::vector<Colour>{b, other, middle, {0, 0, 0, 0}}));
    // A single transparent texel in the block is enough to set has_alpha.
    EXPECT_TRUE(three.picture.has_alpha);
  }
}

TEST(PackReaderTest, DxtEdgeBlocksAreCroppedToTheImage) {
  using namespace testing_support::fsh;
  // 6 x 5: two by two blocks, each a solid colour of its own.
  std::vector<std::uint8_t> data;
  // Blocks are stored row by row: red and green on top, blue and white below. Each block has every
  // texel at index 0, so the whole block shows its c0.
  const std::uint16_t solid[] = {Pack565(31, 0, 0), Pack565(0, 63, 0), Pack565(0, 0, 31),
                                 Pack565(31, 63, 31)};
  for (std::uint16_t c : solid) {
    const std::vector<std::uint8_t> block = Dxt1Block(c, 0, AllTexels(0));
    data.insert(data.end(), block.begin(), block.end());
  }
  // A 6 x 5 image needs ceil(6/4) = 2 by ceil(5/4) = 2 blocks of 8 bytes, 32 bytes in all. Only 30
  // of the decoded pixels are kept.
  const DecodedObject object = DecodeOnly(OneObject({Image(kDxt1, 6, 5, data)}));
  ASSERT_EQ(object.kind, ObjectKind::kImage) << object.problem;
  const std::vector<Colour> p = Pixels(object.picture);
  ASSERT_EQ(p.size(), 30u);
  // Column 3 is the last column of the first block and column 4 the first of the second. Row 4 is
  // the first row of the lower blocks, and column 5 is the last column kept from the cropped white
  // block.
  EXPECT_EQ(p[0 * 6 + 3], (Colour{255, 0, 0, 255}));
  EXPECT_EQ(p[0 * 6 + 4], (Colour{0, 255, 0, 255}));
  EXPECT_EQ(p[4 * 6 + 3], (Colour{0, 0, 255, 255}));
  EXPECT_EQ(p[4 * 6 + 5], (Colour{255, 255, 255, 255}));
  EXPECT_FALSE(object.picture.has_alpha);

  // One byte short of the four blocks is a truncated image.
  data.pop_back();
  // The data now holds 31 bytes where four blocks need 32.
  EXPECT_EQ(DecodeOnly(OneObject({Image(kDxt1, 6, 5, data)})).kind, ObjectKind::kBroken);
}

TEST(PackReaderTest, Dxt3TakesExplicitAlphaAndAlwaysFourColours) {
  using namespace testing_support::fsh;
  // Alpha of texels 0, 1, 2: 0, 15, 8. Endpoints with c0 < c1, which in DXT1
  // would make index 3 transparent.
  const std::uint64_t alpha = 0xFFFFFFFFFFFFF8F0ull;
  // The endpoints are blue then red, so c0 < c1, yet DXT3 still interpolates. Index 2 is (85, 0,
  // 170) and index 3 is (170, 0, 85), both taking their alpha from the explicit table.
  const DecodedObject object = DecodeOnly(
      OneObject({Image(kDxt3, 4, 4, Dxt3Block(alpha, Pack565(0, 0, 31), Pack565(31, 0, 0), 0xE4))}));
  ASSERT_EQ(object.kind, ObjectKind::kImage) << object.problem;
  const std::vector<Colour> p = Pixels(object.picture);
  EXPECT_EQ(std::vector<Colour>(p.begin(), p.begin() + 4),
            (std::vector<Colour>{{0, 0, 255, 0}, {255, 0, 0, 255}, {85, 0, 170, 136}, {170, 0, 85, 255}}));
  EXPECT_TRUE(object.picture.has_alpha);
}

TEST(PackReaderTest, CompressedRecordsAndPacksDecodeLikeStoredOnes) {
  using namespace testing_support::fsh;
  std::vector<Colour> colours;
  // Sixty-four distinct colours fill the 8 x 8 image. The alpha i * 3 peaks at 189, so it never
  // wraps.
  for (int i = 0; i < 64; ++i)
    colours.push_back({static_cast<std::uint8_t>(i), 7, 7, static_cast<std::uint8_t>(i * 3)});
  Record stored = Image(kBgra8888, 8, 8, Bgra8888(colours));
  // The mip level count must survive both record compression and whole-pack compression.
  stored.mip_levels = 3;
  Record compressed = stored;
  // Only the flag differs from the stored record, so both must decode to the same pixels.
  compressed.compressed = true;
  Pack pack;
  pack.objects.push_back({"st00", {stored}});
  pack.objects.push_back({"cmp0", {compressed}});

  for (const bool whole_file : {false, true}) {
    SCOPED_TRACE(whole_file ? "compressed pack" : "stored pack");
    std::vector<std::uint8_t> bytes = testing_support::fsh::Build(pack);
    // When the whole file is compressed, the reader must detect it and report it through
    // WasCompressed.
    if (whole_file) bytes = testing_support::fsh::Compress(bytes);
    const PackReader reader(bytes);
    EXPECT_EQ(reader.WasCompressed(), whole_file);
    // The directory id must read the same whether or not the whole pack was compressed.
    EXPECT_EQ(reader.DirectoryId(), "GIMX");
    for (std::size_t i = 0; i < 2; ++i) {
      const DecodedObject object = reader.DecodeObject(i);
      ASSERT_EQ(object.kind, ObjectKind::kImage) << object.problem;
      EXPECT_EQ(Pixels(object.picture), colours);
      EXPECT_EQ(object.mip_levels, 3u);
    }
  }
}

// Each damaged object is reported and skipped; the good object after it
// still decodes.
TEST(PackReaderTest, DamagedObjectsAreReportedAndSkipped) {
  using namespace testing_support::fsh;
  const Record good = Image(kBgr888, 1, 1, {1, 2, 3});
  Record bad_stream = Image(kBgr888, 1, 1, {1, 2, 3});
  // Setting the 0x80 bit flags the record as compressed although its data is the plain three
  // bytes, so no compressed stream is found.
  bad_stream.code = kBgr888 | 0x80;  // flagged compressed, stored plain
  // The data starts with the method bytes 30 FB, which the reader names in its message and
  // refuses.
  Record other_method = Image(kBgr888, 1, 1, {0x30, 0xFB, 0, 0, 3, 1, 2, 3});
  other_method.code = kBgr888 | 0x80;
  struct Case {
    const char* label;
    Record record;
    std::string problem;
  };
  // Each expected problem only has to appear somewhere in the reader's message. For example, a 2 x
  // 2 BGR image needs 12 bytes and only 3 are given.
  const Case cases[] = {
      {"unknown code", Image(0x12, 1, 1, {0, 0, 0, 0}), "unknown record code 0x12"},
      {"zero width", Image(kBgr888, 0, 1, {1, 2, 3}), "no pixels"},
      {"pixels cut short", Image(kBgr888, 2, 2, {1, 2, 3}), "cut short (12 bytes needed"},
      {"not a compressed stream", bad_stream, "no compressed stream"},
      {"another compression method", other_method,
       "is compressed with method 30 FB, which fshtool does not read (only 10 FB)"},
      {"indexed, no palette", Image(kIndexed8, 1, 1, {0}), "without a palette"},
      {"palette cut short", Image(kIndexed8, 1, 1, {0}), "palette cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Record> records = {c.record};
    // Only this case gets an attached palette: one that declares four 24-bit entries but holds the
    // bytes of only one.
    if (std::string(c.label) == "palette cut short") records.push_back(Palette(kPalette888, 4, {1, 2, 3}));
    Pack pack;
    pack.objects.push_back({"bad0", records});
    // A good object after the damaged one shows that the fault stays inside its own object.
    pack.objects.push_back({"good", {good}});
    const PackReader reader(testing_support::fsh::Build(pack));
    const DecodedObject bad = reader.DecodeObject(0);
    EXPECT_EQ(bad.kind, ObjectKind::kBroken);
    EXPECT_NE(bad.problem.find(c.problem), std::string::npos) << bad.problem;
    EXPECT_EQ(reader.DecodeObject(1).kind, ObjectKind::kImage);
  }
}

TEST(PackReaderTest, OffsetsOutsideTheFileAreNeverFollowed) {
  using namespace testing_support::fsh;
  Pack pack;
  // The attached text record gives the first object a next-record link that a case below can
  // corrupt.
  pack.objects.push_back({"img0", {Image(kBgr888, 1, 1, {1, 2, 3}), Image(kText, 0, 0, {'x', 0})}});
  pack.objects.push_back({"img1", {Image(kBgr888, 2, 1, {1, 2, 3, 4, 5, 6})}});
  const std::vector<std::uint8_t> base = testing_support::fsh::Build(pack);

  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::size_t object;
    std::string problem;
  };
  std::vector<Case> cases;
  {
    std::vector<std::uint8_t> b = base;
    // An offset equal to the file size points at zero readable bytes, which already counts as
    // outside the file.
    SetObjectOffset(b, 1, static_cast<std::uint32_t>(b.size()));
    cases.push_back({"directory offset at the end", b, 1, "outside the file"});
    // The same copy is patched again, so this case replaces the previous offset.
    SetObjectOffset(b, 1, 0xFFFFFFFF);
    cases.push_back({"directory offset far away", b, 1, "outside the file"});
  }
  {
    std::vector<std::uint8_t> b = base;
    // Bytes 1 to 3 of a record header hold its next-record offset, little-endian. A value of 4
    // points inside the image's own 16-byte header.
    const std::size_t next = ObjectOffset(b, 0) + 1;
    b[next] = 4, b[next + 1] = 0, b[next + 2] = 0;
    cases.push_back({"next record inside the image's own header", b, 0, "overlaps"});
  }
  {
    // The last object's record header itself cut in half.
    std::vector<std::uint8_t> b = base;
    // Eight bytes are half of the 16-byte record header.
    b.resize(ObjectOffset(b, 1) + 8);
    cases.push_back({"record header cut short", b, 1, "outside the file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PackReader reader(c.bytes);
    const DecodedObject object = reader.DecodeObject(c.object);
    EXPECT_EQ(object.kind, ObjectKind::kBroken);
    EXPECT_NE(object.problem.find(c.problem), std::string::npos) << object.problem;
  }
}

// Whatever follows a whole image cannot take it down: a record cut short by
// the end of the file, one outside it or a broken link is reported, and the
// image is read. A hot spot is a whole record in 8 bytes.
TEST(PackReaderTest, AttachedRecordsThatCannotBeReadLeaveTheImageWhole) {
  using namespace testing_support::fsh;
  const Record image = Image(kBgr888, 2, 1, {1, 2, 3, 4, 5, 6});
  const Record text = Image(kText, 0, 0, {'c', 'a', 'r', 0});
  const Record hot_spot = HotSpot(3, 4);
  // The object starts after the pack header and one directory entry; its
  // image record takes 16 + 6 bytes, so the first attached record is at 0x2E.
  constexpr std::size_t kImageNext = 0x18 + 1;
  // 0x18 + 16 header bytes + 6 pixel bytes = 0x2E.
  constexpr std::size_t kAttached = 0x2E;
  using Patch = void (*)(std::vector<std::uint8_t>&);
  struct Case {
    const char* label;
    std::vector<Record> attached;
    std::size_t cut;  // bytes dropped from the end of the file
    Patch patch;
    std::string problem;  // empty: every record read
  };
  // A text record here is 16 header bytes plus "car" and its terminating zero, 20 bytes in all.
  // Cutting 12 leaves 8 of 16, and cutting 19 leaves 1. The hot spot is 8 bytes, so cutting 3
  // leaves 5. Setting the image's next offset to 0xFFFFFF puts the record at 0x18 + 0xFFFFFF =
  // 0x1000017.
  const Case cases[] = {
      {"hot spot of 8 bytes ends the file", {hot_spot}, 0, nullptr, ""},
      {"text, then a hot spot", {text, hot_spot}, 0, nullptr, ""},
      {"hot spot, then text", {hot_spot, text}, 0, nullptr, ""},
      {"hot spot cut to 5 bytes",
       {hot_spot},
       3,
       nullptr,
       "has an attached record at offset 0x2E cut short (5 of 8 bytes)"},
      {"text record cut to 8 bytes",
       {text},
       12,
       nullptr,
       "has an attached record at offset 0x2E cut short (8 of 16 bytes)"},
      {"text record cut to its code",
       {text},
       19,
       nullptr,
       "has an attached record at offset 0x2E cut short (1 of 16 bytes)"},
      {"attached record outside the file",
       {text},
       0,
       [](std::vector<std::uint8_t>& b) { b[kImageNext] = b[kImageNext + 1] = b[kImageNext + 2] = 0xFF; },
       "has an attached record at offset 0x1000017, outside the file"},
      {"attached record's next record inside its own header",
       {text, text},
       0,
       [](std::vector<std::uint8_t>& b) { b[kAttached + 1] = 4; },
       "has an attached record at offset 0x2E whose next-record offset 0x4 overlaps its own header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Record> records = {image};
    records.insert(records.end(), c.attached.begin(), c.attached.end());
    std::vector<std::uint8_t> bytes = testing_support::fsh::Build(OneObject(records));
    // A cut of 0 leaves the file whole.
    bytes.resize(bytes.size() - c.cut);
    if (c.patch != nullptr) c.patch(bytes);
    const DecodedObject object = PackReader(bytes).DecodeObject(0);
    ASSERT_EQ(object.kind, ObjectKind::kImage) << object.problem;
    EXPECT_EQ(Pixels(object.picture), (std::vector<Colour>{{3, 2, 1, 255}, {6, 5, 4, 255}}));
    // An empty expected problem means every attached record was read without complaint.
    EXPECT_EQ(object.attached_problem, c.problem);
  }
}

TEST(PackReaderTest, FilesThatAreNoPackAreRefused) {
  using namespace testing_support::fsh;
  Pack pack;
  pack.objects.push_back({"img0", {Image(kBgr888, 1, 1, {1, 2, 3})}});
  const std::vector<std::uint8_t> good = testing_support::fsh::Build(pack);

  std::vector<std::uint8_t> wrong_magic = good;
  wrong_magic[0] = 'X';
  std::vector<std::uint8_t> long_directory = good;
  // Byte 8 is the low byte of the entry count. At 8 bytes each, 255 entries would run far past
  // this small file.
  long_directory[8] = 0xFF;  // entry count 255
  std::vector<std::uint8_t> damaged_stream = testing_support::fsh::Compress(good);
  // Halving the stream keeps its header but loses much of the data that header promises.
  damaged_stream.resize(damaged_stream.size() / 2);
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::string message;
  } cases[] = {
      {"empty", {}, "no SHPI header"},
      {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 15), "no SHPI header"},
      {"wrong magic", wrong_magic, "no SHPI header"},
      {"directory past the end", long_directory, "directory of 255 entries"},
      {"compressed header only", {0x10, 0xFB, 0x00}, "compressed pack is cut short"},
      {"damaged compressed pack", damaged_stream, "compressed pack is damaged"},
      {"compressed with method 30 FB",
       {0x30, 0xFB, 0x00, 0x00, 0x40, 0x01},
       "compressed with method 30 FB, which fshtool does not read (only 10 FB)"},
      {"compressed with method 32 FB",
       {0x32, 0xFB, 0x00, 0x00, 0x40, 0x01},
       "compressed with method 32 FB, which fshtool does not read (only 10 FB)"},
      {"compressed with method 46 FB",
       {0x46, 0xFB, 0x00, 0x00, 0x40, 0x01},
       "compressed with method 46 FB, which fshtool does not read (only 10 FB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Constructing the reader must throw FshError carrying the message. Any other exception
    // escapes the loop and gtest reports it as a failure.
    try {
      PackReader reader(c.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const fshtool::FshError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
