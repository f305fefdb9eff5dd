/*
 * Checks the one-row progress display: when it is wanted, what its lines say and which bytes reach
 * the terminal. Times are passed in by hand, so the redraw limit and the upload delay are tested
 * without sleeping. Screen sends both output streams into one string, which lets a test compare
 * draws, erases and ordinary lines byte for byte and in order. Drawing has to be switched on with
 * EnableProgress first.
 */
#include "output/progress.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vidrune::output {
namespace {

using namespace std::chrono_literals;

// Back to the first column, then clear to the end of the row; without the clear, the tail of a
// longer progress line would show behind shorter text.
constexpr const char* kErase = "\r\x1b[K";

TEST(Progress, ShowsOnlyOnATerminalForAPerson) {
  struct Case {
    bool terminal;
    std::map<std::string, std::string> env;
    bool want;
  } cases[] = {
      {true, {}, true},
      {false, {}, false},
      {true, {{"VIDRUNE_ERROR_FORMAT", "json"}}, false},
      {true, {{"VIDRUNE_NO_PROGRESS", "1"}}, false},
      {true, {{"VIDRUNE_NO_PROGRESS", "0"}}, true},
      {true, {{"VIDRUNE_ERROR_FORMAT", "text"}}, true},
      {true, {{"TERM", "dumb"}}, false},
      {true, {{"TERM", "xterm-256color"}}, true},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.stderrTerminal = c.terminal;
    ctx.env = c.env;
    EXPECT_EQ(ProgressWanted(ctx), c.want) << c.terminal << " " << c.env.size();
  }
}

TEST(Progress, LinesSayHowFarTheWorkIs) {
  // Percentages are cut, not rounded: 3.1 of 20 MB is 15.5% and shows as 15%. The rate is bytes
  // over elapsed time, 3.1 MB in 2.5 s being 1.24 MB/s; at 0 ms it is left out.
  EXPECT_EQ(UploadLine(3'100'000, 20'000'000, 2500ms), "Uploading 3.1 MB of 20.0 MB (15%), 1.2 MB/s");
  EXPECT_EQ(UploadLine(512, 2'000, 1000ms), "Uploading 512 B of 2.0 kB (25%), 512 B/s");
  EXPECT_EQ(UploadLine(0, 5'000'000'000, 0ms), "Uploading 0 B of 5.0 GB (0%)");

  struct Case {
    const char* answer;
    const char* want;
  } cases[] = {
      {R"({"status":"processing","progress":45})", "Task 7: processing, 45%"},
      {R"({"status":"processing","progress":12.5})", "Task 7: processing, 12.5%"},
      {R"({"status":"queued","progress":"2 of 3 shots"})", "Task 7: queued, 2 of 3 shots"},
      {R"({"status":"processing"})", "Task 7: processing"},
      {R"({"progress":80})", "Task 7: 80%"},
      {R"({"status":"processing","progress":null})", "Task 7: processing"},
      {R"({})", "Task 7:"},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskLine(7, nlohmann::json::parse(c.answer)), c.want) << c.answer;
}

struct Screen {
  std::ostringstream text;  // standard output and standard error, as one terminal shows them
  Output out{&text, &text};
  TimePoint t0{};
};

TEST(Progress, IsRedrawnInPlaceAFewTimesASecondAndErasedBeforeAnyOtherLine) {
  Screen s;
  s.out.SetMode("pretty");
  s.out.EnableProgress(true);
  s.out.Progress("one", s.t0);
  s.out.Progress("skipped: too soon", s.t0 + 100ms);
  s.out.Progress("two", s.t0 + 300ms);
  s.out.Line("a line");
  s.out.Progress("three", s.t0 + 400ms);  // the first after an erase is drawn at once
  s.out.Notice("a notice");
  s.out.EndProgress();  // nothing is drawn: nothing to erase
  EXPECT_EQ(s.text.str(),
            std::string("\rone\x1b[K\rtwo\x1b[K") + kErase + "a line\n\rthree\x1b[K" + kErase + "a notice\n");
}

TEST(Progress, StaysOneSafeRowAndIsSilentUnlessEnabled) {
  Screen s;
  s.out.Progress("not enabled", s.t0);
  EXPECT_EQ(s.text.str(), "");
  s.out.EnableProgress(true);
  s.out.Progress("\x1b]0;title\x07" + std::string(100, 'x'), s.t0);
  const std::string shown = s.text.str();
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
  // Escaping comes before cutting: the title sequence grows to 6 + 8 + 6 = 20 columns, which
  // leaves 59 of the 79 for x.
  EXPECT_EQ(shown, "\r\\u001b]0;title\\u0007" + std::string(79 - 20, 'x') + "\x1b[K");
}

// Wide characters count as two columns and are not split: 30 columns leave 29, the Chinese text
// fills 8 + 10 * 2 = 28, and one more character would need 30.
TEST(Progress, IsCutToTheColumnsOfStandardErrorLessOne) {
  struct Case {
    int columns;  // of standard error's terminal; 0 when unknown
    std::string text, want;
  } cases[] = {
      {0, std::string(100, 'x'), std::string(79, 'x')},
      {120, std::string(100, 'x'), std::string(100, 'x')},
      {30, "Task 7: processing, 45% of the shots", "Task 7: processing, 45% of th"},
      {30, "Task 7: 正在生成视频，请稍候，马上就好了", "Task 7: 正在生成视频，请稍候"},
      {80, std::string(50, 'x') + "视频视频视频视频视频视频视频视频",
       std::string(50, 'x') + "视频视频视频视频视频视频视频"},
      {1, "Task 7", ""},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.errColumns = c.columns;
    // A new Screen for each case, because a second draw at the same t0 would fall under the redraw
    // limit.
    Screen s;
    s.out.EnableProgress(true);
    s.out.SetProgressWidth(ProgressWidth(ctx));
    s.out.Progress(c.text, s.t0);
    EXPECT_EQ(s.text.str(), "\r" + c.want + "\x1b[K") << c.columns << " " << c.text;
  }
}

TEST(Progress, UploadShowsAfterItsFirstSecondAndGoesAwayWhenSent) {
  Screen s;
  s.out.EnableProgress(true);
  TimePoint now = s.t0;
  auto report = UploadReporter(s.out, [&now] { return now; });
  report(0, 4'000'000);
  now += 900ms;
  report(1'000'000, 4'000'000);
  EXPECT_EQ(s.text.str(), "");  // a short upload shows nothing
  now += 1100ms;
  report(2'000'000, 4'000'000);
  EXPECT_EQ(s.text.str(), "\rUploading 2.0 MB of 4.0 MB (50%), 1.0 MB/s\x1b[K");
  report(4'000'000, 4'000'000);
  EXPECT_EQ(s.text.str(), std::string("\rUploading 2.0 MB of 4.0 MB (50%), 1.0 MB/s\x1b[K") + kErase);
  // The next upload counts its own time.
  now += 5s;
  report(0, 1'000);
  report(500, 1'000);
  // The first upload's bytes plus the 4 of kErase, so nothing was drawn since. Had the first
  // upload's clock run on, the 5 s would have brought up a line.
  EXPECT_EQ(s.text.str().size(), std::string("\rUploading 2.0 MB of 4.0 MB (50%), 1.0 MB/s\x1b[K").size() + 4);
}

}  // namespace
}  // namespace vidrune::output
