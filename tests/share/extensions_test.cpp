/*
 * Checks how files are classified, first by extension through ExtensionSets and then by the words
 * of a content type. The resulting type and a bitrate select a share category, and categories are
 * mapped back to types. The last test covers how an extension is cut out of a file path. None of
 * the tests needs a server.
 */
#include "share/extensions.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(FileTypeTest, ExtensionIgnoresCaseAndOneLeadingDot) {
  ExtensionSets sets;
  EXPECT_EQ(sets.FileTypeOfExtension(".MP3"), kTypeMp3);
  EXPECT_EQ(sets.FileTypeOfExtension("mp3"), kTypeMp3);
  EXPECT_EQ(sets.FileTypeOfExtension("Wav"), kTypeAudio);
  EXPECT_EQ(sets.FileTypeOfExtension("avi"), kTypeVideo);
  EXPECT_EQ(sets.FileTypeOfExtension("jpg"), kTypeImage);
  EXPECT_EQ(sets.FileTypeOfExtension("zip"), kTypeApp);
  EXPECT_EQ(sets.FileTypeOfExtension("iso"), kTypeCd);
  EXPECT_EQ(sets.FileTypeOfExtension("txt"), kTypeText);
  EXPECT_EQ(sets.FileTypeOfExtension("x"), kTypeOther);
  EXPECT_EQ(sets.FileTypeOfExtension(".x"), kTypeOther);
  EXPECT_EQ(sets.FileTypeOfExtension("xyz"), kTypeOther);
  EXPECT_EQ(sets.FileTypeOfExtension(""), kTypeOther);
}

TEST(FileTypeTest, ConfiguredSetsReplaceDefaultsAndApplicationIsTestedBeforeImage) {
  ExtensionSets sets;
  // Set replaces the whole list of a type and ignores case. "zzz" is then in two lists, and the
  // application type wins.
  sets.Set(kTypeImage, "PNG ZZZ");
  sets.Set(kTypeApp, "zzz");
  EXPECT_EQ(sets.FileTypeOfExtension("zzz"), kTypeApp);
  EXPECT_EQ(sets.FileTypeOfExtension("png"), kTypeImage);
  EXPECT_EQ(sets.FileTypeOfExtension("gif"), kTypeOther);
}

TEST(FileTypeTest, ContentTypeWordsAreTestedInTheirOrder) {
  EXPECT_EQ(FileTypeOfName("application/zip"), kTypeApp);
  // Contains the words for both CD and image, so the result shows that CD is tested first; in the
  // next line audio likewise comes before mp3.
  EXPECT_EQ(FileTypeOfName("cd-image"), kTypeCd);
  EXPECT_EQ(FileTypeOfName("audio/x-mp3"), kTypeAudio);
  EXPECT_EQ(FileTypeOfName("MP3"), kTypeMp3);
  EXPECT_EQ(FileTypeOfName("video/avi"), kTypeVideo);
  EXPECT_EQ(FileTypeOfName("text/plain"), kTypeText);
  EXPECT_EQ(FileTypeOfName("image/png"), kTypeImage);
  // No word matches, which gives kTypeUnknown, whereas an unlisted extension gives kTypeOther.
  EXPECT_EQ(FileTypeOfName("other"), kTypeUnknown);
}

TEST(ShareCategoryTest, TypesAndBitratesMapToCategories) {
  struct Case {
    int type, bitrate, category;
  };
  // Bitrate counts only for mp3 and other files. Rates without a category of their own, such as 96
  // or 24, fall into 14.
  const Case cases[] = {{kTypeAudio, 128, 0}, {kTypeVideo, 0, 1},  {kTypeText, 0, 2},   {kTypeImage, 0, 3},
                        {kTypeApp, 0, 4},     {kTypeCd, 0, 5},     {kTypeMp3, 320, 6},  {kTypeMp3, 256, 7},
                        {kTypeMp3, 224, 8},   {kTypeMp3, 192, 9},  {kTypeMp3, 160, 10}, {kTypeMp3, 128, 11},
                        {kTypeMp3, 112, 12},  {kTypeMp3, 64, 13},  {kTypeMp3, 96, 14},  {kTypeMp3, 24, 14},
                        {kTypeOther, 192, 9}, {kTypeOther, 1, 14}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShareCategory(c.type, c.bitrate, false), c.category) << c.type << " " << c.bitrate;
    // The flag selects a second block of fifteen categories: mp3 at 192 is 9 without it and 24
    // with it.
    EXPECT_EQ(ShareCategory(c.type, c.bitrate, true), c.category + 15);
  }
  const int types[] = {kTypeAudio, kTypeVideo, kTypeText, kTypeImage, kTypeApp, kTypeCd};
  // Category 17 is 2 modulo 15 and so text; 21 gives 6 and so mp3. The way back is lossy: other
  // files share the bitrate categories and return as mp3.
  for (int c = 0; c < 30; ++c) EXPECT_EQ(FileTypeOfCategory(c), c % 15 < 6 ? types[c % 15] : kTypeMp3) << c;
}

TEST(ExtensionOfFileTextTest, TakesTheTextAfterTheLastDotOfTheLastElement) {
  EXPECT_EQ(ExtensionOfFileText("C:\\a.b\\Song.MP3"), "mp3");
  // The dot in the folder name must not count, because only the last path element is searched.
  EXPECT_EQ(ExtensionOfFileText("C:\\a.b\\Song"), "");
  EXPECT_EQ(ExtensionOfFileText("d:song.tar.gz"), "gz");
  EXPECT_EQ(ExtensionOfFileText(""), "");
}

}  // namespace
}  // namespace velkor
