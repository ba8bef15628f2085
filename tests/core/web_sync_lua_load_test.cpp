// Loads written add-on data files with a real Lua 5.1, the language the game runs.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/web_sync_fields.hpp"
#include "core/web_sync_lua.hpp"
#include "core/web_sync_lua_format.hpp"
#include "core/web_sync_lua_limits.hpp"
#include "core/web_sync_lua_size.hpp"
#include "core/web_sync_writer.hpp"
#include "test_support.hpp"

// POSIX leaves it to the program to declare environ. run_process passes it on, so the child runs
// with the test's own environment.
extern char** environ;

namespace tovrin {
namespace {

namespace fs = std::filesystem;
namespace fields = web_sync_fields;
using web_sync_lua_format::Block;

// The script is found beside this source through the path the compiler was given, so the source
// tree must still be there when the test runs.
const fs::path kDumpScript = fs::path(__FILE__).parent_path() / "dump_web_data.lua";

// Tries the PATH entries in order, so the first executable match wins: with PATH=/a:/b the
// candidates for lua5.1 are /a/lua5.1 and then /b/lua5.1. An unset PATH falls back to the two
// usual folders. No match gives nullopt, which SetUp turns into a skip.
std::optional<fs::path> find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto end = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, end)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // The last entry has no colon after it. Adding 1 to npos would wrap to 0 and try the same
    // entry again without end, so that case empties the rest instead.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return std::nullopt;
}

// An exit code of -1 means that no exit status was had: the pipe or the start failed, or a signal
// ended the child.
struct ProcessOutput {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// args[0] must be a path to the program, as posix_spawn does not search PATH. Output is read to
// its end before the child is waited for: in the other order, a child that fills the pipe would
// block on its write while the parent blocks in waitpid.
ProcessOutput run_process(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one pipe, so an error message from Lua lands in the output that the callers
  // print when the exit code is not 0.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // The cast only meets the C signature: posix_spawn does not change the strings. The pointers
  // stay valid because args outlives the call, and the list must end with a null pointer.
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ProcessOutput result;
  char buffer[4096];
  for (;;) {
    // A result of 0 means that no write end is open any more. That is why the parent closes its
    // own copy of fds[1] first; with it open, this loop would never see the end.
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // After a failed start there is no child to wait for, and pid holds nothing usable.
  if (spawned != 0) return result;
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child has been collected.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Brings the dump into the same order as EveryFieldDocument's lines, so that the two can be
// compared whatever order Lua walks its tables in. The order is by bytes and not by number: "[10]"
// comes before "[1]" and "[2]", since '0' is less than ']'.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A number as dump_web_data.lua prints it: whole below 2^53, else the nearest double.
std::string lua_number_text(std::int64_t n) {
  // Up to 2^53 a double holds whole numbers exactly, and Lua 5.1 keeps its numbers as doubles.
  // Beyond that the text has to go through a double as well: -1000000000000004096 becomes
  // "-1.0000000000000041e+18".
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  if (n > -kExact && n < kExact) return std::to_string(n);
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", static_cast<double>(n));
  return text;
}

// Lets fill() choose a value by the plain type, so an optional field gets one just as a required
// field does.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

// A document with every field the descriptions list present in each of its
// elements, each value unlike every other one (texts that need no escaping,
// integers of twenty characters), and the lines dump_web_data.lua prints for it.
// It is built by walking the descriptions, so a field added to them is covered here.
class EveryFieldDocument {
 public:
  // Handles three shapes of top-level field: a plain value, a block keyed by name and a list. The
  // path grows along with the JSON, so the first element of memberTenure starts with
  // WebData["memberTenure"]["Keeper-1"].
  explicit EveryFieldDocument(int elements_per_block) {
    fields::for_each_field<WebSyncDataInput>([&](const auto& field) {
      using Member = fields::MemberOf<decltype(field)>;
      const std::string path = "WebData" + key_text(field.lua_name);
      // The JSON name and the Lua name of a field can differ, as websiteUrl and websiteURL do. The
      // document is built with the first and the expected path with the second.
      auto& member = json_[std::string(field.json_name)];
      if constexpr (!Block<Member>::is_block) {
        fill<Member>(member, path);
      } else if constexpr (Block<Member>::keyed) {
        for (int i = 1; i <= elements_per_block; ++i) {
          const std::string key = "Keeper-" + std::to_string(i);
          fill<typename Block<Member>::Record>(member[key], path + key_text(key));
        }
      } else {
        // Lua lists start at 1, so the element appended first is expected at index 1.
        for (int i = 1; i <= elements_per_block; ++i) {
          fill<typename Block<Member>::Record>(member.emplace_back(), path + "[" + std::to_string(i) + "]");
        }
      }
    });
    std::sort(lines_.begin(), lines_.end());
  }

  const nlohmann::json& json() const { return json_; }
  const std::vector<std::string>& sorted_lines() const { return lines_; }

 private:
  // The key goes in without escaping. That fits plain names such as Keeper-1; a quote in a key
  // would not match the dump, which prints it as \034.
  static std::string key_text(std::string_view key) { return "[\"" + std::string(key) + "\"]"; }

  // Recurses through described records and, at each leaf, stores one JSON value and one expected
  // line. The counter values_ runs on across the whole document, so two texts or two integers that
  // changed places would show up as wrong lines.
  template <class T>
  void fill(nlohmann::json& json, const std::string& path) {
    using Value = typename Unwrapped<T>::type;
    if constexpr (fields::DescribedRecord<T>) {
      json = nlohmann::json::object();
      fields::for_each_field<T>([&](const auto& field) {
        using Member = fields::MemberOf<decltype(field)>;
        fill<Member>(json[std::string(field.json_name)], path + key_text(field.lua_name));
      });
    } else if constexpr (std::is_same_v<Value, std::string>) {
      const std::string text = "Tessaly-" + std::to_string(++values_);
      json = text;
      lines_.push_back(path + " = \"" + text + "\"");
    } else if constexpr (std::is_same_v<Value, std::int64_t>) {
      // Doubles of this size lie 128 apart, so steps of 4096 stay distinct after Lua has rounded
      // them. The minus sign and nineteen digits make each number long, which puts the size
      // estimate to the test, and the range of int64 is not exceeded.
      const std::int64_t number = -(1'000'000'000'000'000'000 + 4096 * ++values_);
      json = number;
      lines_.push_back(path + " = " + lua_number_text(number));
    } else if constexpr (std::is_same_v<Value, bool>) {
      // A boolean cannot be unique, so it follows the parity of the counter: an even count gives
      // true.
      const bool flag = ++values_ % 2 == 0;
      json = flag;
      lines_.push_back(path + " = boolean:" + (flag ? "true" : "false"));
    } else {
      // The condition depends on T, so it is judged only when this branch is instantiated. A
      // described field of a new type then stops the build until it gets a value here.
      static_assert(!sizeof(T), "give this type a value here");
    }
  }

  nlohmann::json json_ = nlohmann::json::object();
  std::vector<std::string> lines_;
  std::int64_t values_ = 0;
};

// Sets up a game folder for each test, writes through the same call the program uses and hands the
// resulting file to the Lua interpreter in a separate process.
class WebSyncLuaLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lua_ = find_on_path("lua5.1");
    // A skip in SetUp keeps the test body from running, so load() can rely on lua_ and state_
    // being set.
    if (!lua_) GTEST_SKIP() << "lua5.1 is not installed; the add-on data file is not loaded into Lua";
    // A missing compiler does not skip the fixture, since only main_function_constants() needs it.
    luac_ = find_on_path("luac5.1");
    fs::create_directories(dir.path() / "Game" / "WTF");
    // The add-on folder has to exist beforehand, because the writer refuses to create it. The
    // x.lua named in the setting need not exist: the path only leads to the WTF folder.
    fs::create_directories(dir.path() / "Game" / "Interface" / "AddOns" / "Quellmoor");
    settings_.saved_variables_path = (dir.path() / "Game" / "WTF" / "x.lua").string();
    state_ = std::make_unique<BridgeState>(dir / "settings.json", settings_, 0);
  }

  // Writes the document through the command and returns what Lua finds in NS.WebData.
  std::string load(std::string_view document_json, const char* mode = nullptr) {
    const auto data = read_web_sync_data(nlohmann::json::parse(document_json));
    EXPECT_TRUE(data.ok()) << data.error();
    const auto written = write_web_sync_data(*state_, *data);
    EXPECT_TRUE(written.ok()) << written.error();
    std::vector<std::string> args{lua_->string(), kDumpScript.string(), written->path};
    // Without a mode the script prints one line per value; "namespace" and "summary" ask for other
    // reports.
    if (mode != nullptr) args.emplace_back(mode);
    const auto result = run_process(args);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
  }

  // The constants of the written file's main function, as Lua's own compiler lists them.
  std::optional<std::size_t> main_function_constants() {
    // Reads the file that the last load() left behind, so load() has to run first.
    if (!luac_) return std::nullopt;
    const auto file = dir.path() / "Game" / "Interface" / "AddOns" / "Quellmoor" / "WebSyncBridgeData.lua";
    // The option -p only parses and writes no compiled file; -l given twice lists the constants as
    // well as the instructions.
    const auto listing = run_process({luac_->string(), "-p", "-l", "-l", file.string()});
    EXPECT_EQ(listing.exit_code, 0) << listing.output;
    // The main function is listed first, so the first match is its table. The number conversion
    // below stops at the closing bracket: "constants (12) for" gives 12.
    const auto at = listing.output.find("\nconstants (");
    if (at == std::string::npos) return std::nullopt;
    return std::stoul(listing.output.substr(at + std::string_view("\nconstants (").size()));
  }

  testing::TempDir dir;

 private:
  std::optional<fs::path> lua_;
  std::optional<fs::path> luac_;
  Settings settings_;
  std::unique_ptr<BridgeState> state_;
};

// An absent syncedAt has no line at all, while absent links become empty texts and absent blocks
// become empty tables.
TEST_F(WebSyncLuaLoadTest, EmptyDocumentGivesEmptyCollections) {
  EXPECT_EQ(load("{}"),
            "WebData[\"accountCharacters\"] = {}\n"
            "WebData[\"calendar\"] = {}\n"
            "WebData[\"discordURL\"] = \"\"\n"
            "WebData[\"memberTenure\"] = {}\n"
            "WebData[\"websiteURL\"] = \"\"\n");
}

// Covers the defaults as well as the escapes. Ann's blank name is replaced by her key, absent
// flags become false and absent signups 0. The empty zone of e1 is kept, but e2 without a zone
// gets no line for it. The dump shows quotes, backslashes and control characters as three decimal
// digits, so \034 is a quote, while UTF-8 letters appear as they are.
TEST_F(WebSyncLuaLoadTest, LuaSeesExactlyTheDocumentsValues) {
  const char* document = R"({
    "syncedAt": 1700000000, "websiteUrl": "https://guild.example.com/?a=\"b\"&c=\\d", "discordUrl": "",
    "memberTenure": {
      "Ann": {"name": "", "joinedAt": 1600000000, "joinedEstimated": true, "updatedAt": -5},
      "Bj\u00f8rn": {"name": "Bj\u00f8rn \"the\" Bold\\", "rankChangedAt": 0, "manualOverride": true},
      "ctl": {"name": "tab\there\nnew\r\u0001end"}
    },
    "calendar": [
      {"id": "e1", "title": "Raid: \"Ember\"\nline two", "category": "raid", "dateKey": "2024-05-01",
       "time": "20:00", "dateTime": "2024-05-01T20:00", "zone": "", "notes": "bring\tflasks",
       "signups": {"accepted": -1, "tentative": 2}},
      {"id": "e2", "syncedAt": 5}
    ],
    "accountCharacters": [
      {"name": "\u00c6lfric", "realm": "Orrowmere", "level": 70, "className": "Paladin", "isPrimary": true},
      {"name": ""}
    ]
  })";
  EXPECT_EQ(load(document),
            "WebData[\"accountCharacters\"][1][\"className\"] = \"Paladin\"\n"
            "WebData[\"accountCharacters\"][1][\"isPrimary\"] = boolean:true\n"
            "WebData[\"accountCharacters\"][1][\"level\"] = 70\n"
            "WebData[\"accountCharacters\"][1][\"name\"] = \"\u00c6lfric\"\n"
            "WebData[\"accountCharacters\"][1][\"realm\"] = \"Orrowmere\"\n"
            "WebData[\"accountCharacters\"][2][\"isPrimary\"] = boolean:false\n"
            "WebData[\"accountCharacters\"][2][\"name\"] = \"\"\n"
            "WebData[\"calendar\"][1][\"category\"] = \"raid\"\n"
            "WebData[\"calendar\"][1][\"dateKey\"] = \"2024-05-01\"\n"
            "WebData[\"calendar\"][1][\"dateTime\"] = \"2024-05-01T20:00\"\n"
            "WebData[\"calendar\"][1][\"id\"] = \"e1\"\n"
            "WebData[\"calendar\"][1][\"notes\"] = \"bring\\009flasks\"\n"
            "WebData[\"calendar\"][1][\"openAttendance\"] = boolean:false\n"
            "WebData[\"calendar\"][1][\"repeatWeekly\"] = boolean:false\n"
            "WebData[\"calendar\"][1][\"signups\"][\"accepted\"] = -1\n"
            "WebData[\"calendar\"][1][\"signups\"][\"declined\"] = 0\n"
            "WebData[\"calendar\"][1][\"signups\"][\"tentative\"] = 2\n"
            "WebData[\"calendar\"][1][\"time\"] = \"20:00\"\n"
            "WebData[\"calendar\"][1][\"title\"] = \"Raid: \\034Ember\\034\\010line two\"\n"
            "WebData[\"calendar\"][1][\"zone\"] = \"\"\n"
            "WebData[\"calendar\"][2][\"category\"] = \"\"\n"
            "WebData[\"calendar\"][2][\"dateKey\"] = \"\"\n"
            "WebData[\"calendar\"][2][\"dateTime\"] = \"\"\n"
            "WebData[\"calendar\"][2][\"id\"] = \"e2\"\n"
            "WebData[\"calendar\"][2][\"openAttendance\"] = boolean:false\n"
            "WebData[\"calendar\"][2][\"repeatWeekly\"] = boolean:false\n"
            "WebData[\"calendar\"][2][\"signups\"][\"accepted\"] = 0\n"
            "WebData[\"calendar\"][2][\"signups\"][\"declined\"] = 0\n"
            "WebData[\"calendar\"][2][\"signups\"][\"tentative\"] = 0\n"
            "WebData[\"calendar\"][2][\"time\"] = \"\"\n"
            "WebData[\"calendar\"][2][\"title\"] = \"\"\n"
            "WebData[\"discordURL\"] = \"\"\n"
            "WebData[\"memberTenure\"][\"Ann\"][\"joinedAt\"] = 1600000000\n"
            "WebData[\"memberTenure\"][\"Ann\"][\"joinedEstimated\"] = boolean:true\n"
            "WebData[\"memberTenure\"][\"Ann\"][\"manualOverride\"] = boolean:false\n"
            "WebData[\"memberTenure\"][\"Ann\"][\"name\"] = \"Ann\"\n"
            "WebData[\"memberTenure\"][\"Ann\"][\"updatedAt\"] = -5\n"
            "WebData[\"memberTenure\"][\"Bj\u00f8rn\"][\"joinedEstimated\"] = boolean:false\n"
            "WebData[\"memberTenure\"][\"Bj\u00f8rn\"][\"manualOverride\"] = boolean:true\n"
            "WebData[\"memberTenure\"][\"Bj\u00f8rn\"][\"name\"] = \"Bj\u00f8rn \\034the\\034 Bold\\092\"\n"
            "WebData[\"memberTenure\"][\"Bj\u00f8rn\"][\"rankChangedAt\"] = 0\n"
            "WebData[\"memberTenure\"][\"ctl\"][\"joinedEstimated\"] = boolean:false\n"
            "WebData[\"memberTenure\"][\"ctl\"][\"manualOverride\"] = boolean:false\n"
            "WebData[\"memberTenure\"][\"ctl\"][\"name\"] = \"tab\\009here\\010new\\013\\001end\"\n"
            "WebData[\"syncedAt\"] = 1700000000\n"
            "WebData[\"websiteURL\"] = \"https://guild.example.com/?a=\\034b\\034&c=\\092d\"\n");
}

// Runs the file with something other than a table where the namespace belongs. Lua lets a string
// be indexed, so a check for nil alone would not be enough; the last two lines show that neither
// the string library nor the globals gained anything.
TEST_F(WebSyncLuaLoadTest, ChunkDoesNothingWithoutANamespaceTable) {
  EXPECT_EQ(load(R"({"memberTenure": {"A": {}}})", "namespace"),
            "string\tok\n"
            "number\tok\n"
            "boolean\tok\n"
            "nil\tok\n"
            "string.WebData\tnil\n"
            "globals added\t0\n");
}

// Each field reaches Lua under its name with its own value, and is counted: the
// file is no longer than its size estimate, and its main function holds no more
// constants than counted. With a hundred elements a block, a field left out of a
// count would be missed by more than the counts' allowance for the fixed names.
TEST_F(WebSyncLuaLoadTest, EveryDescribedFieldReachesLuaAndIsCounted) {
  const EveryFieldDocument document(100);
  const auto data = read_web_sync_data(document.json());
  ASSERT_TRUE(data.ok()) << data.error();

  EXPECT_EQ(sorted_lines(load(document.json().dump())), document.sorted_lines());

  // The constants are read from the main function alone, so the comparison below holds only for a
  // document that is not split into parts.
  ASSERT_TRUE(web_sync_lua_fits_one_function(*data));
  EXPECT_LE(render_web_sync_lua(*data).size(), web_sync_lua_size_estimate(*data, /*in_parts=*/false));

  // Relies on the load() above having written this same document.
  const auto constants = main_function_constants();
  ASSERT_TRUE(constants.has_value()) << "luac5.1 is not installed, or its listing has no constants";
  EXPECT_LE(*constants, web_sync_lua_constants(*data));
  EXPECT_LE(web_sync_lua_constants(*data), web_sync_lua_most_constants(*data));
}

// Lua 5.1 refuses a function with more than 262,143 constants; a document this large
// is written in parts, and every element still arrives, in order.
TEST_F(WebSyncLuaLoadTest, ADocumentPastLuasConstantLimitLoadsWhole) {
  // The member keys alone, and the event ids alone, are 300,000 distinct strings each. Either
  // block is past the limit by itself, so splitting the file between blocks would not be enough.
  constexpr int kCount = 300'000;
  std::string document = R"({"memberTenure": {)";
  for (int i = 1; i <= kCount; ++i) {
    if (i > 1) document += ',';
    // Key and value carry the same number, as in m7 with joinedAt 7, so a lost or misplaced
    // element can be told from its value.
    document += "\"m" + std::to_string(i) + R"(": {"joinedAt": )" + std::to_string(i) + '}';
  }
  document += R"(}, "calendar": [)";
  for (int i = 1; i <= kCount; ++i) {
    if (i > 1) document += ',';
    document += R"({"id": "e)" + std::to_string(i) + R"(", "signups": {"accepted": )" + std::to_string(i) + "}}";
  }
  document += R"(], "accountCharacters": [{"name": "Vessa"}]})";

  EXPECT_EQ(load(document, "summary"),
            "memberTenure\t300000\ttrue\n"
            "calendar\t300000\ttrue\n"
            "accountCharacters\t1\n");
}

}  // namespace
}  // namespace tovrin
