// What the inbox asks of a file beyond the checker's rules: that its name
// and texts can be recorded alike on both engines, that it comes from a shop
// whose code is set, and that the shop's clock was right when it made it.
// Each rule gives findings in the checker's form ("FILE: ..." or
// "FILE:LINE: ..."), one a line; none when the file passes.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "inbox/export_rows.h"

namespace kdw::inbox {

// The code both shop-code keys of KDW.ini hold until the shop sets them.
inline constexpr std::string_view kDefaultShopCode = "123456";

struct Admission {
  bool takeDefaultShopCode = false;  // a chain whose real shop has the code 123456
  int clockSlackHours = 3;           // how far a shop's clock may be ahead of the server's (time zones)
};

// True for text that is UTF-8 as PostgreSQL takes it: no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// The text with each byte that is not part of a UTF-8 character shown as
// \xNN, so that a message or a stored finding is always UTF-8.
std::string Utf8Shown(std::string_view text);

// The name's shop and day as a database record holds them: a day of the
// calendar, a shop code in UTF-8. A file whose name fails here is rejected
// and not recorded.
std::string NameFindings(std::string_view fileName, const ExportName& name);

// A shop code that is still the default (in the name: kod_KDW_sklepu; in
// INFO's KOD_SKLEPU: kodSklepu), unless the chain takes it.
std::string ShopCodeFindings(std::string_view fileName, const ExportName& name, std::string_view infoShop,
                             const Admission& admission);

// Of a whole file: every text that is not UTF-8, and a shop clock ahead of
// the incoming folder's, which dates the file's arrival (`arrived`, the
// time the FTP server stored it).
std::string ContentFindings(std::string_view fileName, const ExportName& name, const DayFile& file, std::time_t arrived,
                            const Admission& admission);

}  // namespace kdw::inbox
