// Fuzzes loading text into a TStringList (what LoadFromFile does with the
// file's bytes) and the key=value look-ups on the lines it gives.
//
// Input: the text, as bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/string_list.h"
#include "tests/fuzz/fuzz_support.h"

using corvanta::TStringList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TStringList list;
  list.SetText(text);

  // Lines hold no break and no zero byte, and together with one break each
  // they never take more than the text up to its first zero byte.
  const std::string_view loaded = text.substr(0, text.find('\0'));
  std::size_t taken = 0;
  for (const std::string& line : list.Lines()) {
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    taken += line.size() + 1;
  }
  FUZZ_CHECK(taken <= loaded.size() + 1);
  FUZZ_CHECK(list.Lines().empty() == loaded.empty());

  // Text() gives the lines back with CR LF; loading that again changes nothing.
  TStringList again;
  again.SetText(list.Text());
  FUZZ_CHECK(again == list);

  // The first line with a name is the one its name finds, and a value set
  // through the name reads back.
  for (int i = 0; i < list.Count(); ++i) {
    const std::string name = list.Names(i);
    if (list.Strings(i).find('=') == std::string::npos) {
      FUZZ_CHECK(name.empty());
      continue;
    }
    const int found = list.IndexOfName(name);
    FUZZ_CHECK(found >= 0 && found <= i);
    if (found == i) FUZZ_CHECK(list.Values(name) == list.Strings(i).substr(name.size() + 1));
  }
  if (list.Count() > 0) {
    const std::string name = list.Names(0);
    const int before = list.Count();
    list.SetValues(name, "v");
    FUZZ_CHECK(list.Values(name) == "v");
    FUZZ_CHECK(list.Count() == before || list.Count() == before + 1);
    list.SetValues(name, "");
    FUZZ_CHECK(list.Count() <= before);
  }
  return 0;
}
