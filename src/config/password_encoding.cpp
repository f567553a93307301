#include "config/password_encoding.h"

#include "config/key_scan_table.h"

namespace config {
namespace {

bool isWhitespace(std::uint8_t byte) {
  return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

std::uint8_t encodeOne(std::uint8_t byte) {
  if (isWhitespace(byte)) return 0;
  std::uint8_t lookup = byte;
  if (byte >= 'A' && byte <= 'Z') lookup = static_cast<std::uint8_t>(byte + 0x20);
  const auto entry = findByChar(static_cast<char>(lookup));
  return entry ? entry->scanCode : byte;
}

}  // namespace

void encodePassword(ConfigRecord& record) {
  for (auto& byte : record.passwordKeys) byte = encodeOne(byte);
  record.passwordTerminator = encodeOne(record.passwordTerminator);
}

}  // namespace config
