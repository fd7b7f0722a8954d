#pragma once
// The global helper library: number, time and date formats, text helpers, the server-corrected
// clock, value helpers, the record text form and the daily sent-gift list. The functions that
// need the engine are in AppMacroScene.h (scene switch, positions, switches and playback, engine
// events, global delays), AppMacroImage.h (ovImageBinding) and AppMacroFigure.h (ov_Born_person3D).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AppMacroScene.h"
#include "app/GameState.h"
#include "engine/base/Value.h"

// Numbers, times and dates.

// Decimal text grouped by three digits from the right; "" for a value that is not a number.
// The sign and any fraction stay outside the grouping ("-1,234", "1,234.5").
std::string ovFormatNum1(const engine::Value& number, std::string_view separator = ",");
// The same grouping; what is not a number counts as 0.
std::string formatnumberthousands(const engine::Value& number, std::string_view separator = ",");
// Short form with a suffix by thousands: 1234 -> "1.23K", 999999 -> "1000K", 10^15 -> "1Q".
// Not a number counts as 0; negative numbers keep their sign.
std::string ovFormatNum2(const engine::Value& number);
// Hours, minutes and seconds of a duration, at least two digits each; hours do not wrap.
// Fractions are dropped, a negative duration shows as zero.
std::string ovFormatNum3(double seconds, std::string_view separator = ":");
// The local date as "[Dec.30.2014]".
std::string ovFormatNum4(int64_t time);
// The local date as year, month and day joined by the separator: "20141230".
std::string ovGetTimeWithDate(int64_t time, std::string_view separator = "");
// Whole minutes, rounded up.
int64_t ovFormatNum5(double seconds);
// Days, hours, minutes and seconds of a duration, unrounded (callers round each down).
std::array<double, 4> ovFormatNum4ge(double seconds);
// The device clock in whole seconds, plus the server offset of GlobalVar once it is known.
int64_t ovGetTime();

// The random seed of the start-up: the first six characters of the clock's decimal text read
// backwards (1419897612 gives 216798).
int64_t ovSeedFromClock(int64_t clock);

// The sprite-frame name of a symbol of the current machine; "" when it has none.
std::string getItemIconByType(int symbolId);

// Texts.

// Pieces between plain occurrences of the delimiter, empty pieces kept. An empty delimiter
// throws std::invalid_argument("bad delimiter").
std::vector<std::string> ovSplitStr(std::string_view text, std::string_view delimiter);
// The characters of a UTF-8 text, each as long as its first byte announces (cut short at the end
// of the text).
std::vector<std::string> getStringTable(std::string_view text);
// The name cut to fit the byte limit, "..." appended when cut; no limit or an empty name: as is.
std::string ovCheckNameLen(std::string_view name, std::optional<int64_t> limit);
// The text with line feeds so that row k ends within k * bytesPerRow bytes (the feeds count);
// with a maximum the text ends in "..." on the last row. Returns the text and its row count.
std::pair<std::string, int> checkLengthForNewLine(std::string_view text, int64_t bytesPerRow,
                                                  std::optional<int> maximumRows = std::nullopt);
// A line feed after every byte but the last.
std::string hString2vString(std::string_view text);

// Values.

// Values are copied deeply already; these keep the library's names.
inline engine::Value ovClone(const engine::Value& v) { return v; }
inline engine::Value copyTab(const engine::Value& v) { return v.isNil() ? engine::Value::map() : v; }
inline engine::Value deepcopy(const engine::Value& v) { return v; }
inline bool table_is_empty(const engine::Value& v) { return v.empty(); }
// Removes the first element equal to the item (or every one, with all), closing the gaps.
// Returns how many were removed.
size_t removeItem(engine::Value& list, const engine::Value& item, bool all = false);

// The record text form: "do local ret={...} return ret end".

// A list is written with the keys 1..n, a map with its text keys; texts, numbers and booleans
// are kept, other values (nil, objects, infinities) left out. Anything but a list or a map: "".
std::string tableTostring(const engine::Value& table);
// Reads the form back as data, never running anything. Keys 1..n become a list, other keys a map
// (number keys by their number text). Any other text, an empty one, or nesting deeper than 64
// tables gives nil.
engine::Value tableLoadstring(std::string_view text);

// The daily list of friends sent a gift: a saved list whose first element is the day (0, or the
// day's eight digits as text, "20141230") and the others the user ids sent a gift that day.

// Adds the id to today's list (a new day starts a new list) and saves it.
void ov_addHasSendGiftFriendToday(const engine::Value& uid);
// Today's list; on a new day a list of today alone (not saved). With the debug switches
// debug_main and debug_sendGiftNotOne on, the saved list is reset first.
engine::Value ov_getHasSendGiftFriendToday();
