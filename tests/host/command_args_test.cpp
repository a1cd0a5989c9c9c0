/*
 * Checks how arguments are read out of a command call and how its answer is delivered. The reading
 * tests wrap small JSON objects with call_with, whose fixed command name is later searched for in
 * the error text. The responder test counts callback runs, so both a doubled and a missing answer
 * show up in the count.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "webshell/command.hpp"

namespace {

using webshell::CommandCall;
using webshell::Json;

CommandCall call_with(Json args) {
  CommandCall call;
  call.name = "explorer_convert_ack_request";
  call.args = std::move(args);
  return call;
}

TEST(CommandArgs, ErrorsNameTheCommandAndKeyButNeverTheValue) {
  auto missing = webshell::arg_string(call_with(Json::object()), "requestId");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("requestId"), std::string::npos);
  EXPECT_NE(missing.error().find("explorer_convert_ack_request"), std::string::npos);

  // A number stands where text is wanted, long enough that finding its digits in the message can
  // only mean the value leaked.
  auto wrong = webshell::arg_string(call_with(Json{{"requestId", 4242424242}}), "requestId");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().find("4242424242"), std::string::npos);
}

TEST(CommandArgs, OptionalUnsignedAcceptsAbsenceAndNullButNotTextOrNegatives) {
  EXPECT_EQ(*webshell::arg_optional_u64(call_with(Json::object()), "expires"), std::nullopt);
  // Null counts as absent: the read succeeds with an empty optional, while the refusals below are
  // failures of the outer result.
  EXPECT_EQ(*webshell::arg_optional_u64(call_with(Json{{"expires", nullptr}}), "expires"), std::nullopt);
  EXPECT_EQ(*webshell::arg_optional_u64(call_with(Json{{"expires", 17}}), "expires"), 17u);
  EXPECT_FALSE(webshell::arg_optional_u64(call_with(Json{{"expires", -1}}), "expires"));
  EXPECT_FALSE(webshell::arg_optional_u64(call_with(Json{{"expires", "17"}}), "expires"));
  EXPECT_FALSE(webshell::arg_optional_u64(call_with(Json{{"expires", 1.5}}), "expires"));
}

TEST(CommandArgs, AnyJsonNeedsThePresentKeyButAcceptsNull) {
  auto present = webshell::arg_json(call_with(Json{{"body", nullptr}}), "body");
  ASSERT_TRUE(present);
  EXPECT_TRUE(present->is_null());
  EXPECT_FALSE(webshell::arg_json(call_with(Json::object()), "body"));
}

TEST(Responder, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  int answers = 0;
  std::string error;
  {
    webshell::Responder r([&](webshell::CommandResult result) {
      ++answers;
      if (auto* e = std::get_if<webshell::CommandError>(&result)) error = e->message;
    });
    r.resolve(Json(1));
    r.reject("late");
  }
  // Still one after the late reject and the end of the scope; the empty error shows that the first
  // answer won.
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(error.empty());

  {
    webshell::Responder dropped([&](webshell::CommandResult result) {
      ++answers;
      // std::get throws on a plain value, so dropping the responder has to deliver an error.
      error = std::get<webshell::CommandError>(result).message;
    });
  }
  EXPECT_EQ(answers, 2);
  EXPECT_FALSE(error.empty());
}

}  // namespace
