/*
 * Checks the archive model's validity rules and its copy behaviour on values built with the
 * testing_support helpers. A chunk is valid when it has no length, or when its data can back its
 * length. Articles and archives are invalid when a nonzero count has no storage behind it, or when
 * a chunk they hold is invalid. An article's magic is not checked. Copies are compared with == and
 * then mutated to show that nested buffers are not shared.
 */
#include <gtest/gtest.h>

#include "common/archive_builder.h"

namespace packrat {
namespace {

using testing_support::MakeArchive;
using testing_support::MakeArticle;
using testing_support::MakeChunk;

TEST(Validity, ChunkNeedsDataOnlyWhenItHasLength) {
  Chunk empty;
  EXPECT_TRUE(empty.IsValid());
  empty.data.emplace();
  EXPECT_TRUE(empty.IsValid());

  Chunk five;
  five.length = 5;
  EXPECT_FALSE(five.IsValid());
  five.data.emplace(5, 0);
  EXPECT_TRUE(five.IsValid());
  five.data->resize(4);  // storage that cannot back the length
  EXPECT_FALSE(five.IsValid());
}

TEST(Validity, ArticlesAndArchivesNeedStorageBehindTheirCounts) {
  Article no_parts;
  EXPECT_TRUE(no_parts.IsValid());
  no_parts.parts.emplace();
  EXPECT_TRUE(no_parts.IsValid());

  Article missing;
  missing.part_count = 1;
  EXPECT_FALSE(missing.IsValid());

  Chunk broken;
  broken.length = 5;
  // MakeArticle sets part_count to the two parts given, so the count matches and only the broken
  // chunk can make the article fail.
  Article with_broken = MakeArticle({MakeChunk(1, 0, {1}), broken});
  EXPECT_FALSE(with_broken.IsValid());
  EXPECT_FALSE(MakeArchive(0, {with_broken}, {}).IsValid());
  EXPECT_FALSE(MakeArchive(0, {}, {broken}).IsValid());

  Archive counted;
  counted.article_count = 2;
  EXPECT_FALSE(counted.IsValid());
  Archive entries_counted;
  entries_counted.entry_count = 1;
  EXPECT_FALSE(entries_counted.IsValid());

  EXPECT_TRUE(Archive{}.IsValid());
  Article odd_magic = MakeArticle({});
  odd_magic.magic = 0x12345678;  // the model leaves the magic to the image
  EXPECT_TRUE(MakeArchive(0, {odd_magic}, {}).IsValid());
}

TEST(Copy, IsDeepAndIndependent) {
  const Archive source = MakeArchive(9, {MakeArticle({MakeChunk(1, 2, {1, 2, 3}), MakeChunk(4, 5, {})})},
                                     {MakeChunk(7, 8, {9, 9})});
  Archive copy = source;
  EXPECT_EQ(copy, source);
  (*(*copy.articles)[0].parts)[0].data->at(0) = 0xFF;
  (*copy.entries)[0].data->at(1) = 0xFF;
  // The source still reads 1 and 9 after the copy's bytes were overwritten, so the copy holds its
  // own buffers.
  EXPECT_EQ((*(*source.articles)[0].parts)[0].data->at(0), 1);
  EXPECT_EQ((*source.entries)[0].data->at(1), 9);
  EXPECT_NE(copy, source);

  const Archive empty_copy = Archive{};
  EXPECT_TRUE(empty_copy.IsValid());
  EXPECT_EQ(empty_copy.article_count, 0u);

  Chunk target = MakeChunk(1, 1, {1});
  const Chunk& alias = target;
  target = alias;  // self-assignment keeps the data
  ASSERT_TRUE(target.data.has_value());
  EXPECT_EQ(target.data->at(0), 1);
}

}  // namespace
}  // namespace packrat
