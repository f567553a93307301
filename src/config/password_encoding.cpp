#include "config/password_encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "config/ascii.h"
#include "config/key_scan_table.h"

namespace config {
namespace {

static_assert(offsetof(ConfigRecord, passwordTerminator) ==
                  offsetof(ConfigRecord, passwordKeys) + PasswordLength,
              "the terminator ends the password text");

// 'A' is lowered to 'a' and gives 0x1E; '!' is in no row and stays 0x21.
std::uint8_t encodeOne(std::uint8_t byte) {
  if (ascii::isBlank(byte)) return 0;
  const auto entry = findByChar(static_cast<char>(ascii::toLower(byte)));
  return entry ? entry->scanCode : byte;
}

}  // namespace

char* passwordText(ConfigRecord& record) {
  return reinterpret_cast<char*>(record.passwordKeys.data());
}

void putPasswordText(ConfigRecord& record, std::string_view text) {
  char* field = passwordText(record);
  std::memset(field, ' ', PasswordLength);
  std::memcpy(field, text.data(), std::min(text.size(), PasswordLength));
  field[PasswordLength] = 0;
}

void encodePassword(ConfigRecord& record) {
  for (auto& byte : record.passwordKeys) byte = encodeOne(byte);
  record.passwordTerminator = encodeOne(record.passwordTerminator);
}

PasswordSurprises passwordSurprises(std::string_view text) {
  PasswordSurprises surprises;
  bool allBlank = true;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 0) break;
    if (ascii::isBlank(byte)) continue;
    allBlank = false;
    if (!findByChar(static_cast<char>(ascii::toLower(byte)))) ++surprises.keptAsCode;
  }
  surprises.onlyBlanks = !text.empty() && text.front() != 0 && allBlank;
  return surprises;
}

}  // namespace config
