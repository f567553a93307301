/*
 * Builds program images in memory for tests: a computed byte pattern with a 25-byte record laid
 * over it at RecordOffset, which can then be changed field by field or read back. The functions
 * take the image by value and return the changed copy, so calls can be nested and the caller's own
 * image stays as it was.
 */
#include "support/sample_image.h"

#include <algorithm>

namespace support {

namespace {

// Offsets count from the start of the record, and the fields follow each other without gaps: 8
// name bytes, 7 passed through, one scan code, one shift byte and 8 password bytes, 17 + 8 = 25
// being RecordSize.
constexpr std::size_t NameOffset = 0;
constexpr std::size_t PassThroughOffset = 8;
constexpr std::size_t ScanOffset = 15;
constexpr std::size_t ShiftOffset = 16;
constexpr std::size_t PasswordOffset = 17;
constexpr std::size_t PasswordLength = 8;

// Writes as many bytes as it is given, with no check against the field's length or the image's
// end; the caller sees to both. Empty `bytes` write nothing, which is how an empty name or
// passThrough keeps what the image holds.
void put(Bytes& image, std::size_t fieldOffset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(),
            image.begin() + static_cast<long>(RecordOffset + fieldOffset));
}

}  // namespace

const Bytes StoredCtrlARecord = {
    0x43, 0x54, 0x52, 0x4C, 0x2D, 0x41, 0x00, 0x20,  // "CTRL-A", 0, space
    0x1B, 0x00, 0xFF, 0x20, 0x1E, 0x04, 0x7F,        // passed through
    0x1E, 0x04,                                      // scan code of A, Ctrl
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,  // the old password's keys
};

Bytes patternedBytes(std::size_t size, std::uint8_t step, std::uint8_t seed) {
  Bytes bytes(size);
  // The cast keeps the low eight bits, so the pattern wraps: with step 13 and seed 1, byte 20 is
  // 261 - 256 = 5.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + seed);
  return bytes;
}

Bytes withRecord(Bytes image, const Bytes& record) {
  for (std::size_t i = 0; i < record.size() && RecordOffset + i < image.size(); ++i)
    image[RecordOffset + i] = record[i];
  return image;
}

Bytes sampleImage(const ImagePattern& pattern) {
  return withRecord(patternedBytes(pattern.size, pattern.step, pattern.seed), StoredCtrlARecord);
}

Bytes withTextModeBytes(Bytes image) {
  const std::size_t size = image.size();
  // Beyond 300 bytes the positions written below all exist, do not overlap and miss the record at
  // 114 to 138.
  if (size <= 300) return image;
  image[3] = 0x1A;
  image[4] = 0x0D;
  image[5] = 0x0A;
  image[200] = 0x1A;
  image[size - 2] = 0x0D;
  image[size - 1] = 0x0A;
  return image;
}

Bytes hotKeyName(std::string_view text) {
  // "ALT-Q" becomes five letters, a 0 and two spaces. A text of up to seven characters gives
  // exactly eight bytes; a longer one gives more.
  Bytes name(text.begin(), text.end());
  name.push_back(0x00);
  while (name.size() < 8) name.push_back(' ');
  return name;
}

Bytes withRecordFields(Bytes image, const RecordFields& fields) {
  put(image, NameOffset, fields.hotKeyName);
  put(image, PassThroughOffset, fields.passThrough);
  if (fields.hotKeyScan) image[RecordOffset + ScanOffset] = *fields.hotKeyScan;
  if (fields.hotKeyShift) image[RecordOffset + ShiftOffset] = *fields.hotKeyShift;
  if (fields.passwordKeys) {
    Bytes keys = *fields.passwordKeys;
    // Fills the whole field, so that no key of an older password stays behind a shorter new one:
    // two keys are followed by six zeros. Keys past the eighth are dropped.
    keys.resize(PasswordLength, 0x00);
    put(image, PasswordOffset, keys);
  }
  return image;
}

std::optional<Bytes> recordBytesOf(const Bytes& image) {
  // The shortest image that holds a whole record has 114 + 25 = 139 bytes.
  if (image.size() < RecordOffset + RecordSize) return std::nullopt;
  return Bytes(image.begin() + RecordOffset, image.begin() + RecordOffset + RecordSize);
}

}  // namespace support
