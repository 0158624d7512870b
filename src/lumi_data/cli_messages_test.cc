/*
 * Feeds errors made with CLI11's own constructors and factories to japanese_parse_error, so that a
 * change in the library's English wording shows up as a failed comparison.
 */
#include "lumi_data/cli_messages.h"

#include <gtest/gtest.h>

#include "support/harness.h"

namespace lumi_data {
namespace {

TEST(CliMessages, ParserTextsInJapanese) {
  struct Case {
    // Held by value as the base class, which cuts off the derived type: these cases are told apart
    // by what() and leftover alone. A ValidationError would not be recognised in this table, hence
    // the separate check below.
    CLI::Error error;
    std::vector<std::string> leftover;
    std::string says;  // UTF-8
  } cases[] = {
      {CLI::RequiredError::Subcommand(1),
       {},
       "コマンドがありません（machines、export、import などのどれか）"},
      {CLI::RequiredError::Subcommand(1), {"bogus"}, "そういうコマンドはありません: bogus"},
      {CLI::RequiredError("COPY"), {}, "COPY を指定して下さい"},
      {CLI::RequiredError("--output"), {}, "オプション --output が必要です"},
      {CLI::ExtrasError({"a", "b"}), {}, "分からない引数です: a b"},  // as typed
      {CLI::ExtrasError({"x"}), {}, "分からない引数です: x"},
      {CLI::ArgumentMismatch::TypedAtLeast("--from", 1, "DATE"), {}, "--from の値がありません"},
      {CLI::ArgumentMismatch::AtMost("--to", 1, 2), {}, "--to は一度だけ指定できます"},
      {CLI::ArgumentMismatch::AtLeast("--to", 1, 0), {}, "--to の値が足りません"},
      {CLI::ArgumentMismatch("--k", 1, 2), {}, "--k の値の数が正しくありません"},
      {CLI::ConversionError::TooManyInputsFlag("--wide"), {}, "--wide は値を取りません"},
      {CLI::ArgumentMismatch::FlagOverride("--wide"), {}, "--wide は値を取りません"},
      {CLI::ConversionError("abc", "--k"), {}, "--k に abc は使えません"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lumitest::utf8(japanese_parse_error(c.error, c.leftover)), c.says) << c.error.what();
  // The validators' own words pass as they are.
  std::string own = lumitest::sjis("--k: 見通し期間は 1 から 7 までです: 9");
  // Both sides are Shift-JIS, so a conversion of the validator's text on the way would show.
  EXPECT_EQ(japanese_parse_error(CLI::ValidationError(own), {}), own);
}

}  // namespace
}  // namespace lumi_data
