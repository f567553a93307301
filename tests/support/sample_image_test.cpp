/*
 * Pins down the sample images that other tests compare against: the pattern on both sides of the
 * record, the effect of changing single fields, and the limits at which short images are left
 * alone, refused or given a cut record. Expected bytes are mostly written out here, so that an
 * error in the builders does not also change the expectation.
 */
#include "support/sample_image.h"

#include <gtest/gtest.h>

namespace {

using support::Bytes;
using support::RecordOffset;

TEST(SampleImage, HoldsTheStoredRecordInThePattern) {
  const Bytes image = support::sampleImage({.size = 1083, .step = 13, .seed = 1});
  ASSERT_EQ(image.size(), support::ImageSize);
  EXPECT_EQ(image[0], 1);
  EXPECT_EQ(image[1], 14);
  // The last pattern byte before the record: 113 * 13 + 1 = 1470, which is 190 in eight bits.
  // Together with the byte just after the record it shows that the record covers its 25 bytes and
  // no more.
  EXPECT_EQ(image[RecordOffset - 1], static_cast<std::uint8_t>((RecordOffset - 1) * 13 + 1));
  EXPECT_EQ(support::recordBytesOf(image), support::StoredCtrlARecord);
  EXPECT_EQ(image[RecordOffset + support::RecordSize],
            static_cast<std::uint8_t>((RecordOffset + support::RecordSize) * 13 + 1));
}

TEST(SampleImage, RecordFieldsChangeOnlyWhatTheyName) {
  const Bytes before = support::sampleImage();
  // passThrough is left out, so its seven bytes must come through from the stored record.
  const Bytes after = support::withRecordFields(before, {.hotKeyName = support::hotKeyName("ALT-Q"),
                                                         .hotKeyScan = 0x10,
                                                         .hotKeyShift = 0x08,
                                                         .passwordKeys = Bytes{0x1E, 0x30}});
  const Bytes expectedRecord = {
      'A',  'L',  'T',  '-',  'Q',  0x00, ' ',  ' ',   // the name, 0, padding
      0x1B, 0x00, 0xFF, 0x20, 0x1E, 0x04, 0x7F,        // passed through, kept
      0x10, 0x08,                                      // scan code, Alt
      0x1E, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // the password, padded with 0
  };
  EXPECT_EQ(support::recordBytesOf(after), expectedRecord);
  // Laying the stored record over the changed image hides every difference inside the record, so
  // equality with `before` proves that the rest is the same.
  EXPECT_EQ(support::withRecord(after, support::StoredCtrlARecord), before)
      << "bytes outside the record are untouched";
}

TEST(SampleImage, TextModeBytesAndShortImages) {
  const Bytes image = support::withTextModeBytes(support::patternedBytes(1083, 7, 0));
  EXPECT_EQ(image[3], 0x1A);
  EXPECT_EQ(image[4], 0x0D);
  EXPECT_EQ(image[5], 0x0A);
  EXPECT_EQ(image[1081], 0x0D);
  EXPECT_EQ(image[1082], 0x0A);
  // 300 is the largest size that is returned unchanged.
  const Bytes small = support::patternedBytes(300, 7, 0);
  EXPECT_EQ(support::withTextModeBytes(small), small);
  // 114 + 24 = 138 bytes, one too few for a whole record.
  EXPECT_EQ(support::recordBytesOf(Bytes(RecordOffset + 24)), std::nullopt);
  // The expected image: 114 zeros, then the first three bytes of the stored record, where the
  // image ends.
  Bytes cutShort(RecordOffset, 0);
  cutShort.insert(cutShort.end(), {0x43, 0x54, 0x52});
  EXPECT_EQ(support::withRecord(Bytes(RecordOffset + 3, 0), support::StoredCtrlARecord), cutShort)
      << "a record is cut where the image ends";
}

}  // namespace
