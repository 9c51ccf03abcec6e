/*
 * Exercises the naming rules, the digest and the free-name search; only the last needs files,
 * which it keeps in a scratch folder that is deleted afterwards.
 */
#include "web/personality_folder.hpp"

#include <gtest/gtest.h>

#include "web/testing/web_session.hpp"

namespace radioprog {
namespace {

TEST(PersonalityFolder, OnlyPlainFileNamesAreNames) {
  for (const char* name : {"crew.pers", "Crew 2.pers", "a-b_c.PERS", "x", "ünïcode.pers"})
    EXPECT_TRUE(plain_file_name(name)) << name;
  for (const char* name : {"", ".", "..", ".hidden", "a/b", "a\\b", "c:x", "a*b", "a?b", "a\"b",
                           "a<b", "a>b", "a|b", "tab\tname", "end.", "end ", "\x7f"})
    EXPECT_FALSE(plain_file_name(name)) << name;
  // Each character here is allowed, so only the length can refuse this name.
  EXPECT_FALSE(plain_file_name(std::string(201, 'a')));
}

TEST(PersonalityFolder, AVersionChangesWithAnyByte) {
  Personality p;
  const std::string empty = personality_version(p);
  EXPECT_EQ(empty.size(), 16u);
  // Offset 3217 is the last of 3218 bytes, so the digest must reach the very end.
  p.bytes()[3217] = 1;
  EXPECT_NE(personality_version(p), empty);
}

TEST(PersonalityFolder, AFreeNameIsNeverATakenOne) {
  testing_support::ScratchFolder scratch;
  PersonalityFolder folder(scratch.path());
  EXPECT_EQ(folder.free_name("crew", "before"), "crew-before.pers");
  // The empty version means a new file.
  ASSERT_TRUE(folder.save("crew-before.pers", Personality{}, "").ok());
  EXPECT_EQ(folder.free_name("crew", "before"), "crew-before-2.pers");
}

}  // namespace
}  // namespace radioprog
