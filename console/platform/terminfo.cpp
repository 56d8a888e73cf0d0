// The compiled terminfo format (term(5)): a header of six little-endian shorts (magic,
// the sizes of the names, booleans, numbers, string offsets and string table), those
// sections, and then, optionally, the extended section: five shorts (the extended
// booleans, numbers and strings, the table's items and bytes), the values, the offsets
// of the strings and of the names, and one table holding the strings and then the names.
// Numbers are 2 bytes in the legacy magic (0432), 4 in the wide one (01036).
#include "console/platform/terminfo.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace console::platform {

namespace {

constexpr int legacyMagic = 0432;
constexpr int wideMagic = 01036;

// The standard string capabilities that are keys, by their place in the entry.
struct Standard {
  int index;
  std::string_view name;
};
constexpr Standard standardKeys[] = {
    {55, "kbs"},    {56, "ktbc"},  {57, "kclr"},  {58, "kctab"}, {59, "kdch1"}, {60, "kdl1"},
    {61, "kcud1"},  {62, "krmir"}, {63, "kel"},   {64, "ked"},   {65, "kf0"},   {66, "kf1"},
    {67, "kf10"},   {68, "kf2"},   {69, "kf3"},   {70, "kf4"},   {71, "kf5"},   {72, "kf6"},
    {73, "kf7"},    {74, "kf8"},   {75, "kf9"},   {76, "khome"}, {77, "kich1"}, {78, "kil1"},
    {79, "kcub1"},  {80, "kll"},   {81, "knp"},   {82, "kpp"},   {83, "kcuf1"}, {84, "kind"},
    {85, "kri"},    {86, "khts"},  {87, "kcuu1"}, {139, "ka1"},  {140, "ka3"},  {141, "kb2"},
    {142, "kc1"},   {143, "kc3"},  {148, "kcbt"}, {158, "kbeg"}, {159, "kcan"}, {160, "kclo"},
    {161, "kcmd"},  {162, "kcpy"}, {163, "kcrt"}, {164, "kend"}, {165, "kent"}, {166, "kext"},
    {167, "kfnd"},  {168, "khlp"}, {169, "kmrk"}, {170, "kmsg"}, {171, "kmov"}, {172, "knxt"},
    {173, "kopn"},  {174, "kopt"}, {175, "kprv"}, {176, "kprt"}, {177, "krdo"}, {178, "kref"},
    {179, "krfr"},  {180, "krpl"}, {181, "krst"}, {182, "kres"}, {183, "ksav"}, {184, "kspd"},
    {185, "kund"},  {186, "kBEG"}, {187, "kCAN"}, {188, "kCMD"}, {189, "kCPY"}, {190, "kCRT"},
    {191, "kDC"},   {192, "kDL"},  {193, "kslt"}, {194, "kEND"}, {195, "kEOL"}, {196, "kEXT"},
    {197, "kFND"},  {198, "kHLP"}, {199, "kHOM"}, {200, "kIC"},  {201, "kLFT"}, {202, "kMSG"},
    {203, "kMOV"},  {204, "kNXT"}, {205, "kOPT"}, {206, "kPRV"}, {207, "kPRT"}, {208, "kRDO"},
    {209, "kRPL"},  {210, "kRIT"}, {211, "kRES"}, {212, "kSAV"}, {213, "kSPD"}, {214, "kUND"},
    {355, "kmous"},
};
constexpr int firstHighFunctionKey = 216;  // kf11 to kf63 follow one another from here

// A reader over the file's bytes that fails once anything lies beyond its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  // A little-endian short, -1 when the bytes run out.
  int16_t shortValue() {
    if (at_ + 2 > bytes_.size()) return fail();
    const auto low = static_cast<unsigned char>(bytes_[at_]);
    const auto high = static_cast<unsigned char>(bytes_[at_ + 1]);
    at_ += 2;
    return static_cast<int16_t>(low | (high << 8));
  }
  // A count: a short from 0 up.
  std::size_t count() {
    const int16_t value = shortValue();
    if (value < 0) return fail();
    return static_cast<std::size_t>(value);
  }
  std::string_view take(std::size_t size) {
    if (!ok_ || size > bytes_.size() - at_) {
      fail();
      return {};
    }
    const std::string_view part = bytes_.substr(at_, size);
    at_ += size;
    return part;
  }
  void skip(std::size_t size) { take(size); }
  // The padding that puts the next short on an even place.
  void align(std::size_t sizeBefore) {
    if (sizeBefore % 2 != 0) skip(1);
  }
  bool atEnd() const { return at_ >= bytes_.size(); }

 private:
  int16_t fail() {
    ok_ = false;
    at_ = bytes_.size();
    return -1;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The NUL-terminated string at `offset` of the table; none when absent (-1), cancelled
// (-2) or not inside it.
std::optional<std::string_view> tableString(std::string_view table, int offset) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return std::nullopt;
  const std::string_view rest = table.substr(static_cast<std::size_t>(offset));
  const std::size_t end = rest.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

// The name of the standard string at that place, where it is a key.
std::optional<std::string_view> standardName(std::size_t index) {
  static constexpr std::string_view high[] = {
      "kf11", "kf12", "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20", "kf21",
      "kf22", "kf23", "kf24", "kf25", "kf26", "kf27", "kf28", "kf29", "kf30", "kf31", "kf32",
      "kf33", "kf34", "kf35", "kf36", "kf37", "kf38", "kf39", "kf40", "kf41", "kf42", "kf43",
      "kf44", "kf45", "kf46", "kf47", "kf48", "kf49", "kf50", "kf51", "kf52", "kf53", "kf54",
      "kf55", "kf56", "kf57", "kf58", "kf59", "kf60", "kf61", "kf62", "kf63"};
  const std::size_t first = firstHighFunctionKey;
  if (index >= first && index - first < std::size(high)) return high[index - first];
  return std::nullopt;
}

}  // namespace

std::vector<KeyString> terminfoKeyStrings(std::string_view compiled) {
  std::vector<KeyString> keys;
  if (compiled.size() > maxTerminfoEntry) return keys;
  Reader in(compiled);
  const int magic = in.shortValue();
  if (magic != legacyMagic && magic != wideMagic) return keys;
  const std::size_t numberSize = magic == wideMagic ? 4 : 2;
  const std::size_t nameSize = in.count(), booleans = in.count(), numbers = in.count(),
                    strings = in.count(), tableSize = in.count();
  in.skip(nameSize);
  in.skip(booleans);
  in.align(nameSize + booleans);
  in.skip(numbers * numberSize);
  std::vector<int> offsets;
  offsets.reserve(std::min(strings, compiled.size() / 2));  // no more than the file holds
  for (std::size_t i = 0; i < strings && in.ok(); ++i) offsets.push_back(in.shortValue());
  const std::string_view table = in.take(tableSize);
  if (!in.ok()) return keys;
  keys.reserve(std::size(standardKeys) + 64);
  const auto take = [&](std::size_t index, std::string_view name) {
    if (index >= offsets.size()) return;
    if (auto value = tableString(table, offsets[index]))
      keys.push_back({std::string(name), std::string(*value)});
  };
  for (const Standard& s : standardKeys) take(static_cast<std::size_t>(s.index), s.name);
  for (std::size_t i = firstHighFunctionKey; i < offsets.size(); ++i)
    if (auto name = standardName(i)) take(i, *name);

  // The extended capabilities, where the entry has them.
  in.align(tableSize);
  if (in.atEnd()) return keys;
  const std::size_t extBooleans = in.count(), extNumbers = in.count(), extStrings = in.count();
  in.count();  // the table's items: the strings' and the names' offsets, known from the counts
  const std::size_t extTableSize = in.count();
  in.skip(extBooleans);
  in.align(extBooleans);
  in.skip(extNumbers * numberSize);
  std::vector<int> values, names;
  for (std::size_t i = 0; i < extStrings && in.ok(); ++i) values.push_back(in.shortValue());
  const std::size_t nameCount = extBooleans + extNumbers + extStrings;
  for (std::size_t i = 0; i < nameCount && in.ok(); ++i) names.push_back(in.shortValue());
  const std::string_view extTable = in.take(extTableSize);
  if (!in.ok()) return keys;
  // The names follow the strings in the table; their offsets count from there.
  std::size_t namesStart = 0;
  for (int offset : values) {
    if (auto value = tableString(extTable, offset))
      namesStart = std::max(namesStart, static_cast<std::size_t>(offset) + value->size() + 1);
  }
  if (namesStart > extTable.size()) return keys;
  const std::string_view nameTable = extTable.substr(namesStart);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::optional<std::string_view> name =
        tableString(nameTable, names[extBooleans + extNumbers + i]);
    const std::optional<std::string_view> value = tableString(extTable, values[i]);
    if (name && value && name->starts_with('k'))
      keys.push_back({std::string(*name), std::string(*value)});
  }
  return keys;
}

}  // namespace console::platform
